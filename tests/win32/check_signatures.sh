#!/usr/bin/env bash
# The signatures scripts/build-windows.sh puts on the programs in the zip and
# on the installer, checked by osslsigncode against the signing certificate;
# a copy with one byte changed must fail the check.
#   check_signatures.sh ZIP SETUP.exe WORK-DIR
# Skipped (77) unless the build signed, i.e. QUORVANE_SIGN_PKCS12 and
# QUORVANE_SIGN_PASSWORD are set as they were for scripts/build-windows.sh.
set -euo pipefail
zip=$1 setup=$2 work=$3
if [ -z "${QUORVANE_SIGN_PKCS12:-}" ]; then
  echo "not signed: QUORVANE_SIGN_PKCS12 is not set"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
openssl pkcs12 -in "$QUORVANE_SIGN_PKCS12" -nokeys -passin env:QUORVANE_SIGN_PASSWORD \
  -out "$work/certificate.pem" 2>/dev/null
(cd "$work" && unzip -q "$zip")
status=0
verify() {  # file
  osslsigncode verify -CAfile "$work/certificate.pem" -in "$1" >"$work/verify.log" 2>&1
}
for file in "$work"/*/quorvane.exe "$work"/*/quorvane-convert.exe "$setup"; do
  if ! verify "$file"; then
    echo "FAIL: $(basename "$file") is not signed by the certificate:"
    cat "$work/verify.log"
    status=1
  fi
done
# The check itself must be able to fail: a byte of the code changed.
cp "$work"/*/quorvane-convert.exe "$work/changed.exe"
printf '\x90' | dd of="$work/changed.exe" bs=1 seek=2048 conv=notrunc status=none
if verify "$work/changed.exe"; then
  echo "FAIL: a changed quorvane-convert.exe still passes the check"
  status=1
fi
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"
