#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

class PLBmp;
class QPainter;

namespace folv {

// A copy of the bitmap's pixels as a QImage, top row first, whatever the bitmap's own row
// order (bottom-up for Windows bitmaps) and depth (1, 4, 8 with their colour table, 16, 24,
// 32). Alpha is ignored, as a plain copy onto the screen ignores it. Null when the depth is
// not one of these.
QImage ToQImage(const PLBmp& bitmap);

// Paints the bitmap unscaled with its top-left corner at `at`: one bitmap pixel to one device
// pixel, so on a screen of `devicePixelRatio` it covers 1 / ratio of its size in logical units.
void DrawBitmap(QPainter& painter, const PLBmp& bitmap, QPointF at, qreal devicePixelRatio = 1);

// Paints the bitmap scaled smoothly into `target` (logical units), its proportions kept and
// centred: a stand-in while a picture waits to be fitted again for a new size.
void DrawBitmapScaled(QPainter& painter, const PLBmp& bitmap, const QRectF& target);

}  // namespace folv
