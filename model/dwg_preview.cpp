/*
 * Reads the preview pictures stored inside drawing files and turns them into bitmaps.
 * ReadPreviewRecord follows an address at a fixed header offset to a sentinel-framed area, checks
 * its closing sentinel, and picks a BMP record over a PNG one from the area's record table.
 * LoadDwgPreview then decodes a PNG aside, or parses the device-independent bitmap with ParseDib
 * and copies its rows with CopyDibToBitmap. LoadStoragePreview feeds a Preview stream from a
 * compound file, read through libgsf, into the same DIB path. Sizes read from a file are checked
 * against its length and the preview limits before memory is allocated for them.
 */
#include "model/dwg_preview.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-proxy.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-shared-memory.h>

#include "imaging/bitmap.h"
#include "imaging/png_decoder.h"
#include "imaging/text_exception.h"
#include "model/read_only_file.h"
#include "platform/text.h"

namespace folv {

namespace {

// Newest first. A new release goes on top with the next number, so every number keeps its
// meaning; both builds read the same releases.
constexpr DwgVersion kVersionRows[] = {
    {29, "AC1032", "AutoCAD 2018"},       {28, "AC1027", "AutoCAD 2013"},
    {27, "AC1024", "AutoCAD 2010"},       {26, "AC1021", "AutoCAD 2007"},
    {25, "AC1018", "AutoCAD 2004"},       {24, "AC1015", "AutoCAD 2000/2000I/2002"},
    {23, "AC1500", "Release T"},          {22, "AC1014", "Release 14"},
    {21, "AC1013", "Internal: Early 14"}, {20, "AC1012", "Release 13"},
    {19, "AC1011", "Internal: Late 13"},  {18, "AC1010", "Internal: Early 13"},
    {17, "AC1009", "Release 11/12"},      {16, "AC1008", "Internal: Late Z"},
    {15, "AC1007", "Internal: Early Z"},  {14, "AC1006", "Release 10"},
    {13, "AC1005", "Version Y"},          {12, "AC1004", "Release 9"},
    {11, "AC1003", "Version 2.60"},       {10, "AC1002", "Version 2.50"},
    {9, "AC1001", "Version 2.22 (Unix)"}, {8, "AC2.22", "Version 2.22 (MS-DOS)"},
    {7, "AC2.21", "Version 2.21"},        {6, "AC2.20", "Internal: 2.20"},
    {5, "AC2.10", "Version 2.10"},        {4, "AC1.50", "Version 1.50"},
    {3, "AC1.40", "Version 1.40"},        {2, "AC1.2", "Version 1.2"},
    {1, "MC0.0", "Version 1.0"},          {0, nullptr, nullptr},
};

// The preview area opens with these 16 bytes and closes with their bitwise complement; both are
// compared byte for byte, never interpreted.
constexpr std::array<std::uint8_t, 16> kStartSentinel = {
    0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

// The file keeps the preview area's address as a little-endian 32-bit value at this byte offset.
constexpr std::int64_t kImageDataAddressOffset = 13;
constexpr std::uint8_t kBmpRecordType = 2;
constexpr std::uint8_t kPngRecordType = 6;
// Each record table entry is one type byte, then a 32-bit start offset and a 32-bit size, both
// little-endian.
constexpr std::size_t kRecordEntrySize = 9;
// The smallest DIB header accepted; a larger header is stepped over by its own stated size.
constexpr std::size_t kInfoHeaderSize = 40;

// Little-endian readers; the caller must make sure 2 or 4 readable bytes lie at p.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t Le32s(const std::uint8_t* p) {
    return static_cast<std::int32_t>(Le32(p));
}

// Where the palette of a device-independent bitmap lies, when it has one that fits.
struct PaletteSpan {
    // Byte offset of the table from the start of the DIB, which is the header's own stated size.
    std::size_t offset;
    // Always the full 2, 16 or 256 entries, of 4 bytes each, for 1, 4 or 8 bits.
    std::size_t entries;
};

// Takes the table size from the bit depth alone. At 8 bits that is 256 entries, so 1024 bytes must
// follow the header, or there is no palette.
std::optional<PaletteSpan> FindPalette(std::span<const std::uint8_t> dib) {
    if (dib.size() < kInfoHeaderSize)
        return std::nullopt;
    const std::uint32_t headerSize = Le32(dib.data());
    const std::uint16_t bitsPerPixel = Le16(dib.data() + 14);
    if (headerSize < kInfoHeaderSize || headerSize > dib.size())
        return std::nullopt;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8)
        return std::nullopt;
    const std::size_t entries = std::size_t{1} << bitsPerPixel;
    // Compared against the bytes left after the header, so no sum can overflow; headerSize is
    // already known not to exceed the size.
    if (entries * 4 > dib.size() - headerSize)
        return std::nullopt;
    return PaletteSpan{headerSize, entries};
}

// What a preview header announces, checked against the bytes that carry it.
struct DibLayout {
    std::int32_t width;
    std::int32_t height;  // rows, always positive
    // True when the stored height was negative, meaning the top row is stored first.
    bool topDown;
    std::uint16_t bitsPerPixel;
    std::optional<PaletteSpan> palette;
    // Where the pixel rows start: after the header and any palette.
    std::size_t pixelOffset;
    // Bytes per stored row, padded to a multiple of 4.
    std::size_t rowBytes;
};

// Reads width, height, bit depth and compression at offsets 4, 8, 14 and 16. Only shapes whose
// pixel data size fits the preview limit are accepted.
std::optional<DibLayout> ParseDib(std::span<const std::uint8_t> dib) {
    if (dib.size() < kInfoHeaderSize)
        return std::nullopt;
    const std::uint8_t* h = dib.data();
    const std::uint32_t headerSize = Le32(h);
    if (headerSize < kInfoHeaderSize || headerSize > dib.size())
        return std::nullopt;

    DibLayout layout{};
    layout.width = Le32s(h + 4);
    const std::int32_t height = Le32s(h + 8);
    layout.bitsPerPixel = Le16(h + 14);
    const std::uint32_t compression = Le32(h + 16);
    // INT32_MIN is refused because its negation does not fit in 32 bits.
    if (layout.width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;
    layout.topDown = height < 0;
    layout.height = layout.topDown ? -height : height;

    // Packed pixels only: run-length or bit-field data copied as rows would show as noise.
    if (compression != 0)
        return std::nullopt;
    switch (layout.bitsPerPixel) {
        case 1:
        case 4:
        case 8:
            layout.palette = FindPalette(dib);
            if (!layout.palette)
                return std::nullopt;
            // For 8 bits with a 40-byte header, this is 40 + 256 × 4 = 1064.
            layout.pixelOffset = layout.palette->offset + layout.palette->entries * 4;
            break;
        case 16:
        case 24:
        case 32:
            // A colour table, if any, means nothing to pixels that carry their colour.
            layout.pixelOffset = headerSize;
            break;
        default:
            return std::nullopt;
    }

    // Rows round up to whole 32-bit words: width 10 at 4 bits is (40 + 31) / 32 × 4 = 8 bytes.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
    // Checked in 64 bits before narrowing, so the size_t arithmetic in the copy cannot wrap.
    if (rowBytes > kMaxPreviewPixelBytes ||
        rowBytes * static_cast<std::uint64_t>(layout.height) > kMaxPreviewPixelBytes) {
        return std::nullopt;
    }
    layout.rowBytes = static_cast<std::size_t>(rowBytes);
    return layout;
}

// Rows the data does not hold stay as Create left them.
void CopyDibToBitmap(const DibLayout& layout, std::span<const std::uint8_t> dib,
                     CWinBmpEx& bitmap) {
    // Only packed pixels get here, so the bitmap's header keeps the compression (none) and
    // image size that Create gave it.
    bitmap.Create(layout.width, layout.height, layout.bitsPerPixel, false, false, PLPoint{0, 0});

    // The palette is copied out of the DIB bytes as 4-byte entries in stored order.
    if (layout.palette) {
        std::vector<RGBQuad> entries(layout.palette->entries);
        std::memcpy(entries.data(), dib.data() + layout.palette->offset, entries.size() * 4);
        bitmap.SetPaletteEntries(std::span<const RGBQuad>(entries));
    }

    std::uint8_t* bits = bitmap.GetBits();
    const std::size_t destRow = static_cast<std::size_t>(bitmap.GetBytesPerLine());
    // Copies no more than either side's row width, so a difference in padding never overruns.
    const std::size_t rowCopy = std::min(destRow, layout.rowBytes);
    // The bytes from pixelOffset to the end; zero when the offset lies at or beyond the end of the
    // data.
    const std::size_t available =
        layout.pixelOffset < dib.size() ? dib.size() - layout.pixelOffset : 0;
    const std::uint8_t* source = dib.data() + layout.pixelOffset;
    for (std::size_t row = 0; row < static_cast<std::size_t>(layout.height); ++row) {
        const std::size_t start = row * layout.rowBytes;
        // Example: height 4, rowBytes 8, 20 bytes available. Rows 0 and 1 copy whole, row 2 gets 4
        // bytes, and row 3 stops the loop.
        if (start >= available)
            break;
        const std::size_t count = std::min(rowCopy, available - start);
        // Memory holds the bottom row first; a top-down picture is turned over on the way.
        const std::size_t destIndex =
            layout.topDown ? static_cast<std::size_t>(layout.height) - 1 - row : row;
        // Stops rather than write past the bitmap's buffer.
        if (destIndex * destRow + count > bitmap.GetBitsSize())
            break;
        std::memcpy(bits + destIndex * destRow, source + start, count);
    }
}

// PNG stores its numbers big-endian, unlike the DIB fields.
std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// A PNG record must open with the signature and the header chunk, and announce no more
// pixels than a BMP record may: a few bytes of deflate data can claim a picture of gigabytes.
bool PngFitsPreview(std::span<const std::uint8_t> png) {
    constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 29 bytes: the signature, the IHDR chunk's length and type, and its 13 data bytes.
    constexpr std::size_t kHeaderEnd = 8 + 8 + 13;
    if (png.size() < kHeaderEnd || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0)
        return false;
    if (Be32(png.data() + 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    const std::uint64_t width = Be32(png.data() + 16);
    const std::uint64_t height = Be32(png.data() + 20);
    // Allows 4 bytes per pixel within the preview limit; both factors are 32-bit values, so their
    // product cannot overflow in 64 bits.
    return width > 0 && height > 0 && width * height <= kMaxPreviewPixelBytes / 4;
}

// The PNG record decoded as stored: no colours exchanged, as with previews of more than
// 8 bits. Decoded aside first, so that a damaged record leaves the bitmap as it was.
bool LoadPngRecord(std::span<const std::uint8_t> png, CWinBmpEx& bitmap) {
    if (!PngFitsPreview(png))
        return false;
    PLAnyBmp decoded;
    try {
        PLPNGDecoder decoder;
        // A decoder error arrives as PLTextException; any other exception passes on to the caller.
        decoder.DecodeMemory(png.data(), png.size(), decoded, 0);
    } catch (const PLTextException&) {
        return false;
    }
    bitmap.CreateCopy(decoded);
    return true;
}

// Deleter for the GObjects libgsf hands out: it drops one reference and ignores null.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr)
            g_object_unref(object);
    }
};
template <typename T>
using GsfRef = std::unique_ptr<T, GObjectUnref>;

// Closes a stdio stream held by a unique_ptr, ignoring null.
struct FileClose {
    void operator()(std::FILE* file) const {
        if (file != nullptr)
            std::fclose(file);
    }
};

// Stream names in compound files compare without regard to case.
bool IsPreviewName(const char* name) {
    return name != nullptr && EqualsNoCaseAZ(FromUtf8(name), u"Preview");
}

bool LoadStoragePreviewUnguarded(std::u16string_view path, CWinBmpEx& bitmap) {
    ReadOnlyFile file(path);
    if (!file.IsOpen())
        return false;
    // libgsf reads through a FILE. A duplicate descriptor lets fclose close that without closing
    // the one ReadOnlyFile owns.
    const int fd = ::dup(file.Descriptor());
    if (fd < 0)
        return false;
    std::unique_ptr<std::FILE, FileClose> stdioFile(::fdopen(fd, "rb"));
    // When fdopen fails, nothing owns fd, so it is closed here.
    if (!stdioFile) {
        ::close(fd);
        return false;
    }

    // The library registers its object types on first use without a lock: two threads reading
    // their first compound files at once register a type twice and crash. Register them once.
    static const bool registered = [] {
        gsf_input_get_type();
        gsf_input_stdio_get_type();
        gsf_input_memory_get_type();
        gsf_input_proxy_get_type();
        gsf_infile_get_type();
        gsf_infile_msole_get_type();
        gsf_shared_memory_get_type();
        return true;
    }();
    (void)registered;
    // TRUE keeps libgsf from closing the FILE. stdioFile is declared before input, so it is
    // destroyed after input and does the closing.
    GsfRef<GsfInput> input(gsf_input_stdio_new_FILE(ToUtf8(path).c_str(), stdioFile.get(), TRUE));
    if (!input)
        return false;
    // Gives false when the file is not a compound file.
    GsfRef<GsfInfile> storage(gsf_infile_msole_new(input.get(), nullptr));
    if (!storage)
        return false;

    GsfRef<GsfInput> stream;
    const int children = gsf_infile_num_children(storage.get());
    // Takes the first child named Preview, in any case, that is not itself a storage.
    for (int i = 0; i < children && !stream; ++i) {
        if (!IsPreviewName(gsf_infile_name_by_index(storage.get(), i)))
            continue;
        GsfRef<GsfInput> child(gsf_infile_child_by_index(storage.get(), i));
        // A storage of that name is not the stream.
        if (child && GSF_IS_INFILE(child.get()) &&
            gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
            continue;
        }
        stream = std::move(child);
    }
    if (!stream)
        return false;

    // The stream starts with a little-endian 32-bit byte count for the DIB that follows.
    std::uint8_t countBytes[4];
    if (gsf_input_read(stream.get(), sizeof countBytes, countBytes) == nullptr)
        return false;
    const std::uint32_t count = Le32(countBytes);
    // An empty preview counts as read, and the bitmap is left untouched.
    if (count == 0)
        return true;
    if (count > kMaxPreviewRecordBytes)
        return false;
    // A count beyond what the stream still holds is refused before the buffer is allocated.
    const gsf_off_t remaining = gsf_input_remaining(stream.get());
    if (remaining < 0 || static_cast<std::uint64_t>(remaining) < count)
        return false;

    std::vector<std::uint8_t> dib(count);
    if (gsf_input_read(stream.get(), dib.size(), dib.data()) == nullptr)
        return false;
    const std::optional<DibLayout> layout = ParseDib(dib);
    if (!layout)
        return false;
    CopyDibToBitmap(*layout, dib, bitmap);
    return true;
}

}  // namespace

// Both builds get the same table; the argument is not used.
std::span<const DwgVersion> DwgVersionTable(BuildKind) {
    return kVersionRows;
}

std::int32_t VersionNumber(std::string_view signature, BuildKind build) {
    // Seven zeroed bytes hold at most six copied ones, so the text is always terminated.
    char text[7] = {};
    std::memcpy(text, signature.data(), std::min<std::size_t>(signature.size(), 6));
    // The text ends at the first zero byte; strstr stops there by itself.
    for (const DwgVersion& row : DwgVersionTable(build)) {
        // The last row, with number 0 and null code, ends the search.
        if (row.number == 0 || row.code == nullptr)
            break;
        // Matches a code anywhere in the text, newest row first: "AC1018" gives 25.
        if (std::strstr(text, row.code) != nullptr)
            return row.number;
    }
    return 0;
}

// A file too short or unreadable for six bytes gives 0, as does an unknown signature.
std::int32_t CDwgPreview::GetVersion(std::u16string_view path) const {
    ReadOnlyFile file(path);
    char signature[6] = {};
    if (!file.ReadAt(0, signature, 6))
        return 0;
    return VersionNumber(std::string_view(signature, sizeof signature), build_);
}

PreviewKind CDwgPreview::ReadPreviewRecord(std::u16string_view path,
                                           std::vector<std::uint8_t>& buffer) const {
    buffer.clear();
    // Unknown signatures give 0 and, like releases before kFirstVersionWithPreview, have no record
    // to look for.
    if (GetVersion(path) < kFirstVersionWithPreview)
        return PreviewKind::None;
    ReadOnlyFile file(path);
    if (!file.IsOpen())
        return PreviewKind::None;

    std::uint8_t field[4];
    if (!file.ReadAt(kImageDataAddressOffset, field, sizeof field))
        return PreviewKind::None;
    const std::int64_t address = Le32s(field);

    std::array<std::uint8_t, 16> sentinel{};
    // A wrong address shows up here as a sentinel mismatch.
    if (!file.ReadAt(address, sentinel.data(), sentinel.size()))
        return PreviewKind::None;
    if (sentinel != kStartSentinel)
        return PreviewKind::None;

    if (!file.ReadAt(address + 16, field, sizeof field))
        return PreviewKind::None;
    const std::int64_t overallSize = Le32s(field);
    // The area's contents start after the 16-byte sentinel and the 4-byte size.
    const std::int64_t afterSize = address + 20;
    // The count byte alone needs one byte; less cannot be an intact area.
    if (overallSize < 1)
        return PreviewKind::None;

    // The closing sentinel lies right after overallSize bytes of contents. Each of its bytes must
    // be the complement of the matching opening byte.
    if (!file.ReadAt(afterSize + overallSize, sentinel.data(), sentinel.size()))
        return PreviewKind::None;
    for (std::size_t i = 0; i < sentinel.size(); ++i) {
        if (static_cast<std::uint8_t>(~sentinel[i]) != kStartSentinel[i])
            return PreviewKind::None;
    }

    // One byte counts the entries, so there are at most 255 of 9 bytes each, within the fixed
    // 256-entry array.
    std::uint8_t recordCount = 0;
    if (!file.ReadAt(afterSize, &recordCount, 1))
        return PreviewKind::None;
    std::array<std::uint8_t, 256 * kRecordEntrySize> entries{};
    if (!file.ReadAt(afterSize + 1, entries.data(), recordCount * kRecordEntrySize))
        return PreviewKind::None;

    // The first BMP record wins; drawings from 2013 on keep a PNG record instead.
    const std::uint8_t* chosen = nullptr;
    PreviewKind kind = PreviewKind::None;
    // Example: with types 6 then 2, the PNG is taken first, then the BMP replaces it and ends the
    // loop. With types 2 then 6, the BMP is kept.
    for (std::size_t i = 0; i < recordCount && kind != PreviewKind::Bmp; ++i) {
        const std::uint8_t* entry = entries.data() + i * kRecordEntrySize;
        if (entry[0] == kBmpRecordType) {
            chosen = entry;
            kind = PreviewKind::Bmp;
        } else if (entry[0] == kPngRecordType && kind == PreviewKind::None) {
            chosen = entry;
            kind = PreviewKind::Png;
        }
    }
    if (chosen == nullptr)
        return PreviewKind::None;

    const std::int64_t start = Le32s(chosen + 1);
    const std::uint32_t size = Le32(chosen + 5);
    // Start and size are both checked against the file's length; the size is checked by
    // subtraction, so nothing overflows.
    if (size == 0 || size > kMaxPreviewRecordBytes || start < 0 || start > file.Size() ||
        size > static_cast<std::uint64_t>(file.Size() - start)) {
        return PreviewKind::None;
    }
    std::vector<std::uint8_t> record(size);
    if (!file.ReadAt(start, record.data(), record.size()))
        return PreviewKind::None;
    // The caller's buffer, cleared on entry, is filled only once the whole record has been read.
    buffer = std::move(record);
    return kind;
}

bool CDwgPreview::ReadPreviewBitmap(std::u16string_view path,
                                    std::vector<std::uint8_t>& buffer) const {
    // True for either kind; the buffer holds the raw record, PNG or DIB, unchanged.
    return ReadPreviewRecord(path, buffer) != PreviewKind::None;
}

// Works only on paletted DIBs and only on entries that are pure black or pure white. Each channel
// is XORed with the colour's byte and inverted, so with colour 0 black becomes white and white
// becomes black.
void CDwgPreview::InvertBlackAndWhite(std::span<std::uint8_t> picture, std::uint32_t colour) {
    const std::optional<PaletteSpan> palette = FindPalette(picture);
    if (!palette)
        return;
    // The colour is taken as red in the low byte, then green, then blue.
    const std::uint8_t red = colour & 0xFF;
    const std::uint8_t green = (colour >> 8) & 0xFF;
    const std::uint8_t blue = (colour >> 16) & 0xFF;
    for (std::size_t i = 0; i < palette->entries; ++i) {
        std::uint8_t* entry = picture.data() + palette->offset + i * 4;  // blue, green, red
        const bool black = entry[0] == 0 && entry[1] == 0 && entry[2] == 0;
        const bool white = entry[0] == 255 && entry[1] == 255 && entry[2] == 255;
        if (!black && !white)
            continue;
        entry[0] = static_cast<std::uint8_t>(~(entry[0] ^ blue));
        entry[1] = static_cast<std::uint8_t>(~(entry[1] ^ green));
        entry[2] = static_cast<std::uint8_t>(~(entry[2] ^ red));
    }
}

bool LoadDwgPreview(std::u16string_view path, CWinBmpEx& bitmap, BuildKind build,
                    PreviewKind* kind) {
    // kind is reset first and is set to the found kind only once the bitmap has been filled.
    if (kind != nullptr)
        *kind = PreviewKind::None;
    std::vector<std::uint8_t> record;
    const PreviewKind found = CDwgPreview(build).ReadPreviewRecord(path, record);
    if (found == PreviewKind::None)
        return false;
    if (found == PreviewKind::Png) {
        if (!LoadPngRecord(record, bitmap))
            return false;
    } else {
        // BMP records have black and white swapped before parsing; PNG records are used as stored.
        CDwgPreview::InvertBlackAndWhite(record, 0);
        const std::optional<DibLayout> layout = ParseDib(record);
        if (!layout)
            return false;
        CopyDibToBitmap(*layout, record, bitmap);
    }
    if (kind != nullptr)
        *kind = found;
    return true;
}

// With wholeRows, a DIB lacking any of its announced rows is refused. Without it, missing rows
// stay as Create left them.
bool LoadDibAsStored(std::span<const std::uint8_t> dib, CWinBmpEx& bitmap, bool wholeRows) {
    const std::optional<DibLayout> layout = ParseDib(dib);
    if (!layout)
        return false;
    if (wholeRows && (layout->pixelOffset > dib.size() ||
                      static_cast<std::uint64_t>(layout->rowBytes) * layout->height >
                          dib.size() - layout->pixelOffset)) {
        return false;
    }
    CopyDibToBitmap(*layout, dib, bitmap);
    return true;
}

bool LoadStoragePreview(std::u16string_view path, CWinBmpEx& bitmap) {
    try {
        // Only allocation failure, such as a count up to kMaxPreviewRecordBytes that cannot be
        // allocated, is turned into false.
        return LoadStoragePreviewUnguarded(path, bitmap);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace folv
