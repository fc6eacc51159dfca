#!/usr/bin/env bash
# Builds the Debian package from the build and checks what it holds and what it depends on.
# Run as root on a machine without the package, it installs it and uses it as the machine's
# users would (root, then a new ordinary user, under Xvfb and openbox), then purges it: the
# purge leaves no file behind.
# Usage: package_test.sh BUILD_DIR   (the package is left in BUILD_DIR/package)
set -euo pipefail

build=$1
out=$build/package
shots=$build
work=$(mktemp -d "${TMPDIR:-/tmp}/folv-package-XXXXXX")
xvfb_pid=""
wm_pid=""
app_pid=""
user=""
installed=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$user" ] && userdel "$user" 2>/dev/null || true
  [ -n "$installed" ] && apt-get purge -y -o DPkg::Lock::Timeout=900 folvane >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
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

control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | tr '\n' ' ')
grep -q 'postrm' <<<"$control" || fail "no postrm in the package: $control"
echo "package: $deb"
echo "Depends: $depends"

# --- installed, used, purged ---
if [ "$(id -u)" -ne 0 ]; then
  echo "package test: ok (not root: not installed)"
  exit 0
fi
if dpkg-query -W -f='${Status}' folvane 2>/dev/null | grep -q 'ok installed'; then
  echo "package test: ok (folvane is installed on this machine already: not touched)"
  exit 0
fi
installed=yes
apt-get install -y -o DPkg::Lock::Timeout=900 "$(realpath "$deb")" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
dpkg -L folvane >"$work/files"
private=$(dirname "$(grep '/FOLVANE.DLL$' "$work/files")")
echo "installed: $(wc -l <"$work/files") paths, library in $private"

# The desktop database lists the program for drawings (the desktop-file-utils trigger), and
# with no other program for them it is their default, without the package claiming one.
grep -q '^image/vnd.dwg=.*folvane.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not list folvane for drawings"
default=$(env -u XDG_CURRENT_DESKTOP HOME="$work" XDG_CONFIG_HOME="$work/xdg" \
  XDG_DATA_HOME="$work/xdg-data" xdg-mime query default image/vnd.dwg)
[ "$default" = folvane.desktop ] || fail "xdg-mime names '$default' for drawings"
echo "xdg-mime: the default for image/vnd.dwg is $default"

stub=$work/stub
mkdir -p "$stub"
demo=$work/demo
mkdir -p "$demo"
chmod 755 "$work" "$stub" "$demo"
launcher=/usr/bin/folvlaunch
. "$(dirname "$0")/desktop_session.sh"
start_display

stamp=$work/stamp
touch "$stamp"
root_home=$work/root-home
mkdir -p "$root_home"
start_browser "$root_home" --
import -window root "$shots/package-root.png" 2>/dev/null || true
close_browser
[ -f "$root_home/.config/folvane/FOLVANE.INI" ] || fail "root's settings are not in its home"
[ -z "$(find /usr /etc /opt -newer "$stamp" -iname '*folvane*' 2>/dev/null)" ] ||
  fail "root's run wrote into the system: $(find /usr /etc /opt -newer "$stamp" -iname '*folvane*')"
echo "root: settings in $root_home/.config/folvane"

# An administrator's pages beside the library are a new user's first pages.
printf '[Folvane=Office plans]\r\nWorkingDir=/srv/plans/\r\nExtension=*.DWG\r\nStatus=1\r\n' \
  >"$private/FOLVANE.INI"
user=folvp$$
user_home=$work/home-$user
useradd --no-create-home --home-dir "$user_home" --shell /bin/sh --user-group "$user" ||
  fail "useradd"
mkdir -p "$user_home"
chown "$user:$user" "$user_home"
start_browser "$user_home" setpriv --reuid="$user" --regid="$user" --init-groups --
import -window root "$shots/package-user.png" 2>/dev/null || true
close_browser
ini=$user_home/.config/folvane/FOLVANE.INI
[ -f "$ini" ] || fail "the user's settings are not at $ini"
[ "$(stat -c %U "$ini")" = "$user" ] || fail "$ini is not the user's"
grep -q '^\[Folvane=Office plans\]' "$ini" || fail "the administrator's pages were not taken"
echo "user: own settings in $ini, first pages from $private/FOLVANE.INI"

apt-get purge -y -o DPkg::Lock::Timeout=900 folvane >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge"; }
installed=""
left=""
while IFS= read -r path; do
  # Folders other packages share stay; everything of ours goes.
  if [ -e "$path" ] && ! { [ -d "$path" ] && [ -n "$(dpkg -S "$path" 2>/dev/null)" ]; }; then
    left+="$path "
  fi
done <"$work/files"
[ -z "$left" ] || fail "the purge left: $left"
[ ! -e "$private" ] || fail "the purge left $private: $(ls -A "$private")"
found=$(find /usr /etc /opt /var/lib -iname '*folvane*' 2>/dev/null | grep -v "^$work" || true)
[ -z "$found" ] || fail "the purge left: $found"
echo "purge: nothing left (the users' own pages stay in their homes)"
echo "package test: ok"
