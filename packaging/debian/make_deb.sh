#!/usr/bin/env bash
# Assembles the Debian package from a finished build: the install tree of `cmake --install`
# (the program and its web-process extension stripped, manual pages compressed), the licence as
# the copyright file in plain text, a changelog, a control file whose dependencies
# dpkg-shlibdeps computes from the shared libraries of both, and md5sums.
# Usage: make_deb.sh <build dir> <output dir>; prints the path of the .deb it wrote.
set -euo pipefail
umask 022
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
# shellcheck source=/dev/null
source "$build/packaging/package.env"

work=$(mktemp -d /tmp/kwenlo-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps and dpkg-gencontrol expect the package tree at debian/<package>.
root=$work/debian/$KWENLO_PACKAGE
# File times and the changelog's date come from the last commit, so that a rebuild of the same
# tree gives the same package.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$KWENLO_SOURCE_DIR" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
# As Debian's own packaging strips programs and shared objects: no symbols, no compiler-version
# comment. The web-process extension keeps the dynamic symbols the engine looks it up by.
strip --remove-section=.comment --remove-section=.note "$root/$KWENLO_PROGRAM"
mapfile -t extensions < <(find "$root/usr/lib" -name '*.so' -type f)
for extension in "${extensions[@]}"; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$extension"
  chmod 644 "$extension"
done
# Manual pages ship compressed.
find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +

doc=$root/usr/share/doc/$KWENLO_PACKAGE
mkdir -p "$doc"
# The licence is kept as RTF for other systems; unrtf's text form begins with a separator line,
# and the text follows it.
unrtf --quiet --text "$KWENLO_LICENCE" | sed '1,/^-\{5,\}$/d' >"$doc/copyright"
[[ -s "$doc/copyright" ]] || { echo "make_deb: no licence text in $KWENLO_LICENCE" >&2; exit 1; }

cp "$build/packaging/debian/control" "$work/debian/control"
cat >"$work/debian/changelog" <<CHANGES
$KWENLO_PACKAGE ($KWENLO_VERSION) unstable; urgency=medium

  * Release $KWENLO_VERSION.

 -- $KWENLO_MAINTAINER  $(LC_ALL=C date -R -u -d "@$SOURCE_DATE_EPOCH")
CHANGES
gzip -9n -c "$work/debian/changelog" >"$doc/changelog.gz"

# dpkg-shlibdeps finds the package tree by its DEBIAN folder.
mkdir -p "$root/DEBIAN"
(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars "debian/$KWENLO_PACKAGE/$KWENLO_PROGRAM" \
    "${extensions[@]/#$work\//}"
  dpkg-gencontrol -p"$KWENLO_PACKAGE" -P"debian/$KWENLO_PACKAGE" -Tdebian/substvars -fdebian/files
)
(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\n' | LC_ALL=C sort |
  xargs -d '\n' md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb=$out/${KWENLO_PACKAGE}_${KWENLO_VERSION}_$(dpkg --print-architecture).deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
