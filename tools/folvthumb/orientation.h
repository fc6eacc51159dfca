#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace folv {

// Where the stored rows of a photo go when it is shown: the EXIF and TIFF orientation tag,
// 1 (as stored) to 8. Cameras store the sensor's rows and leave turning them to the viewer.
enum class OrientedKind { Other, Jpeg, Tiff };

struct Orientation {
    OrientedKind kind = OrientedKind::Other;
    int value = 1;  // 1 to 8; 1 whenever the file names none or an impossible one
};

// Reads `count` bytes at `offset` into `out`; false when the file does not hold them all.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t count)>;

// The orientation of a JPEG (its Exif APP1 segment) or a TIFF file (the first directory, the
// one that is decoded). Reads only headers, a bounded number of them.
Orientation ReadOrientation(const ReadAt& read);

// The same for a file by path; a file that cannot be read is Other, 1.
Orientation ReadFileOrientation(const std::string& path);

}  // namespace folv
