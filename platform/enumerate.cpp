#include "platform/enumerate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/paths.h"
#include "platform/resolve.h"
#include "platform/text.h"

namespace folv {
namespace {

// Plain glob over A-Z-folded characters: '*' any run, '?' exactly one character.
bool Glob(std::u16string_view name, std::u16string_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || ToLowerAZ(pattern[p]) == ToLowerAZ(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*") {
        // "x.*" also takes names with no extension at all, so "*.*" matches everything.
        return Glob(name, pattern) || Glob(name, pattern.substr(0, pattern.size() - 2));
    }
    if (!pattern.empty() && pattern.back() == u'.') {
        // A trailing dot asks for names without extension; a name that itself ends in a dot
        // has an empty one, and the pattern of its own name must find it.
        return (name.find(u'.') == std::u16string_view::npos &&
                Glob(name, pattern.substr(0, pattern.size() - 1))) ||
               Glob(name, pattern);
    }
    return Glob(name, pattern);
}

std::vector<DirEntry> ListMatchingFiles(std::u16string_view pattern, std::u16string* folderFound) {
    std::vector<DirEntry> entries;
    if (folderFound)
        folderFound->clear();
    std::u16string folder = FolderPart(pattern);
    std::u16string_view namePattern = FileNamePart(pattern);
    if (namePattern.empty())
        return entries;
    std::u16string dir = folder.empty() ? std::u16string(u".") : ResolveExistingPath(folder);
    std::string dirUtf8 = ToUtf8(dir);

    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dirUtf8.c_str()), ::closedir);
    if (!handle)
        return entries;
    if (!dirUtf8.empty() && dirUtf8.back() != '/')
        dirUtf8 += '/';
    if (folderFound && !folder.empty())
        *folderFound = FromUtf8(dirUtf8);
    while (const dirent* d = ::readdir(handle.get())) {
        std::string_view raw(d->d_name);
        if (raw == "." || raw == "..")
            continue;
        std::u16string name = FromUtf8(raw);
        if (name.size() >= kMaxPath || !MatchesWildcard(name, namePattern))
            continue;
        struct stat st {};
        // Relative to the open folder: no path lookup per entry.
        const int folderFd = ::dirfd(handle.get());
        // A dangling link is still a name in the folder; report it as an empty file (the
        // link's own size is the length of the name it holds, not a file size).
        bool dangling = false;
        if (::fstatat(folderFd, d->d_name, &st, 0) != 0) {
            if (::fstatat(folderFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            dangling = true;
        }
        DirEntry e;
        e.name = std::move(name);
        e.attributes = S_ISDIR(st.st_mode) ? kAttributeFolder : 0x20u;
        e.size = dangling ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size));
        e.modified = static_cast<std::int64_t>(st.st_mtime);
        entries.push_back(std::move(e));
    }
    // Each name folded once, not once per comparison.
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(LowerAZ(entries[i].name), i);
    std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
        int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : entries[a.second].name < entries[b.second].name;
    });
    std::vector<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    return sorted;
}

namespace {

// The entry named by path[cut..] in the folder path[..cut].
std::optional<DirEntry> LookUpEntryAt(std::u16string_view path, std::size_t cut) {
    const std::u16string_view name = path.substr(cut);
    if (name.empty() || name == u"." || name == u"..")
        return std::nullopt;
    return ExactEntry(ResolveInFolder(path.substr(0, cut), name));
}

}  // namespace

std::optional<DirEntry> ExactEntry(std::u16string_view path) {
    const std::string full = ToUtf8(path);
    struct stat st {};
    bool dangling = false;
    if (::stat(full.c_str(), &st) != 0) {
        if (::lstat(full.c_str(), &st) != 0)
            return std::nullopt;
        dangling = true;
    }
    DirEntry e;
    const std::size_t slash = path.rfind(u'/');
    e.name = std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
    e.attributes = S_ISDIR(st.st_mode) ? kAttributeFolder : 0x20u;
    e.size = dangling ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size));
    e.modified = static_cast<std::int64_t>(st.st_mtime);
    return e;
}

std::optional<DirEntry> LookUpEntry(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    std::optional<DirEntry> found =
        LookUpEntryAt(path, slash == std::u16string_view::npos ? 0 : slash + 1);
    // A folder from an old settings file may end in '\'.
    const std::size_t backslash = path.rfind(u'\\');
    if (!found && backslash != std::u16string_view::npos &&
        (slash == std::u16string_view::npos || backslash > slash)) {
        found = LookUpEntryAt(path, backslash + 1);
    }
    return found;
}

}  // namespace folv
