#include "imaging/metafile/device_context.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/metafile/text_codec.h"

namespace folv::metafile {
namespace {

constexpr std::uint32_t kPenStyleMask = 0x0F;
constexpr std::uint32_t kPenNull = 5;
constexpr std::uint32_t kPenUserStyle = 7;
constexpr std::uint32_t kPenCapMask = 0x0F00;
constexpr std::uint32_t kPenCapSquare = 0x0100;
constexpr std::uint32_t kPenCapFlat = 0x0200;
constexpr std::uint32_t kPenJoinMask = 0xF000;
constexpr std::uint32_t kPenJoinBevel = 0x1000;
constexpr std::uint32_t kPenJoinMiter = 0x2000;
constexpr std::uint32_t kPenGeometric = 0x10000;

constexpr std::uint32_t kBrushSolid = 0;
constexpr std::uint32_t kBrushNull = 1;
constexpr std::uint32_t kBrushHatched = 2;

constexpr int kRop2Nop = 11;

constexpr std::uint32_t kAlignRight = 2;
constexpr std::uint32_t kAlignCentre = 6;
constexpr std::uint32_t kAlignBottom = 8;
constexpr std::uint32_t kAlignBaseline = 24;
constexpr std::uint32_t kAlignUpdate = 1;

constexpr int kRegionAnd = 1;
constexpr int kRegionOr = 2;
constexpr int kRegionXor = 3;
constexpr int kRegionDiff = 4;
constexpr int kRegionCopy = 5;

// Clip regions are kept to this many rectangles; beyond it they become their bounds.
constexpr int kMaxClipRects = 4096;

double Length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

bool Finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// Coordinates this far outside the picture are drawn at the limit: the rasterizer works in
// fixed point.
constexpr double kFar = 1 << 22;

bool Sane(const QRectF& r) {
    return Finite(r) && std::abs(r.left()) < kFar && std::abs(r.right()) < kFar &&
           std::abs(r.top()) < kFar && std::abs(r.bottom()) < kFar;
}

QRect Clamped(const QRectF& r) {
    const auto c = [](double v) { return static_cast<int>(std::clamp(v, -kFar, kFar)); };
    return QRect(QPoint(c(std::floor(r.left())), c(std::floor(r.top()))),
                 QPoint(c(std::ceil(r.right())) - 1, c(std::ceil(r.bottom())) - 1));
}

// The parametric angle (degrees, counter-clockwise as seen with y down) of the point of the
// ellipse in `box` on the ray from its centre through `p`.
double EllipseAngle(const QRectF& box, QPointF p) {
    const QPointF c = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    if (rx <= 0 || ry <= 0)
        return 0;
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
}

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
    if (x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y)) {
        pixelsPerMmX_ = x;
        pixelsPerMmY_ = y;
        mappingDirty_ = true;
    }
}

double DeviceContext::DeviceScale() const {
    return std::sqrt(std::abs(deviceToOutput_.determinant()));
}

QTransform DeviceContext::LogicalToOutput() {
    if (!mappingDirty_)
        return logicalToOutput_;
    const DcState& s = state_;
    double sx = 1;
    double sy = 1;
    const auto ratio = [](double a, double b) { return b != 0 ? a / b : 1.0; };
    switch (windowsMapping_ ? 8 : s.mapMode) {
        case 2:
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
                sx = ratio(s.viewportExt.x(), s.windowExt.x());
                sy = ratio(s.viewportExt.y(), s.windowExt.y());
            } else {
                // No viewport of its own: the window's units are the device's.
                sx = s.windowExt.x() < 0 ? -1 : 1;
                sy = s.windowExt.y() < 0 ? -1 : 1;
            }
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
    const QTransform page(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                          s.viewportOrg.y() - s.windowOrg.y() * sy);
    logicalToOutput_ = s.world * page * deviceToOutput_;
    mappingDirty_ = false;
    return logicalToOutput_;
}

// ---- saved states and objects ----

void DeviceContext::Save() {
    if (saved_.size() >= kMaxSaved) {
        ++extraSaves_;
        return;
    }
    saved_.push_back(state_);
}

void DeviceContext::Restore(int which) {
    // Negative: that many states back; positive: that saved state, counted from one.
    const std::int64_t depth = static_cast<std::int64_t>(saved_.size() + extraSaves_);
    const std::int64_t index = which < 0 ? depth + which : std::int64_t{which} - 1;
    if (index < 0 || index >= depth)
        return;
    if (static_cast<std::size_t>(index) >= saved_.size()) {
        extraSaves_ = static_cast<std::size_t>(index) - saved_.size();
        return;
    }
    extraSaves_ = 0;
    state_ = saved_[static_cast<std::size_t>(index)];
    saved_.resize(static_cast<std::size_t>(index));
    mappingDirty_ = true;
    clipDirty_ = true;
}

int DeviceContext::AddObject(GdiObject object) {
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
            state_.palette = std::make_shared<const std::vector<QRgb>>(o->palette);
            break;
        case GdiObject::Kind::region:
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
    if (r.isEmpty() && !(out.width() == 0 || out.height() == 0))
        return;
    measured_ = measured_.isNull() ? r : measured_.united(r);
}

void DeviceContext::ApplyClip() {
    if (!clipDirty_ || !painter_)
        return;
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
            return QBrush(QColor::fromRgb(brush.colour),
                          kHatches[std::min<std::uint32_t>(brush.hatch, 5)]);
        }
        default:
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
                if (dashes.size() % 2)
                    dashes.append(dashes.back());
                pen.setDashPattern(dashes);
            }
            break;
        default:
            break;
    }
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
        const double grow = noPen ? 0 : pen.widthF() / 2;
        Measure(bounds.adjusted(-grow, -grow, grow, grow));
        return;
    }
    ApplyClip();
    painter_->resetTransform();
    if (!noBrush) {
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
    if (inPath_) {
        path_.addPath(out);
        return;
    }
    Paint(out, fill, stroke, out.controlPointRect());
}

void DeviceContext::MoveTo(QPointF p) {
    state_.position = p;
    if (inPath_)
        path_.moveTo(Map(p));
}

void DeviceContext::LineTo(QPointF p) {
    const QPointF from = state_.position;
    state_.position = p;
    if (inPath_) {
        if (path_.elementCount() == 0)
            path_.moveTo(Map(from));
        path_.lineTo(Map(p));
        return;
    }
    QPainterPath line(from);
    line.lineTo(p);
    Shape(line, false, true);
}

void DeviceContext::PolylineTo(std::span<const QPointF> points) {
    if (points.empty())
        return;
    if (inPath_) {
        if (path_.elementCount() == 0)
            path_.moveTo(Map(state_.position));
        for (QPointF p : points)
            path_.lineTo(Map(p));
    } else {
        QPainterPath line(state_.position);
        for (QPointF p : points)
            line.lineTo(p);
        Shape(line, false, true);
    }
    state_.position = points.back();
}

void DeviceContext::PolyBezierTo(std::span<const QPointF> points) {
    const std::size_t n = points.size() / 3 * 3;
    if (n == 0)
        return;
    if (inPath_) {
        if (path_.elementCount() == 0)
            path_.moveTo(Map(state_.position));
        for (std::size_t i = 0; i < n; i += 3)
            path_.cubicTo(Map(points[i]), Map(points[i + 1]), Map(points[i + 2]));
    } else {
        QPainterPath curve(state_.position);
        for (std::size_t i = 0; i < n; i += 3)
            curve.cubicTo(points[i], points[i + 1], points[i + 2]);
        Shape(curve, false, true);
    }
    state_.position = points[n - 1];
}

void DeviceContext::Polyline(std::span<const QPointF> points) {
    if (points.size() < 2)
        return;
    QPainterPath line(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i]);
    Shape(line, false, true);
}

void DeviceContext::PolyBezier(std::span<const QPointF> points) {
    if (points.size() < 4)
        return;
    QPainterPath curve(points[0]);
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        curve.cubicTo(points[i], points[i + 1], points[i + 2]);
    Shape(curve, false, true);
}

void DeviceContext::PolyPolygon(std::span<const QPointF> points,
                                std::span<const std::uint32_t> counts) {
    QPainterPath shape;
    std::size_t at = 0;
    for (std::uint32_t count : counts) {
        if (count > points.size() - at)
            break;
        if (count >= 2) {
            shape.moveTo(points[at]);
            for (std::size_t i = 1; i < count; ++i)
                shape.lineTo(points[at + i]);
            shape.closeSubpath();
        }
        at += count;
    }
    Shape(shape, true, true);
}

void DeviceContext::PolyPolyline(std::span<const QPointF> points,
                                 std::span<const std::uint32_t> counts) {
    QPainterPath lines;
    std::size_t at = 0;
    for (std::uint32_t count : counts) {
        if (count > points.size() - at)
            break;
        if (count >= 2) {
            lines.moveTo(points[at]);
            for (std::size_t i = 1; i < count; ++i)
                lines.lineTo(points[at + i]);
        }
        at += count;
    }
    Shape(lines, false, true);
}

void DeviceContext::PolyDraw(std::span<const QPointF> points, std::span<const std::uint8_t> types) {
    const std::size_t n = std::min(points.size(), types.size());
    QPainterPath shape(state_.position);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = types[i] & 0x06;
        if (type == 0x06) {
            shape.moveTo(points[i]);
        } else if (type == 0x04 && i + 2 < n) {
            shape.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        } else {
            shape.lineTo(points[i]);
        }
        if (types[std::min(i, n - 1)] & 0x01)
            shape.closeSubpath();
        state_.position = points[std::min(i, n - 1)];
    }
    Shape(shape, false, true);
}

void DeviceContext::Rectangle(QRectF box) {
    QPainterPath shape;
    shape.addRect(box.normalized());
    Shape(shape, true, true);
}

void DeviceContext::RoundRect(QRectF box, QSizeF corner) {
    QPainterPath shape;
    shape.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2,
                         std::abs(corner.height()) / 2);
    Shape(shape, true, true);
}

void DeviceContext::Ellipse(QRectF box) {
    QPainterPath shape;
    shape.addEllipse(box.normalized());
    Shape(shape, true, true);
}

void DeviceContext::Arc(QRectF box, QPointF start, QPointF end, ArcKind kind) {
    box = box.normalized();
    const double a0 = EllipseAngle(box, start);
    const double a1 = EllipseAngle(box, end);
    double sweep = a1 - a0;
    // Counter-clockwise unless the direction says otherwise; equal ends: the whole ellipse.
    if (!state_.clockwise) {
        while (sweep <= 0)
            sweep += 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
    }
    if (!std::isfinite(sweep))
        return;
    QPainterPath shape;
    if (kind == ArcKind::pie) {
        shape.moveTo(box.center());
        shape.arcTo(box, a0, sweep);
        shape.closeSubpath();
    } else if (kind == ArcKind::arcTo) {
        shape.moveTo(state_.position);
        QPainterPath probe;
        probe.arcMoveTo(box, a0);
        shape.lineTo(probe.currentPosition());
        shape.arcTo(box, a0, sweep);
        state_.position = shape.currentPosition();
        if (inPath_) {
            if (path_.elementCount() == 0)
                path_.moveTo(Map(shape.elementAt(0)));
            const QPainterPath out = LogicalToOutput().map(shape);
            for (int i = 1; i < out.elementCount(); ++i) {
                const QPainterPath::Element e = out.elementAt(i);
                if (e.isLineTo()) {
                    path_.lineTo(e);
                } else if (e.isCurveTo() && i + 2 < out.elementCount()) {
                    path_.cubicTo(e, out.elementAt(i + 1), out.elementAt(i + 2));
                    i += 2;
                }
            }
            return;
        }
        Shape(shape, false, true);
        return;
    } else {
        shape.arcMoveTo(box, a0);
        shape.arcTo(box, a0, sweep);
        if (kind == ArcKind::chord)
            shape.closeSubpath();
    }
    Shape(shape, kind != ArcKind::arc, true);
}

void DeviceContext::AngleArc(QPointF centre, double radius, double startDegrees,
                             double sweepDegrees) {
    if (!std::isfinite(radius) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees))
        return;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath shape(state_.position);
    QPainterPath probe;
    probe.arcMoveTo(box, startDegrees);
    shape.lineTo(probe.currentPosition());
    shape.arcTo(box, startDegrees, std::clamp(sweepDegrees, -3600.0, 3600.0));
    state_.position = shape.currentPosition();
    Shape(shape, false, true);
}

void DeviceContext::SetPixel(QPointF p, QRgb colour) {
    const QPointF at = Map(p);
    const QRectF pixel(std::floor(at.x()), std::floor(at.y()), 1, 1);
    if (!Sane(pixel))
        return;
    Spend(1);
    if (!Drawing()) {
        Measure(pixel);
        return;
    }
    ApplyClip();
    painter_->resetTransform();
    painter_->fillRect(pixel, QColor::fromRgb(colour));
}

// ---- paths ----

void DeviceContext::BeginPath() {
    inPath_ = true;
    pathDone_ = false;
    widened_.reset();
    path_ = QPainterPath();
}

void DeviceContext::EndPath() {
    if (inPath_) {
        inPath_ = false;
        pathDone_ = true;
    }
}

void DeviceContext::AbortPath() {
    inPath_ = false;
    pathDone_ = false;
    widened_.reset();
    path_ = QPainterPath();
}

void DeviceContext::CloseFigure() {
    if (inPath_)
        path_.closeSubpath();
}

void DeviceContext::FillPath() {
    if (!pathDone_)
        return;
    if (widened_) {
        FillWidened();
        AbortPath();
        return;
    }
    path_.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    Paint(path_, true, false, path_.controlPointRect());
    AbortPath();
}

void DeviceContext::StrokePath() {
    if (!pathDone_)
        return;
    Paint(path_, false, true, path_.controlPointRect());
    AbortPath();
}

void DeviceContext::StrokeAndFillPath() {
    if (!pathDone_)
        return;
    if (widened_) {
        FillWidened();
        AbortPath();
        return;
    }
    path_.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    Paint(path_, true, true, path_.controlPointRect());
    AbortPath();
}

// A widened path is the area the pen would stroke: kept as the path and the pen, and filled
// by stroking it with a pen of the brush.
void DeviceContext::WidenPath() {
    if (!pathDone_ || widened_)
        return;
    bool skip = false;
    widened_ = MakePen(skip);
}

void DeviceContext::FillWidened() {
    const double grow = widened_->widthF() / 2;
    const QRectF bounds = path_.controlPointRect().adjusted(-grow, -grow, grow, grow);
    if (!Sane(bounds))
        return;
    bool skip = false;
    const QBrush brush = MakeBrush(state_.brush, skip);
    if (skip)
        return;
    Spend(std::min(bounds.width() * bounds.height(),
                   static_cast<double>(output_.width()) * output_.height()) +
          path_.elementCount());
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    QPen pen = *widened_;
    pen.setBrush(brush);
    ApplyClip();
    painter_->resetTransform();
    painter_->strokePath(path_, pen);
}

void DeviceContext::SelectClipPath(int mode) {
    if (!pathDone_)
        return;
    path_.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    QRegion region;
    if (Sane(path_.controlPointRect()))
        region = MaskRegion(path_);
    CombineClip(region, mode);
    AbortPath();
}

// ---- regions and clipping ----

// The pixels of the picture inside `path`, as a region: drawn into a mask and read back row by
// row (Qt's own polygon regions keep memory on some shapes).
QRegion DeviceContext::MaskRegion(const QPainterPath& path) {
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
        if (region.rectCount() > kMaxClipRects)
            region = QRegion(region.boundingRect());
    }
    return region;
}

void DeviceContext::CombineClip(const QRegion& region, int mode) {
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
        default:
            next = region;
            break;
    }
    if (next.rectCount() > kMaxClipRects)
        next = QRegion(next.boundingRect());
    Spend(next.rectCount());
    state_.clip = next;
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
    const QPointF d = t.map(offset) - t.map(QPointF(0, 0));
    if (!std::isfinite(d.x()) || !std::isfinite(d.y()) || std::abs(d.x()) > kFar ||
        std::abs(d.y()) > kFar)
        return;
    state_.clip.translate(static_cast<int>(std::lround(d.x())),
                          static_cast<int>(std::lround(d.y())));
    clipDirty_ = true;
}

void DeviceContext::SelectClipRegion(const Rects* deviceRegion, int mode) {
    if (!deviceRegion) {
        if (mode == kRegionCopy) {
            state_.clipped = false;
            state_.clip = QRegion();
            clipDirty_ = true;
        }
        return;
    }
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
    const int w = std::clamp(static_cast<int>(std::lround(std::abs(stroke.width() * t.m11()) +
                                                          std::abs(stroke.width() * t.m21()))),
                             1, std::max(1, output_.width()));
    const int h = std::clamp(static_cast<int>(std::lround(std::abs(stroke.height() * t.m22()) +
                                                          std::abs(stroke.height() * t.m12()))),
                             1, std::max(1, output_.height()));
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
    painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
    QPainterPath path;
    path.addRegion(r);
    painter_->fillPath(path, Qt::black);
    painter_->restore();
}

// ---- text ----

bool DeviceContext::SymbolFont() const {
    return UsesSymbolEncoding(state_.font.face, state_.font.charset);
}

QFont DeviceContext::MakeFont(double& ascent, double& descent, double& pixelHeight) {
    const LogFont& lf = state_.font;
    const QTransform t = LogicalToOutput();
    const double sx = Length(t.map(QPointF(1, 0)) - t.map(QPointF(0, 0)));
    const double sy = Length(t.map(QPointF(0, 1)) - t.map(QPointF(0, 0)));
    QFont font;
    QStringList families;
    const QString face = lf.face.trimmed();
    if (!face.isEmpty())
        families << face;
    // The metric twins of the faces Windows programs name most.
    static const char* const kTwins[][2] = {{"Arial", "Liberation Sans"},
                                            {"Helvetica", "Liberation Sans"},
                                            {"MS Sans Serif", "Liberation Sans"},
                                            {"Tahoma", "DejaVu Sans"},
                                            {"Verdana", "DejaVu Sans"},
                                            {"Segoe UI", "Liberation Sans"},
                                            {"Times New Roman", "Liberation Serif"},
                                            {"Times", "Liberation Serif"},
                                            {"MS Serif", "Liberation Serif"},
                                            {"Courier New", "Liberation Mono"},
                                            {"Courier", "Liberation Mono"},
                                            {"Symbol", "OpenSymbol"}};
    for (const auto& twin : kTwins) {
        if (face.compare(QLatin1String(twin[0]), Qt::CaseInsensitive) == 0)
            families << QString::fromLatin1(twin[1]);
    }
    if (SymbolFont())
        families << QStringLiteral("DejaVu Sans");
    font.setFamilies(families);
    switch (lf.pitchAndFamily & 0xF0) {
        case 0x10:
            font.setStyleHint(QFont::Serif);
            break;
        case 0x30:
            font.setStyleHint(QFont::TypeWriter);
            break;
        case 0x40:
            font.setStyleHint(QFont::Cursive);
            break;
        case 0x50:
            font.setStyleHint(QFont::Decorative);
            break;
        default:
            font.setStyleHint(QFont::SansSerif);
            break;
    }
    if (lf.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.weight, 1, 1000)));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeOut);
    font.setHintingPreference(QFont::PreferNoHinting);

    // Negative heights are the characters' height, positive ones the cell's; none is the
    // default size (12 points on the reference device).
    double height = std::abs(lf.height) * sy;
    if (lf.height == 0)
        height = 16 * DeviceScale();
    const double limit = 4.0 * std::max(output_.width(), output_.height()) + 16;
    height = std::min(height, limit);
    if (!(height > 0) || !std::isfinite(height))
        height = 0;
    constexpr double kReference = 100;
    font.setPixelSize(static_cast<int>(kReference));
    QFontMetricsF reference(font);
    double em = height;
    if (lf.height > 0 && reference.height() > 0)
        em = height * kReference / (reference.ascent() + reference.descent());
    const double ratio = em / kReference;
    ascent = reference.ascent() * ratio;
    descent = reference.descent() * ratio;
    if (lf.width != 0 && reference.averageCharWidth() > 0 && ratio > 0) {
        const double stretch = std::abs(lf.width) * sx / (reference.averageCharWidth() * ratio);
        if (std::isfinite(stretch))
            // From a tenth to four times the face's own width: FreeType fails on glyphs
            // stretched much further, and Qt then copies from a glyph it never got.
            font.setStretch(
                std::clamp(static_cast<int>(std::lround(std::min(stretch, 10.0) * 100)), 10, 400));
    }
    pixelHeight = em;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    return font;
}

void DeviceContext::Text(const TextRun& run) {
    if (run.text.isEmpty() && !(run.options & 2))
        return;
    const QTransform t = LogicalToOutput();
    const DcState& s = state_;
    const bool update = (s.textAlign & kAlignUpdate) != 0;
    const QPointF reference = update ? s.position : run.reference;
    const QPointF origin = t.map(reference);
    const QPointF ux = t.map(QPointF(1, 0)) - t.map(QPointF(0, 0));
    const double sx = Length(ux);
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()) || !std::isfinite(sx))
        return;

    // The box (opaque, clipped), drawn whether or not there are characters.
    std::optional<QPolygonF> boxOut;
    if (run.box && (run.options & 6))
        boxOut = t.map(QPolygonF(run.box->normalized()));
    if (boxOut && (run.options & 2) && Sane(boxOut->boundingRect())) {
        Spend(boxOut->boundingRect().width() * boxOut->boundingRect().height());
        if (Drawing()) {
            ApplyClip();
            painter_->resetTransform();
            QPainterPath p;
            p.addPolygon(*boxOut);
            painter_->fillPath(p, QColor::fromRgb(s.backColour));
        } else {
            Measure(boxOut->boundingRect());
        }
    }
    if (run.text.isEmpty())
        return;

    // The baseline's direction: the mapping's own rotation (mirroring aside) and the font's
    // escapement.
    const QPointF wx = s.world.map(QPointF(1, 0)) - s.world.map(QPointF(0, 0));
    const QTransform page = s.world.inverted() * t;
    const double flipX = page.m11() < 0 ? -1 : 1;
    const double flipY = page.m22() < 0 ? -1 : 1;
    double angle = std::atan2(wx.y() * flipY, wx.x() * flipX) * 180 / std::numbers::pi;
    if (run.useFontEscapement)
        angle -= s.font.escapement / 10.0;
    if (!std::isfinite(angle))
        angle = 0;

    double ascent = 0;
    double descent = 0;
    double pixelHeight = 0;
    QFont font;
    if (fonts_) {
        font = MakeFont(ascent, descent, pixelHeight);
    } else {
        // No font database (a program without a GUI): sized as a typical face would be.
        const QPointF uy = t.map(QPointF(0, 1)) - t.map(QPointF(0, 0));
        pixelHeight = std::abs(s.font.height) * Length(uy);
        if (s.font.height == 0)
            pixelHeight = 16 * DeviceScale();
        ascent = pixelHeight * 0.9;
        descent = pixelHeight * 0.2;
    }
    if (!(pixelHeight >= 0.05) || !std::isfinite(pixelHeight))
        return;

    // Positions along the baseline, in pixels.
    const qsizetype n = run.text.size();
    std::vector<double> x(static_cast<std::size_t>(n) + 1, 0);
    const double extra = s.charExtra * sx;
    if (!run.advances.empty()) {
        for (qsizetype i = 0; i < n; ++i) {
            const double a = static_cast<std::size_t>(i) < run.advances.size()
                                 ? run.advances[static_cast<std::size_t>(i)] * sx
                                 : 0;
            x[static_cast<std::size_t>(i) + 1] =
                x[static_cast<std::size_t>(i)] + (std::isfinite(a) ? a : 0);
        }
    } else if (fonts_) {
        QFontMetricsF metrics(font);
        for (qsizetype i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i) + 1] =
                x[static_cast<std::size_t>(i)] + metrics.horizontalAdvance(run.text.at(i)) + extra;
        // Whole-string advance keeps kerning where there is no extra spacing.
        if (extra == 0 && n > 1) {
            const double whole = metrics.horizontalAdvance(run.text);
            const double sum = x.back();
            if (sum > 0)
                for (double& v : x)
                    v *= whole / sum;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i) + 1] =
                x[static_cast<std::size_t>(i)] + pixelHeight * 0.5 + extra;
    }
    const double width = x.back();
    if (!std::isfinite(width))
        return;
    double dx = 0;
    switch (s.textAlign & 6) {
        case kAlignCentre:
            dx = -width / 2;
            break;
        case kAlignRight:
            dx = -width;
            break;
        default:
            break;
    }
    double baseline = ascent;  // top alignment
    if ((s.textAlign & kAlignBaseline) == kAlignBaseline)
        baseline = 0;
    else if (s.textAlign & kAlignBottom)
        baseline = -descent;

    QTransform local;
    local.translate(origin.x(), origin.y());
    local.rotate(angle);
    const QRectF cell(dx, baseline - ascent, width, ascent + descent);
    const QRectF bounds = local.mapRect(cell);
    if (update) {
        // The current position moves on by the advance, along the logical x axis.
        const double advance = (s.textAlign & 6) == kAlignRight ? -width : width;
        if (sx > 0 && (s.textAlign & 6) != kAlignCentre)
            state_.position = reference + QPointF(advance / sx * (ux.x() < 0 ? -1 : 1), 0);
    }
    if (!Sane(bounds))
        return;
    Spend(bounds.width() * bounds.height() + static_cast<double>(n) * pixelHeight * pixelHeight);
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    if (!fonts_)
        return;
    ApplyClip();
    painter_->save();
    if (boxOut && (run.options & 4)) {
        painter_->resetTransform();
        QPainterPath box;
        box.addPolygon(*boxOut);
        painter_->setClipPath(box, Qt::IntersectClip);
    }
    painter_->setTransform(local);
    if (s.backMode == 2 && !(run.options & 2))
        painter_->fillRect(cell, QColor::fromRgb(s.backColour));
    painter_->setFont(font);
    painter_->setPen(QColor::fromRgb(s.textColour));
    if (run.advances.empty() && extra == 0) {
        painter_->drawText(QPointF(dx, baseline), run.text);
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = run.text.at(i);
            if (c.isHighSurrogate() && i + 1 < n) {
                painter_->drawText(QPointF(dx + x[static_cast<std::size_t>(i)], baseline),
                                   run.text.mid(i, 2));
                ++i;
                continue;
            }
            if (c.isLowSurrogate() || c.isSpace())
                continue;
            painter_->drawText(QPointF(dx + x[static_cast<std::size_t>(i)], baseline), QString(c));
        }
    }
    painter_->restore();
    clipDirty_ = true;
}

// ---- blocks of pixels ----

void DeviceContext::RasterOperation(const QPolygonF& quad, const QTransform& imageToOutput,
                                    const QImage* image, std::uint8_t rop3) {
    const QRect canvas(QPoint(0, 0), output_);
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
    source.fill(Qt::transparent);
    {
        QPainter p(&source);
        if (state_.clipped)
            p.setClipRegion(state_.clip.translated(-area.topLeft()));
        p.setTransform(imageToOutput * QTransform::fromTranslate(-area.x(), -area.y()));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (image)
            p.drawImage(QPointF(0, 0), *image);
        else
            p.fillRect(QRectF(0, 0, 1, 1), Qt::white);
    }
    {
        bool skip = false;
        const QBrush brush = MakeBrush(state_.brush, skip);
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
            const int coverage = qAlpha(s[x]);
            if (coverage == 0)
                continue;
            const QRgb src = qUnpremultiply(s[x]);
            const QRgb result = RopResult(rop3, pat[x], src, d[x]) | 0xFF000000;
            if (coverage == 255) {
                d[x] = result;
            } else {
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
    const std::uint8_t rop3 = static_cast<std::uint8_t>(rop >> 16);
    if (rop3 == 0xAA && !source.blend)  // the destination as it is
        return;
    const QTransform t = LogicalToOutput();
    const QPolygonF quad = t.map(QPolygonF(QRectF(destination)));
    const QRectF bounds = quad.boundingRect();
    if (!Sane(bounds) || destination.width() == 0 || destination.height() == 0)
        return;
    const bool usesSource = source.blend || (((rop3 >> 2) ^ rop3) & 0x33) != 0;
    const bool withImage = usesSource && !source.image.isNull();
    if (usesSource && !withImage)
        return;
    Spend(std::min(bounds.width() * bounds.height(),
                   static_cast<double>(output_.width()) * output_.height()) +
          (withImage ? static_cast<double>(source.image.width()) * source.image.height() : 0));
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
    const QPointF a = t.map(box.topLeft());
    const QPointF b = t.map(vertical ? box.bottomLeft() : box.topRight());
    QLinearGradient gradient(a, b);
    gradient.setColorAt(0, QColor::fromRgb(from));
    gradient.setColorAt(1, QColor::fromRgb(to));
    ApplyClip();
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
    const auto at = [&](double u, double v) {
        return p[0] + (p[1] - p[0]) * u + (p[2] - p[0]) * v;
    };
    const auto colour = [&](double u, double v) {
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
    Spend(kSteps * kSteps);
    const double step = 1.0 / kSteps;
    for (int i = 0; i < kSteps; ++i) {
        for (int j = 0; i + j < kSteps; ++j) {
            const double u = i * step;
            const double v = j * step;
            painter_->setBrush(colour(u + step / 3, v + step / 3));
            painter_->drawPolygon(QPolygonF({at(u, v), at(u + step, v), at(u, v + step)}));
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
