// The Windows metafile record set (16-bit coordinates, objects in the lowest free slot).

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/metafile/common.h"
#include "imaging/metafile/device_context.h"
#include "imaging/metafile/dib.h"
#include "imaging/metafile/player.h"
#include "imaging/metafile/record_reader.h"
#include "imaging/metafile/text_codec.h"
#include "imaging/read_stop.h"

namespace folv::metafile {

// True only when the running application is a QGuiApplication; a plain core application, or none
// at all, gives false, and both entry points hand that flag to the device context they build.
bool FontsAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

namespace {

// Compared with the first four bytes to detect the 22-byte placeable box that precedes the
// standard header.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
// Nine 16-bit words, the only header length that ReadWmfHeader accepts.
constexpr std::size_t kHeaderSize = 18;

// Walks the records from header.recordsAt and turns each into calls on the borrowed DeviceContext.
// Objects made by create records go into the context's table, and later select, delete and region
// records refer to them by index there.
class WmfPlayer {
  public:
    WmfPlayer(std::span<const std::uint8_t> bytes, const WmfHeader& header, DeviceContext& dc)
        : bytes_(bytes), header_(header), dc_(dc) {}

    void Play() {
        std::size_t at = header_.recordsAt;
        // Each record starts with a 32-bit size in 16-bit words and a 16-bit function. The loop
        // stops at the end record (function 0), at a size under the 6-byte head or past the data,
        // when the context's budget runs out, or when a stop is requested. For example, a size of
        // 5 words is 10 bytes: the head plus two parameters.
        while (bytes_.size() - at >= 6 && dc_.WithinBudget() && !folv::ReadStopRequested()) {
            RecordReader head(bytes_.subspan(at, 6));
            // Widened before doubling, so a word count of 0x80000000 or more cannot wrap to a
            // small byte size.
            const std::uint64_t size = std::uint64_t{head.U32(0)} * 2;
            const std::uint16_t function = head.U16(4);
            if (size < 6 || size > bytes_.size() - at || function == 0)
                return;
            RecordReader r(bytes_.subspan(at, static_cast<std::size_t>(size)));
            Record(function, r);
            at += static_cast<std::size_t>(size);
        }
    }

  private:
    // The i-th 16-bit parameter.
    static std::int16_t P(RecordReader& r, std::size_t i) { return r.S16(6 + 2 * i); }
    static std::uint16_t U(RecordReader& r, std::size_t i) { return r.U16(6 + 2 * i); }
    // Whole 16-bit parameters after the head; Play only builds readers of at least 6 bytes, so the
    // subtraction cannot wrap. A 24-byte record has 9.
    static std::size_t Params(const RecordReader& r) { return (r.Size() - 6) / 2; }

    // The 32-bit colour reference is read at a byte offset and handed to ColourRef along with the
    // currently selected palette.
    QRgb Colour(RecordReader& r, std::size_t byteAt) {
        return ColourRef(r.U32(byteAt), dc_.State().palette);
    }

    // Rectangle parameters as the records store them: bottom, right, top, left from `first`.
    static QRectF Box(RecordReader& r, std::size_t first) {
        const double bottom = P(r, first);
        const double right = P(r, first + 1);
        const double top = P(r, first + 2);
        const double left = P(r, first + 3);
        // Corners are kept as stored, so a box whose right is less than its left gets a negative
        // width. For example, parameters 20, 30, 10, 5 give (5,10) to (30,20).
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }

    // Clamps the requested count to the x,y pairs that fit after byteAt, so an overstated count
    // draws only the stored points and not zero-filled ones. A 20-byte record read from byte 8
    // holds 3 points.
    std::vector<QPointF> Points(RecordReader& r, std::size_t byteAt, std::size_t count) {
        std::vector<QPointF> points;
        const std::size_t fit = r.Size() > byteAt ? (r.Size() - byteAt) / 4 : 0;
        count = std::min(count, fit);
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            points.emplace_back(r.S16(byteAt + 4 * i), r.S16(byteAt + 4 * i + 2));
        return points;
    }

    void Record(std::uint16_t function, RecordReader& r);
    void CreatePen(RecordReader& r);
    void CreateBrush(RecordReader& r);
    void CreateFont(RecordReader& r);
    void CreatePalette(RecordReader& r);
    void CreateRegion(RecordReader& r);
    void CreatePatternBrush(RecordReader& r, bool dib);
    void TextOut(RecordReader& r);
    void ExtTextOut(RecordReader& r);
    void PolyPolygon(RecordReader& r);
    void Blit(RecordReader& r, std::uint16_t function);
    static void FlipSource(BlitSource& source, bool measuredFromBottom, RecordReader& r,
                           std::uint16_t function);
    const Rects* RegionObject(std::uint16_t index);
    const LogBrush* BrushObject(std::uint16_t index);

    std::span<const std::uint8_t> bytes_;
    const WmfHeader& header_;
    DeviceContext& dc_;
};

// Style word, width as the x of a point with its sign dropped, then the colour at byte 12;
// parameter 2 is not read. Every create handler adds its object even when fields are short, so
// later select and delete records still name the right slots.
void WmfPlayer::CreatePen(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::pen;
    o.pen.style = U(r, 0);
    o.pen.width = std::abs(P(r, 1));
    o.pen.colour = Colour(r, 12);
    dc_.AddObject(std::move(o));
}

void WmfPlayer::CreateBrush(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::brush;
    o.brush.style = U(r, 0);
    o.brush.colour = Colour(r, 8);
    // Hatch is parameter 3, right after the two colour words at bytes 8 to 11.
    o.brush.hatch = U(r, 3);
    if (o.brush.style > 2)  // a pattern without its bitmap
        o.brush.style = 0;
    dc_.AddObject(std::move(o));
}

// Height, width, escapement and weight are parameters 0, 1, 2 and 4; parameter 3 is not read. The
// style and charset bytes start at 16, and the face name fills at most 32 bytes from byte 24.
void WmfPlayer::CreateFont(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::font;
    LogFont& f = o.font;
    f.height = P(r, 0);
    f.width = P(r, 1);
    f.escapement = P(r, 2);
    f.weight = P(r, 4);
    f.italic = r.U8(16) != 0;
    f.underline = r.U8(17) != 0;
    f.strikeOut = r.U8(18) != 0;
    f.charset = r.U8(19);
    f.pitchAndFamily = r.U8(23);
    QByteArray face;
    // Stops at the first zero byte, at 32 bytes, or at the record's end, whichever comes first.
    for (std::size_t i = 24; i < r.Size() && i < 24 + 32; ++i) {
        const std::uint8_t c = r.U8(i);
        if (c == 0)
            break;
        face.append(static_cast<char>(c));
    }
    // The face name is decoded as charset 0 without symbol mapping, whatever charset the font
    // itself names.
    f.face = DecodeBytes({reinterpret_cast<const std::uint8_t*>(face.constData()),
                          static_cast<std::size_t>(face.size())},
                         0, false);
    dc_.AddObject(std::move(o));
}

// Entries start at byte 10, after parameter 0 and the count. Each entry is four bytes, and only
// the first three (red, green, blue) are read. The loop ends at the stated count or at the
// record's end.
void WmfPlayer::CreatePalette(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::palette;
    const std::size_t count = U(r, 1);
    for (std::size_t i = 0; i < count && r.Has(10 + 4 * i, 4); ++i)
        o.palette.push_back(qRgb(r.U8(10 + 4 * i), r.U8(11 + 4 * i), r.U8(12 + 4 * i)));
    dc_.AddObject(std::move(o));
}

void WmfPlayer::CreateRegion(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::region;
    const std::size_t scans = U(r, 5);
    // Scans begin after the 6-byte head and 22 bytes of region header; that header's parameter 5
    // is the scan count.
    std::size_t at = 6 + 22;
    for (std::size_t s = 0; s < scans && r.Has(at, 6); ++s) {
        const std::size_t count = r.U16(at);
        const double top = r.S16(at + 2);
        const double bottom = r.S16(at + 4);
        at += 6;
        // Each scan's count is the number of x values, two to a rectangle, so the loop runs count
        // / 2 times. A count of 4 yields two rectangles that span the scan's top to bottom.
        for (std::size_t i = 0; i + 1 < count + 1 && i / 2 < count / 2 && r.Has(at, 4); i += 2) {
            const double left = r.S16(at);
            const double right = r.S16(at + 2);
            o.region.emplace_back(QPointF(left, top), QPointF(right, bottom));
            at += 4;
        }
        at += 2;  // the count again
    }
    dc_.AddObject(std::move(o));
}

// Style 3 marks a brush that carries its own pattern; CreateBrush downgrades such styles to 0
// because it has no bitmap.
void WmfPlayer::CreatePatternBrush(RecordReader& r, bool dib) {
    GdiObject o;
    o.kind = GdiObject::Kind::brush;
    o.brush.style = 3;
    o.brush.colour = qRgb(0, 0, 0);
    const auto palette =
        dc_.State().palette ? std::span<const QRgb>(*dc_.State().palette) : std::span<const QRgb>();
    // For the device-independent form, a usage word of 1 in parameter 1 means palette indices,
    // resolved against the selected palette; the bitmap follows at byte 10.
    if (dib) {
        const bool palColors = U(r, 1) == 1;
        o.brush.pattern = DecodePackedDib(r.All().subspan(std::min<std::size_t>(10, r.Size())),
                                          palColors, palette, 1 << 20);
    } else {
        // A 16-bit bitmap header, 18 reserved bytes, then its rows.
        const std::span<const std::uint8_t> all = r.All();
        // The 10-byte header is joined directly to the rows so the decoder sees one contiguous
        // bitmap. A record shorter than 34 bytes leaves the pattern unset, but the brush is still
        // added.
        if (all.size() >= 6 + 10 + 18) {
            std::vector<std::uint8_t> bitmap(all.begin() + 6, all.begin() + 16);
            bitmap.insert(bitmap.end(), all.begin() + 34, all.end());
            // The colours come from the current text and background colours, so the result depends
            // on records that ran before this one.
            o.brush.pattern =
                DecodeBitmap16(bitmap, dc_.State().textColour, dc_.State().backColour, 1 << 20);
        }
    }
    dc_.AddObject(std::move(o));
}

// Null when the index names no object or an object of another kind, so a record naming the wrong
// handle draws nothing.
const Rects* WmfPlayer::RegionObject(std::uint16_t index) {
    const GdiObject* o = dc_.Object(index);
    return o && o->kind == GdiObject::Kind::region ? &o->region : nullptr;
}

const LogBrush* WmfPlayer::BrushObject(std::uint16_t index) {
    const GdiObject* o = dc_.Object(index);
    return o && o->kind == GdiObject::Kind::brush ? &o->brush : nullptr;
}

void WmfPlayer::TextOut(RecordReader& r) {
    const std::size_t count = U(r, 0);
    // The text is padded to an even length, followed by y and then x. A count of 5 pads to 6, puts
    // y at byte 14 and x at byte 16, and needs at least 18 bytes.
    const std::size_t padded = (count + 1) & ~std::size_t{1};
    if (!r.Has(8, padded + 4))
        return;
    DeviceContext::TextRun run;
    const LogFont& font = dc_.State().font;
    run.text = DecodeBytes(r.Bytes(8, count), font.charset, dc_.SymbolFont());
    run.reference = QPointF(r.S16(8 + padded + 2), r.S16(8 + padded));
    dc_.Text(run);
}

// Parameters are y, x, count and options; the text starts at byte 14 unless a rectangle comes
// first.
void WmfPlayer::ExtTextOut(RecordReader& r) {
    DeviceContext::TextRun run;
    run.reference = QPointF(P(r, 1), P(r, 0));
    const std::size_t count = U(r, 2);
    run.options = U(r, 3);
    std::size_t at = 14;
    // When either option bit 2 or 4 is set, an 8-byte rectangle precedes the text. The offset
    // moves past it even when it is cut short, so the text check below then fails and nothing is
    // drawn.
    if (run.options & 6) {
        if (r.Has(at, 8)) {
            run.box =
                QRectF(QPointF(r.S16(at), r.S16(at + 2)), QPointF(r.S16(at + 4), r.S16(at + 6)));
        }
        at += 8;
    }
    if (!r.Has(at, count))
        return;
    const LogFont& font = dc_.State().font;
    run.text = DecodeBytes(r.Bytes(at, count), font.charset, dc_.SymbolFont());
    // Advances follow the even-padded text. With 3 bytes of text and no rectangle, the text fills
    // bytes 14 to 16, the advances start at 18 and need 6 bytes.
    at += (count + 1) & ~std::size_t{1};
    // Advances, one a byte; they only apply where each byte made one character.
    if (r.Has(at, 2 * count) && static_cast<std::size_t>(run.text.size()) == count) {
        for (std::size_t i = 0; i < count; ++i)
            run.advances.push_back(r.S16(at + 2 * i));
    }
    dc_.Text(run);
}

// Layout is the polygon count, one point count for each polygon, then all the points. For example,
// 2 polygons of 3 and 4 points have their counts at bytes 8 and 10 and 7 points from byte 12.
void WmfPlayer::PolyPolygon(RecordReader& r) {
    const std::size_t polygons = U(r, 0);
    if (!r.Has(8, 2 * polygons))
        return;
    std::vector<std::uint32_t> counts;
    std::size_t total = 0;
    for (std::size_t i = 0; i < polygons; ++i) {
        counts.push_back(r.U16(8 + 2 * i));
        total += counts.back();
    }
    // Points clamps the total to what the record holds, so the counts can sum to more points than
    // are passed.
    const std::vector<QPointF> points = Points(r, 8 + 2 * polygons, total);
    dc_.PolyPolygon(points, counts);
}

// Sources of the device-independent copies are measured from the bottom of a bottom-up
// bitmap; the decoded picture has its top row first.
void WmfPlayer::FlipSource(BlitSource& source, bool measuredFromBottom, RecordReader& r,
                           std::uint16_t function) {
    // moveTop turns a bottom-measured source into a top-measured one: with an image 100 rows high
    // and a part at top 10, 20 rows high, the new top is 70. Only bitmaps that DibIsBottomUp
    // reports as bottom-up are moved.
    if (!measuredFromBottom || source.image.isNull())
        return;
    // These are the same offsets that Blit decodes the bitmap from for these two functions.
    const std::size_t at = function == 0x0F43 ? 28 : 24;
    if (DibIsBottomUp(r.All().subspan(std::min(at, r.Size()))))
        source.part.moveTop(source.image.height() - source.part.top() - source.part.height());
}

// The raster operation spans parameters 0 and 1. For each function the destination and source
// rectangles are built from the parameters, a bitmap that sits right after them is decoded, and
// the result goes to the context's Blit.
void WmfPlayer::Blit(RecordReader& r, std::uint16_t function) {
    const std::uint32_t rop = r.U32(6);
    const std::size_t params = Params(r);
    BlitSource source;
    QRectF destination;
    const auto palette =
        dc_.State().palette ? std::span<const QRgb>(*dc_.State().palette) : std::span<const QRgb>();
    const std::size_t cap = DeviceContext::kMaxBitmapPixels;
    bool bottomUpSource = false;
    switch (function) {
        case 0x061D:  // PatBlt: rop, height, width, y, x
            destination = QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
            break;
        case 0x0940:    // DibBitBlt
        case 0x0922: {  // BitBlt
            // With a bitmap there are eight parameters before it; a bare record has nine, so 24
            // bytes means no bitmap.
            const bool withBitmap = params > 9;
            if (withBitmap) {
                // rop, ySrc, xSrc, height, width, yDest, xDest, bitmap
                destination = QRectF(P(r, 7), P(r, 6), P(r, 5), P(r, 4));
                source.part = QRectF(P(r, 3), P(r, 2), P(r, 5), P(r, 4));
                // The bitmap starts at 6 + 2 × 8 = 22 bytes. The source part has the destination's
                // width and height, so this copy never stretches.
                const auto bitmap = r.All().subspan(std::min<std::size_t>(r.Size(), 22));
                source.image = function == 0x0940 ? DecodePackedDib(bitmap, false, palette, cap)
                                                  : DecodeBitmap16(bitmap, dc_.State().textColour,
                                                                   dc_.State().backColour, cap);

            } else {
                // Without a bitmap an extra word sits before the destination, so every field is
                // one parameter later.
                destination = QRectF(P(r, 8), P(r, 7), P(r, 6), P(r, 5));
            }
            break;
        }
        case 0x0B41:    // DibStretchBlt
        case 0x0B23: {  // StretchBlt
            // Ten parameters come before the bitmap; the bare form has eleven.
            const bool withBitmap = params > 11;
            if (withBitmap) {
                // rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, bitmap
                destination = QRectF(P(r, 9), P(r, 8), P(r, 7), P(r, 6));
                source.part = QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
                // 6 + 2 × 10 = 26. Source and destination carry separate sizes here, which lets
                // the picture stretch.
                const auto bitmap = r.All().subspan(std::min<std::size_t>(r.Size(), 26));
                source.image = function == 0x0B41 ? DecodePackedDib(bitmap, false, palette, cap)
                                                  : DecodeBitmap16(bitmap, dc_.State().textColour,
                                                                   dc_.State().backColour, cap);

            } else {
                destination = QRectF(P(r, 10), P(r, 9), P(r, 8), P(r, 7));
            }
            break;
        }
        case 0x0F43: {  // StretchDIBits: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, y, x
            const bool palColors = U(r, 2) == 1;
            destination = QRectF(P(r, 10), P(r, 9), P(r, 8), P(r, 7));
            source.part = QRectF(P(r, 6), P(r, 5), P(r, 4), P(r, 3));
            // Eleven parameters put the bitmap at 6 + 22 = 28 bytes.
            source.image = DecodePackedDib(r.All().subspan(std::min<std::size_t>(r.Size(), 28)),
                                           palColors, palette, cap);
            bottomUpSource = true;
            break;
        }
        case 0x0D33: {  // SetDIBitsToDevice: usage, scans, start, ySrc, xSrc, h, w, y, x
            const bool palColors = U(r, 0) == 1;
            destination = QRectF(P(r, 8), P(r, 7), P(r, 6), P(r, 5));
            // The source size equals the destination size; the scan-count and start parameters are
            // not read.
            source.part = QRectF(P(r, 4), P(r, 3), P(r, 6), P(r, 5));
            source.image = DecodePackedDib(r.All().subspan(std::min<std::size_t>(r.Size(), 24)),
                                           palColors, palette, cap);
            bottomUpSource = true;
            FlipSource(source, bottomUpSource, r, function);
            // The whole-picture copy has no raster operation of its own.
            dc_.Blit(destination, source, 0x00CC0020);
            return;
        }
        default:
            return;
    }
    FlipSource(source, bottomUpSource, r, function);
    dc_.Blit(destination, source, rop);
}

void WmfPlayer::Record(std::uint16_t function, RecordReader& r) {
    DcState& s = dc_.State();
    switch (function) {
        case 0x001E:
            dc_.Save();
            break;
        case 0x0127:
            dc_.Restore(P(r, 0));
            break;
        case 0x0102:
            s.backMode = U(r, 0);
            break;
        case 0x0103:  // SetMapMode: only the isotropic mode changes how the window maps
            // Every value other than 7 is stored as 8.
            s.mapMode = U(r, 0) == 7 ? 7 : 8;
            // Each change to the map mode, window or viewport is followed by Changed so the
            // context knows its mapping inputs moved.
            dc_.Changed();
            break;
        case 0x0104:
            s.rop2 = U(r, 0);
            break;
        case 0x0106:
            s.fillMode = U(r, 0);
            break;
        case 0x0108:
            s.charExtra = P(r, 0);
            break;
        case 0x012E:
            s.textAlign = U(r, 0);
            break;
        case 0x0201:
            s.backColour = Colour(r, 6);
            break;
        case 0x0209:
            s.textColour = Colour(r, 6);
            break;
        case 0x020B:  // SetWindowOrg: y, x
            s.windowOrg = QPointF(P(r, 1), P(r, 0));
            dc_.Changed();
            break;
        case 0x020C:  // SetWindowExt: height, width
            // A zero side is ignored; SetUp likewise keeps the window extent from being zero.
            if (P(r, 0) != 0 && P(r, 1) != 0) {
                s.windowExt = QPointF(P(r, 1), P(r, 0));
                dc_.Changed();
            }
            break;
        case 0x020F:  // OffsetWindowOrg
            s.windowOrg += QPointF(P(r, 1), P(r, 0));
            dc_.Changed();
            break;
        case 0x0410:  // ScaleWindowExt: yDenom, yNum, xDenom, xNum
            if (P(r, 0) != 0 && P(r, 2) != 0 && P(r, 1) != 0 && P(r, 3) != 0) {
                // Computed in floating point, so an x extent of 1000 scaled by 1 over 3 becomes
                // 333.33 rather than being truncated. All four terms must be non-zero, so no
                // denominator is zero and no extent collapses.
                s.windowExt = QPointF(s.windowExt.x() * P(r, 3) / P(r, 2),
                                      s.windowExt.y() * P(r, 1) / P(r, 0));
                dc_.Changed();
            }
            break;
        // A placeable picture's viewport is the picture itself: the file's own viewport
        // records would only move it off the page.
        case 0x020D:
            if (!header_.placeable) {
                s.viewportOrg = QPointF(P(r, 1), P(r, 0));
                dc_.Changed();
            }
            break;
        case 0x020E:
            if (!header_.placeable && P(r, 0) != 0 && P(r, 1) != 0) {
                s.viewportExt = QPointF(P(r, 1), P(r, 0));
                // Records that the viewport extent was given, as SetUp does for a placeable
                // picture.
                s.viewportExtSet = true;
                dc_.Changed();
            }
            break;
        case 0x0211:
            if (!header_.placeable) {
                s.viewportOrg += QPointF(P(r, 1), P(r, 0));
                dc_.Changed();
            }
            break;
        case 0x0412:
            if (!header_.placeable && P(r, 0) != 0 && P(r, 2) != 0 && P(r, 1) != 0 &&
                P(r, 3) != 0) {
                s.viewportExt = QPointF(s.viewportExt.x() * P(r, 3) / P(r, 2),
                                        s.viewportExt.y() * P(r, 1) / P(r, 0));
                s.viewportExtSet = true;
                dc_.Changed();
            }
            break;
        case 0x0214:
            dc_.MoveTo(QPointF(P(r, 1), P(r, 0)));
            break;
        case 0x0213:
            dc_.LineTo(QPointF(P(r, 1), P(r, 0)));
            break;
        case 0x0325: {  // Polyline
            const std::vector<QPointF> points = Points(r, 8, U(r, 0));
            dc_.Polyline(points);
            break;
        }
        case 0x0324: {  // Polygon
            const std::vector<QPointF> points = Points(r, 8, U(r, 0));
            // The count is the number of points that fit, after clamping, so it always matches the
            // points passed.
            const std::uint32_t count[1] = {static_cast<std::uint32_t>(points.size())};
            dc_.PolyPolygon(points, count);
            break;
        }
        case 0x0538:
            PolyPolygon(r);
            break;
        case 0x041B:
            dc_.Rectangle(Box(r, 0));
            break;
        case 0x061C:
            // The corner size is width, then height, taken from parameters 1 and 0; the box starts
            // at parameter 2.
            dc_.RoundRect(Box(r, 2), QSizeF(P(r, 1), P(r, 0)));
            break;
        case 0x0418:
            dc_.Ellipse(Box(r, 0));
            break;
        case 0x0817:  // Arc: yEnd, xEnd, yStart, xStart, box
        case 0x081A:  // Pie
        case 0x0830:  // Chord
            // The start point is x from parameter 3 and y from parameter 2; the end point is x
            // from parameter 1 and y from parameter 0.
            dc_.Arc(Box(r, 4), QPointF(P(r, 3), P(r, 2)), QPointF(P(r, 1), P(r, 0)),
                    function == 0x0817   ? DeviceContext::ArcKind::arc
                    : function == 0x081A ? DeviceContext::ArcKind::pie
                                         : DeviceContext::ArcKind::chord);
            break;
        case 0x041F:
            // The colour reference fills parameters 0 and 1, so y and x are parameters 2 and 3.
            dc_.SetPixel(QPointF(P(r, 3), P(r, 2)), Colour(r, 6));
            break;
        case 0x0521:
            TextOut(r);
            break;
        case 0x0A32:
            ExtTextOut(r);
            break;
        case 0x02FA:
            CreatePen(r);
            break;
        case 0x02FC:
            CreateBrush(r);
            break;
        case 0x02FB:
            CreateFont(r);
            break;
        case 0x00F7:
            CreatePalette(r);
            break;
        case 0x06FF:
            CreateRegion(r);
            break;
        case 0x0142:
            CreatePatternBrush(r, true);
            break;
        case 0x01F9:
            CreatePatternBrush(r, false);
            break;
        case 0x01F0:
            dc_.DeleteObject(U(r, 0));
            break;
        case 0x012D:
            // The index is the slot AddObject gave an earlier create record.
            dc_.SelectObject(U(r, 0));
            break;
        case 0x0234:
            dc_.SelectPalette(U(r, 0));
            break;
        case 0x012C: {  // SelectClipRegion: none removes the clip
            const Rects* region = RegionObject(U(r, 0));
            dc_.SelectClipLogical(region, 5);
            break;
        }
        case 0x0416:
            dc_.IntersectClip(Box(r, 0));
            break;
        case 0x0415:
            dc_.ExcludeClip(Box(r, 0));
            break;
        case 0x0220:
            dc_.OffsetClip(QPointF(P(r, 1), P(r, 0)));
            break;
        case 0x0228: {  // FillRegion: region, brush
            const Rects* region = RegionObject(U(r, 0));
            const LogBrush* brush = BrushObject(U(r, 1));
            if (region && brush)
                dc_.FillRegion(*region, *brush);
            break;
        }
        case 0x0429: {  // FrameRegion: region, brush, height, width
            const Rects* region = RegionObject(U(r, 0));
            const LogBrush* brush = BrushObject(U(r, 1));
            if (region && brush)
                dc_.FrameRegion(*region, *brush, QSizeF(P(r, 3), P(r, 2)));
            break;
        }
        case 0x012A:
            if (const Rects* region = RegionObject(U(r, 0)))
                dc_.InvertRegion(*region);
            break;
        case 0x012B:
            if (const Rects* region = RegionObject(U(r, 0)))
                dc_.PaintRegion(*region);
            break;
        case 0x061D:
        case 0x0922:
        case 0x0940:
        case 0x0B23:
        case 0x0B41:
        case 0x0F43:
        case 0x0D33:
            Blit(r, function);
            break;
        default:
            break;  // palettes' animation, escapes, flood fills and the like: nothing to draw
    }
}

// For a placeable picture, the window is the placeable box with any zero side made 1, and the
// viewport is the output size, so the box fills the image. Otherwise a non-empty extent is mapped
// onto the output; an empty extent, as MeasureWmf passes, leaves device units as they are.
void SetUp(DeviceContext& dc, const WmfHeader& header, QSize output, const QRectF& extent) {
    dc.SetWindowsMapping(true);
    DcState& s = dc.State();
    if (header.placeable) {
        s.windowOrg = QPointF(header.left, header.top);
        s.windowExt = QPointF(header.right - header.left, header.bottom - header.top);
        if (s.windowExt.x() == 0)
            s.windowExt.setX(1);
        if (s.windowExt.y() == 0)
            s.windowExt.setY(1);
        s.viewportExt = QPointF(output.width(), output.height());
        s.viewportExtSet = true;
    } else if (extent.width() > 0 && extent.height() > 0) {
        // Translates first, then scales. With an extent of (100, 50, 400, 200) and an 800×400
        // output, (100,50) maps to (0,0) and (500,250) maps to (800,400).
        dc.SetDeviceToOutput(QTransform::fromTranslate(-extent.x(), -extent.y()) *
                             QTransform::fromScale(output.width() / extent.width(),
                                                   output.height() / extent.height()));
    }
    dc.Changed();
}

}  // namespace

// The placeable box is read from bytes 6 to 13 and the units per inch from byte 14; the header is
// reset first, so a failed read leaves no stale fields.
bool ReadWmfHeader(std::span<const std::uint8_t> bytes, WmfHeader& header) {
    header = WmfHeader{};
    RecordReader r(bytes);
    std::size_t at = 0;
    if (bytes.size() >= kPlaceableSize && r.U32(0) == kPlaceableKey) {
        header.placeable = true;
        header.left = r.S16(6);
        header.top = r.S16(8);
        header.right = r.S16(10);
        header.bottom = r.S16(12);
        header.unitsPerInch = r.U16(14);
        at = kPlaceableSize;
    }
    // The check at least 22 bytes above means this subtraction cannot wrap when the box is
    // present.
    if (bytes.size() - at < kHeaderSize)
        return false;
    const std::uint16_t type = r.U16(at);
    const std::uint16_t headerWords = r.U16(at + 2);
    const std::uint16_t version = r.U16(at + 4);
    // The type must be 1 or 2, the header length 9 words, and the version 0x100 or 0x300; anything
    // else is rejected before any record is walked.
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300))
        return false;
    header.recordsAt = at + kHeaderSize;
    // The records must chain inside the data; the end record (or the data's end) closes them.
    at = header.recordsAt;
    // The walk stops with true at the first end record, even if bytes follow it, and with false at
    // any size that is below 6 or runs past the data.
    while (bytes.size() - at >= 6) {
        const std::uint64_t size = std::uint64_t{r.U32(at)} * 2;
        if (size < 6 || size > bytes.size() - at)
            return false;
        if (r.U16(at + 4) == 0)
            return true;
        at += static_cast<std::size_t>(size);
    }
    // Without an end record the chain must end exactly at the data's end; 1 to 5 trailing bytes
    // make it false.
    return at == bytes.size();
}

// Plays the records without a painter. SetUp with an empty extent sets no device-to-output
// transform, so MeasuredBounds comes back in the picture's device units, ready to pass to PlayWmf
// as its extent.
QRectF MeasureWmf(std::span<const std::uint8_t> bytes, const WmfHeader& header) {
    DeviceContext dc(nullptr, QSize(1, 1), FontsAvailable());
    SetUp(dc, header, QSize(1, 1), QRectF());
    WmfPlayer(bytes, header, dc).Play();
    return dc.MeasuredBounds();
}

void PlayWmf(std::span<const std::uint8_t> bytes, const WmfHeader& header, const QRectF& extent,
             QImage& image) {
    // The painter is declared before the context that borrows it, so the context is destroyed
    // first and the painter finishes on the image when the function returns.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    DeviceContext dc(&painter, image.size(), FontsAvailable());
    SetUp(dc, header, image.size(), extent);
    WmfPlayer(bytes, header, dc).Play();
}

}  // namespace folv::metafile
