#!/usr/bin/env bash
# The Debian package, built from the finished build and checked as a user's machine would see
# it: its name, fields and file list, the desktop entry and icons, the copyright file, lintian,
# and the program unpacked with dpkg -x, started, showing its window with the built-in page.
# Runs under with_xvfb.sh. Usage: package_test.sh <make_deb.sh> <build dir> <identifier>
set -uo pipefail
source "$(dirname "$0")/../gui/x_windows.sh"
make_deb=$1
build=$2
id=$3
source "$(dirname "$0")/../gui/checks.sh"
work=$(mktemp -d /tmp/kwenlo-package-test.XXXXXX)
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

deb=$(bash "$make_deb" "$build" "$work/out") || { echo "FAILED: packaging"; exit 1; }
arch=$(dpkg --print-architecture)
check "file name kwenlo_<version>_<arch>.deb" test "$(basename "$deb")" = "kwenlo_1.2.16_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
check "package kwenlo" test "$(field Package)" = kwenlo
check "version 1.2.16" test "$(field Version)" = 1.2.16
check "architecture $arch" test "$(field Architecture)" = "$arch"
depends=$(field Depends)
echo "Depends: $depends"
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  check "dependency on $lib computed from the program's libraries" grep -qE "(^|, )$lib( |,|$)" <<<"$depends"
done
check "installed size given" grep -qE '^[0-9]+$' <<<"$(field Installed-Size)"

# Every file of the package, with its mode and owner.
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$listing" | sort -k3)
expected=$(sort -k3 <<EXPECTED
-rwxr-xr-x root/root ./usr/bin/kwenlo
-rw-r--r-- root/root ./usr/lib/kwenlo/web-extensions/libkwenlo-web-extension.so
-rw-r--r-- root/root ./usr/share/applications/$id.desktop
-rw-r--r-- root/root ./usr/share/doc/kwenlo/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kwenlo/copyright
-rw-r--r-- root/root ./usr/share/man/man1/kwenlo.1.gz
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/$id.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/$id.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128@2/apps/$id.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/$id.png
EXPECTED
)
check "file list, modes and owners" test "$files" = "$expected"
[[ "$files" == "$expected" ]] || diff <(echo "$expected") <(echo "$files")
check "directories owned by root, mode 755" \
  bash -c '! awk '\''$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")'\'' <<<"$1" | grep -q .' _ "$listing"

root=$work/root
dpkg -x "$deb" "$root"
entry=$root/usr/share/applications/$id.desktop
check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
key() { sed -n "s/^$1=//p" "$entry"; }
check "entry names Kwenlo" test "$(key Name)" = Kwenlo
check "entry has a comment" test -n "$(key Comment)"
check "entry is an instant messenger" grep -q '\bInstantMessaging;' <<<"$(key Categories)"
check "Exec is the installed program" test "$(key Exec)" = kwenlo -a -x "$root/usr/bin/kwenlo"
check "Icon is the identifier" test "$(key Icon)" = "$id"
check "StartupWMClass is the identifier" test "$(key StartupWMClass)" = "$id"
for pair in 32x32:32 128x128:128 128x128@2:256 256x256:256; do
  dir=${pair%%:*} px=${pair##*:}
  check "icon $dir is $px pixels" \
    test "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/$dir/apps/$id.png")" = "${px}x${px}"
done
copyright=$root/usr/share/doc/kwenlo/copyright
check "copyright holds the licence" grep -q '^Copyright (c) 2026 Kwenlo Team. All rights reserved.$' "$copyright"
check "copyright is plain text" bash -c '! grep -q "[\\{}]" "$1"' _ "$copyright"
check "changelog names the version" bash -c 'zcat "$1" | head -n1 | grep -q "^kwenlo (1.2.16) "' _ \
  "$root/usr/share/doc/kwenlo/changelog.gz"
for binary in usr/bin/kwenlo usr/lib/kwenlo/web-extensions/libkwenlo-web-extension.so; do
  check "$binary is stripped" bash -c '! readelf -S "$1" | grep -q "\.debug_info"' _ "$root/$binary"
done
check "the extension offers the engine its entry point" bash -c \
  'nm -D --defined-only "$1" | grep -q " T webkit_web_extension_initialize_with_user_data$"' _ \
  "$root/usr/lib/kwenlo/web-extensions/libkwenlo-web-extension.so"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
check "lintian reports no error" test $? -eq 0
sed 's/^/lintian: /' "$work/lintian.txt"

# The unpacked program, started from where dpkg put it.
"$root/usr/bin/kwenlo" >"$work/kwenlo.log" 2>&1 &
pid=$!
win=$(find_window '^Kwenlo$')
check "window titled Kwenlo shown" test -n "$win"
if [[ -n "$win" ]]; then
  check "window class is the identifier" \
    test "$(xprop -id "$win" WM_CLASS)" = "WM_CLASS(STRING) = \"$id\", \"$id\""
  # The built-in page has drawn once the window shows its background colour and more than a
  # few colours (the logo and the text).
  corner="" colours=0
  for _ in $(seq 60); do
    import -window "$win" "$work/shot.png" 2>/dev/null
    corner=$(convert "$work/shot.png" -format '%[hex:p{8,8}]' info: 2>/dev/null)
    colours=$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
    [[ ${corner:0:6} == F5F7FA ]] && ((colours > 16)) && break
    sleep 0.5
  done
  check "built-in page shown (background $corner, $colours colours)" \
    bash -c '[[ ${1:0:6} == F5F7FA ]] && (($2 > 16))' _ "$corner" "$colours"
fi
check "program keeps running" kill -0 "$pid"
((failures == 0)) || { cat "$work/kwenlo.log"; exit 1; }
