#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folv {

inline constexpr std::uint32_t kAttributeFolder = 0x10;

struct DirEntry {
    std::u16string name;       // as it is on disk
    std::uint32_t attributes;  // kAttributeFolder for folders
    std::uint32_t size;        // modulo 2^32
    std::int64_t modified;     // seconds since 1970, last write
    bool IsFolder() const { return (attributes & kAttributeFolder) != 0; }
};

// The original platform's wildcard rules: case-insensitive over A-Z; '*' any run, '?' one
// character; "*.*" matches every name, dot or not; a pattern ending in "." matches names
// without extension.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);

// Lists folder + pattern (for example "/data/plans/*.DWG"). Entries come in case-insensitive
// ordinal order of their names, so that ties in a sort come out the same on every machine.
// Empty when the folder does not exist or nothing matches; "." and ".." are never listed.
// `folder`, when given, receives the folder as it was found on disk, with its final '/'
// (empty for a pattern without one): folder + name is the exact path of each entry.
std::vector<DirEntry> ListMatchingFiles(std::u16string_view pattern,
                                        std::u16string* folder = nullptr);

// The entry of one known file: the path's last '/' ends its folder, and everything after it
// is the name, wildcards, '\' and trailing dots included. The name matches without regard
// to A-Z case, the exact spelling first. None when no such entry exists.
std::optional<DirEntry> LookUpEntry(std::u16string_view path);

// The entry at exactly this path, no other spelling tried: for a path a listing found.
std::optional<DirEntry> ExactEntry(std::u16string_view path);

}  // namespace folv
