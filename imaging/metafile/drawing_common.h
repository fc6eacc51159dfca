#pragma once
// What the device context's drawing files share: the record values they test and the limits
// that keep a picture's coordinates where the rasterizer can take them.

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace folv::metafile::drawing {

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

inline double Length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

inline bool Finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// Coordinates this far outside the picture are drawn at the limit: the rasterizer works in
// fixed point.
constexpr double kFar = 1 << 22;

inline bool Sane(const QRectF& r) {
    return Finite(r) && std::abs(r.left()) < kFar && std::abs(r.right()) < kFar &&
           std::abs(r.top()) < kFar && std::abs(r.bottom()) < kFar;
}

inline QRect Clamped(const QRectF& r) {
    const auto c = [](double v) { return static_cast<int>(std::clamp(v, -kFar, kFar)); };
    return QRect(QPoint(c(std::floor(r.left())), c(std::floor(r.top()))),
                 QPoint(c(std::ceil(r.right())) - 1, c(std::ceil(r.bottom())) - 1));
}

}  // namespace folv::metafile::drawing
