/*
 * Maps a path written in any A-Z case onto the spelling that exists on disk. Resolve walks the
 * path one component at a time, keeping each component that exists and otherwise substituting the
 * case-insensitive match that FindFolded scans its folder for. Once a component matches nothing,
 * the rest is copied as written. ResolveExistingPath tries '/' alone first and, when the path
 * holds '\', also with '\' as a separator, then chooses between the two readings by what exists.
 */
#include "platform/resolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/text.h"

namespace folv {
namespace {

// lstat, so a dangling link counts as existing and is never swapped for another spelling.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to A-Z case; the lowest in
// ordinal order when several do, so the choice does not depend on the folder's order.
std::optional<std::string> FindFolded(const std::string& dir, std::u16string_view name) {
    // An empty dir belongs to the first component of a relative path, so the current folder is
    // listed.
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.empty() ? "." : dir.c_str()),
                                               ::closedir);
    if (!handle)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* d = ::readdir(handle.get())) {
        std::string_view raw(d->d_name);
        if (raw == "." || raw == "..")
            continue;
        if (!EqualsNoCaseAZ(FromUtf8(raw), name))
            continue;
        // Compares raw bytes. For example, if "Plan.dwg" and "PLAN.dwg" both match, "PLAN.dwg"
        // wins because 'L' sorts before 'l'.
        if (!best || raw < *best)
            best = std::string(raw);
    }
    return best;
}

// Rebuilds the path component by component; `backslash` lets '\' separate too.
std::string Resolve(std::u16string_view path, bool backslash) {
    auto separates = [backslash](char16_t c) { return c == u'/' || (backslash && c == u'\\'); };
    std::string out;
    std::size_t i = 0;
    // Leading separators collapse to a single "/"; runs of separators inside the path are
    // collapsed the same way below.
    if (!path.empty() && separates(path[0])) {
        out = "/";
        while (i < path.size() && separates(path[i]))
            ++i;
    }
    bool resolving = true;
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && !separates(path[end]))
            ++end;
        std::u16string_view comp = path.substr(i, end - i);
        std::string candidate = out + ToUtf8(comp);
        // Only a missing component triggers a folder scan, so an exact spelling that exists always
        // wins.
        if (resolving && !Exists(candidate)) {
            if (auto found = FindFolded(out, comp)) {
                candidate = out + *found;
            } else {
                resolving = false;  // nothing below a missing folder can exist
            }
        }
        out = candidate;
        // A trailing separator is kept as one '/', so "a/b/" still names a folder.
        if (end < path.size())
            out += '/';
        i = end;
        while (i < path.size() && separates(path[i]))
            ++i;
    }
    return out;
}

// A path without '/' lies in the current folder and is taken as having one. Otherwise its parent
// must exist and be a folder.
bool FolderExists(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return true;
    struct stat st {};
    return ::stat(path.substr(0, slash + 1).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::u16string ResolveExistingPath(std::u16string_view path) {
    std::string utf8 = ToUtf8(path);
    if (utf8.empty() || Exists(utf8))
        return std::u16string(path);
    // '/' alone is tried first. With no '\' in the path there is no other reading to try.
    const std::string plain = Resolve(path, false);
    if (Exists(plain) || path.find(u'\\') == std::u16string_view::npos)
        return FromUtf8(plain);
    const std::string split = Resolve(path, true);
    // The split reading is used when it exists, or when only it reaches an existing folder, so a
    // new file lands in a real folder. Otherwise '\' stays part of a name.
    if (Exists(split) || (!FolderExists(plain) && FolderExists(split)))
        return FromUtf8(split);
    return FromUtf8(plain);
}

// An empty folder leaves the name relative to the current folder. FindFolded compares the whole
// name against single entries of the folder.
std::u16string ResolveInFolder(std::u16string_view folder, std::u16string_view name) {
    std::u16string dir = folder.empty() ? std::u16string() : ResolveExistingPath(folder);
    if (!dir.empty() && dir.back() != u'/')
        dir += u'/';
    const std::string dirUtf8 = ToUtf8(dir);
    if (!name.empty() && !Exists(dirUtf8 + ToUtf8(name))) {
        if (auto found = FindFolded(dirUtf8, name))
            return dir + FromUtf8(*found);
    }
    return dir + std::u16string(name);
}

}  // namespace folv
