// Lines, shapes, arcs and paths.

#include "imaging/metafile/device_context.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/metafile/drawing_common.h"

namespace folv::metafile {
namespace {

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

}  // namespace

using namespace drawing;

// The current position always moves. Inside an open path the point also starts a new figure,
// stored through Map in output coordinates like every point of path_.
void DeviceContext::MoveTo(QPointF p) {
    state_.position = p;
    if (inPath_)
        path_.moveTo(Map(p));
}

// The start is read before the position moves. A line into an empty path_ first gets a moveTo at
// the old position, so the segment has a start. Outside a path the segment goes to Shape in
// logical coordinates.
void DeviceContext::LineTo(QPointF p) {
    const QPointF from = state_.position;
    // Dividing by the radii gives the parametric angle, not the geometric one, and y is negated so
    // angles grow counter-clockwise with y down. For box (0,0,200,100) and p (200,0): the centre
    // is (100,50) and atan2(1, 1) gives 45. A box with no width or height gives 0.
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

// An empty list leaves even the position unchanged; otherwise the position ends on the last point.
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

// Only whole groups of three points are used: 7 points give n = 6, the seventh is ignored and the
// position ends on points[5].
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

// Starts at its own first point and neither reads nor moves the current position.
void DeviceContext::Polyline(std::span<const QPointF> points) {
    if (points.size() < 2)
        return;
    QPainterPath line(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i]);
    Shape(line, false, true);
}

// A trailing partial group is dropped: 6 points give one curve through points 1 to 3, and points 4
// and 5 go unused.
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
        // The test is written as a subtraction so it cannot overflow, and a count past the
        // remaining points ends the loop. Counts of 0 or 1 use up their points without making a
        // ring: 8 points with counts {4, 1, 3} give rings over points 0 to 3 and 5 to 7.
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

// When both 0x06 bits are set the point moves. 0x04 alone takes this point and the next two as a
// curve when they exist, and anything else draws a line. Bit 0x01, read from the last point used,
// closes the figure, and the position follows each point used.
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
    // The corner size is the full width and height of the rounding ellipse, so halving gives the
    // radii.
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
    // The sweep ends in (0, 360] counter-clockwise or in [-360, 0) clockwise. For example, a0 30
    // and a1 -60 give 270 counter-clockwise and -90 clockwise.
    double sweep = a1 - a0;
    // Counter-clockwise unless the direction says otherwise; equal ends: the whole ellipse.
    if (!state_.clockwise) {
        while (sweep <= 0)
            sweep += 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
    }
    // A NaN from non-finite points fails both loop tests at once and stops here.
    if (!std::isfinite(sweep))
        return;
    QPainterPath shape;
    if (kind == ArcKind::pie) {
        shape.moveTo(box.center());
        shape.arcTo(box, a0, sweep);
        shape.closeSubpath();
    } else if (kind == ArcKind::arcTo) {
        // A straight line joins the current position to the arc's start, which the probe path
        // finds; the position ends at the arc's end.
        shape.moveTo(state_.position);
        QPainterPath probe;
        probe.arcMoveTo(box, a0);
        shape.lineTo(probe.currentPosition());
        shape.arcTo(box, a0, sweep);
        state_.position = shape.currentPosition();
        // Inside a path the figure is mapped to output and appended after its first element, the
        // move to the old position. That element only seeds an empty path_, so the open figure
        // continues.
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
        // Closing a chord adds the straight edge between the arc's ends.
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
    // The sweep is clamped to ten turns either way, and the joining line works as in Arc's arcTo
    // kind.
    shape.arcTo(box, startDegrees, std::clamp(sweepDegrees, -3600.0, 3600.0));
    state_.position = shape.currentPosition();
    Shape(shape, false, true);
}

void DeviceContext::SetPixel(QPointF p, QRgb colour) {
    // The point is floored to a one-pixel cell in output space, hence the reset transform. Spend
    // gets 1, the cell's area, and when not drawing only the cell is measured.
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

void DeviceContext::BeginPath() {
    inPath_ = true;
    pathDone_ = false;
    widened_.reset();
    path_ = QPainterPath();
}

void DeviceContext::EndPath() {
    // Only an open path becomes finished, and being finished is what the fill, stroke, widen and
    // clip-path calls require.
    if (inPath_) {
        inPath_ = false;
        pathDone_ = true;
    }
}

void DeviceContext::AbortPath() {
    // Each of those calls ends here, so a finished path serves only one use.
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
    // A widened path fills the pen's outline instead.
    if (widened_) {
        FillWidened();
        AbortPath();
        return;
    }
    // Fill mode 2 selects winding fill; any other value selects odd-even.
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
    // A path is widened at most once. The pen MakePen builds at this point is kept and later used
    // by FillWidened.
    if (!pathDone_ || widened_)
        return;
    bool skip = false;
    widened_ = MakePen(skip);
}

void DeviceContext::FillWidened() {
    // A stroke reaches half the pen width past the path, so a 6-wide pen grows the bounds by 3 all
    // round.
    const double grow = widened_->widthF() / 2;
    const QRectF bounds = path_.controlPointRect().adjusted(-grow, -grow, grow, grow);
    if (!Sane(bounds))
        return;
    bool skip = false;
    const QBrush brush = MakeBrush(state_.brush, skip);
    if (skip)
        return;
    // The charged area is capped at the whole output's area, plus one per path element.
    Spend(std::min(bounds.width() * bounds.height(),
                   static_cast<double>(output_.width()) * output_.height()) +
          path_.elementCount());
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    // The kept pen, with the fill brush in place of its own, paints the widened area. path_ holds
    // output coordinates, hence the reset transform.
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
    // Unusable bounds give an empty region, which is still combined using mode.
    if (Sane(path_.controlPointRect()))
        region = MaskRegion(path_);
    CombineClip(region, mode);
    AbortPath();
}

}  // namespace folv::metafile
