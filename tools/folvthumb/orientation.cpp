/*
 * Reads the display orientation of a JPEG or TIFF photo through a caller-supplied ReadAt callback,
 * so only header bytes are ever fetched. ReadOrientation tells the kind from the first four bytes.
 * For a JPEG, JpegOrientation walks the marker segments up to the Exif APP1 one and passes its
 * embedded TIFF body to TiffOrientation, which scans the entries of the first directory.
 * ReadFileOrientation supplies a pread-based callback that refuses reads past the file's size.
 * Every failure gives value 1, and kMostSegments and kMostEntries bound the walks so a malformed
 * file stops quickly.
 */
#include "tools/folvthumb/orientation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace folv {
namespace {

constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShortType = 3;
// A directory with more entries than this is not a picture's.
constexpr std::uint16_t kMostEntries = 1024;
// Segments before the Exif one: JFIF, sometimes another APP; real files need a handful.
constexpr int kMostSegments = 64;

std::uint16_t Get16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                     : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t Get32(const std::uint8_t* p, bool bigEndian) {
    const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    return bigEndian ? b0 << 24 | b1 << 16 | b2 << 8 | b3 : b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

// The tag in the first directory of a TIFF structure that starts at `base` and, in a JPEG,
// ends at `limit` (offsets inside it never point past its segment).
int TiffOrientation(const ReadAt& read, std::uint64_t base, std::uint64_t limit) {
    std::array<std::uint8_t, 8> header{};
    if (!read(base, header.data(), header.size()))
        return 1;
    bool bigEndian = false;
    if (header[0] == 'M' && header[1] == 'M')
        bigEndian = true;
    else if (header[0] != 'I' || header[1] != 'I')
        return 1;
    if (Get16(&header[2], bigEndian) != 42)
        return 1;
    // The header's offset counts from base, not from the file start: a JPEG with TIFF at base 12
    // and offset 8 puts the directory at 20.
    const std::uint64_t directory = base + Get32(&header[4], bigEndian);
    std::array<std::uint8_t, 2> countBytes{};
    if (directory + 2 > limit || !read(directory, countBytes.data(), countBytes.size()))
        return 1;
    // The cap bounds the loop to 1024 reads however large the stored count is.
    const std::uint16_t count = std::min(Get16(countBytes.data(), bigEndian), kMostEntries);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entries are 12 bytes after the 2-byte count, so entry 3 starts at directory + 38.
        const std::uint64_t at = directory + 2 + 12u * i;
        std::array<std::uint8_t, 12> entry{};
        if (at + entry.size() > limit || !read(at, entry.data(), entry.size()))
            return 1;
        // Tags should be sorted; some writers do not sort them, so every entry is looked at.
        if (Get16(&entry[0], bigEndian) != kOrientationTag)
            continue;
        // Entry bytes 0-1 are the tag, 2-3 the type, 4-7 the value count, and 8-9 hold the 16-bit
        // value inline; a count of 0 means there is no value.
        if (Get16(&entry[2], bigEndian) != kShortType || Get32(&entry[4], bigEndian) < 1)
            return 1;
        const std::uint16_t value = Get16(&entry[8], bigEndian);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

int JpegOrientation(const ReadAt& read) {
    // Offset 2 skips the FF D8 start marker already checked by ReadOrientation.
    std::uint64_t at = 2;
    for (int segment = 0; segment < kMostSegments; ++segment) {
        std::array<std::uint8_t, 4> marker{};
        if (!read(at, marker.data(), marker.size()) || marker[0] != 0xFF)
            return 1;
        const std::uint8_t code = marker[1];
        // Start of scan or end of picture: the headers are over.
        if (code == 0xDA || code == 0xD9)
            return 1;
        // A fill byte before the marker.
        if (code == 0xFF) {
            // Advancing one byte makes the next read start at the following FF.
            ++at;
            continue;
        }
        // The big-endian length counts its own two bytes but not the two marker bytes.
        const std::uint16_t length = static_cast<std::uint16_t>(marker[2] << 8 | marker[3]);
        if (length < 2)
            return 1;
        // 2 + 6 + 8 is room for the length field, the six-byte Exif name and an eight-byte TIFF
        // header. With at = 2 and length = 100, the TIFF body starts at 12 and must end by 104.
        if (code == 0xE1 && length >= 2 + 6 + 8) {
            std::array<std::uint8_t, 6> name{};
            if (read(at + 4, name.data(), name.size()) &&
                std::memcmp(name.data(), "Exif\0\0", 6) == 0)
                return TiffOrientation(read, at + 10, at + 2 + length);
        }
        // With at = 2 and length 16, the next marker is at 20.
        at += 2u + length;
    }
    return 1;
}

}  // namespace

Orientation ReadOrientation(const ReadAt& read) {
    std::array<std::uint8_t, 4> magic{};
    if (!read(0, magic.data(), magic.size()))
        return {};
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        return {OrientedKind::Jpeg, JpegOrientation(read)};
    if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
        (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42))
        return {OrientedKind::Tiff, TiffOrientation(read, 0, UINT64_MAX)};
    return {};
}

Orientation ReadFileOrientation(const std::string& path) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; S_ISREG below then turns away
    // anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat info {};
    Orientation result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        result = ReadOrientation([&](std::uint64_t offset, void* out, std::size_t count) {
            // Comparing count against size - offset avoids the overflow that offset + count could
            // cause.
            if (offset > size || count > size - offset)
                return false;
            auto* dest = static_cast<char*>(out);
            while (count > 0) {
                // pread may return fewer bytes than asked, so the loop continues. A return of 0
                // means the file ended early, and the read fails.
                const ssize_t got = ::pread(fd, dest, count, static_cast<off_t>(offset));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                dest += got;
                offset += static_cast<std::uint64_t>(got);
                count -= static_cast<std::size_t>(got);
            }
            return true;
        });
    }
    ::close(fd);
    return result;
}

}  // namespace folv
