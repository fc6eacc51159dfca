#include "imaging/wemf_decoder.h"

#include <QtGui/QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/filter.h"

namespace {

[[noreturn]] void FailToLoad() {
    RaiseDecoderError(PL_ERRFORMAT_NOT_SUPPORTED,
                      "Windows Metafile functions failed to load this image.");
}

}  // namespace

PLWEMFDecoder::PLWEMFDecoder() = default;

PLWEMFDecoder::~PLWEMFDecoder() = default;

void PLWEMFDecoder::Close() {
    bytes.clear();
    bytes.shrink_to_fit();
    PLPicDecoder::Close();
}

void PLWEMFDecoder::SetSize(std::int64_t w, std::int64_t h) {
    if (w <= 0)
        w = 320;
    if (h <= 0)
        h = 200;
    const std::int64_t longer = std::max(w, h);
    if (longer > kMaxSide) {
        // Exact while the product fits; a frame of absurd size is scaled in floating point.
        const auto scale = [longer](std::int64_t v) {
            if (v <= std::numeric_limits<std::int64_t>::max() / kMaxSide)
                return v * kMaxSide / longer;
            return static_cast<std::int64_t>(static_cast<double>(v) / static_cast<double>(longer) *
                                             kMaxSide);
        };
        w = std::max<std::int64_t>(1, scale(w));
        h = std::max<std::int64_t>(1, scale(h));
    }
    naturalWidth = static_cast<std::int32_t>(w);
    naturalHeight = static_cast<std::int32_t>(h);
    // A vector picture costs what it is drawn at: drawn straight at the size it is fitted to.
    const PLPoint box = GetFitBox();
    if (box.x > 0 && box.y > 0) {
        const PLPoint fitted =
            PLFilterResizeSharp(box.x, box.y).OutputSize(naturalWidth, naturalHeight);
        if (fitted.x > 0 && fitted.y > 0) {
            w = fitted.x;
            h = fitted.y;
        }
    }
    // Drawn opaque on white: alpha is 255 everywhere.
    SetBmpInfo(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 32, PLPoint{}, true,
               false);
}

void PLWEMFDecoder::Open(PLDataSource* source) {
    std::string upper = source->GetName();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    enhanced = upper.find(".EMF") != std::string::npos;
    const std::span<const std::uint8_t> all = source->RemainingBytes();
    bytes.assign(all.begin(), all.end());
    source->Skip(all.size());
    if (enhanced)
        OpenEnhanced();
    else
        OpenWindows();
}

void PLWEMFDecoder::OpenEnhanced() {
    if (!folv::metafile::ReadEmfHeader(bytes, emfHeader))
        FailToLoad();
    // Frame in hundredths of a millimetre; the reference device in pixels and millimetres.
    const folv::metafile::EmfHeader& h = emfHeader;
    const std::int64_t frameWidth = std::int64_t{h.frame[2]} - h.frame[0];
    const std::int64_t frameHeight = std::int64_t{h.frame[3]} - h.frame[1];
    const std::int64_t w =
        h.deviceMillimetres[0] > 0
            ? frameWidth * h.devicePixels[0] / (std::int64_t{h.deviceMillimetres[0]} * 100)
            : 0;
    const std::int64_t ht =
        h.deviceMillimetres[1] > 0
            ? frameHeight * h.devicePixels[1] / (std::int64_t{h.deviceMillimetres[1]} * 100)
            : 0;
    SetSize(w, ht);
}

void PLWEMFDecoder::OpenWindows() {
    if (!folv::metafile::ReadWmfHeader(bytes, wmfHeader))
        FailToLoad();
    const folv::metafile::WmfHeader& h = wmfHeader;
    extent = QRectF();
    if (h.placeable) {
        const std::int64_t w = std::int64_t{h.right} - h.left;
        const std::int64_t ht = std::int64_t{h.bottom} - h.top;
        if (h.unitsPerInch == 0) {
            SetSize(0, 0);
        } else {
            // A box under a pixel is a pixel, not the size of a picture without one.
            const auto pixels = [&](std::int64_t units) {
                return units > 0
                           ? std::max<std::int64_t>(1, units * kPixelsPerInch / h.unitsPerInch)
                           : 0;
            };
            SetSize(pixels(w), pixels(ht));
        }
        return;
    }
    // No frame of its own: the drawing's extent, a device unit to the pixel.
    extent = folv::metafile::MeasureWmf(bytes, h);
    const auto side = [](double v) {
        return std::isfinite(v) && v > 0 ? static_cast<std::int64_t>(std::min(std::ceil(v), 1e9))
                                         : 0;
    };
    SetSize(side(extent.width()), side(extent.height()));
}

void PLWEMFDecoder::DecodePixels(PLBmp& bmp) {
    PLBmpLock lock(bmp, false, true);
    const std::int32_t w = GetWidth();
    const std::int32_t h = GetHeight();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        RaiseDecoderError(PL_ERRNO_MEMORY, "Cannot allocate memory bitmap.");
    image.fill(Qt::white);
    if (enhanced)
        folv::metafile::PlayEmf(bytes, emfHeader, image);
    else
        folv::metafile::PlayWmf(bytes, wmfHeader, extent, image);
    std::uint8_t* const* rows = bmp.GetLineArray();
    for (std::int32_t y = 0; y < h; ++y) {
        // Memory order of RGB32 on a little-endian machine: blue, green, red, then 0xFF.
        std::memcpy(rows[y], image.constScanLine(y), 4 * static_cast<std::size_t>(w));
        for (std::int32_t x = 0; x < w; ++x)
            rows[y][4 * x + 3] = 255;
    }
}
