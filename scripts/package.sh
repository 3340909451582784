#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package kwenlo_<version>_<arch>.deb in
# out/ (or $KWENLO_PACKAGE_DIR), then shows what lintian says of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${KWENLO_BUILD_DIR:-$root/build}
deb=$(bash "$root/packaging/debian/make_deb.sh" "$build" "${KWENLO_PACKAGE_DIR:-$root/out}")
echo "Package: $deb"
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "Install it with: apt install $deb"
