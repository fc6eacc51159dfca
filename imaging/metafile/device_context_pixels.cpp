// Blocks of pixels with their raster operations, and gradient fills.

#include "imaging/metafile/device_context.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include "imaging/metafile/drawing_common.h"

namespace folv::metafile {
namespace {

// Builds the result bit by bit from the truth table in `rop3`. Bit i is the output for one
// combination of inputs, with i = pattern·4 + source·2 + destination. Each set bit ORs in the
// matching minterm across all 32 bits at once. For example, 0xCC sets bits 2, 3, 6 and 7, exactly
// the minterms where the source is 1, so the result is `s`; 0xAA gives `d` and 0xF0 gives `p`.
std::uint32_t RopResult(std::uint8_t rop3, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((rop3 >> i) & 1))
            continue;
        out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return out;
}

}  // namespace

using namespace drawing;

// Applies a ternary raster operation pixel by pixel inside `quad` (output pixels). It combines the
// current brush as pattern, the source drawn through `imageToOutput` and the picture's own pixels.
void DeviceContext::RasterOperation(const QPolygonF& quad, const QTransform& imageToOutput,
                                    const QImage* image, std::uint8_t rop3) {
    const QRect canvas(QPoint(0, 0), output_);
    // Work is limited to the quad's pixels that lie on the picture and, when clipped, inside the
    // clip's bounding box.
    QRect area = quad.boundingRect().toAlignedRect() & canvas;
    if (state_.clipped)
        area &= state_.clip.boundingRect();
    if (area.isEmpty())
        return;
    // The source's coverage of each pixel (clipped), the source itself and the pattern.
    QImage source(area.size(), QImage::Format_ARGB32_Premultiplied);
    QImage pattern(area.size(), QImage::Format_RGB32);
    if (source.isNull() || pattern.isNull())
        return;
    // Alpha in `source` ends up as how much of each pixel the source covers; pixels outside the
    // quad or the clip stay fully transparent.
    source.fill(Qt::transparent);
    {
        QPainter p(&source);
        if (state_.clipped)
            p.setClipRegion(state_.clip.translated(-area.topLeft()));
        // Draws in output pixels shifted so the area's top-left corner lands at (0, 0) of the
        // scratch image.
        p.setTransform(imageToOutput * QTransform::fromTranslate(-area.x(), -area.y()));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // With no image, the unit square is filled white. `imageToOutput` then maps it onto the
        // destination, so coverage is still known and the source reads as all ones.
        if (image)
            p.drawImage(QPointF(0, 0), *image);
        else
            p.fillRect(QRectF(0, 0, 1, 1), Qt::white);
    }
    {
        bool skip = false;
        const QBrush brush = MakeBrush(state_.brush, skip);
        // A brush that MakeBrush marks to skip acts as an all-black pattern.
        pattern.fill(skip ? Qt::black : Qt::white);
        if (!skip) {
            QPainter p(&pattern);
            p.fillRect(QRect(QPoint(0, 0), area.size()), brush);
        }
    }
    QImage& canvasImage = *static_cast<QImage*>(painter_->device());
    for (int y = 0; y < area.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const auto* pat = reinterpret_cast<const QRgb*>(pattern.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(canvasImage.scanLine(area.y() + y)) + area.x();
        for (int x = 0; x < area.width(); ++x) {
            // Uncovered pixels keep their destination untouched.
            const int coverage = qAlpha(s[x]);
            if (coverage == 0)
                continue;
            // The operation works on straight colour, not premultiplied.
            const QRgb src = qUnpremultiply(s[x]);
            // The destination's alpha byte also enters the operation, so the result is forced
            // opaque afterwards.
            const QRgb result = RopResult(rop3, pat[x], src, d[x]) | 0xFF000000;
            if (coverage == 255) {
                d[x] = result;
            } else {
                // Linear blend by coverage; for example, coverage 128 with result 255 over 0 gives
                // 255·128/255 = 128.
                const auto mix = [&](int a, int b) {
                    return (a * coverage + b * (255 - coverage)) / 255;
                };
                d[x] = qRgb(mix(qRed(result), qRed(d[x])), mix(qGreen(result), qGreen(d[x])),
                            mix(qBlue(result), qBlue(d[x])));
            }
        }
    }
}

void DeviceContext::Blit(QRectF destination, const BlitSource& source, std::uint32_t rop) {
    // The ternary operation code sits in bits 16 to 23 of `rop`.
    const std::uint8_t rop3 = static_cast<std::uint8_t>(rop >> 16);
    // 0xAA yields the destination unchanged, so there is nothing to do unless alpha blending was
    // asked for.
    if (rop3 == 0xAA && !source.blend)  // the destination as it is
        return;
    const QTransform t = LogicalToOutput();
    const QPolygonF quad = t.map(QPolygonF(QRectF(destination)));
    const QRectF bounds = quad.boundingRect();
    if (!Sane(bounds) || destination.width() == 0 || destination.height() == 0)
        return;
    // The result depends on the source only if some pair of truth-table bits differing only in the
    // source bit disagree. Shifting by 2 lines those pairs up, and 0x33 picks one of each. For
    // example, 0xF0 gives (0x3C ^ 0xF0) & 0x33 = 0, so no source; 0xCC gives 0x33, so it uses the
    // source.
    const bool usesSource = source.blend || (((rop3 >> 2) ^ rop3) & 0x33) != 0;
    const bool withImage = usesSource && !source.image.isNull();
    // An operation that needs a source but has no image is dropped.
    if (usesSource && !withImage)
        return;
    // The cost is the covered area, capped at the whole picture, plus every pixel of the source
    // image.
    Spend(std::min(bounds.width() * bounds.height(),
                   static_cast<double>(output_.width()) * output_.height()) +
          (withImage ? static_cast<double>(source.image.width()) * source.image.height() : 0));
    // In measurement mode only the bounds count; no image work happens.
    if (!Drawing()) {
        Measure(bounds);
        return;
    }

    QImage image;
    QTransform imageToLogical;
    if (withImage) {
        const QRect part = source.part.toAlignedRect() & source.image.rect();
        if (part.isEmpty())
            return;
        image = source.image.copy(part);
        // Far larger than it lands: reduced smoothly first, so it does not alias.
        const double outW =
            std::abs(destination.width()) * Length(t.map(QPointF(1, 0)) - t.map(QPointF(0, 0)));
        const double outH =
            std::abs(destination.height()) * Length(t.map(QPointF(0, 1)) - t.map(QPointF(0, 0)));
        // Measures how many output pixels the destination spans along each axis. For example, a
        // 4000-pixel-wide part landing on 500 output pixels is over twice as wide, so it is scaled
        // to 500 first. The clamps keep each side between 1 and its current size.
        if (std::isfinite(outW) && std::isfinite(outH) &&
            (image.width() > 2 * outW || image.height() > 2 * outH)) {
            const int w = std::clamp(static_cast<int>(std::ceil(outW)), 1, image.width());
            const int h = std::clamp(static_cast<int>(std::ceil(outH)), 1, image.height());
            image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // The part's own extent maps onto the destination.
        imageToLogical =
            QTransform(destination.width() / image.width(), 0, 0,
                       destination.height() / image.height(), destination.x(), destination.y());
        // For blending, per-pixel alpha keeps a premultiplied alpha channel; otherwise the image
        // is made opaque.
        if (source.blend) {
            image = source.perPixelAlpha
                        ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        : image.convertToFormat(QImage::Format_RGB32);
        } else {
            image = image.convertToFormat(QImage::Format_RGB32);
        }
    } else {
        imageToLogical = QTransform(destination.width(), 0, 0, destination.height(),
                                    destination.x(), destination.y());
    }
    const QTransform imageToOutput = imageToLogical * t;

    ApplyClip();
    // Plain blending and 0xCC, which is exactly the source, go straight through the painter; every
    // other code takes the per-pixel path.
    if (source.blend || rop3 == 0xCC) {
        painter_->save();
        painter_->setTransform(imageToOutput);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
        if (source.blend)
            painter_->setOpacity(std::clamp(source.constantAlpha, 0, 255) / 255.0);
        painter_->drawImage(QPointF(0, 0), image);
        painter_->restore();
        return;
    }
    // A null image here makes RasterOperation use its white unit square as the source.
    RasterOperation(quad, imageToOutput, withImage ? &image : nullptr, rop3);
}

void DeviceContext::GradientRect(QRectF box, QRgb from, QRgb to, bool vertical) {
    const QTransform t = LogicalToOutput();
    box = box.normalized();
    const QPolygonF quad = t.map(QPolygonF(box));
    const QRectF bounds = quad.boundingRect();
    if (!Sane(bounds) || box.isEmpty())
        return;
    Spend(bounds.width() * bounds.height());
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    // The gradient runs from the top-left corner to the bottom-left (vertical) or top-right
    // corner, both mapped to output pixels.
    const QPointF a = t.map(box.topLeft());
    const QPointF b = t.map(vertical ? box.bottomLeft() : box.topRight());
    QLinearGradient gradient(a, b);
    gradient.setColorAt(0, QColor::fromRgb(from));
    gradient.setColorAt(1, QColor::fromRgb(to));
    ApplyClip();
    // The quad and the gradient end points are already in output pixels, so no painter transform
    // may apply.
    painter_->resetTransform();
    QPainterPath path;
    path.addPolygon(quad);
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->fillPath(path, gradient);
    painter_->restore();
}

void DeviceContext::GradientTriangle(const QPointF points[3], const QRgb colours[3]) {
    const QTransform t = LogicalToOutput();
    const QPointF p[3] = {t.map(points[0]), t.map(points[1]), t.map(points[2])};
    const QRectF bounds = QPolygonF({p[0], p[1], p[2]}).boundingRect();
    if (!Sane(bounds))
        return;
    Spend(bounds.width() * bounds.height());
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    // Gouraud shading as small flat triangles.
    constexpr int kSteps = 16;
    // `at` maps barycentric (u, v) to a point: (0,0) is p[0], (1,0) is p[1] and (0,1) is p[2].
    const auto at = [&](double u, double v) {
        return p[0] + (p[1] - p[0]) * u + (p[2] - p[0]) * v;
    };
    const auto colour = [&](double u, double v) {
        // The weight of colours[0] is 1 − u − v, so each vertex gets exactly its own colour.
        const double w = 1 - u - v;
        const auto mix = [&](auto channel) {
            return std::clamp(
                static_cast<int>(std::lround(channel(colours[0]) * w + channel(colours[1]) * u +
                                             channel(colours[2]) * v)),
                0, 255);
        };
        return QColor(mix([](QRgb c) { return qRed(c); }), mix([](QRgb c) { return qGreen(c); }),
                      mix([](QRgb c) { return qBlue(c); }));
    };
    ApplyClip();
    painter_->resetTransform();
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setPen(Qt::NoPen);
    // The grid yields 16·17/2 = 136 lower and 120 upper triangles, 256 in all, which matches
    // kSteps².
    Spend(kSteps * kSteps);
    const double step = 1.0 / kSteps;
    for (int i = 0; i < kSteps; ++i) {
        // Only cells with i + j < kSteps lie inside the triangle.
        for (int j = 0; i + j < kSteps; ++j) {
            const double u = i * step;
            const double v = j * step;
            // Each small triangle is filled flat with the colour at its centroid: one third of a
            // step in for the lower triangle, two thirds for the upper.
            painter_->setBrush(colour(u + step / 3, v + step / 3));
            painter_->drawPolygon(QPolygonF({at(u, v), at(u + step, v), at(u, v + step)}));
            // The upper half of a cell exists only when the cell is not on the hypotenuse.
            if (i + j + 1 < kSteps) {
                painter_->setBrush(colour(u + 2 * step / 3, v + 2 * step / 3));
                painter_->drawPolygon(
                    QPolygonF({at(u + step, v), at(u + step, v + step), at(u, v + step)}));
            }
        }
    }
    painter_->restore();
}

}  // namespace folv::metafile
