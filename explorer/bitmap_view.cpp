/*
 * Turns the pixels of a PLBmp into a QImage and paints them, either one to one or scaled to fit.
 * ToQImage chooses a QImage format from the bitmap's depth and copies rows[y] into scan line y.
 * Indexed depths are unpacked to one byte per pixel against a 256-colour table. DrawBitmap and
 * DrawBitmapScaled both convert through ToQImage and draw nothing when it gives a null image.
 */
#include "explorer/bitmap_view.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "imaging/bitmap.h"

namespace folv {
namespace {

// Always 256 entries, so any index an 8-bit row holds has a colour.
QVector<QRgb> ColourTable(const PLBmp& bitmap) {
    QVector<QRgb> table;
    const RGBQuad* entries = bitmap.GetPaletteEntries();
    const std::size_t count = bitmap.GetPaletteSize();
    table.reserve(static_cast<qsizetype>(count));
    // A null palette copies nothing, and every index is then black.
    for (std::size_t i = 0; i < count && entries != nullptr; ++i) {
        table.push_back(qRgb(entries[i].red, entries[i].green, entries[i].blue));
    }
    // A colour table shorter than the depth allows must not leave indexes without a colour.
    while (table.size() < 256)
        table.push_back(qRgb(0, 0, 0));
    return table;
}

}  // namespace

QImage ToQImage(const PLBmp& bitmap) {
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    const int depth = bitmap.GetBitsPerPixel();
    // A zero or negative size gives a null image, so nothing is drawn.
    if (width <= 0 || height <= 0)
        return {};
    const std::uint8_t* const* rows = bitmap.GetLineArray();
    if (rows == nullptr)
        return {};

    switch (depth) {
        case 1:
        case 4:
        case 8: {
            QImage image(width, height, QImage::Format_Indexed8);
            if (image.isNull())
                return {};
            image.setColorTable(ColourTable(bitmap));
            // Unpacks the most significant bits first. For depth 4, perByte is 2 and mask is 15,
            // so x = 3 reads byte 1 with shift (2 - 1 - 1) * 4 = 0, its low nibble. For depth 1, x
            // = 0 reads bit 7 of byte 0.
            const int perByte = 8 / depth;
            const int mask = (1 << depth) - 1;
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* src = rows[y];
                uchar* dst = image.scanLine(y);
                if (depth == 8) {
                    // Eight-bit rows already hold one index per byte, so the row is copied whole.
                    std::memcpy(dst, src, static_cast<std::size_t>(width));
                    continue;
                }
                for (int x = 0; x < width; ++x) {
                    const int shift = (perByte - 1 - x % perByte) * depth;
                    dst[x] = static_cast<uchar>((src[x / perByte] >> shift) & mask);
                }
            }
            return image;
        }
        case 16:
        case 24:
        case 32: {
            // Sixteen bits are read as 5-5-5 RGB, 24 bits as bytes in blue, green, red order, and
            // 32 bits as RGB32.
            const QImage::Format format = depth == 16   ? QImage::Format_RGB555
                                          : depth == 24 ? QImage::Format_BGR888
                                                        : QImage::Format_RGB32;
            QImage image(width, height, format);
            if (image.isNull())
                return {};
            // Only the pixel bytes are copied, and any row padding in the source is skipped: a
            // width of 100 at 24 bits copies 300 bytes.
            const std::size_t rowBytes = static_cast<std::size_t>(width) * (depth / 8);
            for (int y = 0; y < height; ++y) {
                std::memcpy(image.scanLine(y), rows[y], rowBytes);
                if (depth == 32) {
                    // RGB32 needs its top byte set to 0xff, so every pixel is made opaque whatever
                    // the source's fourth byte holds.
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int x = 0; x < width; ++x)
                        line[x] |= 0xff000000u;
                }
            }
            return image;
        }
        default:
            return {};
    }
}

void DrawBitmap(QPainter& painter, const PLBmp& bitmap, QPointF at, qreal devicePixelRatio) {
    QImage image = ToQImage(bitmap);
    if (image.isNull())
        return;
    // A zero or negative ratio counts as 1.
    image.setDevicePixelRatio(devicePixelRatio > 0 ? devicePixelRatio : 1);
    painter.drawImage(at, image);
}

void DrawBitmapScaled(QPainter& painter, const PLBmp& bitmap, const QRectF& target) {
    const QImage image = ToQImage(bitmap);
    if (image.isNull() || target.isEmpty())
        return;
    // The smaller of the two ratios keeps the whole picture inside. A 200 by 100 image in a 100 by
    // 100 target scales by 0.5 to 100 by 50 and sits 25 units below the target's top.
    const qreal scale = std::min(target.width() / image.width(), target.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF placed(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
    // Save and restore keep the smoothing hint from staying on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(placed, image);
    painter.restore();
}

}  // namespace folv
