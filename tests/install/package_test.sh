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
  libglib2.0-0 libwmf libemf2svg qt6-qpa-plugins fonts-liberation2 shared-mime-info; do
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


# Dolphin's plug-in comes in a package of its own, so the browser's package needs no Qt 5 or
# KDE Frameworks; the build tree lays it out as the install does.
plugin=$(cd "$build" && find lib -path '*/kf5/thumbcreator/folvthumbcreator.so' 2>/dev/null | head -1)
kdedeb=$(find "$out" -maxdepth 1 -name 'folvane-kde_*.deb')
if grep -qE 'libqt5|libkf5' <<<"$depends"; then fail "folvane depends on Qt 5 or KDE: $depends"; fi
if grep -q 'thumbcreator' <<<"$contents"; then fail "the KDE plug-in is in folvane"; fi
if [ -n "$plugin" ]; then
  [ -n "$kdedeb" ] || fail "no folvane-kde package made"
  kdeinfo=$(dpkg-deb --info "$kdedeb")
  kdedepends=$(sed -n 's/^ Depends: //p' <<<"$kdeinfo")
  for p in "folvane (= " libkf5kiogui5 libqt5core5a; do
    grep -qF "$p" <<<"$kdedepends" || fail "folvane-kde Depends lacks $p: $kdedepends"
  done
  kdecontents=$(dpkg-deb --contents "$kdedeb" | awk '{ print $6 }')
  grep -qx "./usr/$plugin" <<<"$kdecontents" || fail "./usr/$plugin not in folvane-kde"
  # Both packages unpacked as they install: the unpacked plug-in must find the unpacked
  # folvthumb, through KIO's preview job.
  root=$out/root
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$kdedeb" "$root"
  QT_PLUGIN_PATH=$root/usr/${plugin%/kf5/thumbcreator/*} \
    "$build/bin/kde_preview_test" "$root/usr/share/folvane/sample" "$root/usr/bin/folvthumb" ||
    fail "Dolphin's preview job with the packaged plug-in"
  echo "KDE package: $kdedeb"
  echo "Depends: $kdedepends"
else
  [ -z "$kdedeb" ] || fail "folvane-kde made without the plug-in"
  echo "KDE package: none (built without KDE Frameworks)"
fi

echo "package: $deb"
echo "Depends: $depends"
echo "package test: ok"
