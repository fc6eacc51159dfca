#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user of a system-wide install
# would: the launcher started from another folder with its library folder closed to the user,
# the thumbnailer entry's command run by hand without a display, the desktop entry and the
# drawing type checked with the desktop's own tools.
# Run as root it also does what a machine's users do in turn: root starts the browser, then a
# new ordinary user does, and that user opens a drawing from the desktop's command line.
# Usage: install_test.sh BUILD_DIR [SCREENSHOT.png]   (screenshots beside it, named install-*.png)
set -euo pipefail

build=$1
shot=${2:-$build/install-test.png}
shots=$(dirname "$shot")
work=$(mktemp -d "${TMPDIR:-/tmp}/folv-install-XXXXXX")
xvfb_pid=""
app_pid=""
wm_pid=""
user=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$user" ] && userdel "$user" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }

# --- the layout ---
library=$(find "$prefix" -name FOLVANE.DLL)
[ -n "$library" ] || fail "no FOLVANE.DLL installed"
private=$(dirname "$library")
case "$private" in "$prefix"/lib*/folvane) ;; *) fail "library in $private" ;; esac
for f in bin/folvlaunch bin/folvthumb bin/folvlist \
  share/applications/folvane.desktop share/icons/hicolor/scalable/apps/folvane.svg \
  share/thumbnailers/folvane.thumbnailer share/mime/packages/folvane.xml \
  share/folvane/sample/Plan1.dwg; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -e "$private/folx2011.arx" ] || fail "folx2011.arx not beside the library"
[ -e "$private/folvane.hlp" ] || fail "folvane.hlp not beside the library"
[ ! -e "$prefix/bin/FOLVANE.DLL" ] || fail "library in bin/"
echo "layout: ok (library in ${private#"$prefix"/})"

desktop-file-validate "$prefix/share/applications/folvane.desktop" || fail "desktop entry"
# Desktops hide an entry whose TryExec names no program: it is a program, not a command line.
try_exec=$(sed -n 's/^TryExec=//p' "$prefix/share/applications/folvane.desktop")
PATH="$prefix/bin:$PATH" command -v "$try_exec" >/dev/null || fail "TryExec names no program: $try_exec"
echo "desktop-file-validate: ok"

# --- the thumbnailer as a file manager runs it: no display, the entry's own command ---
entry=$prefix/share/thumbnailers/folvane.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$entry")
case "$exec_line" in "$prefix/bin/folvthumb "*) ;; *) fail "Exec line: $exec_line" ;; esac
grep -qx "TryExec=$prefix/bin/folvthumb" "$entry" || fail "TryExec line"

le32() { # little-endian 32-bit words as bytes
  local v
  for v in "$@"; do
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
      $((v >> 16 & 255)) $((v >> 24 & 255)))"
  done
}
# A quarter-inch enhanced metafile: a red square drawn with a brush.
{
  le32 1 88 0 0 24 24 0 0 635 635 0x464D4520 0x10000 168 5 2 0 0 0 1920 1080 508 286
  le32 39 24 1 0 0x000000FF 0
  le32 37 12 1
  le32 43 24 0 0 12 12
  le32 14 20 0 16 20
} >"$work/red square.emf"

png_size() { # width and height from the PNG header
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
uri() { # file:// URI of a path, with the bytes a URI cannot hold as they are escaped
  local path=$1 out="" c i
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case "$c" in [A-Za-z0-9/._~-]) out+=$c ;; *) out+=$(printf '%%%02X' "'$c") ;; esac
  done
  echo "file://$out"
}
size=128
for input in "$prefix/share/folvane/sample/Plan1.dwg" \
  "$prefix/share/folvane/sample/Mountain Lake.jpg" "$work/red square.emf"; do
  out="$work/thumb-$(basename "$input").png"
  command=${exec_line//%s/$size}
  command=${command//%u/$(printf '%q' "$(uri "$input")")}
  command=${command//%i/$(printf '%q' "$input")}
  command=${command//%o/$(printf '%q' "$out")}
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash -c "$command" ||
    fail "thumbnailer on $input: $command"
  read -r w h < <(png_size "$out")
  longest=$((w > h ? w : h))
  [ "$longest" -eq "$size" ] || fail "$(basename "$input"): ${w}x${h}, longest side not $size"
  echo "thumbnailer: $(basename "$input") -> ${w}x${h}"
done

# --- the drawing type, from the signature: a drawing without its extension ---
cp "$prefix/share/folvane/sample/Plan1.dwg" "$work/plan-without-extension"
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME/mime/packages"
before=$(xdg-mime query filetype "$work/plan-without-extension")
cp "$prefix/share/mime/packages/folvane.xml" "$XDG_DATA_HOME/mime/packages/"
update-mime-database "$XDG_DATA_HOME/mime"
after=$(xdg-mime query filetype "$work/plan-without-extension")
[ "$after" = image/vnd.dwg ] || fail "xdg-mime gives '$after' (before the package: '$before')"
echo "xdg-mime: $before before the package, $after with it"
# The signature is a release code, not any text that starts alike, and it does not outrank
# an extension.
printf 'AC1.50\0\0\0\0' >"$work/release-1.50"
printf 'AC1032\0\0\0\0' >"$work/future"
printf 'AC10 notes for the plan\n' >"$work/notes"
printf 'AC1015 is the release code of 2000\n' >"$work/codes.txt"
for expected in release-1.50=image/vnd.dwg future=image/vnd.dwg notes=text/plain \
  codes.txt=text/plain; do
  got=$(xdg-mime query filetype "$work/${expected%%=*}")
  [ "$got" = "${expected#*=}" ] || fail "xdg-mime gives '$got' for ${expected%%=*}"
done
echo "xdg-mime: release codes make drawings; a text starting with AC10 stays text"
# DXF files by their first group, text or binary; the extension still outranks it.
printf '0\nSECTION\n  2\nENTITIES\n' >"$work/exchange-text"
printf 'AutoCAD Binary DXF\r\n\032\0\0\0SECTION\0' >"$work/exchange-binary"
printf '  0\r\nSECTION\r\n' >"$work/starts-like-dxf.txt"
for expected in exchange-text=image/vnd.dxf exchange-binary=image/vnd.dxf \
  starts-like-dxf.txt=text/plain; do
  got=$(xdg-mime query filetype "$work/${expected%%=*}")
  [ "$got" = "${expected#*=}" ] || fail "xdg-mime gives '$got' for ${expected%%=*}"
done
echo "xdg-mime: DXF files by their start; a .txt that starts like one stays text"
# The help file is a web page whatever its extension says.
help_type=$(xdg-mime query filetype "$private/folvane.hlp")
[ "$help_type" = text/html ] || fail "xdg-mime gives '$help_type' for folvane.hlp"
echo "xdg-mime: folvane.hlp is $help_type"
unset XDG_DATA_HOME XDG_DATA_DIRS XDG_CURRENT_DESKTOP

# --- the desktop database offers the program for drawings ---
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CONFIG_HOME=$work/xdg-config
update-desktop-database "$prefix/share/applications"
grep -q '^image/vnd.dwg=.*folvane.desktop' "$prefix/share/applications/mimeinfo.cache" ||
  fail "desktop database does not list folvane for drawings"
grep -q '^image/vnd.dxf=.*folvane.desktop' "$prefix/share/applications/mimeinfo.cache" ||
  fail "desktop database does not list folvane for DXF files"
default=$(xdg-mime query default image/vnd.dwg)
[ "$default" = folvane.desktop ] || fail "xdg-mime names '$default' for drawings"
echo "xdg-mime: the default for image/vnd.dwg is $default"
unset XDG_DATA_HOME XDG_DATA_DIRS XDG_CONFIG_HOME

# --- the launcher, as root and then as users who cannot write to the install ---
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
# Stands in for the desktop's opener: records what the Help command asks it to show.
stub=$work/stub
mkdir -p "$stub"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/help-url"\n' "$elsewhere" >"$stub/xdg-open"
chmod 755 "$stub" "$stub/xdg-open"
# A folder of drawings to open from the command line.
demo=$work/demo
mkdir -p "$demo/some/folder"
cp "$prefix/share/folvane/sample/"*.dwg "$prefix/share/folvane/sample/"*.DWG "$demo/some/folder/"
cp "$prefix/share/folvane/sample/Ground Floor Plan.dwg" "$demo/some/folder/plan.dwg"
chmod -R a+rX "$demo"
run_as=()
user_home=$elsewhere
if [ "$(id -u)" -eq 0 ]; then
  # Permissions do not bind root: the users' runs are a new ordinary user's, for whom the
  # install is read-only as it is for any user of a system-wide one.
  command -v setpriv >/dev/null || fail "setpriv is needed to run as another user"
  user=folvt$$
  user_home=$work/home-$user
  chmod 755 "$work"
  chmod -R a+rX "$prefix"
  useradd --no-create-home --home-dir "$user_home" --shell /bin/sh --user-group "$user" ||
    fail "useradd"
  mkdir -p "$user_home"
  chown "$user:$user" "$user_home" "$elsewhere"
  run_as=(setpriv --reuid="$user" --regid="$user" --init-groups)
else
  chmod a-w "$private"
fi

launcher=$prefix/bin/folvlaunch
. "$(dirname "$0")/desktop_session.sh"
start_display

samples=$(cd "$prefix/share/folvane/sample" && pwd -P)/
if [ "$(id -u)" -eq 0 ]; then
  # Root first: its pages go to its own folder too, never into the install.
  root_home=$work/root-home
  mkdir -p "$root_home"
  start_browser "$root_home" --
  import -window root "$shots/install-root.png" 2>/dev/null || true
  close_browser
  root_ini=$root_home/.config/folvane/FOLVANE.INI
  [ -f "$root_ini" ] || fail "root's settings are not at $root_ini"
  [ -z "$(find "$prefix" -iname 'FOLVANE.INI*' -o -iname '.FOLVANE.INI*')" ] ||
    fail "root's run wrote settings into the install"
  grep -q "^WorkingDir=$samples" "$root_ini" || fail "root's first page is not the samples"
  echo "root: settings in $root_ini, first page $samples"
fi

start_browser "$user_home" "${run_as[@]}" --
import -window root "$shot" 2>/dev/null || true

ini=$user_home/.config/folvane/FOLVANE.INI
[ -f "$ini" ] || fail "no settings file at $ini"
[ "$(stat -c %U "$ini")" = "$(id -un "${user:-$(id -un)}")" ] || fail "$ini is not the user's"
sections=$(grep -c '^\[Folvane' "$ini" || true)
[ "$sections" -eq 20 ] || fail "$sections pages in the new settings file"
[ -z "$(find "$prefix" -iname FOLVANE.INI)" ] || fail "settings written into the install"
# The first page shows the installed samples, drawings only.
sed -n '1,/^Status/p' "$ini" | grep -q "^WorkingDir=$samples" || fail "first page is not the samples"
sed -n '1,/^Status/p' "$ini" | grep -q '^Extension=\*\.DWG' || fail "first page not drawings"
echo "settings: $ini with $sections pages, the first one the samples"

geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
h=$(awk '/Height:/ { print $2 }' <<<"$geometry")
# The window manager's frame is what is centred.
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
  sed -n 's/.*= *//p' | tr -d ',') || true
fx=$((x - ${left:-0})) fy=$((y - ${top:-0}))
fw=$((w + ${left:-0} + ${right:-0})) fh=$((h + ${top:-0} + ${bottom:-0}))
[ $((fx * 2 + fw)) -ge 1279 ] && [ $((fx * 2 + fw)) -le 1281 ] &&
  [ $((fy * 2 + fh)) -ge 1023 ] && [ $((fy * 2 + fh)) -le 1025 ] ||
  fail "window framed at ${fx},${fy} size ${fw}x${fh} is not centred on 1280x1024"
icon=$(xprop -id "$window" _NET_WM_ICON)
grep -q 'Icon (32 x 32)' <<<"$icon" || fail "window has no icon"
echo "window: ${w}x${h} at ${x},${y}, centred, with its icon"

# Help, from the menu as a user picks it: the file beside the library, not beside the launcher.
xdotool mousemove --window "$window" 20 5 windowfocus --sync "$window" key alt+h
sleep 0.5
xdotool key f
for _ in $(seq 1 50); do [ -s "$elsewhere/help-url" ] && break; sleep 0.1; done
[ -s "$elsewhere/help-url" ] || fail "Help opened nothing"
help_url=$(cat "$elsewhere/help-url")
[ "$help_url" = "file://$private/folvane.hlp" ] || fail "Help opened $help_url"
echo "help: $help_url"

close_browser
grep -q '^Layer=Current_layer' "$ini" || fail "settings not rewritten on closing"
echo "closing: settings rewritten in $ini"

# Opening a drawing as the desktop does, by a path relative to the current folder: its folder
# in a page of the run, the drawing selected; the page is not saved.
cp "$ini" "$work/ini-before"
start_browser "$user_home" "${run_as[@]}" -- some/folder/plan.dwg
import -window root "$shots/install-open-file.png" 2>/dev/null || true
close_browser
cmp -s "$ini" "$work/ini-before" || { diff "$work/ini-before" "$ini" || true; fail "the run's page was saved"; }
echo "open file: some/folder/plan.dwg shown (install-open-file.png), no page saved"

# A folder, and a file the browser cannot show (its folder).
echo "notes" >"$demo/some/folder/notes.txt"
chmod a+r "$demo/some/folder/notes.txt"
for arg in some/folder some/folder/notes.txt; do
  start_browser "$user_home" "${run_as[@]}" -- "$arg"
  close_browser
done
echo "open folder: ok"
echo "install test: ok"
