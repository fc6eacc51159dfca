#!/usr/bin/env bash
# The install as the desktops' thumbnail clients use it: XFCE's tumbler (tumblerd on a private
# session bus, asked through org.freedesktop.thumbnails.Thumbnailer1.Queue) or GNOME's
# thumbnail factory (GnomeDesktop.DesktopThumbnailFactory, which runs each thumbnailer in a
# bubblewrap sandbox that sees only /usr). The build is installed for /usr/local into a
# throwaway root, which is mounted over /usr/local for the client alone (a private mount
# namespace made by bubblewrap), so the sandbox finds the program the entry names.
# Exit 77 (skipped) with the reason when the client cannot run here.
# Usage: thumbnail_clients_test.sh tumbler|gnome BUILD_DIR CLIENT_FIXTURES_PROGRAM
set -euo pipefail

client=$1
build=$2
fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's, which has the GObject bindings
skip() {
  echo "SKIPPED: the $client client cannot run here: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- can the client run? ---
command -v bwrap >/dev/null || skip "bubblewrap (bwrap) is not installed"
bwrap_error=$(bwrap --dev-bind / / --die-with-parent true 2>&1) ||
  skip "bubblewrap may not make a mount namespace: $bwrap_error"
[ -x "$python" ] || skip "$python is missing"
case "$client" in
tumbler)
  tumblerd=""
  for candidate in /usr/lib/*/tumbler-1/tumblerd /usr/lib/tumbler-1/tumblerd; do
    [ -x "$candidate" ] && { tumblerd=$candidate; break; }
  done
  [ -n "$tumblerd" ] || skip "tumblerd is not installed (package tumbler)"
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus-daemon)"
  "$python" -c 'import gi; from gi.repository import Gio' 2>/dev/null ||
    skip "python3-gi is not installed"
  ;;
gnome)
  "$python" -c "import gi; gi.require_version('GnomeDesktop', '3.0')
from gi.repository import GnomeDesktop" 2>/dev/null ||
    skip "GnomeDesktop 3.0 is not importable (python3-gi, gir1.2-gnomedesktop-3.0)"
  # The factory's own sandbox runs inside ours.
  nested_error=$(bwrap --dev-bind / / --die-with-parent bwrap --ro-bind / / --unshare-all true 2>&1) ||
    skip "bubblewrap cannot make the factory's sandbox (in a container without user namespaces?): $nested_error"
  ;;
*) fail "unknown client $client" ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/folv-$client-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr/local >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
# The prefix is not on this shell's search path; the note saying so is not an error.
update-mime-database "$root/usr/local/share/mime" >"$work/mime.log" 2>&1 ||
  { cat "$work/mime.log"; fail "update-mime-database"; }
"$fixtures" "$work/files" || fail "client_fixtures"
mkdir -p "$work/home"

in_root=(bwrap --dev-bind / / --bind "$root/usr/local" /usr/local --die-with-parent
  env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS
  HOME="$work/home" XDG_CACHE_HOME="$work/home/cache" XDG_DATA_HOME="$work/home/data"
  XDG_CONFIG_HOME="$work/home/config" XDG_DATA_DIRS=/usr/local/share:/usr/share)
samples=/usr/local/share/folvane/sample
args=(--cache "$work/home/cache" --samples "$samples" --files "$work/files")
if [ "$client" = tumbler ]; then
  "${in_root[@]}" timeout 300 dbus-run-session -- \
    "$python" "$here/thumbnail_clients.py" tumbler --tumblerd "$tumblerd" "${args[@]}"
else
  "${in_root[@]}" timeout 300 "$python" "$here/thumbnail_clients.py" gnome "${args[@]}" \
    --copies "$work/copies"
fi
