#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/build_kind.h"

class CWinBmpEx;

namespace folv {

// One row of the drawing version table. The zero row ends a table; its code and name are
// null.
struct DwgVersion {
    std::int32_t number;
    const char* code;
    const char* name;
};

// The build's version table, newest first, ending with the zero row. Both builds read the
// same releases.
std::span<const DwgVersion> DwgVersionTable(BuildKind build);

// The number of the first row of the build's table whose code occurs in `signature` (read up
// to its sixth byte or first zero byte), as for a drawing's first six bytes; 0 when none does.
std::int32_t VersionNumber(std::string_view signature, BuildKind build);

// Drawings from this version number on carry an embedded preview.
inline constexpr std::int32_t kFirstVersionWithPreview = 22;

// Largest pixel array a preview header may announce; past this the header is taken for a lie
// rather than a picture worth a cell.
inline constexpr std::uint64_t kMaxPreviewPixelBytes = 16u << 20;

// Largest BMP record or "Preview" stream taken in: the pixels above with room for any header
// and palette. A bigger one cannot hold a picture worth reading it whole for.
inline constexpr std::uint64_t kMaxPreviewRecordBytes = kMaxPreviewPixelBytes + (64u << 10);

// Which record of a drawing's image data area a preview came from.
enum class PreviewKind {
    None,
    Bmp,  // a device-independent bitmap (type 2)
    Png,  // a PNG file (type 6), what drawings from 2013 on keep instead
};

class CDwgPreview {
  public:
    explicit CDwgPreview(BuildKind build = BuildKind::Library) : build_(build) {}
    virtual ~CDwgPreview() = default;

    // The number of the table row whose code occurs in the first six bytes of the file;
    // 0 when the file cannot be read or nothing matches.
    std::int32_t GetVersion(std::u16string_view path) const;

    // The drawing's preview record, copied byte for byte: the first BMP record, else the
    // first PNG record. None (and `buffer` empty) when the drawing is too old, the image
    // data area is damaged or has neither record, or the record taken lies outside the
    // file or is larger than kMaxPreviewRecordBytes.
    PreviewKind ReadPreviewRecord(std::u16string_view path,
                                  std::vector<std::uint8_t>& buffer) const;
    // The same, telling only whether a record of either kind was read.
    bool ReadPreviewBitmap(std::u16string_view path, std::vector<std::uint8_t>& buffer) const;

    // Swaps pure black and pure white palette entries of a BMP record in place; `colour` is
    // red in the low byte, then green, then blue. A record too short for its palette, or
    // without one, is left alone.
    static void InvertBlackAndWhite(std::span<std::uint8_t> picture, std::uint32_t colour);

  private:
    BuildKind build_;
};

// The drawing's embedded preview into `bitmap`: a BMP record with black and white
// exchanged, a PNG record as stored. False, with the bitmap untouched, when the file has no
// readable preview. `kind`, when given, receives the kind of record read. Create's
// exception passes.
bool LoadDwgPreview(std::u16string_view path, CWinBmpEx& bitmap,
                    BuildKind build = BuildKind::Library, PreviewKind* kind = nullptr);

// A device-independent bitmap (header, palette, rows; no file header) copied into `bitmap`
// as stored, colours unchanged. False, with the bitmap untouched, when the header does not
// describe uncompressed pixels within kMaxPreviewPixelBytes, or, with `wholeRows`, when the
// bytes end before its last row. Create's exception passes.
bool LoadDibAsStored(std::span<const std::uint8_t> dib, CWinBmpEx& bitmap, bool wholeRows);

// The "Preview" stream of a compound file into `bitmap`. An empty stream counts as success
// and leaves the bitmap as it was.
bool LoadStoragePreview(std::u16string_view path, CWinBmpEx& bitmap);

}  // namespace folv
