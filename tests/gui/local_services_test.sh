#!/usr/bin/env bash
# The real program with a bundle page that uses the local services: os and app answers, the
# refused shell, a path and an address out of scope, a write into the bundle in use refused, an
# archive written through the file service into the bundle folder and activated, and a "_blank" link that reaches the default
# browser (a stand-in registered for this HOME that records the address).
# Usage: local_services_test.sh <kwenlo> <source dir>
set -uo pipefail
exe=$1
src=$2
source "$(dirname "$0")/checks.sh"

cache="$XDG_DATA_HOME/io.kwenlo.client"
bundle="$cache/hot-bundle"
page="$bundle/active"
mkdir -p "$page/host"
cp "$src/tests/fixtures/local_services_page/"* "$page/"
cp "$src/tests/fixtures/page_results.js" "$page/"
cp "$src/dist/host/"*.js "$page/host/"
printf '1.0.0' >"$page/.bundle-version"

# The archive the page writes and activates: a page of its own.
mkdir -p "$HOME/new"
printf '<!doctype html><title>Kwenlo</title><p>bundle 2.0.0</p>\n' >"$HOME/new/index.html"
(cd "$HOME/new" && zip -q "$HOME/new.zip" index.html)
sum=$(sha256sum "$HOME/new.zip" | cut -d' ' -f1)
printf 'export default { base64: "%s", sha256: "%s" };\n' "$(base64 -w0 "$HOME/new.zip")" "$sum" \
  >"$page/archive.js"

# A stand-in default browser for http and https in this HOME.
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$HOME/browser.sh" <<'SH'
#!/bin/sh
printf '%s\n' "$1" >>"$HOME/browser.log"
SH
chmod +x "$HOME/browser.sh"
cat >"$XDG_DATA_HOME/applications/stand-in-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Stand-in browser
Exec=$HOME/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=stand-in-browser.desktop
x-scheme-handler/https=stand-in-browser.desktop
LIST

LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 "$exe" >"$HOME/kwenlo.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

for _ in $(seq 300); do [[ -s "$bundle/results.txt" && -s "$HOME/browser.log" ]] && break; sleep 0.1; done
[[ -s "$bundle/results.txt" ]] || { echo "FAILED: the page wrote no results"; cat "$HOME/kwenlo.log"; exit 1; }
cat "$bundle/results.txt"
results="$bundle/results.txt"

expect os.arch "ok:\"$(uname -m)\""
expect os.exeExtension 'ok:""'
expect os.family 'ok:"unix"'
expect os.locale 'ok:"de-DE"'
expect os.type 'ok:"linux"'
expect os.platform 'ok:"linux"'
expect os.version "ok:\"$(. /etc/os-release && echo "$VERSION_ID")\""
expect app.getName 'ok:"Kwenlo"'
expect app.getVersion 'ok:"1.2.16"'
expect app.getIdentifier 'ok:"io.kwenlo.client"'
expect app.getShellVersion 'ok:"1.2.16"'
expect app.supportsMultipleWindows 'ok:true'
expect shell.open 'error:Command plugin:shell|open not allowed by ACL'
expect fs.outside 'error:forbidden path: /etc/hostname'
expect opener.file 'error:Not allowed to open url file:///etc/hostname'
expect menu.new 'error:plugin menu not found'
expect fs.write_archive 'ok:null'
expect fs.read_back 'ok:true'
expect fs.read_missing 'error:No such file or directory (os error 2)'
expect fs.write_active \
  "error:forbidden path: $page/index.html (the program's bundle folders are read-only to the page)"
expect fs.read_active 'ok:"1.0.0"'
expect activate 'ok:"Bundle 2.0.0 已激活"'
check "the archive lies in the bundle folder" cmp -s "$HOME/new.zip" "$bundle/bundle-2.0.0.zip"
check "the archive's page is active" grep -q 'bundle 2.0.0' "$page/index.html"
check "the active version is 2.0.0" test "$(cat "$page/.bundle-version")" = 2.0.0
check "the _blank link reached the default browser once" \
  test "$(cat "$HOME/browser.log" 2>/dev/null)" = 'https://kwenlo.example/landing?from=link'
check "program keeps running" kill -0 "$pid"
((failures == 0)) || { cat "$HOME/kwenlo.log"; exit 1; }
