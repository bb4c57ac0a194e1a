#!/usr/bin/env bash
# Serves the web app on 127.0.0.1 and prints its address; builds it first
# when there is no site yet (scripts/build-web.sh). PORT picks the port
# (default 8053); BUILD_DIR the build folder (default build-web).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-web}
site=$build_dir/cmake/site
[ -e "$site/index.html" ] && [ -e "$site/sw.js" ] || bash scripts/build-web.sh
port=${PORT:-8053}
echo "run-web: http://127.0.0.1:$port/ (Ctrl+C stops it)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
