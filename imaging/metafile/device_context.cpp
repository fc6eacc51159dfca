/*
 * Holds the drawing state that a metafile player changes record by record and turns logical shapes
 * into painter calls. A DcState carries the mapping values, pen, brush, font, palette and clip;
 * Save and Restore keep copies of it, and changes to the mapping or the clip set dirty flags, so
 * LogicalToOutput and ApplyClip recompute only when needed. Objects live in an indexed table that
 * records create, select and delete. Shape maps a logical path to output coordinates and either
 * adds it to the path being built or hands it to Paint, which builds pen and brush, charges a cost
 * against a budget set from the output size, and draws or, when not drawing, only grows the
 * measured bounds.
 */
#include "imaging/metafile/device_context.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>

#include "imaging/metafile/drawing_common.h"

// Mapping, saved states, the object table and the painting every shape goes through; shapes
// and paths, regions and clipping, text and blocks of pixels each have a file of their own.

namespace folv::metafile {

using namespace drawing;

DeviceContext::DeviceContext(QPainter* painter, QSize output, bool fontsAvailable)
    : painter_(painter), output_(output), fonts_(fontsAvailable) {
    // The drawing may cover the picture a few hundred times over before playing stops.
    budget_ = std::max(1.0, static_cast<double>(output.width()) * output.height()) * 256 + 2e7;
}

DeviceContext::~DeviceContext() = default;

void DeviceContext::SetDeviceToOutput(const QTransform& transform) {
    deviceToOutput_ = transform;
    mappingDirty_ = true;
}

void DeviceContext::SetPixelsPerMillimetre(double x, double y) {
    // Zero, negative, NaN or infinite densities are ignored and the previous ones kept.
    if (x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y)) {
        pixelsPerMmX_ = x;
        pixelsPerMmY_ = y;
        mappingDirty_ = true;
    }
}

double DeviceContext::DeviceScale() const {
    // The square root of the determinant's magnitude is the mean scale: scales of 2 and 3 give
    // about 2.45.
    return std::sqrt(std::abs(deviceToOutput_.determinant()));
}

QTransform DeviceContext::LogicalToOutput() {
    if (!mappingDirty_)
        return logicalToOutput_;
    const DcState& s = state_;
    double sx = 1;
    double sy = 1;
    const auto ratio = [](double a, double b) { return b != 0 ? a / b : 1.0; };
    // With windowsMapping_ set, the extent ratio of case 8 is used whatever mapMode holds. Cases 2
    // to 6 are fixed units (0.1 mm, 0.01 mm, 0.01 inch, 0.001 inch, 1/1440 inch) with y growing
    // upward; any other mode keeps a scale of 1.
    switch (windowsMapping_ ? 8 : s.mapMode) {
        case 2:
            // Example: 4 pixels per millimetre gives sx 0.4, so 250 logical units span 100 pixels.
            sx = 0.1 * pixelsPerMmX_;
            sy = -0.1 * pixelsPerMmY_;
            break;
        case 3:
            sx = 0.01 * pixelsPerMmX_;
            sy = -0.01 * pixelsPerMmY_;
            break;
        case 4:
            sx = 0.254 * pixelsPerMmX_;
            sy = -0.254 * pixelsPerMmY_;
            break;
        case 5:
            sx = 0.0254 * pixelsPerMmX_;
            sy = -0.0254 * pixelsPerMmY_;
            break;
        case 6:
            sx = 25.4 / 1440 * pixelsPerMmX_;
            sy = -25.4 / 1440 * pixelsPerMmY_;
            break;
        case 7:
        case 8:
            if (s.viewportExtSet) {
                // The ratio falls back to 1 when a window extent is zero.
                sx = ratio(s.viewportExt.x(), s.windowExt.x());
                sy = ratio(s.viewportExt.y(), s.windowExt.y());
            } else {
                // No viewport of its own: the window's units are the device's.
                sx = s.windowExt.x() < 0 ? -1 : 1;
                sy = s.windowExt.y() < 0 ? -1 : 1;
            }
            // Mode 7 brings both scales to the smaller magnitude, keeping their signs: sx 2, sy -3
            // become 2 and -2.
            if (s.mapMode == 7) {
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = sx < 0 ? -m : m;
                sy = sy < 0 ? -m : m;
            }
            break;
        default:
            break;
    }
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        sx = 1;
        sy = 1;
    }
    // A point at windowOrg lands on viewportOrg: x' = viewportOrg.x + (x - windowOrg.x) * sx.
    const QTransform page(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                          s.viewportOrg.y() - s.windowOrg.y() * sy);
    // Qt composes left to right: world first, then page, then device.
    logicalToOutput_ = s.world * page * deviceToOutput_;
    mappingDirty_ = false;
    return logicalToOutput_;
}

// ---- saved states and objects ----

void DeviceContext::Save() {
    // Past kMaxSaved, saves are only counted, so that Restore's depth still matches the number of
    // saves the records made.
    if (saved_.size() >= kMaxSaved) {
        ++extraSaves_;
        return;
    }
    saved_.push_back(state_);
}

void DeviceContext::Restore(int which) {
    // Negative: that many states back; positive: that saved state, counted from one.
    const std::int64_t depth = static_cast<std::int64_t>(saved_.size() + extraSaves_);
    // Example: 3 states kept plus 2 counted gives depth 5. Restore(-1) yields index 4, which drops
    // one counted save; Restore(2) yields index 1, restores saved_[1] and keeps only saved_[0].
    const std::int64_t index = which < 0 ? depth + which : std::int64_t{which} - 1;
    if (index < 0 || index >= depth)
        return;
    // A counted save has no stored state, so only the count shrinks and the current state stays.
    if (static_cast<std::size_t>(index) >= saved_.size()) {
        extraSaves_ = static_cast<std::size_t>(index) - saved_.size();
        return;
    }
    extraSaves_ = 0;
    state_ = saved_[static_cast<std::size_t>(index)];
    saved_.resize(static_cast<std::size_t>(index));
    // The restored state may carry another mapping and clip, so both are rebuilt on next use.
    mappingDirty_ = true;
    clipDirty_ = true;
}

int DeviceContext::AddObject(GdiObject object) {
    // The first empty slot is reused before the table grows; -1 once kMaxObjects entries are in
    // use.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].kind == GdiObject::Kind::none) {
            objects_[i] = std::move(object);
            return static_cast<int>(i);
        }
    }
    if (objects_.size() >= kMaxObjects)
        return -1;
    objects_.push_back(std::move(object));
    return static_cast<int>(objects_.size() - 1);
}

void DeviceContext::PutObject(std::uint32_t index, GdiObject object) {
    if (index >= kMaxObjects)
        return;
    // Slots skipped over are filled with empty objects.
    if (index >= objects_.size())
        objects_.resize(index + 1);
    objects_[index] = std::move(object);
}

const GdiObject* DeviceContext::Object(std::uint32_t index) const {
    if (index >= objects_.size() || objects_[index].kind == GdiObject::Kind::none)
        return nullptr;
    return &objects_[index];
}

void DeviceContext::DeleteObject(std::uint32_t index) {
    // The slot becomes empty and reusable; what was selected was copied into state_ and stays.
    if (index < objects_.size())
        objects_[index] = GdiObject{};
}

void DeviceContext::SelectObject(std::uint32_t index) {
    const GdiObject* o = Object(index);
    if (!o)
        return;
    switch (o->kind) {
        case GdiObject::Kind::pen:
            state_.pen = o->pen;
            break;
        case GdiObject::Kind::brush:
            state_.brush = o->brush;
            break;
        case GdiObject::Kind::font:
            state_.font = o->font;
            break;
        case GdiObject::Kind::palette:
            // The palette is copied into a shared vector that saved states can share.
            state_.palette = std::make_shared<const std::vector<QRgb>>(o->palette);
            break;
        case GdiObject::Kind::region:
            // Selecting a region sets the clip to a copy of it.
            SelectClipLogical(&o->region, kRegionCopy);
            break;
        case GdiObject::Kind::none:
            break;
    }
}

void DeviceContext::SelectPalette(std::uint32_t index) {
    const GdiObject* o = Object(index);
    if (o && o->kind == GdiObject::Kind::palette)
        state_.palette = std::make_shared<const std::vector<QRgb>>(o->palette);
}

void DeviceContext::SelectStock(StockObject stock) {
    const auto grey = [](int v) { return qRgb(v, v, v); };
    switch (stock) {
        case StockObject::whiteBrush:
            state_.brush = LogBrush{kBrushSolid, grey(255), 0, {}};
            break;
        case StockObject::lightGreyBrush:
            state_.brush = LogBrush{kBrushSolid, grey(192), 0, {}};
            break;
        case StockObject::greyBrush:
            state_.brush = LogBrush{kBrushSolid, grey(128), 0, {}};
            break;
        case StockObject::darkGreyBrush:
            state_.brush = LogBrush{kBrushSolid, grey(64), 0, {}};
            break;
        case StockObject::blackBrush:
            state_.brush = LogBrush{kBrushSolid, grey(0), 0, {}};
            break;
        case StockObject::nullBrush:
            state_.brush = LogBrush{kBrushNull, grey(0), 0, {}};
            break;
        case StockObject::whitePen:
            state_.pen = LogPen{0, 0, grey(255), {}};
            break;
        case StockObject::blackPen:
            state_.pen = LogPen{0, 0, grey(0), {}};
            break;
        case StockObject::nullPen:
            state_.pen = LogPen{kPenNull, 0, grey(0), {}};
            break;
    }
}

// ---- painting ----

void DeviceContext::Spend(double pixels) {
    // Every call costs at least 1; a non-finite cost exhausts the budget at once.
    if (std::isfinite(pixels))
        spent_ += std::max(pixels, 1.0);
    else
        spent_ = budget_ + 1;
}

void DeviceContext::Measure(const QRectF& out) {
    if (!Finite(out) || out.isNull())
        return;
    QRectF r = out.normalized();
    if (state_.clipped)
        r = r.intersected(QRectF(state_.clip.boundingRect()));
    // A shape that falls wholly outside the clip is dropped, but a zero-width or zero-height one,
    // such as a straight line, still counts.
    if (r.isEmpty() && !(out.width() == 0 || out.height() == 0))
        return;
    measured_ = measured_.isNull() ? r : measured_.united(r);
}

void DeviceContext::ApplyClip() {
    if (!clipDirty_ || !painter_)
        return;
    // The clip region is in output coordinates, so the transform is reset first.
    painter_->resetTransform();
    if (state_.clipped)
        painter_->setClipRegion(state_.clip);
    else
        painter_->setClipping(false);
    clipDirty_ = false;
}

QBrush DeviceContext::MakeBrush(const LogBrush& brush, bool& skip) const {
    skip = false;
    switch (brush.style) {
        case kBrushSolid:
            return QBrush(QColor::fromRgb(brush.colour));
        case kBrushNull:
            skip = true;
            return {};
        case kBrushHatched: {
            static constexpr Qt::BrushStyle kHatches[6] = {Qt::HorPattern,   Qt::VerPattern,
                                                           Qt::FDiagPattern, Qt::BDiagPattern,
                                                           Qt::CrossPattern, Qt::DiagCrossPattern};
            // Hatch numbers above 5 use the last pattern.
            return QBrush(QColor::fromRgb(brush.colour),
                          kHatches[std::min<std::uint32_t>(brush.hatch, 5)]);
        }
        default:
            // Other styles draw their pattern image, or the plain colour when there is none.
            if (brush.pattern.isNull())
                return QBrush(QColor::fromRgb(brush.colour));
            return QBrush(brush.pattern);
    }
}

QPen DeviceContext::MakePen(bool& skip) {
    const LogPen& p = state_.pen;
    skip = (p.style & kPenStyleMask) == kPenNull || state_.rop2 == kRop2Nop;
    const QTransform t = LogicalToOutput();
    const double scale = std::sqrt(std::abs(t.determinant()));
    // Example: a 3-unit pen at a mean scale of 2 is 6 pixels; widths under 1 or NaN become 1.
    double width = p.width * scale;
    if (!(width >= 1) || !std::isfinite(width))
        width = 1;
    // Nothing gains from strokes much wider than the picture.
    width = std::min(width, 4.0 * std::max(output_.width(), output_.height()) + 4);
    QPen pen(QColor::fromRgb(p.colour), width);
    const bool geometric = (p.style & kPenGeometric) != 0;
    switch (p.style & kPenCapMask) {
        case kPenCapSquare:
            pen.setCapStyle(Qt::SquareCap);
            break;
        case kPenCapFlat:
            pen.setCapStyle(Qt::FlatCap);
            break;
        default:
            pen.setCapStyle(geometric || width > 1.5 ? Qt::RoundCap : Qt::FlatCap);
            break;
    }
    switch (p.style & kPenJoinMask) {
        case kPenJoinBevel:
            pen.setJoinStyle(Qt::BevelJoin);
            break;
        case kPenJoinMiter:
            pen.setJoinStyle(Qt::MiterJoin);
            break;
        default:
            pen.setJoinStyle(Qt::RoundJoin);
            break;
    }
    // Only one-unit pens and geometric ones draw their dashes; wider pens are solid.
    const std::uint32_t style = !geometric && p.width > 1 ? 0 : (p.style & kPenStyleMask);
    switch (style) {
        case 1:
            pen.setStyle(Qt::DashLine);
            break;
        case 2:
            pen.setStyle(Qt::DotLine);
            break;
        case 3:
            pen.setStyle(Qt::DashDotLine);
            break;
        case 4:
            pen.setStyle(Qt::DashDotDotLine);
            break;
        case kPenUserStyle:
            if (!p.dashes.empty()) {
                QList<qreal> dashes;
                for (double d : p.dashes)
                    dashes.append(std::max(d, 0.1));
                // Qt needs dash and gap pairs, so an odd count repeats the last length.
                if (dashes.size() % 2)
                    dashes.append(dashes.back());
                pen.setDashPattern(dashes);
            }
            break;
        default:
            break;
    }
    // A patterned line with round caps is switched to flat caps.
    if (pen.style() != Qt::SolidLine && pen.capStyle() == Qt::RoundCap)
        pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void DeviceContext::Paint(const QPainterPath& out, bool fill, bool stroke, const QRectF& bounds) {
    if (!Sane(bounds))
        return;
    bool noPen = true;
    QPen pen;
    if (stroke)
        pen = MakePen(noPen);
    bool noBrush = true;
    QBrush brush;
    if (fill)
        brush = MakeBrush(state_.brush, noBrush);
    if (noPen && noBrush)
        return;
    // What it costs: the area filled, the length stroked (as far as either can show).
    const double area = static_cast<double>(output_.width()) * output_.height();
    // Example on a 100 x 100 output: a 5-element fill with 50 x 50 bounds costs 5 + 2,500; each
    // stroked segment counts at most reach, and length times width at most the area.
    double cost = out.elementCount();
    if (!noBrush)
        cost += std::min(bounds.width() * bounds.height(), area);
    if (!noPen) {
        const double reach = 2.0 * (output_.width() + output_.height()) + 2;
        double length = 0;
        for (int i = 1; i < out.elementCount(); ++i)
            length +=
                std::min(Length(QPointF(out.elementAt(i)) - QPointF(out.elementAt(i - 1))), reach);
        cost += std::min(length * pen.widthF(), area);
    }
    Spend(cost);
    if (!Drawing()) {
        // When not drawing, only the bounds are measured, grown by half the pen width so strokes
        // count.
        const double grow = noPen ? 0 : pen.widthF() / 2;
        Measure(bounds.adjusted(-grow, -grow, grow, grow));
        return;
    }
    ApplyClip();
    painter_->resetTransform();
    if (!noBrush) {
        // A hatch with background mode 2 first fills the background colour beneath it.
        if (state_.brush.style == kBrushHatched && state_.backMode == 2)
            painter_->fillPath(out, QColor::fromRgb(state_.backColour));
        painter_->fillPath(out, brush);
    }
    if (!noPen)
        painter_->strokePath(out, pen);
}

void DeviceContext::Shape(const QPainterPath& logical, bool fill, bool stroke) {
    QPainterPath out = LogicalToOutput().map(logical);
    out.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    // While a path is being recorded, the mapped outline is collected instead of painted.
    if (inPath_) {
        path_.addPath(out);
        return;
    }
    Paint(out, fill, stroke, out.controlPointRect());
}

}  // namespace folv::metafile
