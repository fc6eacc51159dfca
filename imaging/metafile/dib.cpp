/*
 * Decodes device-independent bitmaps found in metafile records into ARGB32 QImages. ReadHeader
 * parses either a 12-byte core header or an info header of at least 40 bytes, and settles where
 * the colour table starts and how many entries it has. DibInfoSize adds the table's size, which
 * DecodePackedDib uses to split a packed bitmap before handing both parts to DecodeDib. DecodeDib
 * checks size limits, builds the colour table, unpacks run-length data when present and converts
 * each stored row, bottom row first unless the height is negative. DecodeBitmap16 handles an older
 * layout with its own 10-byte header.
 */
#include "imaging/metafile/dib.h"

#include <algorithm>
#include <array>
#include <vector>

#include "imaging/metafile/record_reader.h"

namespace folv::metafile {
namespace {

// These are the values of the header's compression field.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitfields = 6;

// core marks the 12-byte header, whose fields are 16-bit and whose colour entries are three bytes
// each.
struct Header {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: top row first
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colours = 0;  // entries in the colour table
    std::uint32_t masks[4] = {};
    bool core = false;
};

bool ReadHeader(std::span<const std::uint8_t> info, bool palColors, Header& h,
                std::size_t& tableAt) {
    RecordReader r(info);
    h.size = r.U32(0);
    if (h.size == 12) {
        h.core = true;
        h.width = r.U16(4);
        h.height = r.S16(6);
        h.bits = r.U16(10);
        tableAt = 12;
    } else if (h.size >= 40 && h.size <= info.size()) {
        h.width = r.S32(4);
        h.height = r.S32(8);
        h.bits = r.U16(14);
        h.compression = r.U32(16);
        h.colours = r.U32(32);
        tableAt = h.size;
        // With bit masks, a header of 52 bytes or more holds the masks itself, with the alpha mask
        // only from 56 bytes. A 40-byte header is instead followed by three or four masks, which
        // moves the colour table 12 or 16 bytes on.
        if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
            if (h.size >= 52) {
                for (int i = 0; i < 4; ++i)
                    h.masks[i] = r.U32(40 + 4 * static_cast<std::size_t>(i));
                if (h.size < 56)
                    h.masks[3] = 0;
            } else {
                const int count = h.compression == kAlphaBitfields ? 4 : 3;
                for (int i = 0; i < count; ++i)
                    h.masks[i] = r.U32(40 + 4 * static_cast<std::size_t>(i));
                tableAt += 4 * static_cast<std::size_t>(count);
            }
        }
    } else {
        return false;
    }
    if (r.Short() || h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return false;
    if (h.bits <= 8) {
        if (h.bits != 1 && h.bits != 4 && h.bits != 8)
            return false;
        // A count of 0, or more than the depth allows, means the full table: for example, 8 bits
        // gives 256 entries.
        const std::uint32_t full = 1u << h.bits;
        if (h.colours == 0 || h.colours > full)
            h.colours = full;
    } else if (h.bits != 16 && h.bits != 24 && h.bits != 32) {
        return false;
    } else if (h.compression == kRgb || h.compression == kJpeg || h.compression == kPng) {
        h.colours = std::min<std::uint32_t>(h.colours, 256);  // an optimisation table: skipped
    } else {
        h.colours = 0;
    }
    (void)palColors;
    return true;
}

// An entry is a 2-byte palette index, a 3-byte core triple or a 4-byte quad.
std::size_t EntryBytes(const Header& h, bool palColors) {
    return palColors ? 2 : (h.core ? 3 : 4);
}

// Position and width of a bit mask.
struct Channel {
    int shift = 0;
    int width = 0;
};

// Finds the lowest run of set bits: 0x03E0 gives shift 5 and width 5. Bits above a gap are not
// counted, and mask 0 gives width 0.
Channel ChannelOf(std::uint32_t mask) {
    Channel c;
    if (mask == 0)
        return c;
    while (!(mask & 1)) {
        mask >>= 1;
        ++c.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++c.width;
    }
    return c;
}

// Scales the field to 0..255 with rounding: a 5-bit value of 16 gives (16 × 255 + 15) / 31 = 132.
int Expand(std::uint32_t value, Channel c) {
    if (c.width == 0)
        return 0;
    const std::uint32_t v = (value >> c.shift) & ((1u << c.width) - 1);
    const std::uint32_t max = (1u << c.width) - 1;
    return static_cast<int>((v * 255 + max / 2) / max);
}

// Run-length coded indices into `indices` (width x rows, bottom row first in the data).
bool UnpackRle(std::span<const std::uint8_t> data, bool four, std::int64_t width, std::int64_t rows,
               std::vector<std::uint8_t>& indices) {
    indices.assign(static_cast<std::size_t>(width * rows), 0);
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::size_t at = 0;
    auto put = [&](std::uint8_t v) {
        if (x < width && y < rows)
            indices[static_cast<std::size_t>(y * width + x)] = v;
        ++x;
    };
    while (at + 1 < data.size() && y < rows) {
        const std::uint8_t count = data[at];
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // delta
            if (at + 1 >= data.size())
                break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {  // absolute run
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            if (data.size() - at < bytes)
                break;
            for (int i = 0; i < value; ++i) {
                const std::uint8_t b = data[at + (four ? static_cast<std::size_t>(i / 2)
                                                       : static_cast<std::size_t>(i))];
                if (x >= width)
                    break;
                put(four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            at += (bytes + 1) & ~std::size_t{1};
        }
    }
    return true;
}

}  // namespace

// Zero marks a header that ReadHeader refuses.
std::size_t DibInfoSize(std::span<const std::uint8_t> info, bool palColors) {
    Header h;
    std::size_t tableAt = 0;
    if (!ReadHeader(info, palColors, h, tableAt))
        return 0;
    return tableAt + std::size_t{h.colours} * EntryBytes(h, palColors);
}

QImage DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 bool palColors, std::span<const QRgb> palette, std::size_t maxPixels) {
    Header h;
    std::size_t tableAt = 0;
    if (!ReadHeader(info, palColors, h, tableAt))
        return {};
    const std::int64_t width = h.width;
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    const bool topDown = h.height < 0;
    // Each side is limited to 65535 and the pixel count to maxPixels.
    if (width > 65535 || rows > 65535 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) > maxPixels)
        return {};

    // JPEG and PNG bits are decoded by QImage itself and checked against maxPixels again, since
    // their size comes from the data.
    if (h.compression == kJpeg || h.compression == kPng) {
        QImage embedded = QImage::fromData(bits.data(), static_cast<int>(bits.size()));
        if (embedded.isNull() ||
            static_cast<std::uint64_t>(embedded.width()) * embedded.height() > maxPixels)
            return {};
        return embedded.convertToFormat(QImage::Format_ARGB32);
    }

    // Palette-index entries look up palette, giving opaque black when out of range; other entries
    // are stored blue, green, red. Entries past the end of info stay 0, like unused ones.
    std::array<QRgb, 256> table{};
    RecordReader r(info);
    const std::size_t entry = EntryBytes(h, palColors);
    for (std::uint32_t i = 0; i < h.colours && i < 256; ++i) {
        const std::size_t at = tableAt + i * entry;
        if (!r.Has(at, entry))
            break;
        if (palColors) {
            const std::uint16_t index = r.U16(at);
            table[i] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
        } else {
            table[i] = qRgb(r.U8(at + 2), r.U8(at + 1), r.U8(at));
        }
    }

    // Run-length coding is accepted only at its matching depth: RLE8 with 8 bits and RLE4 with 4.
    const bool rle =
        (h.compression == kRle8 && h.bits == 8) || (h.compression == kRle4 && h.bits == 4);
    if (!rle && h.compression != kRgb && h.compression != kBitfields &&
        h.compression != kAlphaBitfields)
        return {};
    if ((h.compression == kBitfields || h.compression == kAlphaBitfields) && h.bits != 16 &&
        h.bits != 32)
        return {};
    std::vector<std::uint8_t> unpacked;
    if (rle) {
        // Runs can describe far more pixels than they take bytes, but not without limit.
        if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) >
            std::uint64_t{bits.size()} * 256 + 65536)
            return {};
        UnpackRle(bits, h.bits == 4, width, rows, unpacked);
    } else {
        // Rows are padded to 4 bytes: width 10 at 24 bits is 30 bytes, stored as 32, and a last
        // row of only 30 bytes is still accepted.
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * h.bits + 31) / 32 * 4;
        if (rowBytes * static_cast<std::uint64_t>(rows) > bits.size()) {
            // Some writers leave out the padding of the last row; nothing less.
            const std::uint64_t last = (static_cast<std::uint64_t>(width) * h.bits + 7) / 8;
            if (rowBytes * static_cast<std::uint64_t>(rows - 1) + last > bits.size())
                return {};
        }
    }

    QImage image(static_cast<int>(width), static_cast<int>(rows), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * h.bits + 31) / 32 * 4;
    std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    // Plain 16-bit pixels are five bits per colour, with red highest.
    if (h.compression == kRgb && h.bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    const Channel red = ChannelOf(masks[0]);
    const Channel green = ChannelOf(masks[1]);
    const Channel blue = ChannelOf(masks[2]);
    const Channel alpha = ChannelOf(masks[3]);
    const bool bitfields32 = h.bits == 32 && h.compression != kRgb;
    for (std::int64_t y = 0; y < rows; ++y) {
        // Stored rows run bottom to top unless topDown, so y is flipped.
        const std::int64_t fileRow = topDown ? y : rows - 1 - y;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        if (rle) {
            const std::uint8_t* in = unpacked.data() + fileRow * width;
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = table[in[x]];
            continue;
        }
        const std::size_t base =
            static_cast<std::size_t>(rowBytes * static_cast<std::uint64_t>(fileRow));
        // Bytes past the end read as 0 rather than failing.
        auto byteAt = [&](std::size_t offset) -> std::uint8_t {
            const std::size_t at = base + offset;
            return at < bits.size() ? bits[at] : 0;
        };
        for (std::int64_t x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            switch (h.bits) {
                // At 1 and 4 bits, the leftmost pixel sits in the highest bits of its byte.
                case 1:
                    out[x] = table[(byteAt(ux / 8) >> (7 - ux % 8)) & 1];
                    break;
                case 4:
                    out[x] = table[(byteAt(ux / 2) >> ((ux & 1) ? 0 : 4)) & 0x0F];
                    break;
                case 8:
                    out[x] = table[byteAt(ux)];
                    break;
                case 16: {
                    const std::uint32_t v = byteAt(2 * ux) | byteAt(2 * ux + 1) << 8;
                    out[x] = qRgba(Expand(v, red), Expand(v, green), Expand(v, blue),
                                   alpha.width ? Expand(v, alpha) : 255);
                    break;
                }
                case 24:
                    out[x] = qRgb(byteAt(3 * ux + 2), byteAt(3 * ux + 1), byteAt(3 * ux));
                    break;
                default: {
                    const std::uint32_t v = std::uint32_t{byteAt(4 * ux)} |
                                            std::uint32_t{byteAt(4 * ux + 1)} << 8 |
                                            std::uint32_t{byteAt(4 * ux + 2)} << 16 |
                                            std::uint32_t{byteAt(4 * ux + 3)} << 24;
                    // 32-bit pixels with masks are expanded per channel, and are opaque when there
                    // is no alpha mask.
                    if (bitfields32)
                        out[x] = qRgba(Expand(v, red), Expand(v, green), Expand(v, blue),
                                       alpha.width ? Expand(v, alpha) : 255);
                    else
                        out[x] = v;  // blue, green, red, alpha: the caller decides on alpha
                    break;
                }
            }
        }
    }
    return image;
}

// The bits start right after the header and colour table.
QImage DecodePackedDib(std::span<const std::uint8_t> dib, bool palColors,
                       std::span<const QRgb> palette, std::size_t maxPixels) {
    const std::size_t infoBytes = DibInfoSize(dib, palColors);
    if (infoBytes == 0 || infoBytes > dib.size())
        return {};
    return DecodeDib(dib.first(infoBytes), dib.subspan(infoBytes), palColors, palette, maxPixels);
}

// In the old bitmap layout, width, height and row bytes are 16-bit values at 2, 4 and 6, planes
// and bit depth sit at 8 and 9, and pixels start at byte 10, top row first. Each row must hold
// width × bits, and all rows must fit after the header. One-bit pixels take the given zero and one
// colours; deeper ones ignore any fourth byte and are opaque.
QImage DecodeBitmap16(std::span<const std::uint8_t> bitmap, QRgb zero, QRgb one,
                      std::size_t maxPixels) {
    RecordReader r(bitmap);
    const std::int64_t width = r.S16(2);
    const std::int64_t rows = r.S16(4);
    const std::int64_t rowBytes = r.S16(6);
    const int planes = r.U8(8);
    const int bits = r.U8(9);
    if (r.Short() || width <= 0 || rows <= 0 || planes != 1 ||
        static_cast<std::uint64_t>(width * rows) > maxPixels)
        return {};
    if (bits != 1 && bits != 24 && bits != 32)
        return {};
    if (rowBytes < (width * bits + 7) / 8 ||
        static_cast<std::uint64_t>(rowBytes * rows) >
            bitmap.size() - std::min<std::size_t>(bitmap.size(), 10))
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(rows), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = bitmap.data() + 10 + y * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (std::int64_t x = 0; x < width; ++x) {
            if (bits == 1)
                out[x] = ((in[x / 8] >> (7 - x % 8)) & 1) ? one : zero;
            else if (bits == 24)
                out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
            else
                out[x] = qRgb(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
        }
    }
    return image;
}

}  // namespace folv::metafile

namespace folv::metafile {

// A positive height means the bottom row comes first; a zero or negative height gives false.
bool DibIsBottomUp(std::span<const std::uint8_t> info) {
    RecordReader r(info);
    if (r.U32(0) == 12)
        return r.S16(6) > 0;
    return r.S32(8) > 0;
}

}  // namespace folv::metafile
