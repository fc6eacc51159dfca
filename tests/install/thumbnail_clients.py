"""The thumbnails a desktop makes of our files, asked of its own client and read back from the
thumbnail cache the freedesktop.org desktops share: a PNG named by the MD5 of the file's URI
with Thumb::URI and Thumb::MTime, or a fail marker where the client keeps them.

thumbnail_clients.py tumbler|gnome --cache DIR --samples DIR --files DIR [...]
"""

import argparse
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

SIZE = 128  # the "normal" size
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def uri_of(path):
    return Gio.File.new_for_path(path).get_uri()


def cache_file(cache, folder, uri):
    return os.path.join(cache, "thumbnails", folder, hashlib.md5(uri.encode()).hexdigest() + ".png")


def content_type(path):
    info = Gio.File.new_for_path(path).query_info("standard::content-type", 0, None)
    return info.get_content_type()


def check_cached(path, png, label):
    """The cache file names the file and its modification time."""
    if not check(os.path.exists(png), f"{label}: no cache file {png}"):
        return None
    picture = GdkPixbuf.Pixbuf.new_from_file(png)
    uri = uri_of(path)
    check(picture.get_option("tEXt::Thumb::URI") == uri,
          f"{label}: Thumb::URI {picture.get_option('tEXt::Thumb::URI')!r}, not {uri!r}")
    mtime = picture.get_option("tEXt::Thumb::MTime")
    stored = int(float(mtime)) if mtime else None
    check(stored == int(os.stat(path).st_mtime),
          f"{label}: Thumb::MTime {mtime!r}, the file's is {int(os.stat(path).st_mtime)}")
    return picture


def check_thumbnail(cache, path):
    label = os.path.basename(path)
    picture = check_cached(path, cache_file(cache, "normal", uri_of(path)), label)
    if picture is not None:
        w, h = picture.get_width(), picture.get_height()
        check(max(w, h) == SIZE, f"{label}: thumbnail {w}x{h}, longest side not {SIZE}")
        print(f"thumbnail: {label} ({content_type(path)}) -> {w}x{h}", flush=True)
    return picture


def pixel(picture, x, y):
    data = picture.get_pixels()
    n = picture.get_n_channels()
    at = y * picture.get_rowstride() + x * n
    rgba = list(data[at:at + n])
    return rgba + [255] * (4 - n)


def sample_files(samples, files):
    """Drawings of seven releases (2013 and 2018 with PNG previews), one without its extension,
    three metafiles, two DXF files (one binary, known by its start alone)."""
    drawings = ["Bracket R14.dwg", "Plan1.dwg", "GEAR-FLANGE.DWG", "site_Layout.Dwg",
                "Elevation 2010.dwg", "Stair Section 2013.dwg", "Pump Housing 2018.DWG"]
    good = [os.path.join(samples, d) for d in drawings]
    # Known by its signature alone.
    bare = os.path.join(files, "Plan1 without extension")
    shutil.copy(os.path.join(samples, "Plan1.dwg"), bare)
    good.append(bare)
    good += [os.path.join(samples, "Company Logo.wmf"), os.path.join(files, "Office Memo.wmf"),
             os.path.join(files, "Title Block.emf")]
    for path in good[:len(drawings) + 1]:
        check(content_type(path) == "image/vnd.dwg",
              f"{os.path.basename(path)} is {content_type(path)}: the drawing type is not installed")
    exchange = [os.path.join(files, "Site Grid.dxf"), os.path.join(files, "Site Grid binary")]
    for path in exchange:
        check(content_type(path) == "image/vnd.dxf",
              f"{os.path.basename(path)} is {content_type(path)}: the DXF type is not installed")
    good += exchange
    return good, os.path.join(samples, "Damaged-Sentinel.dwg")


def run_tumbler(args):
    good, damaged = sample_files(args.samples, args.files)
    paths = good + [damaged]
    daemon = subprocess.Popen([args.tumblerd])
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        name = "org.freedesktop.thumbnails.Thumbnailer1"

        def owned():
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                                  None, Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]

        for _ in range(300):
            if owned() or daemon.poll() is not None:
                break
            time.sleep(0.1)
        if not check(owned(), f"tumblerd did not take its bus name (exit {daemon.poll()})"):
            return
        proxy = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.DO_NOT_AUTO_START, None, name,
                                       "/org/freedesktop/thumbnails/Thumbnailer1", name, None)
        loop = GLib.MainLoop()
        state = {"handle": None, "ready": set(), "errors": {}, "finished": False}

        def on_signal(_proxy, _sender, signal, parameters):
            values = parameters.unpack()
            if state["handle"] is None or values[0] != state["handle"]:
                return
            if signal == "Ready":
                state["ready"].update(values[1])
            elif signal == "Error":
                for uri in values[1]:
                    state["errors"][uri] = values[3]
            elif signal == "Finished":
                state["finished"] = True
                loop.quit()

        proxy.connect("g-signal", on_signal)
        uris = [uri_of(p) for p in paths]
        types = [content_type(p) for p in paths]
        reply = proxy.call_sync("Queue", GLib.Variant("(asasssu)", (uris, types, "normal",
                                                                   "default", 0)),
                                Gio.DBusCallFlags.NONE, 30000, None)
        state["handle"] = reply.unpack()[0]
        GLib.timeout_add_seconds(240, loop.quit)
        loop.run()
        check(state["finished"], "tumbler never said Finished")
        for path in good:
            uri = uri_of(path)
            check(uri in state["ready"],
                  f"{os.path.basename(path)}: no Ready from tumbler ({state['errors'].get(uri)})")
            check_thumbnail(args.cache, path)
        uri = uri_of(damaged)
        check(uri in state["errors"], "the damaged drawing got no Error signal")
        check(not os.path.exists(cache_file(args.cache, "normal", uri)),
              "the damaged drawing got a thumbnail")
        # Tumbler 4.18 keeps no fail markers; what it reports is the Error signal.
        print(f"damaged drawing: Error from tumbler ({state['errors'].get(uri)}), no thumbnail;"
              " tumbler writes no fail markers", flush=True)
    finally:
        daemon.terminate()
        daemon.wait(timeout=30)


def gnome_thumbnail(factory, path):
    """What Nautilus does for one file; true when a thumbnail was saved."""
    uri = uri_of(path)
    mtime = int(os.stat(path).st_mtime)
    mime = content_type(path)
    if not factory.can_thumbnail(uri, mime, mtime):
        print(f"{os.path.basename(path)}: the factory has no thumbnailer for {mime}", flush=True)
        return False
    try:
        picture = factory.generate_thumbnail(uri, mime, None)
    except GLib.Error as error:
        factory.create_failed_thumbnail(uri, mtime, None)
        print(f"{os.path.basename(path)}: failed ({error.message})", flush=True)
        return False
    factory.save_thumbnail(picture, uri, mtime, None)
    return True


def sandbox_folders():
    return set(glob.glob("/tmp/gnome-desktop-thumbnailer-*"))


def run_gnome(args):
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop

    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    good, damaged = sample_files(args.samples, args.files)
    before = sandbox_folders()
    for path in good:
        check(gnome_thumbnail(factory, path), f"{os.path.basename(path)}: no thumbnail")
        check_thumbnail(args.cache, path)

    check(not gnome_thumbnail(factory, damaged), "the damaged drawing got a thumbnail")
    uri = uri_of(damaged)
    marker = cache_file(args.cache, os.path.join("fail", "gnome-thumbnail-factory"), uri)
    if check_cached(damaged, marker, "damaged drawing's fail marker") is not None:
        check(factory.has_valid_failed_thumbnail(uri, int(os.stat(damaged).st_mtime)),
              "the factory does not take its fail marker as valid")
        print("damaged drawing: fail marker " + os.path.relpath(marker, args.cache), flush=True)

    # The desktop's own thumbnailer for photos and PNG, now that ours leaves them alone.
    photo = os.path.join(args.files, "Phone Photo.jpg")
    check(gnome_thumbnail(factory, photo), "the phone photo got no thumbnail")
    picture = check_thumbnail(args.cache, photo)
    if picture is not None:
        w, h = picture.get_width(), picture.get_height()
        check(h > w, f"the photo tagged with orientation 6 is {w}x{h}, not portrait")
        # Its stored top row (red) is shown as the right-hand column.
        right, left = pixel(picture, w - 3, h // 2), pixel(picture, 2, h // 2)
        check(right[0] > 150 and right[2] < 100 and left[2] > 150,
              f"the photo is not turned clockwise: left {left}, right {right}")
    clear = os.path.join(args.files, "Clear Corners.png")
    check(gnome_thumbnail(factory, clear), "the PNG with clear corners got no thumbnail")
    picture = check_thumbnail(args.cache, clear)
    if picture is not None:
        corner, middle = pixel(picture, 0, 0), pixel(picture, SIZE // 2, picture.get_height() // 2)
        check(picture.get_has_alpha() and corner[3] == 0,
              f"the clear corner became {corner}")
        check(middle[3] == 255, f"the opaque middle became {middle}")
        print(f"clear corners: corner {corner}, middle {middle}", flush=True)

    # A folder of a hundred drawings and metafiles, as a user browses it.
    os.makedirs(args.copies, exist_ok=True)
    made = 0
    for i in range(100):
        source = good[i % len(good)]
        copy = os.path.join(args.copies, f"{i:03d} {os.path.basename(source)}")
        shutil.copy(source, copy)
        made += gnome_thumbnail(factory, copy)
    check(made == 100, f"{made} of a hundred copies got thumbnails")
    left = sandbox_folders() - before
    if left:
        time.sleep(2)  # another client's run may still be under way
        left = sandbox_folders() - before
    check(not left, f"left in /tmp: {sorted(left)} {[os.listdir(d) for d in left]}")
    print(f"a hundred thumbnails: {made} made, nothing left in /tmp", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client", choices=["tumbler", "gnome"])
    parser.add_argument("--cache", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--files", required=True)
    parser.add_argument("--tumblerd")
    parser.add_argument("--copies")
    args = parser.parse_args()
    (run_tumbler if args.client == "tumbler" else run_gnome)(args)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print(f"{args.client}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
