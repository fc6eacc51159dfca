// Text: fonts matched to the records' logical fonts, and runs of characters.

#include "imaging/metafile/device_context.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/metafile/drawing_common.h"
#include "imaging/metafile/text_codec.h"

namespace folv::metafile {

using namespace drawing;

bool DeviceContext::SymbolFont() const {
    return UsesSymbolEncoding(state_.font.face, state_.font.charset);
}

// sx and sy are the output lengths of one logical unit along each axis. The family list is the
// named face, then its metric twin, then a symbol fallback, and Qt tries them in that order.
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
    // The high nibble of pitchAndFamily selects the style hint; unlisted values fall back to sans
    // serif.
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
    // A weight of 0 or less keeps the font's default weight.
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
    // The height is capped at four times the output's larger side plus 16 pixels, and NaN fails
    // the next test and becomes 0.
    const double limit = 4.0 * std::max(output_.width(), output_.height()) + 16;
    height = std::min(height, limit);
    if (!(height > 0) || !std::isfinite(height))
        height = 0;
    // Metrics are measured once at 100 pixels and then scaled. For a positive cell height, the em
    // comes from the reference cell: if ascent plus descent is 120 there, a 24-pixel cell gives em
    // 24 × 100 / 120 = 20. A negative height is the em itself, so -12 with sy 2 gives 24.
    constexpr double kReference = 100;
    font.setPixelSize(static_cast<int>(kReference));
    QFontMetricsF reference(font);
    double em = height;
    if (lf.height > 0 && reference.height() > 0)
        em = height * kReference / (reference.ascent() + reference.descent());
    const double ratio = em / kReference;
    ascent = reference.ascent() * ratio;
    descent = reference.descent() * ratio;
    // The stretch compares the wanted average width with the face's own at this em. For example,
    // width 10 with sx 2 wants 20 pixels; an average of 50 at 100 pixels with ratio 0.2 gives 10,
    // so the stretch is 2, set as 200.
    if (lf.width != 0 && reference.averageCharWidth() > 0 && ratio > 0) {
        const double stretch = std::abs(lf.width) * sx / (reference.averageCharWidth() * ratio);
        if (std::isfinite(stretch))
            // From a tenth to four times the face's own width: FreeType fails on glyphs
            // stretched much further, and Qt then copies from a glyph it never got.
            font.setStretch(
                std::clamp(static_cast<int>(std::lround(std::min(stretch, 10.0) * 100)), 10, 400));
    }
    // pixelHeight keeps the unrounded em, while the font itself gets at least one whole pixel.
    pixelHeight = em;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    return font;
}

void DeviceContext::Text(const TextRun& run) {
    // Option 2 fills the box and option 4 clips to it, so a run with no text still fills its box.
    if (run.text.isEmpty() && !(run.options & 2))
        return;
    const QTransform t = LogicalToOutput();
    const DcState& s = state_;
    // With the update-position flag, the run is placed at the current position instead of its own
    // reference point.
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
    // page is the logical-to-output mapping with the world transform undone. Where it mirrors an
    // axis, that component of the world x axis is flipped, so mirroring alone does not turn the
    // text. Escapement is in tenths of a degree.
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
        // Without a font database, text is only measured: ascent is 0.9 and descent 0.2 of the
        // height, and each character is half the height wide.
        ascent = pixelHeight * 0.9;
        descent = pixelHeight * 0.2;
    }
    // A height under 0.05 pixel, or NaN, neither draws nor measures anything.
    if (!(pixelHeight >= 0.05) || !std::isfinite(pixelHeight))
        return;

    // Positions along the baseline, in pixels.
    const qsizetype n = run.text.size();
    std::vector<double> x(static_cast<std::size_t>(n) + 1, 0);
    const double extra = s.charExtra * sx;
    // Explicit advances are logical units scaled by sx. Missing or non-finite ones add 0, and the
    // extra character spacing is not added to them.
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
            // Every position is scaled to match the whole-string advance: a per-character sum of
            // 30 against a whole of 28 multiplies each position by 28/30.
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
    // textAlign & 6 selects centre or right; any other value leaves the text left-aligned at the
    // origin.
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
    // The cell's top is baseline - ascent. Top alignment puts the baseline ascent below the
    // origin, and bottom alignment puts it descent above. The baseline flag is tested on all its
    // bits before the bottom flag.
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
    // The position moves before the bounds check, so it advances even when nothing is drawn. The
    // pixel width goes back to logical units, negated when logical x runs leftwards: 60 pixels
    // with sx 2 is 30. Centred text leaves the position in place.
    if (update) {
        // The current position moves on by the advance, along the logical x axis.
        const double advance = (s.textAlign & 6) == kAlignRight ? -width : width;
        if (sx > 0 && (s.textAlign & 6) != kAlignCentre)
            state_.position = reference + QPointF(advance / sx * (ux.x() < 0 ? -1 : 1), 0);
    }
    if (!Sane(bounds))
        return;
    // The cost is the cell's area plus the square of the height for each character.
    Spend(bounds.width() * bounds.height() + static_cast<double>(n) * pixelHeight * pixelHeight);
    if (!Drawing()) {
        Measure(bounds);
        return;
    }
    if (!fonts_)
        return;
    ApplyClip();
    // save and restore keep the box clip and the rotated transform from outliving this run.
    painter_->save();
    if (boxOut && (run.options & 4)) {
        // The box is in output coordinates, hence the reset transform.
        painter_->resetTransform();
        QPainterPath box;
        box.addPolygon(*boxOut);
        painter_->setClipPath(box, Qt::IntersectClip);
    }
    painter_->setTransform(local);
    // An opaque background fills the cell unless the opaque box has already covered it.
    if (s.backMode == 2 && !(run.options & 2))
        painter_->fillRect(cell, QColor::fromRgb(s.backColour));
    painter_->setFont(font);
    painter_->setPen(QColor::fromRgb(s.textColour));
    // Drawing the whole string keeps shaping. With explicit positions, each character is drawn at
    // its own x, a surrogate pair as one glyph at its high half's place, and spaces and lone low
    // halves are skipped.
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

}  // namespace folv::metafile
