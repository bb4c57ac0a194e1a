#!/usr/bin/env bash
# A throwaway code-signing certificate, made fresh for one test run:
#   make_test_certificate.sh DIR
# writes DIR/test.p12 (key and certificate, under a random password),
# DIR/password and DIR/certificate.pem (the one trusted root for checking).
# The key never leaves DIR; the certificate lasts two days.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/certificate.pem" \
  -days 2 -subj "/CN=Quorvane test signing (throwaway)" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
  >/dev/null 2>&1
openssl rand -hex 16 >"$dir/password"
openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/certificate.pem" -out "$dir/test.p12" \
  -passout file:"$dir/password"
rm "$dir/key.pem"
