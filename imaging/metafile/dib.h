#pragma once

// Device-independent bitmaps as metafiles carry them, into QImage.

#include <QtGui/QImage>
#include <QtGui/QRgb>

#include <cstddef>
#include <cstdint>
#include <span>

namespace folv::metafile {

// Bytes of the header and colour table of the bitmap whose header starts `info`; 0 when the
// header is not one we read. `palColors`: the table holds 16-bit palette indices.
std::size_t DibInfoSize(std::span<const std::uint8_t> info, bool palColors);

// The bitmap described by `info` (header and colour table) with its pixels in `bits`, as
// ARGB32 (alpha as stored for 32-bit pictures, opaque otherwise). A null image when the
// header is not understood, the pixels do not fit in `bits` or the picture is larger than
// `maxPixels`. `palette`: the selected logical palette, for `palColors` tables.
QImage DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 bool palColors, std::span<const QRgb> palette, std::size_t maxPixels);

// The same for a header, colour table and pixels that follow each other (Windows metafiles).
QImage DecodePackedDib(std::span<const std::uint8_t> dib, bool palColors,
                       std::span<const QRgb> palette, std::size_t maxPixels);

// A device-dependent bitmap of the 16-bit era (type, width, height, bytes a row, planes,
// bits a pixel, then the rows). Monochrome pictures take `zero` and `one` as their colours.
QImage DecodeBitmap16(std::span<const std::uint8_t> bitmap, QRgb zero, QRgb one,
                      std::size_t maxPixels);

}  // namespace folv::metafile

namespace folv::metafile {

// Whether the bitmap's rows are stored bottom row first (sources are then measured from the
// bottom).
bool DibIsBottomUp(std::span<const std::uint8_t> info);

}  // namespace folv::metafile
