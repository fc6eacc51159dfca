#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/build_kind.h"

class CWinBmpEx;

namespace folv {

enum class DxfEncoding {
    None,    // not a drawing exchange file
    Ascii,   // group code and value on lines of their own
    Binary,  // the binary sentinel, then typed values
};

// Reads a drawing exchange file's release and the preview its THUMBNAILIMAGE section keeps,
// without reading a large file whole: the release sits at the start, the preview at the end.
class CDxfPreview {
  public:
    explicit CDxfPreview(BuildKind build = BuildKind::Library) : build_(build) {}

    // Whether the file is a drawing exchange file at all: its first group opens a section.
    DxfEncoding GetEncoding(std::u16string_view path) const;

    // The number of the version table row of $ACADVER, as for a drawing's signature; 0 when
    // the file is no exchange file, has no $ACADVER or names a release the table lacks.
    std::int32_t GetVersion(std::u16string_view path) const;

    // The preview as the file keeps it: a device-independent bitmap without file header.
    // False, with `dib` empty, when there is none, the section is damaged, its byte count is
    // missing, above kMaxPreviewRecordBytes or not the number of bytes held, or (in text
    // files) a digit is not hexadecimal.
    bool ReadPreviewBitmap(std::u16string_view path, std::vector<std::uint8_t>& dib) const;

    // Bytes read from files by this reader so far.
    std::uint64_t BytesRead() const { return bytesRead_; }

  private:
    BuildKind build_;
    mutable std::uint64_t bytesRead_ = 0;
};

// The preview of a drawing exchange file into `bitmap`, exactly as stored (no colours
// exchanged). False, with the bitmap untouched, when the file has no readable preview or the
// bitmap's header describes pixels that the data does not hold. Create's exception passes.
bool LoadDxfPreview(std::u16string_view path, CWinBmpEx& bitmap,
                    BuildKind build = BuildKind::Library);

}  // namespace folv
