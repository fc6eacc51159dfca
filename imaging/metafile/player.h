#pragma once

// Our own player of Windows metafiles (WMF) and enhanced metafiles (EMF): the records are
// walked here and drawn onto a QPainter, at whatever size the picture is wanted.

#include <QtCore/QRectF>
#include <QtCore/QSize>

#include <cstddef>
#include <cstdint>
#include <span>

class QImage;

namespace folv::metafile {

struct WmfHeader {
    bool placeable = false;
    // The placeable box (logical units) and the units an inch.
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t unitsPerInch = 0;
    std::size_t recordsAt = 0;  // the first record after the header(s)
};

// Reads the headers and checks that the records chain inside the data up to the end record.
bool ReadWmfHeader(std::span<const std::uint8_t> bytes, WmfHeader& header);

// The area a Windows metafile without a placeable box draws over, in its own device units
// (its window's units where it has no viewport). Empty when it draws nothing.
QRectF MeasureWmf(std::span<const std::uint8_t> bytes, const WmfHeader& header);

// Plays a Windows metafile onto `image`: the placeable box, or else `extent` (from
// MeasureWmf), fills the image.
void PlayWmf(std::span<const std::uint8_t> bytes, const WmfHeader& header, const QRectF& extent,
             QImage& image);

struct EmfHeader {
    std::int32_t bounds[4] = {};  // device pixels, inclusive
    std::int32_t frame[4] = {};   // hundredths of a millimetre, inclusive
    std::int32_t devicePixels[2] = {};
    std::int32_t deviceMillimetres[2] = {};
    std::uint32_t handles = 0;
};

// Reads the header and checks that the records chain inside the data up to the end record.
bool ReadEmfHeader(std::span<const std::uint8_t> bytes, EmfHeader& header);

// Plays an enhanced metafile onto `image`: its frame fills the image.
void PlayEmf(std::span<const std::uint8_t> bytes, const EmfHeader& header, QImage& image);

}  // namespace folv::metafile
