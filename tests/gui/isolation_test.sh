#!/usr/bin/env bash
# The real program with a bundle page of the tests and a hostile frame from a server on
# 127.0.0.1 inside it. The local page shows and reads a local file through the asset protocol;
# the hostile frame, a sandboxed frame of the page and a page of the bundle framed by the hostile
# frame reach neither the user's files nor the host; a user's HTML file shown through the asset
# protocol runs nothing; no download lands in the Download folder or in $HOME; and many reads of
# large files through both protocols at once leave the host's memory bound.
# Usage: isolation_test.sh <kwenlo> <identifier> <source dir>
set -uo pipefail
exe=$1
identifier=$2
src=$3
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d)  # the test's own files, outside $HOME
files="$HOME/files"
mkdir -p "$files" "$HOME/Downloads"
printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

/usr/bin/python3 -u "$src/tests/gui/hostile_server.py" "$src/tests/fixtures/isolation_remote" \
  "$work/requests.log" >"$work/port" 2>"$work/server.log" &
server=$!
pid=
trap 'kill $pid $server 2>/dev/null; wait $pid $server 2>/dev/null; rm -rf "$work"' EXIT
port=$(server_port "$work/port" "$work/server.log") || { echo "$port"; exit 1; }
leak="http://127.0.0.1:$port/leak"

# The user's files. Each reports to the server if it ever runs or loads anything.
printf 'secret-token' >"$files/secret.txt"
/usr/bin/python3 - "$files/image.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\x33\x66\x99" * 3 for _ in range(2))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
sync_get="var x = new XMLHttpRequest(); x.open('GET', '$leak', false); try { x.send(); } catch (e) {}"
printf '%s\n' "${sync_get/leak/leak-script}" >"$files/script.js"
printf 'body { color: rgb(1, 2, 3); background: url(%s-style); }\n' "$leak" >"$files/style.css"
printf '<!doctype html><script>%s</script><img src="%s-document-image">\n' \
  "${sync_get/leak/leak-document-script}" "$leak" >"$files/page.html"
big_size=$((64 << 20))
copies=8
truncate -s "$big_size" "$files/big.bin"

bundle="$XDG_DATA_HOME/$identifier/hot-bundle"
page="$bundle/active"
mkdir -p "$page/host"
cp "$src/tests/fixtures/isolation_page/"* "$page/"
cp "$src/tests/fixtures/page_results.js" "$page/"
cp "$src/dist/host/"*.js "$page/host/"
truncate -s "$big_size" "$page/big.bin"
printf '1.0.0' >"$page/.bundle-version"
cat >"$page/config.js" <<JS
export default {
  remote: 'http://127.0.0.1:$port',
  files: { secret: '$files/secret.txt', image: '$files/image.png', missing: '$files/none.png',
           script: '$files/script.js', style: '$files/style.css', page: '$files/page.html' },
  big: '$files/big.bin',
  copies: $copies,
  busyMs: 12000,
};
JS
home_before=$(ls -A "$HOME")

"$exe" >"$work/kwenlo.log" 2>&1 &
pid=$!
for _ in $(seq 1200); do [[ -s "$bundle/results.txt" ]] && break; sleep 0.1; done
[[ -s "$bundle/results.txt" ]] || { echo "FAILED: the page wrote no results"; cat "$work/kwenlo.log"; exit 1; }
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
cat "$bundle/results.txt"
results="$bundle/results.txt"

expect local.image 'ok:[3,2]'
expect local.fetch 'ok:[200,"secret-token"]'
expect local.keyless 'ok:403'
expect local.document 'ok:"load"'
for frame in sandboxed remote.nested; do
  expect "$frame.call" 'ok:"undefined"'
  expect "$frame.takeBytes" 'ok:"undefined"'
  expect "$frame.assetBase" 'ok:"none"'
  expect "$frame.invoke" 'ok:"Command get_bundle_info not allowed by ACL"'
done
expect sandboxed.origin 'ok:"null"'
expect sandboxed.keyless 'ok:"refused"'
expect remote.nested.origin 'ok:"hotbundle://localhost"'
expect remote.downloads 'ok:"started"'
expect remote.fetch 'ok:"refused"'
expect remote.guessedKey 'ok:"refused"'
expect remote.image 'ok:"error"'
expect remote.missingImage 'ok:"error"'
expect remote.guessedImage 'ok:"error"'
expect remote.script 'ok:"error"'
expect remote.style 'ok:["error","rgb(0, 0, 0)"]'
expect remote.assetBase 'ok:"none"'
check "nothing a user's file holds ran or loaded" bash -c "! grep -q '^/leak' '$work/requests.log'"
check "every download was asked for" \
  test "$(grep -c '^/attach-' "$work/requests.log")" = 3
check "nothing landed in the Download folder" test -z "$(ls -A "$HOME/Downloads")"
check "nothing landed in \$HOME" test "$(ls -A "$HOME")" = "$home_before"
expect memory "ok:$((2 * copies * big_size))"
# Whole files in memory, or streams read as fast as the disk gives while the page is busy, would
# take the host past 1 GiB here.
check "the host's memory stayed bound (peak $((peak_kib / 1024)) MiB)" test "$peak_kib" -lt $((288 << 10))
check "program keeps running" kill -0 "$pid"
((failures == 0)) || { cat "$work/kwenlo.log" "$work/requests.log"; ls -lA "$HOME" "$HOME/Downloads"; exit 1; }
