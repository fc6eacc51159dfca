// Regions and clipping.

#include "imaging/metafile/device_context.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include "imaging/metafile/drawing_common.h"

namespace folv::metafile {

using namespace drawing;

// The pixels of the picture inside `path`, as a region: drawn into a mask and read back row by
// row (Qt's own polygon regions keep memory on some shapes).
QRegion DeviceContext::MaskRegion(const QPainterPath& path) {
    // Only the part of the path's control-point box that lies on the picture is rasterised.
    const QRect area = path.controlPointRect().toAlignedRect() & QRect(QPoint(0, 0), output_);
    if (area.isEmpty())
        return {};
    Spend(static_cast<double>(area.width()) * area.height());
    QImage mask(area.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return {};
    mask.fill(0);
    {
        QPainter p(&mask);
        p.translate(-area.x(), -area.y());
        p.fillPath(path, Qt::white);
    }
    std::vector<QRect> rects;
    for (int y = 0; y < mask.height(); ++y) {
        const std::uint8_t* row = mask.constScanLine(y);
        for (int x = 0; x < mask.width();) {
            // Values below 128 count as outside; each run at or above it becomes one rectangle one
            // pixel tall. For example, the row 0, 200, 255, 90, 130 gives runs at x = 1 (width 2)
            // and x = 4 (width 1).
            if (row[x] < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.width() && row[x] >= 128)
                ++x;
            rects.emplace_back(area.x() + start, area.y() + y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

QRegion DeviceContext::RegionOut(const Rects& rects, const QTransform& transform) {
    QRegion region;
    // Translation and scaling keep rectangles axis-aligned, so they map straight to pixel
    // rectangles. Rotation or shear turns each rectangle into a polygon that is rasterised through
    // MaskRegion.
    const bool axisAligned = transform.type() <= QTransform::TxScale;
    for (const QRectF& r : rects) {
        const QRectF out = transform.mapRect(r.normalized());
        if (!Sane(out))
            continue;
        if (axisAligned)
            region += Clamped(out);
        else {
            QPainterPath turned;
            turned.addPolygon(transform.map(QPolygonF(r.normalized())));
            region += MaskRegion(turned);
        }
        // Past kMaxClipRects the region collapses to its bounding box, which bounds later region
        // work.
        if (region.rectCount() > kMaxClipRects)
            region = QRegion(region.boundingRect());
    }
    return region;
}

void DeviceContext::CombineClip(const QRegion& region, int mode) {
    // Without a clip the picture, grown by 2 pixels on each side, stands in for "everything", so
    // and, xor and diff have a full area to start from.
    const QRegion whole(QRect(QPoint(0, 0), output_).adjusted(-2, -2, 2, 2));
    const QRegion current = state_.clipped ? state_.clip : whole;
    QRegion next;
    switch (mode) {
        case kRegionAnd:
            next = current & region;
            break;
        case kRegionOr:
            next = current | region;
            break;
        case kRegionXor:
            next = current ^ region;
            break;
        case kRegionDiff:
            next = current - region;
            break;
        // Copy, and any mode not listed, takes the new region as it is.
        default:
            next = region;
            break;
    }
    if (next.rectCount() > kMaxClipRects)
        next = QRegion(next.boundingRect());
    Spend(next.rectCount());
    state_.clip = next;
    // Any combination, even an empty result, leaves the context clipped.
    state_.clipped = true;
    clipDirty_ = true;
}

void DeviceContext::IntersectClip(QRectF box) {
    CombineClip(RegionOut({box}, LogicalToOutput()), kRegionAnd);
}

void DeviceContext::ExcludeClip(QRectF box) {
    CombineClip(RegionOut({box}, LogicalToOutput()), kRegionDiff);
}

void DeviceContext::OffsetClip(QPointF offset) {
    if (!state_.clipped)
        return;
    const QTransform t = LogicalToOutput();
    // The offset is mapped as a vector, the difference from the origin's image, so the mapping's
    // translation cancels. For example, a scale of 2 turns an offset of 3 into 6 pixels.
    const QPointF d = t.map(offset) - t.map(QPointF(0, 0));
    if (!std::isfinite(d.x()) || !std::isfinite(d.y()) || std::abs(d.x()) > kFar ||
        std::abs(d.y()) > kFar)
        return;
    state_.clip.translate(static_cast<int>(std::lround(d.x())),
                          static_cast<int>(std::lround(d.y())));
    clipDirty_ = true;
}

void DeviceContext::SelectClipRegion(const Rects* deviceRegion, int mode) {
    // A missing region only matters for copy, where it removes the clip; other modes leave it
    // unchanged.
    if (!deviceRegion) {
        if (mode == kRegionCopy) {
            state_.clipped = false;
            state_.clip = QRegion();
            clipDirty_ = true;
        }
        return;
    }
    // These rectangles are in the file's device units, so they go through `deviceToOutput_`, not
    // the logical mapping.
    CombineClip(RegionOut(*deviceRegion, deviceToOutput_), mode);
}

void DeviceContext::SelectClipLogical(const Rects* region, int mode) {
    if (!region) {
        SelectClipRegion(nullptr, mode);
        return;
    }
    CombineClip(RegionOut(*region, LogicalToOutput()), mode);
}

void DeviceContext::FillRegionOut(const QRegion& region, const LogBrush& brush) {
    const QRectF bounds = region.boundingRect();
    if (region.isEmpty())
        return;
    Spend(bounds.width() * bounds.height());
    bool skip = false;
    const QBrush qbrush = MakeBrush(brush, skip);
    if (skip)
        return;
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    ApplyClip();
    painter_->resetTransform();
    QPainterPath path;
    path.addRegion(region);
    // A hatched brush with the opaque background mode (2) first fills the gaps between hatch lines
    // with the background colour.
    if (brush.style == kBrushHatched && state_.backMode == 2)
        painter_->fillPath(path, QColor::fromRgb(state_.backColour));
    painter_->fillPath(path, qbrush);
}

void DeviceContext::FillRegion(const Rects& region, const LogBrush& brush) {
    FillRegionOut(RegionOut(region, LogicalToOutput()), brush);
}

void DeviceContext::PaintRegion(const Rects& region) {
    FillRegion(region, state_.brush);
}

void DeviceContext::FrameRegion(const Rects& region, const LogBrush& brush, QSizeF stroke) {
    const QTransform t = LogicalToOutput();
    const QRegion r = RegionOut(region, t);
    // Converts the logical stroke size to pixels through the mapping's scale and shear terms. It
    // is clamped between 1 and the picture's size so the shifted regions below stay reasonable.
    const int w = std::clamp(static_cast<int>(std::lround(std::abs(stroke.width() * t.m11()) +
                                                          std::abs(stroke.width() * t.m21()))),
                             1, std::max(1, output_.width()));
    const int h = std::clamp(static_cast<int>(std::lround(std::abs(stroke.height() * t.m22()) +
                                                          std::abs(stroke.height() * t.m12()))),
                             1, std::max(1, output_.height()));
    // A pixel is inner when the pixels `w` to either side and `h` above and below are all in the
    // region. What remains is a band along the edges; for example, a 10×10 square with w = h = 2
    // keeps a 6×6 inner part and draws a 2-pixel frame.
    const QRegion inner =
        r & r.translated(w, 0) & r.translated(-w, 0) & r.translated(0, h) & r.translated(0, -h);
    FillRegionOut(r - inner, brush);
}

void DeviceContext::InvertRegion(const Rects& region) {
    const QRegion r = RegionOut(region, LogicalToOutput());
    if (r.isEmpty())
        return;
    const QRectF bounds = r.boundingRect();
    Spend(bounds.width() * bounds.height());
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    ApplyClip();
    painter_->resetTransform();
    painter_->save();
    // Filling with this mode inverts every destination pixel under the region, whatever colour is
    // used.
    painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
    QPainterPath path;
    path.addRegion(r);
    painter_->fillPath(path, Qt::black);
    painter_->restore();
}

}  // namespace folv::metafile
