/*
 * Prepares a bitmap the way a thumbnail shows it. ShowsTransparency decides whether alpha carries
 * meaning. FitPicture resizes with the preview cell's filter; for pictures with meaningful alpha
 * only, it replaces the filter's pixels with a premultiplied Qt scaling at the same size.
 * OrientPicture remaps pixels for an orientation tag. FitPicture runs the transparency test before
 * converting, so the test sees the source depth.
 */
#include "tools/folvthumb/fitting.h"

#include <QtGui/QImage>

#include <cstring>

#include "imaging/filter.h"

namespace folv {

bool ShowsTransparency(const PLBmp& bitmap) {
    if (!bitmap.HasAlpha())
        return false;
    const std::int32_t depth = bitmap.GetBitsPerPixel();
    // At 32 bits the fourth byte of each pixel is alpha, and one non-zero byte anywhere is enough.
    if (depth == 32) {
        for (std::int32_t y = 0; y < bitmap.GetHeight(); ++y) {
            const std::uint8_t* row = bitmap.GetLineArray()[y];
            for (std::int32_t x = 0; x < bitmap.GetWidth(); ++x) {
                if (row[4 * x + 3] != 0)
                    return true;
            }
        }
        return false;
    }
    const RGBQuad* palette = bitmap.GetPaletteEntries();
    // Pictures of 16 or 24 bits, and pictures without a colour table, never count as transparent,
    // even when they report alpha.
    if (depth > 8 || palette == nullptr)
        return false;
    for (std::size_t i = 0; i < bitmap.GetPaletteSize(); ++i) {
        if (palette[i].reserved != 0)
            return true;
    }
    return false;
}

void FitPicture(CWinBmpEx& bitmap, std::int32_t width, std::int32_t height) {
    const bool transparent = ShowsTransparency(bitmap);
    CWinBmpEx copy;
    copy.Create(bitmap.GetWidth(), bitmap.GetHeight(), 32, false, false);
    copy.CreateCopy(bitmap, 32);
    // The filter's result fixes the final size; the Qt pass below only repaints pixels at that
    // size.
    bitmap.CreateFilteredCopy(copy, PLFilterResizeSharp(width, height));
    // Nothing more is done when the filter left the size unchanged, so an unscaled transparent
    // picture keeps the filter's pixels.
    if (!transparent || bitmap.GetBitsPerPixel() != 32 ||
        (bitmap.GetWidth() == copy.GetWidth() && bitmap.GetHeight() == copy.GetHeight()))
        return;
    // Pixel32 in memory is QImage's ARGB32 on a little-endian machine: blue byte first.
    QImage source(copy.GetWidth(), copy.GetHeight(), QImage::Format_ARGB32);
    for (std::int32_t y = 0; y < copy.GetHeight(); ++y)
        std::memcpy(source.scanLine(y), copy.GetLineArray()[y],
                    static_cast<std::size_t>(copy.GetWidth()) * 4);
    // Premultiplying first keeps the colour of fully transparent pixels from bleeding into
    // averaged edges. The result is turned back into straight alpha for the bitmap.
    const QImage fitted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(bitmap.GetWidth(), bitmap.GetHeight(), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    // If Qt returns another size, for example a null image, the filter's result is kept.
    if (fitted.width() != bitmap.GetWidth() || fitted.height() != bitmap.GetHeight())
        return;
    for (std::int32_t y = 0; y < bitmap.GetHeight(); ++y)
        std::memcpy(bitmap.GetLineArray()[y], fitted.constScanLine(y),
                    static_cast<std::size_t>(bitmap.GetWidth()) * 4);
}

void OrientPicture(CWinBmpEx& bitmap, int orientation) {
    // Orientation 1 and out-of-range values leave the bitmap as it was, depth included.
    if (orientation < 2 || orientation > 8)
        return;
    CWinBmpEx stored;
    stored.Create(bitmap.GetWidth(), bitmap.GetHeight(), 32, false, false);
    stored.CreateCopy(bitmap, 32);
    const std::int32_t w = stored.GetWidth();
    const std::int32_t h = stored.GetHeight();
    // Orientations 5 to 8 transpose or turn by a quarter, so the shown width is the stored height,
    // and the resolution is swapped with it.
    const bool swapped = orientation >= 5;
    const std::int32_t shownW = swapped ? h : w;
    const std::int32_t shownH = swapped ? w : h;
    const PLPoint dpi = stored.GetResolution();
    bitmap.Create(shownW, shownH, 32, stored.HasAlpha(), false,
                  swapped ? PLPoint{dpi.y, dpi.x} : dpi);
    for (std::int32_t y = 0; y < shownH; ++y) {
        for (std::int32_t x = 0; x < shownW; ++x) {
            // The stored pixel that is shown at (x, y).
            std::int32_t sx = x, sy = y;
            // Each case maps a shown pixel back to the stored one. For 6, a stored 4 x 2 picture
            // is shown 2 x 4, and shown (0, 0) reads stored (0, 1), the bottom-left pixel: a
            // quarter turn clockwise.
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = shownW - 1 - x;
                    break;
                case 7:
                    sx = shownH - 1 - y;
                    sy = shownW - 1 - x;
                    break;
                case 8:
                    sx = shownH - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            bitmap.SetPixel(x, y, stored.GetPixel(sx, sy));
        }
    }
}

}  // namespace folv
