#pragma once

// The device context both metafile players draw through: the drawing state and its saved
// copies, the object table, the mapping from logical units to the picture, clipping, paths,
// and the drawing operations themselves onto a QPainter. With no painter it only measures
// the area the drawing covers.

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtGui/QRegion>
#include <QtGui/QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;
class QFont;

namespace folv::metafile {

struct LogPen {
    std::uint32_t style = 0;  // style, end cap, join and type bits
    double width = 0;         // logical units; 0: one pixel
    QRgb colour = 0xFF000000;
    std::vector<double> dashes;  // user style, in pen widths
};

struct LogBrush {
    std::uint32_t style = 0;  // solid, null, hatched, pattern
    QRgb colour = 0xFFFFFFFF;
    std::uint32_t hatch = 0;
    QImage pattern;
};

struct LogFont {
    double height = 0;
    double width = 0;
    int escapement = 0;  // tenths of a degree, counter-clockwise
    int weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charset = 0;
    std::uint8_t pitchAndFamily = 0;
    QString face;
};

// A region as its rectangles, in the units it was made in.
using Rects = std::vector<QRectF>;

struct GdiObject {
    enum class Kind : std::uint8_t { none, pen, brush, font, palette, region };
    Kind kind = Kind::none;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    std::vector<QRgb> palette;
    Rects region;
};

struct DcState {
    LogPen pen;
    LogBrush brush;
    LogFont font;
    std::shared_ptr<const std::vector<QRgb>> palette;
    QRgb textColour = 0xFF000000;
    QRgb backColour = 0xFFFFFFFF;
    int backMode = 2;  // opaque
    int fillMode = 1;  // alternate
    int rop2 = 13;     // copy the pen
    std::uint32_t textAlign = 0;
    double charExtra = 0;
    int mapMode = 1;
    QPointF windowOrg;
    QPointF windowExt{1, 1};
    QPointF viewportOrg;
    QPointF viewportExt{1, 1};
    bool viewportExtSet = false;
    QTransform world;
    QPointF position;  // current position, logical
    bool clipped = false;
    QRegion clip;  // in picture pixels
    bool clockwise = false;
};

enum class StockObject : std::uint32_t {
    whiteBrush = 0,
    lightGreyBrush = 1,
    greyBrush = 2,
    darkGreyBrush = 3,
    blackBrush = 4,
    nullBrush = 5,
    whitePen = 6,
    blackPen = 7,
    nullPen = 8,
};

// What the players need of a raster operation over a block of pixels.
struct BlitSource {
    QImage image;  // empty: no source (pattern operations)
    QRectF part;   // the part of `image` that is drawn
    bool perPixelAlpha = false;
    int constantAlpha = 255;  // applies when blending
    bool blend = false;       // alpha blending rather than a raster operation
};

class DeviceContext {
  public:
    // Draws onto `painter` (whose device is `output` pixels), or only measures when it is null.
    DeviceContext(QPainter* painter, QSize output, bool fontsAvailable);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    DcState& State() { return state_; }
    const DcState& State() const { return state_; }
    void Changed() { mappingDirty_ = true; }

    // Mapping: the file's device space onto the picture, device pixels in a millimetre (for
    // the metric mapping modes), and for Windows metafiles whether the viewport is the picture
    // itself (placeable files) or takes its units from the window.
    void SetDeviceToOutput(const QTransform& transform);
    void SetPixelsPerMillimetre(double x, double y);
    void SetWindowsMapping(bool enabled) { windowsMapping_ = enabled; }
    QTransform LogicalToOutput();
    QTransform DeviceToOutput() const { return deviceToOutput_; }
    double DeviceScale() const;

    // Saved states: at most kMaxSaved deep; the extra saves are counted but not kept.
    void Save();
    void Restore(int which);

    // The object table, limited to kMaxObjects slots.
    int AddObject(GdiObject object);  // the lowest free slot; -1 when full
    void PutObject(std::uint32_t index, GdiObject object);
    const GdiObject* Object(std::uint32_t index) const;
    void DeleteObject(std::uint32_t index);
    void SelectObject(std::uint32_t index);
    void SelectStock(StockObject stock);
    void SelectPalette(std::uint32_t index);

    // Shapes in logical units (paths collect them between BeginPath and EndPath).
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void PolylineTo(std::span<const QPointF> points);
    void PolyBezierTo(std::span<const QPointF> points);
    void Polyline(std::span<const QPointF> points);
    void PolyBezier(std::span<const QPointF> points);
    void PolyPolygon(std::span<const QPointF> points, std::span<const std::uint32_t> counts);
    void PolyPolyline(std::span<const QPointF> points, std::span<const std::uint32_t> counts);
    void PolyDraw(std::span<const QPointF> points, std::span<const std::uint8_t> types);
    void Rectangle(QRectF box);
    void RoundRect(QRectF box, QSizeF corner);
    void Ellipse(QRectF box);
    enum class ArcKind { arc, chord, pie, arcTo };
    void Arc(QRectF box, QPointF start, QPointF end, ArcKind kind);
    void AngleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    void SetPixel(QPointF p, QRgb colour);

    // Paths.
    void BeginPath();
    void EndPath();
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void WidenPath();
    void SelectClipPath(int mode);

    // Regions: logical rectangles.
    void FillRegion(const Rects& region, const LogBrush& brush);
    void FrameRegion(const Rects& region, const LogBrush& brush, QSizeF stroke);
    void InvertRegion(const Rects& region);
    void PaintRegion(const Rects& region);

    // Clipping.
    void IntersectClip(QRectF box);
    void ExcludeClip(QRectF box);
    void OffsetClip(QPointF offset);
    // Combines the clip with `region` in the file's device units (mode as the region
    // records give it: and, or, xor, diff, copy); no region with copy removes the clip.
    void SelectClipRegion(const Rects* deviceRegion, int mode);
    void SelectClipLogical(const Rects* region, int mode);

    // Text at `reference` (logical), with advances in logical units when given.
    struct TextRun {
        QPointF reference;
        QString text;
        std::vector<double> advances;
        std::uint32_t options = 0;  // opaque 2, clipped 4
        std::optional<QRectF> box;
        bool useFontEscapement = true;
    };
    void Text(const TextRun& run);
    bool SymbolFont() const;

    // Blocks of pixels onto a logical rectangle (negative sides mirror).
    void Blit(QRectF destination, const BlitSource& source, std::uint32_t rop);
    void GradientRect(QRectF box, QRgb from, QRgb to, bool vertical);
    void GradientTriangle(const QPointF points[3], const QRgb colours[3]);

    QRectF MeasuredBounds() const { return measured_; }
    // False once the drawing has cost more than a picture of this size can justify; the
    // players stop there.
    bool WithinBudget() const { return spent_ <= budget_; }
    QSize OutputSize() const { return output_; }

    static constexpr std::size_t kMaxObjects = 65535;
    static constexpr std::size_t kMaxSaved = 1024;
    static constexpr std::size_t kMaxBitmapPixels = std::size_t{64} * 1024 * 1024;

  private:
    void Shape(const QPainterPath& logical, bool fill, bool stroke);
    void Paint(const QPainterPath& out, bool fill, bool stroke, const QRectF& measure);
    void Measure(const QRectF& out);
    void Spend(double pixels);
    bool Drawing() const { return painter_ != nullptr; }
    QBrush MakeBrush(const LogBrush& brush, bool& skip) const;
    QPen MakePen(bool& skip);
    void ApplyClip();
    QRegion RegionOut(const Rects& rects, const QTransform& transform);
    QRegion MaskRegion(const QPainterPath& path);
    void CombineClip(const QRegion& region, int mode);
    void FillRegionOut(const QRegion& region, const LogBrush& brush);
    QFont MakeFont(double& ascent, double& descent, double& pixelHeight);
    void FillWidened();
    void RasterOperation(const QPolygonF& quad, const QTransform& imageToOutput,
                         const QImage* image, std::uint8_t rop3);
    QPointF Map(QPointF p) { return LogicalToOutput().map(p); }

    QPainter* painter_;
    QSize output_;
    bool fonts_;
    DcState state_;
    std::vector<DcState> saved_;
    std::size_t extraSaves_ = 0;
    std::vector<GdiObject> objects_;
    QTransform deviceToOutput_;
    QTransform logicalToOutput_;
    bool mappingDirty_ = true;
    bool windowsMapping_ = false;
    double pixelsPerMmX_ = 96 / 25.4;
    double pixelsPerMmY_ = 96 / 25.4;
    bool clipDirty_ = true;
    bool inPath_ = false;
    bool pathDone_ = false;
    QPainterPath path_;            // in picture pixels
    std::optional<QPen> widened_;  // the pen the path was widened with
    QRectF measured_;
    double spent_ = 0;
    double budget_ = 0;
};

}  // namespace folv::metafile
