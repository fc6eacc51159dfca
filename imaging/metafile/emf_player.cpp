// The enhanced metafile record set (32-bit coordinates, objects at the indices the records
// name, world transforms and paths).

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
namespace {

// ReadEmfHeader looks for this value at byte 40 of the first record and rejects the bytes without
// it.
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// The top bit of an object index marks a stock object; SelectObject and Brush strip it and read
// the rest as the stock number, so 0x80000004 gives stock 4.
constexpr std::uint32_t kStock = 0x80000000;

// Walks the records of an enhanced metafile and reads each record's fields at fixed byte offsets.
// It hands them to the DeviceContext, which holds the drawing state, the object table and the
// palette. The player keeps only the byte view and the reference, so both must outlive it.
class EmfPlayer {
  public:
    // Only a view is kept: the caller's buffer must stay alive until Play returns.
    EmfPlayer(std::span<const std::uint8_t> bytes, DeviceContext& dc) : bytes_(bytes), dc_(dc) {}

    // Each record starts with a 32-bit type and a 32-bit size that counts those 8 bytes. Records
    // are played in file order, because later records use the objects and state that earlier ones
    // set.
    void Play() {
        std::size_t at = 0;
        // Playback also ends when the device context reports its budget spent or a read stop is
        // requested. `bytes_.size() - at` cannot wrap, because `at` only grows by sizes already
        // checked to fit.
        while (bytes_.size() - at >= 8 && dc_.WithinBudget() && !folv::ReadStopRequested()) {
            RecordReader head(bytes_.subspan(at, 8));
            const std::uint32_t type = head.U32(0);
            const std::uint32_t size = head.U32(4);
            // A size below 8 would never advance (0 would loop forever), and an oversize one would
            // reach past the end. Since nothing after such a record can be located, playback stops
            // instead of skipping it; for example, 100 bytes left with a size of 120 ends the
            // file.
            if (size < 8 || size > bytes_.size() - at)
                return;
            if (type == 14)  // end of file
                return;
            // The handlers' offsets are counted from the record's start, where the type sits at 0
            // and the size at 4.
            RecordReader r(bytes_.subspan(at, size));
            Record(type, r);
            at += size;
        }
    }

  private:
    // The 32-bit colour value goes through ColourRef with the palette selected at this point in
    // the file, so a colour given as a palette index follows the current selection.
    QRgb Colour(RecordReader& r, std::size_t at) {
        return ColourRef(r.U32(at), dc_.State().palette);
    }
    // Reads four signed 32-bit values (left, top, right, bottom) as two corners without
    // normalising them. (10,20,30,50) gives a 20 by 30 rectangle, and reversed corners give a
    // negative size.
    static QRectF Box(RecordReader& r, std::size_t at) {
        return QRectF(QPointF(r.S32(at), r.S32(at + 4)), QPointF(r.S32(at + 8), r.S32(at + 12)));
    }
    static QPointF Point(RecordReader& r, std::size_t at) {
        return QPointF(r.S32(at), r.S32(at + 4));
    }
    // The span is empty when no palette is selected, so DecodeDib then gets no entries for
    // palette-index colour tables.
    std::span<const QRgb> Palette() const {
        return dc_.State().palette ? std::span<const QRgb>(*dc_.State().palette)
                                   : std::span<const QRgb>();
    }

    // `count` points from `at`, 32-bit or 16-bit, as many as the record holds.
    static std::vector<QPointF> Points(RecordReader& r, std::size_t at, std::size_t count,
                                       bool small) {
        // A point is two 16-bit values (4 bytes) or two 32-bit values (8 bytes).
        const std::size_t each = small ? 4 : 8;
        // Counts the whole points between `at` and the record's end, or 0 when `at` is past it. A
        // 60-byte record with 32-bit points from 28 holds (60-28)/8 = 4, so a declared count of
        // 1000 becomes 4; this also keeps the reserve small.
        const std::size_t fit = r.Size() > at ? (r.Size() - at) / each : 0;
        count = std::min(count, fit);
        std::vector<QPointF> points;
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (small)
                points.emplace_back(r.S16(at + 4 * i), r.S16(at + 4 * i + 2));
            else
                points.emplace_back(r.S32(at + 8 * i), r.S32(at + 8 * i + 4));
        }
        return points;
    }

    // A bitmap inside the record, from its offsets.
    QImage Bitmap(RecordReader& r, std::size_t offInfo, std::size_t cbInfo, std::size_t offBits,
                  std::size_t cbBits, bool palColors) {
        // The four parameters are record offsets of 32-bit fields that hold the header's offset
        // and size and the pixels' offset and size, themselves counted from the record's start.
        const std::size_t infoAt = r.U32(offInfo);
        const std::size_t infoBytes = r.U32(cbInfo);
        const std::size_t bitsAt = r.U32(offBits);
        const std::size_t bitsBytes = r.U32(cbBits);
        // An empty header, or either block reaching beyond the record, gives a null image, which
        // the callers treat as no bitmap.
        if (infoBytes == 0 || !r.Has(infoAt, infoBytes) || !r.Has(bitsAt, bitsBytes))
            return {};
        return DecodeDib(r.Bytes(infoAt, infoBytes), r.Bytes(bitsAt, bitsBytes), palColors,
                         Palette(), DeviceContext::kMaxBitmapPixels);
    }
    // Answers false when the header does not lie inside the record. Blit uses this to re-measure a
    // source rectangle from the bottom row.
    bool BitmapBottomUp(RecordReader& r, std::size_t offInfo, std::size_t cbInfo) {
        const std::size_t infoAt = r.U32(offInfo);
        const std::size_t infoBytes = r.U32(cbInfo);
        return r.Has(infoAt, infoBytes) && DibIsBottomUp(r.Bytes(infoAt, infoBytes));
    }

    // A region block is a header, then 16-byte rectangles read as Boxes. The header's first field
    // gives its own size and its third field gives the rectangle count. A block shorter than 32
    // bytes gives no rectangles.
    static Rects RegionData(RecordReader& r, std::size_t at, std::size_t bytes) {
        Rects rects;
        if (!r.Has(at, bytes) || bytes < 32)
            return rects;
        // A header size under 32 is raised to 32, so the rectangles are never read from the
        // header's own fields.
        const std::size_t headerBytes = std::max<std::size_t>(r.U32(at), 32);
        const std::size_t count = r.U32(at + 8);
        // The count comes from the file unchecked. The loop stops at the first rectangle that
        // would leave the block, so a 64-byte block with a 32-byte header yields at most two.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rectAt = at + headerBytes + 16 * i;
            if (rectAt + 16 > at + bytes || !r.Has(rectAt, 16))
                break;
            rects.push_back(Box(r, rectAt));
        }
        return rects;
    }

    // Record picks a handler by type; each handler below decodes one record family and calls the
    // device context.
    void Record(std::uint32_t type, RecordReader& r);
    void Poly(std::uint32_t type, RecordReader& r, bool small);
    void PolyPoly(std::uint32_t type, RecordReader& r, bool small);
    void CreatePen(RecordReader& r, bool extended);
    void CreateBrush(RecordReader& r);
    void CreatePatternBrush(RecordReader& r);
    void CreateFont(RecordReader& r);
    void CreatePalette(RecordReader& r);
    void SelectObject(std::uint32_t index);
    const LogBrush* Brush(std::uint32_t index, LogBrush& stock);
    void Text(RecordReader& r, std::size_t emrText, bool wide, bool fromPoly);
    void SmallText(RecordReader& r);
    void Blit(std::uint32_t type, RecordReader& r);
    void Gradient(RecordReader& r);
    void ModifyWorld(RecordReader& r);

    // The whole metafile; Play walks it from the start.
    std::span<const std::uint8_t> bytes_;
    // Receives every drawing call and owns the state that the handlers read and write through
    // State().
    DeviceContext& dc_;
};

// Stock numbers 0 to 8 go to SelectStock, and 10 to 17 except 15 reset the font to a default
// LogFont. Stock 9, 15 and anything above 17 change nothing. Indices without the stock bit go to
// the object table.
void EmfPlayer::SelectObject(std::uint32_t index) {
    if (index & kStock) {
        const std::uint32_t stock = index & ~kStock;
        if (stock <= 8)
            dc_.SelectStock(static_cast<StockObject>(stock));
        else if (stock >= 10 && stock <= 17 && stock != 15)
            dc_.State().font = LogFont{};  // the system fonts: the default face and size
        return;
    }
    dc_.SelectObject(index);
}

// The result points either into `stock`, which the caller owns, so it is valid only while that
// local lives, or at the brush in the object table. It is nullptr for stock ids above 5, empty
// slots and objects that are not brushes.
const LogBrush* EmfPlayer::Brush(std::uint32_t index, LogBrush& stock) {
    if (index & kStock) {
        const std::uint32_t id = index & ~kStock;
        if (id > 5)
            return nullptr;
        // Stock ids 0 to 4 are solid greys from white to black (id 2 gives 128,128,128). Id 5 gets
        // style 1, the null brush of kBrushNull.
        static constexpr int kGreys[6] = {255, 192, 128, 64, 0, 0};
        stock = LogBrush{id == 5 ? 1u : 0u, qRgb(kGreys[id], kGreys[id], kGreys[id]), 0, {}};
        return &stock;
    }
    const GdiObject* o = dc_.Object(index);
    return o && o->kind == GdiObject::Kind::brush ? &o->brush : nullptr;
}

// Both forms keep the object's index at offset 8. The extended form reads the style at 28, the
// width at 32, the brush style at 36, the colour at 40, the dash count at 48 and the dashes from
// 52.
void EmfPlayer::CreatePen(RecordReader& r, bool extended) {
    GdiObject o;
    o.kind = GdiObject::Kind::pen;
    if (extended) {
        o.pen.style = r.U32(28);
        o.pen.width = r.U32(32);
        o.pen.colour = Colour(r, 40);
        // A pen whose brush style is 1 gets the null style in its low four bits, and its cap and
        // join bits are kept: 0x2200 becomes 0x2205.
        if (r.U32(36) == 1)  // a null brush draws nothing
            o.pen.style = (o.pen.style & ~0x0Fu) | 5;
        // At most 16 dash entries are read, and only those inside the record. Each is divided by
        // the width (at least 1) to give pen-width units, so width 4 and dash 12 give 3.
        const std::size_t entries = std::min<std::size_t>(r.U32(48), 16);
        const double unit = std::max(1.0, o.pen.width);
        for (std::size_t i = 0; i < entries && r.Has(52 + 4 * i, 4); ++i)
            o.pen.dashes.push_back(r.U32(52 + 4 * i) / unit);
    } else {
        o.pen.style = r.U32(12);
        // The width is stored as a signed value; its magnitude is used, so -3 becomes 3.
        o.pen.width = std::abs(r.S32(16));
        o.pen.colour = Colour(r, 24);
    }
    dc_.PutObject(r.U32(8), std::move(o));
}

void EmfPlayer::CreateBrush(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::brush;
    o.brush.style = r.U32(12);
    o.brush.colour = Colour(r, 16);
    o.brush.hatch = r.U32(20);
    // Styles other than solid, null and hatched fall back to solid, so the pattern style 3 comes
    // only from CreatePatternBrush.
    if (o.brush.style > 2)
        o.brush.style = 0;
    dc_.PutObject(r.U32(8), std::move(o));
}

void EmfPlayer::CreatePatternBrush(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::brush;
    o.brush.style = 3;
    o.brush.colour = qRgb(0, 0, 0);
    // The bitmap's colour table holds palette indices when the field at 12 equals 1.
    o.brush.pattern = Bitmap(r, 16, 20, 24, 28, r.U32(12) == 1);
    // Patterns above 1 << 20 pixels are dropped: 1024 by 1024 is kept, 1025 by 1024 is not. The
    // brush then keeps style 3 with a null pattern. The 64-bit product cannot overflow int.
    if (o.brush.pattern.width() * static_cast<std::int64_t>(o.brush.pattern.height()) > (1 << 20))
        o.brush.pattern = QImage();
    dc_.PutObject(r.U32(8), std::move(o));
}

void EmfPlayer::CreateFont(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::font;
    LogFont& f = o.font;
    f.height = r.S32(12);
    f.width = r.S32(16);
    f.escapement = r.S32(20);
    f.weight = r.S32(28);
    f.italic = r.U8(32) != 0;
    f.underline = r.U8(33) != 0;
    f.strikeOut = r.U8(34) != 0;
    f.charset = r.U8(35);
    f.pitchAndFamily = r.U8(39);
    QString face;
    // The face is at most 32 UTF-16 units from offset 40, ending at the first zero or at the
    // record's end.
    for (std::size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2); ++i) {
        const char16_t c = r.U16(40 + 2 * i);
        if (c == 0)
            break;
        face.append(QChar(c));
    }
    f.face = face;
    dc_.PutObject(r.U32(8), std::move(o));
}

void EmfPlayer::CreatePalette(RecordReader& r) {
    GdiObject o;
    o.kind = GdiObject::Kind::palette;
    // The entry count is 16-bit. Each entry is 4 bytes holding red, green and blue, and the fourth
    // byte is not read; entries outside the record are skipped.
    const std::size_t count = r.U16(14);
    for (std::size_t i = 0; i < count && r.Has(16 + 4 * i, 4); ++i)
        o.palette.push_back(qRgb(r.U8(16 + 4 * i), r.U8(17 + 4 * i), r.U8(18 + 4 * i)));
    dc_.PutObject(r.U32(8), std::move(o));
}

void EmfPlayer::Poly(std::uint32_t type, RecordReader& r, bool small) {
    // The point count is at 24 and the points start at 28; the 16-bit record types share this
    // code.
    const std::vector<QPointF> points = Points(r, 28, r.U32(24), small);
    switch (type) {
        case 2:
        case 85:
            dc_.PolyBezier(points);
            break;
        case 3:
        case 86: {
            // The single polygon's count is the number of points actually read, so a truncated
            // record draws a shorter polygon.
            const std::uint32_t count[1] = {static_cast<std::uint32_t>(points.size())};
            dc_.PolyPolygon(points, count);
            break;
        }
        case 4:
        case 87:
            dc_.Polyline(points);
            break;
        case 5:
        case 88:
            dc_.PolyBezierTo(points);
            break;
        case 6:
        case 89:
            dc_.PolylineTo(points);
            break;
        default:
            break;
    }
}

// The polygon count is at 24, the per-polygon counts start at 32, and the points follow the
// counts.
void EmfPlayer::PolyPoly(std::uint32_t type, RecordReader& r, bool small) {
    const std::size_t polys = r.U32(24);
    // Each count takes 4 bytes, so a polygon count above the record size must fail. Capping it
    // with min keeps 4 * polys from overflowing before Has rejects it.
    if (!r.Has(32, 4 * std::min<std::size_t>(polys, r.Size())))
        return;
    std::vector<std::uint32_t> counts;
    std::size_t total = 0;
    for (std::size_t i = 0; i < polys; ++i) {
        counts.push_back(r.U32(32 + 4 * i));
        total += counts.back();
        // Every point takes at least 4 bytes, so a running total above the record size cannot fit;
        // stopping here also keeps the sum from overflowing.
        if (total > r.Size())
            return;
    }
    const std::vector<QPointF> points = Points(r, 32 + 4 * polys, total, small);
    // Types 7 and 90 are drawn as open polylines; 8 and 91 as filled polygons.
    if (type == 7 || type == 90)
        dc_.PolyPolyline(points, counts);
    else
        dc_.PolyPolygon(points, counts);
}

// `at` is where a 40-byte text block starts: 36 in a single text record, or each block of a
// PolyTextOut. Inside the block are the reference point at +0, the count at +8, the record offset
// of the characters at +12, the options at +16, the box at +20 and the record offset of the
// advances at +36.
void EmfPlayer::Text(RecordReader& r, std::size_t at, bool wide, bool fromPoly) {
    DeviceContext::TextRun run;
    run.reference = Point(r, at);
    const std::size_t count = r.U32(at + 8);
    const std::size_t textAt = r.U32(at + 12);
    run.options = r.U32(at + 16);
    run.box = Box(r, at + 20);
    const std::size_t dxAt = r.U32(at + 36);
    const std::size_t unit = wide ? 2 : 1;
    // Testing the count against the record size first keeps count * unit from overflowing.
    if (count > r.Size() || !r.Has(textAt, count * unit))
        return;
    // Whether the selected font is a symbol font changes how both decoders map the characters.
    const bool symbol = dc_.SymbolFont();
    if (wide) {
        QString text;
        text.reserve(static_cast<qsizetype>(count));
        for (std::size_t i = 0; i < count; ++i)
            text.append(QChar(static_cast<char16_t>(r.U16(textAt + 2 * i))));
        run.text = MapWideSymbols(text, symbol);
    } else {
        run.text = DecodeBytes(r.Bytes(textAt, count), dc_.State().font.charset, symbol);
    }
    // Glyph indices of the writer's font mean nothing in ours: only the box is drawn.
    if (run.options & 0x10)
        run.text.clear();
    // Advances: one a character, or x and y pairs.
    const bool pairs = (run.options & 0x2000) != 0;
    // In the pairs layout only the first value of each 8-byte pair is read.
    const std::size_t each = pairs ? 8 : 4;
    // Advances are taken only when their offset is nonzero and they fit. For narrow text, the
    // decoding must also have given one character per byte, so that each advance lines up with a
    // character; a charset that merges bytes leaves the run without advances.
    if (dxAt != 0 && r.Has(dxAt, count * each) &&
        (wide || static_cast<std::size_t>(run.text.size()) == count)) {
        for (std::size_t i = 0; i < count; ++i)
            run.advances.push_back(r.S32(dxAt + each * i));
    }
    (void)fromPoly;
    dc_.Text(run);
}

// The reference point is at 8, the count at 16 and the options at 20. The box at 36 is present
// unless option 0x100 is set, so the characters start at 36 or at 52.
void EmfPlayer::SmallText(RecordReader& r) {
    DeviceContext::TextRun run;
    run.reference = Point(r, 8);
    const std::size_t count = r.U32(16);
    run.options = r.U32(20);
    std::size_t at = 36;
    if (!(run.options & 0x100)) {
        run.box = Box(r, at);
        at += 16;
    }
    // Option 0x200 stores one byte a character, decoded through the font's charset; otherwise each
    // character is 16-bit.
    const bool small = (run.options & 0x200) != 0;
    // Testing the count against the record size keeps the byte count from overflowing.
    if (count > r.Size() || !r.Has(at, count * (small ? 1 : 2)))
        return;
    const bool symbol = dc_.SymbolFont();
    if (small) {
        run.text = DecodeBytes(r.Bytes(at, count), dc_.State().font.charset, symbol);
    } else {
        QString text;
        for (std::size_t i = 0; i < count; ++i)
            text.append(QChar(static_cast<char16_t>(r.U16(at + 2 * i))));
        run.text = MapWideSymbols(text, symbol);
    }
    if (run.options & 0x10)
        run.text.clear();
    dc_.Text(run);
}

void EmfPlayer::Blit(std::uint32_t type, RecordReader& r) {
    BlitSource source;
    QRectF destination;
    // This default stays in place for SetDIBitsToDevice, the only case here that reads no
    // operation from the record.
    std::uint32_t rop = 0x00CC0020;
    switch (type) {
        case 76:     // BitBlt
        case 77:     // StretchBlt
        case 114:    // AlphaBlend
        case 116: {  // TransparentBlt
            // The destination is x, y, width and height at 24 to 36, and the source origin is at
            // 44 and 48. Type 76 copies without stretching, so its source size is the
            // destination's; the others read it at 100 and 104.
            destination = QRectF(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
            rop = r.U32(40);
            const double cx = type == 76 ? destination.width() : r.S32(100);
            const double cy = type == 76 ? destination.height() : r.S32(104);
            source.part = QRectF(r.S32(44), r.S32(48), cx, cy);
            // A zero header size at 88 means the record carries no bitmap, and the image stays
            // null for the device context to handle.
            if (r.U32(88) != 0)
                source.image = Bitmap(r, 84, 88, 92, 96, r.U32(80) == 1);
            if (type == 114) {
                source.blend = true;
                // For this type the field at 40 holds blend settings, not a raster operation. Bits
                // 16 to 23 are the constant alpha and bit 24 asks for per-pixel alpha, so
                // 0x01FF0000 gives 255 with per-pixel alpha. Without that bit, the RGB32
                // conversion drops the stored alpha.
                source.constantAlpha = static_cast<int>((rop >> 16) & 0xFF);
                source.perPixelAlpha = ((rop >> 24) & 1) != 0;
                if (!source.perPixelAlpha && !source.image.isNull())
                    source.image = source.image.convertToFormat(QImage::Format_RGB32);
            } else if (type == 116) {
                // The colour given is left out.
                const QRgb clear = ColourRef(rop, nullptr) & 0x00FFFFFF;
                if (!source.image.isNull()) {
                    QImage image = source.image.convertToFormat(QImage::Format_ARGB32);
                    for (int y = 0; y < image.height(); ++y) {
                        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                        for (int x = 0; x < image.width(); ++x)
                            row[x] = (row[x] & 0x00FFFFFF) == clear ? 0 : (row[x] | 0xFF000000);
                    }
                    source.image = image;
                }
                source.blend = true;
                source.perPixelAlpha = true;
            } else if (!source.image.isNull()) {
                // Copies and stretches draw the pixels opaque: RGB32 drops any stored alpha.
                source.image = source.image.convertToFormat(QImage::Format_RGB32);
            }
            break;
        }
        case 81: {  // StretchDIBits
            // The destination position is at 24 and 28 and its size at 72 and 76. The source
            // rectangle is at 32 to 44, the operation at 68, the bitmap fields at 48 to 60 and the
            // colour usage at 64.
            destination = QRectF(r.S32(24), r.S32(28), r.S32(72), r.S32(76));
            source.part = QRectF(r.S32(32), r.S32(36), r.S32(40), r.S32(44));
            rop = r.U32(68);
            source.image = Bitmap(r, 48, 52, 56, 60, r.U32(64) == 1);
            // The file measures the source from the bottom row of a bottom-up bitmap. With an
            // image 100 high, a part at top 10 and 30 high moves to 100 - 10 - 30 = 60.
            if (!source.image.isNull() && BitmapBottomUp(r, 48, 52))
                source.part.moveTop(source.image.height() - source.part.top() -
                                    source.part.height());
            break;
        }
        case 80: {  // SetDIBitsToDevice
            // Source and destination share the size at 40 and 44, so nothing is stretched.
            destination = QRectF(r.S32(24), r.S32(28), r.S32(40), r.S32(44));
            source.part = QRectF(r.S32(32), r.S32(36), r.S32(40), r.S32(44));
            source.image = Bitmap(r, 48, 52, 56, 60, r.U32(64) == 1);
            if (!source.image.isNull() && BitmapBottomUp(r, 48, 52))
                source.part.moveTop(source.image.height() - source.part.top() -
                                    source.part.height());
            break;
        }
        default:
            // Other types never reach here through Record; if one did, nothing would be drawn.
            return;
    }
    dc_.Blit(destination, source, rop);
}

void EmfPlayer::Gradient(RecordReader& r) {
    // The vertex count is at 24, the shape count at 28 and the mode at 32. Vertices start at 36,
    // 16 bytes each: a point, then 16-bit red, green and blue.
    const std::size_t vertices = r.U32(24);
    const std::size_t shapes = r.U32(28);
    const std::uint32_t mode = r.U32(32);
    // A vertex takes 16 bytes and a shape at least 8, so larger counts cannot fit; this also
    // bounds both vectors.
    if (vertices > r.Size() / 16 || shapes > r.Size() / 8)
        return;
    std::vector<QPointF> points;
    std::vector<QRgb> colours;
    for (std::size_t i = 0; i < vertices; ++i) {
        const std::size_t at = 36 + 16 * i;
        points.push_back(Point(r, at));
        // Only the high byte of each 16-bit channel is kept: 0xFF00 gives 255 and 0x8000 gives
        // 128.
        colours.push_back(qRgb(r.U16(at + 8) >> 8, r.U16(at + 10) >> 8, r.U16(at + 12) >> 8));
    }
    std::size_t at = 36 + 16 * vertices;
    for (std::size_t i = 0; i < shapes; ++i) {
        // Mode 2 shapes are triangles of three 32-bit vertex indices. Every other mode gives
        // rectangles of two indices, and GradientRect receives true only for mode 1.
        if (mode == 2) {
            if (!r.Has(at, 12))
                return;
            const std::uint32_t a = r.U32(at), b = r.U32(at + 4), c = r.U32(at + 8);
            at += 12;
            // A bad index skips only this shape, while running out of record ends the whole list.
            if (a >= vertices || b >= vertices || c >= vertices)
                continue;
            const QPointF p[3] = {points[a], points[b], points[c]};
            const QRgb k[3] = {colours[a], colours[b], colours[c]};
            dc_.GradientTriangle(p, k);
        } else {
            if (!r.Has(at, 8))
                return;
            const std::uint32_t a = r.U32(at), b = r.U32(at + 4);
            at += 8;
            if (a >= vertices || b >= vertices)
                continue;
            dc_.GradientRect(QRectF(points[a], points[b]), colours[a], colours[b], mode == 1);
        }
    }
}

void EmfPlayer::ModifyWorld(RecordReader& r) {
    // The six floats at 8 to 28 are m11, m12, m21, m22, dx and dy; the mode is at 32.
    const QTransform x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
    DcState& s = dc_.State();
    const bool finite = std::isfinite(x.m11()) && std::isfinite(x.m12()) &&
                        std::isfinite(x.m21()) && std::isfinite(x.m22()) && std::isfinite(x.dx()) &&
                        std::isfinite(x.dy());
    // Mode 1 resets to identity even when the floats are not finite. Modes 2 and 3 compose with x
    // on the left or on the right; in Qt's row-vector order, x * world applies x first. Mode 4
    // replaces the transform, and unknown modes change nothing.
    switch (r.U32(32)) {
        case 1:
            s.world = QTransform();
            break;
        case 2:
            if (finite)
                s.world = x * s.world;
            break;
        case 3:
            if (finite)
                s.world = s.world * x;
            break;
        case 4:
            if (finite)
                s.world = x;
            break;
        default:
            break;
    }
    // Changed is called even when the mode was unknown or the matrix was rejected.
    dc_.Changed();
}

void EmfPlayer::Record(std::uint32_t type, RecordReader& r) {
    // `s` is the device context's current state, so the cases that assign through it change
    // drawing directly.
    DcState& s = dc_.State();
    switch (type) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            Poly(type, r, false);
            break;
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
            Poly(type, r, true);
            break;
        case 7:
        case 8:
            PolyPoly(type, r, false);
            break;
        case 90:
        case 91:
            PolyPoly(type, r, true);
            break;
        case 56:
        // One type byte per point follows the points actually read. The byte span is limited to
        // that count and to what remains of the record, so it may hold fewer bytes than there are
        // points; three 32-bit points at 28 put the types at 52.
        case 92: {  // PolyDraw
            const bool small = type == 92;
            const std::size_t count = r.U32(24);
            const std::vector<QPointF> points = Points(r, 28, count, small);
            const std::size_t typesAt = 28 + points.size() * (small ? 4 : 8);
            const auto types =
                r.Bytes(typesAt, std::min(points.size(), r.Size() - std::min(typesAt, r.Size())));
            dc_.PolyDraw(points, types);
            break;
        }
        case 9:
            // A zero in either axis leaves the previous extent in place.
            if (r.S32(8) != 0 && r.S32(12) != 0) {
                s.windowExt = QPointF(r.S32(8), r.S32(12));
                dc_.Changed();
            }
            break;
        case 10:
            s.windowOrg = Point(r, 8);
            dc_.Changed();
            break;
        case 11:
            if (r.S32(8) != 0 && r.S32(12) != 0) {
                s.viewportExt = QPointF(r.S32(8), r.S32(12));
                // The flag records that the file gave a viewport extent, by this record or by a
                // scaling record.
                s.viewportExtSet = true;
                dc_.Changed();
            }
            break;
        case 12:
            s.viewportOrg = Point(r, 8);
            dc_.Changed();
            break;
        case 31:    // ScaleViewportExtEx: xNum, xDenom, yNum, yDenom
        case 32: {  // ScaleWindowExtEx
            // Each axis is multiplied by its numerator over its denominator, so an extent of 1000
            // with 1 over 2 becomes 500. A zero anywhere ignores the whole record.
            const double xn = r.S32(8), xd = r.S32(12), yn = r.S32(16), yd = r.S32(20);
            if (xn == 0 || xd == 0 || yn == 0 || yd == 0)
                break;
            QPointF& ext = type == 31 ? s.viewportExt : s.windowExt;
            ext = QPointF(ext.x() * xn / xd, ext.y() * yn / yd);
            if (type == 31)
                s.viewportExtSet = true;
            dc_.Changed();
            break;
        }
        case 15:
            dc_.SetPixel(Point(r, 8), Colour(r, 16));
            break;
        case 17:
            // The extent, origin, mode and transform records call Changed; the plain drawing
            // settings below only set their fields.
            s.mapMode = static_cast<int>(r.U32(8));
            dc_.Changed();
            break;
        case 18:
            s.backMode = static_cast<int>(r.U32(8));
            break;
        case 19:
            s.fillMode = static_cast<int>(r.U32(8));
            break;
        case 20:
            s.rop2 = static_cast<int>(r.U32(8));
            break;
        case 22:
            s.textAlign = r.U32(8);
            break;
        case 24:
            s.textColour = Colour(r, 8);
            break;
        case 25:
            s.backColour = Colour(r, 8);
            break;
        case 26:
            dc_.OffsetClip(Point(r, 8));
            break;
        case 27:
            dc_.MoveTo(Point(r, 8));
            break;
        case 29:
            dc_.ExcludeClip(Box(r, 8));
            break;
        case 30:
            dc_.IntersectClip(Box(r, 8));
            break;
        case 33:
            dc_.Save();
            break;
        case 34:
            dc_.Restore(r.S32(8));
            break;
        case 35: {
            // The world transform is replaced only when all six values are finite. Otherwise it
            // and Changed are left untouched.
            const QTransform x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
            if (std::isfinite(x.m11()) && std::isfinite(x.m12()) && std::isfinite(x.m21()) &&
                std::isfinite(x.m22()) && std::isfinite(x.dx()) && std::isfinite(x.dy())) {
                s.world = x;
                dc_.Changed();
            }
            break;
        }
        case 36:
            ModifyWorld(r);
            break;
        case 37:
            SelectObject(r.U32(8));
            break;
        case 38:
            CreatePen(r, false);
            break;
        case 95:
            CreatePen(r, true);
            break;
        case 39:
            CreateBrush(r);
            break;
        case 93:
        case 94:
            CreatePatternBrush(r);
            break;
        case 82:
            CreateFont(r);
            break;
        case 49:
            CreatePalette(r);
            break;
        case 48:
            dc_.SelectPalette(r.U32(8));
            break;
        case 40:
            dc_.DeleteObject(r.U32(8));
            break;
        case 41:
            // The centre is at 8, the radius is unsigned at 16, and the start and sweep angles are
            // floats at 20 and 24.
            dc_.AngleArc(Point(r, 8), r.U32(16), r.F32(20), r.F32(24));
            break;
        case 42:
            dc_.Ellipse(Box(r, 8));
            break;
        case 43:
            dc_.Rectangle(Box(r, 8));
            break;
        case 44:
            dc_.RoundRect(Box(r, 8), QSizeF(r.S32(24), r.S32(28)));
            break;
        case 45:
        case 46:
        case 47:
        case 55:
            // The box is followed by two points at 24 and 32, and the record type chooses the kind
            // of arc.
            dc_.Arc(Box(r, 8), Point(r, 24), Point(r, 32),
                    type == 45   ? DeviceContext::ArcKind::arc
                    : type == 46 ? DeviceContext::ArcKind::chord
                    : type == 47 ? DeviceContext::ArcKind::pie
                                 : DeviceContext::ArcKind::arcTo);
            break;
        case 54:
            dc_.LineTo(Point(r, 8));
            break;
        case 57:
            // Only the value 2 selects clockwise; every other value selects the other direction.
            s.clockwise = r.U32(8) == 2;
            break;
        case 59:
            dc_.BeginPath();
            break;
        case 60:
            dc_.EndPath();
            break;
        case 61:
            dc_.CloseFigure();
            break;
        case 62:
            dc_.FillPath();
            break;
        case 63:
            dc_.StrokeAndFillPath();
            break;
        case 64:
            dc_.StrokePath();
            break;
        case 66:
            dc_.WidenPath();
            break;
        case 67:
            dc_.SelectClipPath(static_cast<int>(r.U32(8)));
            break;
        case 68:
            dc_.AbortPath();
            break;
        case 71: {  // FillRgn
            LogBrush stock;
            // The region data size is at 24, the brush index at 28 and the region at 32. A stock
            // brush built in `stock` lives through the call, and an unknown brush draws nothing.
            const Rects region = RegionData(r, 32, r.U32(24));
            if (const LogBrush* brush = Brush(r.U32(28), stock))
                dc_.FillRegion(region, *brush);
            break;
        }
        case 72: {  // FrameRgn
            LogBrush stock;
            // The frame's width and height are at 32 and 36, so the region starts at 40.
            const Rects region = RegionData(r, 40, r.U32(24));
            if (const LogBrush* brush = Brush(r.U32(28), stock))
                dc_.FrameRegion(region, *brush, QSizeF(r.S32(32), r.S32(36)));
            break;
        }
        case 73:
            dc_.InvertRegion(RegionData(r, 28, r.U32(24)));
            break;
        case 74:
            dc_.PaintRegion(RegionData(r, 28, r.U32(24)));
            break;
        case 75: {  // ExtSelectClipRgn
            const std::size_t bytes = r.U32(8);
            const int mode = static_cast<int>(r.U32(12));
            // A zero size gives the mode with no region. A region that fails to parse still goes
            // on, as an empty list.
            if (bytes == 0) {
                dc_.SelectClipRegion(nullptr, mode);
            } else {
                const Rects region = RegionData(r, 16, bytes);
                dc_.SelectClipRegion(&region, mode);
            }
            break;
        }
        case 76:
        case 77:
        case 80:
        case 81:
        case 114:
        case 116:
            Blit(type, r);
            break;
        case 83:
            Text(r, 36, false, false);
            break;
        case 84:
            Text(r, 36, true, false);
            break;
        case 96:
        case 97: {  // PolyTextOut
            // The string count is at 36 and the 40-byte blocks start at 40. The loop stops at the
            // first block outside the record, and type 97 holds 16-bit text.
            const std::size_t strings = r.U32(36);
            for (std::size_t i = 0; i < strings && r.Has(40 + 40 * i, 40); ++i)
                Text(r, 40 + 40 * i, type == 97, true);
            break;
        }
        case 108:
            SmallText(r);
            break;
        case 118:
            Gradient(r);
            break;
        // Object gives a const pointer, so the entries are written into a copy that replaces the
        // object at the same index. The start is at 12, the count at 16 and the 4-byte entries
        // from 20.
        case 50: {  // SetPaletteEntries: the palette object itself changes
            const GdiObject* o = dc_.Object(r.U32(8));
            if (o && o->kind == GdiObject::Kind::palette) {
                GdiObject copy = *o;
                const std::size_t start = r.U32(12);
                const std::size_t count = r.U32(16);
                for (std::size_t i = 0; i < count && r.Has(20 + 4 * i, 4) && start + i < 4096;
                     ++i) {
                    // The palette grows to reach each written slot: 16 entries with start 14 and
                    // count 4 become 18. Slots from 4096 up are never written.
                    if (start + i >= copy.palette.size())
                        copy.palette.resize(start + i + 1);
                    copy.palette[start + i] =
                        qRgb(r.U8(20 + 4 * i), r.U8(21 + 4 * i), r.U8(22 + 4 * i));
                }
                dc_.PutObject(r.U32(8), std::move(copy));
            }
            break;
        }
        default:
            // Comments (EMF+ records in dual files among them), colour management, palettes'
            // realisation and the like: nothing to draw.
            break;
    }
}

}  // namespace

// The header is reset first, so a failure leaves a default header. It needs at least 88 bytes, a
// first record of type 1 and the signature at 40. Bounds are at 8, the frame at 24, a 16-bit
// handle count at 52, the device size in pixels at 72 and 76, and in millimetres at 80 and 84.
bool ReadEmfHeader(std::span<const std::uint8_t> bytes, EmfHeader& header) {
    header = EmfHeader{};
    RecordReader r(bytes);
    if (bytes.size() < 88 || r.U32(0) != 1 || r.U32(40) != kEmfSignature)
        return false;
    for (int i = 0; i < 4; ++i) {
        header.bounds[i] = r.S32(8 + 4 * static_cast<std::size_t>(i));
        header.frame[i] = r.S32(24 + 4 * static_cast<std::size_t>(i));
    }
    header.handles = r.U16(52);
    header.devicePixels[0] = r.S32(72);
    header.devicePixels[1] = r.S32(76);
    header.deviceMillimetres[0] = r.S32(80);
    header.deviceMillimetres[1] = r.S32(84);
    std::size_t at = 0;
    // Unlike Play, this walk also demands sizes that are multiples of 4. It succeeds only on
    // reaching the end record (type 14); running out of bytes first fails.
    while (bytes.size() - at >= 8) {
        const std::uint32_t type = r.U32(at);
        const std::uint32_t size = r.U32(at + 4);
        if (size < 8 || size % 4 != 0 || size > bytes.size() - at)
            return false;
        if (type == 14)
            return true;
        at += size;
    }
    return false;
}

void PlayEmf(std::span<const std::uint8_t> bytes, const EmfHeader& header, QImage& image) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    DeviceContext dc(&painter, image.size(), FontsAvailable());
    const double pxX = header.devicePixels[0];
    const double pxY = header.devicePixels[1];
    const double mmX = header.deviceMillimetres[0];
    const double mmY = header.deviceMillimetres[1];
    // The pixel-per-millimetre scale is set only when all four device sizes are positive.
    const bool device = pxX > 0 && pxY > 0 && mmX > 0 && mmY > 0;
    if (device)
        dc.SetPixelsPerMillimetre(pxX / mmX, pxY / mmY);
    // The frame, in the reference device's pixels, fills the picture; failing that, the bounds.
    QRectF frame;
    if (device) {
        // The frame is in hundredths of a millimetre, so each coordinate becomes f * px / (mm *
        // 100). With 1920 pixels across 508 mm, a right edge of 50800 maps to 1920.
        frame = QRectF(
            QPointF(header.frame[0] * pxX / (mmX * 100), header.frame[1] * pxY / (mmY * 100)),
            QPointF(header.frame[2] * pxX / (mmX * 100), header.frame[3] * pxY / (mmY * 100)));
    }
    // The bounds are inclusive, hence the + 1: bounds 0 to 99 give a width of 100.
    if (!(frame.width() > 0 && frame.height() > 0))
        frame = QRectF(QPointF(header.bounds[0], header.bounds[1]),
                       QPointF(header.bounds[2] + 1.0, header.bounds[3] + 1.0));
    if (frame.width() > 0 && frame.height() > 0 && std::isfinite(frame.width()) &&
        std::isfinite(frame.height())) {
        // The frame's origin is moved to 0 and then scaled to the image: a frame 100 wide on a
        // 400-pixel image scales by 4. An empty or non-finite frame leaves the device context's
        // own output mapping unchanged.
        dc.SetDeviceToOutput(
            QTransform::fromTranslate(-frame.x(), -frame.y()) *
            QTransform::fromScale(image.width() / frame.width(), image.height() / frame.height()));
    }
    // The painter stops painting when it is destroyed on return, after the whole file has played.
    EmfPlayer(bytes, dc).Play();
}

}  // namespace folv::metafile
