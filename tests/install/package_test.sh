#!/usr/bin/env bash
# Builds the Debian package from the build and checks what it holds and what it depends on.
# Usage: package_test.sh BUILD_DIR   (the package is left in BUILD_DIR/package)
set -euo pipefail

build=$1
out=$build/package
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$build/package.log" 2>&1 ||
  { cat "$build/package.log"; fail "cpack"; }
deb=$(find "$out" -maxdepth 1 -name 'folvane_*.deb')
[ -n "$deb" ] || fail "no package made"

info=$(dpkg-deb --info "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
# The libraries we link, as Debian names them, and what a window needs at run time.
for p in libqt6widgets6 libqt6svg6 libjpeg62-turbo libpng16-16 libtiff6 libgif7 libgsf-1-114 \
  libglib2.0-0 qt6-qpa-plugins fonts-liberation2 shared-mime-info; do
  grep -q "$p" <<<"$depends" || fail "Depends lacks $p: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for f in ./usr/bin/folvlaunch ./usr/bin/folvthumb ./usr/bin/folvlist \
  ./usr/lib/folvane/FOLVANE.DLL ./usr/lib/folvane/folx2011.arx ./usr/lib/folvane/folvane.hlp \
  ./usr/share/applications/folvane.desktop ./usr/share/icons/hicolor/scalable/apps/folvane.svg \
  ./usr/share/thumbnailers/folvane.thumbnailer ./usr/share/mime/packages/folvane.xml \
  ./usr/share/folvane/sample/Plan1.dwg; do
  grep -qx "$f" <<<"$contents" || fail "$f not in the package"
done
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/thumbnailers/folvane.thumbnailer)
grep -q '^Exec=/usr/bin/folvthumb ' <<<"$entry" || fail "thumbnailer entry: $entry"

echo "package: $deb"
echo "Depends: $depends"
echo "package test: ok"
