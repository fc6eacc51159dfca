#include "imaging/wemf_decoder.h"

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/svg_rasterizer.h"

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;

PLSvgRasterizer* installedRasterizer = nullptr;

std::uint16_t LE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t LE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::int32_t SLE32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(LE32(p));
}

[[noreturn]] void FailToLoad() {
    RaiseDecoderError(PL_ERRFORMAT_NOT_SUPPORTED,
                      "Windows Metafile functions failed to load this image.");
}

// A block transfer that leaves the destination alone (the raster operation D). libwmf's gd
// device paints such a record white, so one spanning the picture would blank it.
constexpr std::uint32_t kRopDestination = 0x00AA0029;

bool IsNoOpTransfer(const std::uint8_t* record, std::size_t recordBytes) {
    const std::uint16_t function = LE16(record + 4);
    const bool transfer = function == 0x0922 || function == 0x0940 || function == 0x0B23 ||
                          function == 0x0B41 || function == 0x0F43;
    return transfer && recordBytes >= 10 && LE32(record + 6) == kRopDestination;
}

// libwmf draws text through the font selected into its device context and dereferences it
// unchecked: text before any font is selected (or after a restore to such a state) crashes it.
// Follows the object table and the saved states closely enough to leave such text out.
class FontSelection {
  public:
    // False when the record is text that would reach libwmf without a font.
    bool Keep(const std::uint8_t* record, std::size_t recordBytes) {
        const std::uint16_t function = LE16(record + 4);
        switch (function) {
            case 0x02FA:  // CreatePenIndirect
            case 0x02FC:  // CreateBrushIndirect
            case 0x02FB:  // CreateFontIndirect
            case 0x00F7:  // CreatePalette
            case 0x0142:  // DibCreatePatternBrush
            case 0x01F9:  // CreatePatternBrush
            case 0x06FF:  // CreateRegion
                Create(function == 0x02FB);
                return true;
            case 0x01F0:  // DeleteObject
                if (recordBytes >= 8 && LE16(record + 6) < objects_.size())
                    objects_[LE16(record + 6)] = Slot::empty;
                return true;
            case 0x012D:  // SelectObject
                if (recordBytes >= 8 && LE16(record + 6) < objects_.size() &&
                    objects_[LE16(record + 6)] == Slot::font)
                    selected_ = true;
                return true;
            case 0x001E:  // SaveDC
                saved_.push_back(selected_);
                return true;
            case 0x0127:  // RestoreDC
                if (recordBytes >= 8)
                    Restore(static_cast<std::int16_t>(LE16(record + 6)));
                return true;
            case 0x0521:  // TextOut
            case 0x0A32:  // ExtTextOut
                return selected_;
            default:
                return true;
        }
    }

  private:
    enum class Slot : std::uint8_t { empty, font, other };

    void Create(bool font) {
        auto free = std::find(objects_.begin(), objects_.end(), Slot::empty);
        const Slot slot = font ? Slot::font : Slot::other;
        if (free == objects_.end())
            objects_.push_back(slot);
        else
            *free = slot;
    }

    void Restore(std::int32_t level) {
        // Negative: that many states back; positive: that saved state, counted from one.
        const std::int64_t depth = static_cast<std::int64_t>(saved_.size());
        const std::int64_t index = level < 0 ? depth + level : std::int64_t{level} - 1;
        if (index < 0 || index >= depth)
            return;
        selected_ = saved_[static_cast<std::size_t>(index)];
        saved_.resize(static_cast<std::size_t>(index));
    }

    std::vector<Slot> objects_;
    std::vector<bool> saved_;
    bool selected_ = false;
};

// Where the device-independent bitmap of a record starts, or 0 for a record without one.
std::size_t BitmapOffset(std::uint16_t function, std::size_t recordBytes) {
    // A transfer whose record is no longer than its parameters carries no bitmap.
    const std::size_t plainBytes = (std::size_t{function} >> 8) * 2 + 6;
    switch (function) {
        case 0x0142:  // DibCreatePatternBrush: style, colour usage
            return 10;
        case 0x0940:  // DibBitBlt
            return recordBytes > plainBytes ? 22 : 0;
        case 0x0B41:  // DibStretchBlt
            return recordBytes > plainBytes ? 26 : 0;
        case 0x0F43:  // StretchDIBits
            return 28;
        case 0x0D33:  // SetDIBitsToDevice
            return 24;
        default:
            return 0;
    }
}

// libwmf reads a record's bitmap without checking its header against the record, and loops
// for minutes (or reads past it) on one that lies. A record whose bitmap header does not
// describe pixels that fit in it is left out.
bool BitmapFits(const std::uint8_t* record, std::size_t recordBytes) {
    const std::size_t at = BitmapOffset(LE16(record + 4), recordBytes);
    if (at == 0)
        return true;
    if (recordBytes < at + 40)
        return false;
    const std::uint8_t* info = record + at;
    const std::uint32_t headerBytes = LE32(info);
    const std::int32_t width = SLE32(info + 4);
    const std::int32_t height = SLE32(info + 8);
    const std::uint16_t planes = LE16(info + 12);
    const std::uint16_t bits = LE16(info + 14);
    const std::uint32_t compression = LE32(info + 16);
    if (headerBytes < 40 || headerBytes > recordBytes - at || planes != 1 || width <= 0 ||
        height == 0 || width > 32767 || height > 32767 || height < -32767)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (compression > 3)
        return false;
    const std::uint64_t rowBytes =
        (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(std::int64_t{height}));
    // Run-length data can be shorter than the picture; plain rows cannot.
    const bool packed = compression == 1 || compression == 2;
    return packed || rowBytes * rows <= recordBytes - at - headerBytes;
}

void PutLE16At(std::uint8_t* p, std::int32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// libwmf draws text of a font whose height is 0 (the default height) for minutes, and crashes
// on widths far beyond the height. Such fonts get a height of 12 points (a fiftieth of the
// window where the units per inch are unknown) and their default width.
void MendFont(std::uint8_t* record, std::size_t recordBytes, std::int32_t defaultHeight) {
    if (recordBytes < 10)
        return;
    std::int32_t height = static_cast<std::int16_t>(LE16(record + 6));
    const std::int32_t width = static_cast<std::int16_t>(LE16(record + 8));
    if (height == 0) {
        height = -defaultHeight;
        PutLE16At(record + 6, height);
    }
    if (std::abs(width) > 4 * std::abs(height))
        PutLE16At(record + 8, 0);
}

// The records of a Windows metafile (after any placeable header) must chain inside the data;
// the renderer is only handed metafiles whose structure holds. Transfers that draw nothing are
// left out, fonts libwmf cannot draw mended. The header's largest record size, which libwmf
// allocates by, is set to the largest record there is, and its file size to what is left.
void CheckWindowsRecords(std::vector<std::uint8_t>& d, std::size_t at, std::uint16_t unitsPerInch) {
    if (d.size() - at < 18)
        FailToLoad();
    const std::uint16_t type = LE16(&d[at]);
    const std::uint16_t headerWords = LE16(&d[at + 2]);
    const std::uint16_t version = LE16(&d[at + 4]);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300))
        FailToLoad();
    const std::size_t header = at;
    at += 18;
    std::size_t kept = at;  // records are moved down over those left out
    std::int32_t windowHeight = 0;
    std::uint32_t largest = 0;
    bool ended = false;
    FontSelection fonts;
    while (!ended && d.size() - at >= 6) {
        const std::uint32_t words = LE32(&d[at]);
        const std::uint64_t recordBytes = std::uint64_t{words} * 2;
        const std::uint16_t function = LE16(&d[at + 4]);
        if (recordBytes < 6 || recordBytes > d.size() - at)
            FailToLoad();
        const auto n = static_cast<std::size_t>(recordBytes);
        ended = function == 0;
        if (function == 0x020C && n >= 8)  // SetWindowExt: height first
            windowHeight = std::abs(static_cast<std::int16_t>(LE16(&d[at + 6])));
        // libwmf strokes a pen of tens of thousands of units for minutes: no pen is drawn
        // wider than the window is high (or 1024 units where that is unknown).
        if (function == 0x02FA && n >= 10) {
            const std::int32_t widest = windowHeight > 0 ? windowHeight : 1024;
            if (LE16(&d[at + 8]) > widest)
                PutLE16At(&d[at + 8], widest);
        }
        if (function == 0x02FB) {
            const std::int32_t fontHeight =
                unitsPerInch ? unitsPerInch / 6 : std::max(windowHeight / 50, 12);
            MendFont(&d[at], n, std::clamp(fontHeight, 1, 32767));
        }
        if (fonts.Keep(&d[at], n) && BitmapFits(&d[at], n) && !IsNoOpTransfer(&d[at], n)) {
            largest = std::max(largest, words);
            if (kept != at)
                std::memmove(&d[kept], &d[at], n);
            kept += n;
        }
        at += n;
    }
    if (!ended && at != d.size())
        FailToLoad();
    if (kept != at) {
        const auto removedWords = static_cast<std::uint32_t>((at - kept) / 2);
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(kept),
                d.begin() + static_cast<std::ptrdiff_t>(at));
        const std::uint32_t fileWords = LE32(&d[header + 6]) - removedWords;
        for (int i = 0; i < 4; ++i)
            d[header + 6 + i] = static_cast<std::uint8_t>(fileWords >> (8 * i));
    }
    for (int i = 0; i < 4; ++i)
        d[header + 12 + i] = static_cast<std::uint8_t>(largest >> (8 * i));
}

bool IsDrawing(std::uint16_t function) {
    switch (function) {
        case 0x0213:  // LineTo
        case 0x041B:  // Rectangle
        case 0x061C:  // RoundRect
        case 0x0418:  // Ellipse
        case 0x0817:  // Arc
        case 0x081A:  // Pie
        case 0x0830:  // Chord
        case 0x0324:  // Polygon
        case 0x0325:  // Polyline
        case 0x0538:  // PolyPolygon
        case 0x0521:  // TextOut
        case 0x0A32:  // ExtTextOut
        case 0x061D:  // PatBlt
        case 0x0922:  // BitBlt
        case 0x0B23:  // StretchBlt
        case 0x0940:  // DibBitBlt
        case 0x0B41:  // DibStretchBlt
        case 0x0F43:  // StretchDIBits
        case 0x0D33:  // SetDIBitsToDevice
        case 0x041F:  // SetPixel
        case 0x0419:  // FloodFill
        case 0x0548:  // ExtFloodFill
        case 0x0228:  // FillRegion
        case 0x0429:  // FrameRegion
        case 0x012A:  // InvertRegion
        case 0x012B:  // PaintRegion
            return true;
        default:
            return false;
    }
}

void PutLE16(std::vector<std::uint8_t>& d, std::int32_t v) {
    d.push_back(static_cast<std::uint8_t>(v));
    d.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A metafile that keeps `d`'s records up to its first drawing (so the window and viewport that
// drawing is made in) and then fills the placeable box: libwmf's scan of it gives the box in
// the device space libwmf plays in. `d` has passed CheckWindowsRecords.
std::vector<std::uint8_t> PlaceableBoxProbe(const std::vector<std::uint8_t>& d) {
    std::size_t at = kPlaceableSize + 18;
    while (d.size() - at >= 6) {
        const std::uint16_t function = LE16(&d[at + 4]);
        if (function == 0 || IsDrawing(function))
            break;
        at += std::size_t{LE32(&d[at])} * 2;
    }
    std::vector<std::uint8_t> probe(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(at));
    // PatBlt with the destination left alone: a rectangle without a pen's width.
    const auto left = static_cast<std::int16_t>(LE16(&d[6]));
    const auto top = static_cast<std::int16_t>(LE16(&d[8]));
    const auto right = static_cast<std::int16_t>(LE16(&d[10]));
    const auto bottom = static_cast<std::int16_t>(LE16(&d[12]));
    for (std::int32_t v : {9, 0, 0x061D, static_cast<std::int32_t>(kRopDestination & 0xFFFF),
                           static_cast<std::int32_t>(kRopDestination >> 16), bottom - top,
                           right - left, std::int32_t{top}, std::int32_t{left}, 3, 0, 0})
        PutLE16(probe, v);
    const auto words = static_cast<std::uint32_t>((probe.size() - kPlaceableSize) / 2);
    for (int i = 0; i < 4; ++i)
        probe[kPlaceableSize + 6 + i] = static_cast<std::uint8_t>(words >> (8 * i));
    return probe;
}

void CheckEnhancedRecords(const std::vector<std::uint8_t>& d) {
    std::size_t at = 0;
    while (d.size() - at >= 8) {
        const std::uint32_t type = LE32(&d[at]);
        const std::uint32_t size = LE32(&d[at + 4]);
        if (size < 8 || size % 4 != 0 || size > d.size() - at)
            FailToLoad();
        if (type == kEmrEof)
            return;
        at += size;
    }
    FailToLoad();
}

// libwmf hands the picture it drew to the caller and does not export gd's destroy function;
// this frees what gd allocates for a true-colour picture, the clip rectangles that a
// metafile's clip records leave on it included.
void DestroyGdImage(void* image) {
    auto* im = static_cast<gdImage*>(image);
    if (!im)
        return;
    if (im->pixels) {
        for (int y = 0; y < im->sy; ++y)
            std::free(im->pixels[y]);
        std::free(im->pixels);
    }
    if (im->_tpixels) {
        std::free(im->_tpixels);
    } else if (im->tpixels) {
        for (int y = 0; y < im->sy; ++y)
            std::free(im->tpixels[y]);
    }
    std::free(im->tpixels);
    if (im->clip) {
        std::free(im->clip->list);
        std::free(im->clip);
    }
    std::free(im->polyInts);
    std::free(im->style);
    std::free(im);
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

PLSvgRasterizer::~PLSvgRasterizer() = default;

PLSvgRasterizer* PLGetSvgRasterizer() {
    return installedRasterizer;
}

PLSvgRasterizer* PLSetSvgRasterizer(PLSvgRasterizer* rasterizer) {
    PLSvgRasterizer* previous = installedRasterizer;
    installedRasterizer = rasterizer;
    return previous;
}

PLWEMFDecoder::PLWEMFDecoder() = default;

PLWEMFDecoder::~PLWEMFDecoder() {
    ReleaseLibrary();
}

void PLWEMFDecoder::ReleaseLibrary() {
    if (wmf) {
        wmf_gd_t* device = WMF_GD_GetData(wmf);
        if (device && device->type == wmf_gd_image) {
            DestroyGdImage(device->gd_image);
            device->gd_image = nullptr;
        }
        wmf_mem_close(wmf);
        wmf_api_destroy(wmf);
        wmf = nullptr;
    }
}

void PLWEMFDecoder::Close() {
    ReleaseLibrary();
    bytes.clear();
    bytes.shrink_to_fit();
    PLPicDecoder::Close();
}

void PLWEMFDecoder::SetSize(std::int64_t w, std::int64_t h) {
    if (w <= 0)
        w = 320;
    if (h <= 0)
        h = 200;
    const std::int64_t longer = std::max(w, h);
    if (longer > kMaxSide) {
        w = std::max<std::int64_t>(1, w * kMaxSide / longer);
        h = std::max<std::int64_t>(1, h * kMaxSide / longer);
    }
    // Drawn opaque on white: alpha is 255 everywhere.
    SetBmpInfo(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 32, PLPoint{}, true,
               false);
}

void PLWEMFDecoder::Open(PLDataSource* source) {
    std::string upper = source->GetName();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    enhanced = upper.find(".EMF") != std::string::npos;
    const std::span<const std::uint8_t> all = source->RemainingBytes();
    bytes.assign(all.begin(), all.end());
    source->Skip(all.size());
    ReleaseLibrary();
    if (enhanced)
        OpenEnhanced();
    else
        OpenWindows();
}

void PLWEMFDecoder::OpenEnhanced() {
    if (bytes.size() < 88 || LE32(&bytes[0]) != kEmrHeader || LE32(&bytes[40]) != kEmfSignature)
        FailToLoad();
    CheckEnhancedRecords(bytes);
    // Frame in hundredths of a millimetre; the reference device in pixels and millimetres.
    const std::int64_t frameWidth = std::int64_t{SLE32(&bytes[32])} - SLE32(&bytes[24]);
    const std::int64_t frameHeight = std::int64_t{SLE32(&bytes[36])} - SLE32(&bytes[28]);
    const std::int64_t devicePixelsX = SLE32(&bytes[72]);
    const std::int64_t devicePixelsY = SLE32(&bytes[76]);
    const std::int64_t deviceMmX = SLE32(&bytes[80]);
    const std::int64_t deviceMmY = SLE32(&bytes[84]);
    const std::int64_t w = deviceMmX > 0 ? frameWidth * devicePixelsX / (deviceMmX * 100) : 0;
    const std::int64_t h = deviceMmY > 0 ? frameHeight * devicePixelsY / (deviceMmY * 100) : 0;
    SetSize(w, h);
}

void PLWEMFDecoder::OpenWindows() {
    placeable = bytes.size() >= kPlaceableSize && LE32(bytes.data()) == kPlaceableKey;
    CheckWindowsRecords(bytes, placeable ? kPlaceableSize : 0,
                        placeable ? LE16(&bytes[14]) : std::uint16_t{0});

    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&wmf, flags, &options) != wmf_E_None) {
        ReleaseLibrary();
        RaiseDecoderError(PL_ERRNO_MEMORY, "Cannot allocate device context.");
    }
    wmfD_Rect box{};
    if (wmf_mem_open(wmf, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None ||
        wmf_scan(wmf, 0, &box) != wmf_E_None) {
        ReleaseLibrary();
        FailToLoad();
    }

    if (placeable) {
        const auto left = static_cast<std::int16_t>(LE16(&bytes[6]));
        const auto top = static_cast<std::int16_t>(LE16(&bytes[8]));
        const auto right = static_cast<std::int16_t>(LE16(&bytes[10]));
        const auto bottom = static_cast<std::int16_t>(LE16(&bytes[12]));
        const std::uint16_t unitsPerInch = LE16(&bytes[14]);
        const std::int64_t w = std::int64_t{right} - left;
        const std::int64_t h = std::int64_t{bottom} - top;
        if (unitsPerInch == 0) {
            SetSize(0, 0);
        } else {
            // A box under a pixel is a pixel, not the size of a picture without one: libwmf
            // crashes on text mapped that unevenly.
            const auto pixels = [&](std::int64_t units) {
                return units > 0 ? std::max<std::int64_t>(1, units * kPixelsPerInch / unitsPerInch)
                                 : 0;
            };
            SetSize(pixels(w), pixels(h));
        }
    } else {
        // No frame of its own: the drawing's extent, at our resolution.
        unsigned int w = 0;
        unsigned int h = 0;
        wmf_display_size(wmf, &w, &h, kPixelsPerInch, kPixelsPerInch);
        SetSize(w, h);
    }
    // libwmf plays in a device space of its own, whatever the header's units: the picture is
    // the placeable box found there, or else the drawing's extent its scan found.
    if (placeable && ScanPlaceableBox())
        return;
    frame[0] = box.TL.x;
    frame[1] = box.TL.y;
    frame[2] = box.BR.x;
    frame[3] = box.BR.y;
}

void PLWEMFDecoder::DecodePixels(PLBmp& bmp) {
    PLBmpLock lock(bmp, false, true);
    const std::int32_t w = GetWidth();
    std::uint8_t* const* rows = bmp.GetLineArray();
    for (std::int32_t y = 0; y < GetHeight(); ++y)
        std::memset(rows[y], 0xFF, 4 * static_cast<std::size_t>(w));
    if (enhanced)
        DecodeEnhanced(bmp);
    else
        DecodeWindows(bmp);
}

void PLWEMFDecoder::DecodeWindows(PLBmp& bmp) {
    if (!wmf)
        FailToLoad();
    wmf_gd_t* device = WMF_GD_GetData(wmf);
    device->type = wmf_gd_image;
    device->width = static_cast<unsigned int>(GetWidth());
    device->height = static_cast<unsigned int>(GetHeight());
    wmfD_Rect box{{frame[0], frame[1]}, {frame[2], frame[3]}};
    device->bbox = box;
    if (wmf_play(wmf, 0, &box) != wmf_E_None || !device->gd_image)
        FailToLoad();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        FailToLoad();
    const std::int32_t w = GetWidth();
    for (std::int32_t y = 0; y < GetHeight(); ++y) {
        std::uint8_t* out = bmp.GetLineArray()[y];
        const int* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (std::int32_t x = 0; x < w; ++x) {
            // gd's true colour: red, green, blue in the low 24 bits, over the white page.
            const auto v = static_cast<std::uint32_t>(in[x]);
            out[4 * x] = static_cast<std::uint8_t>(v);
            out[4 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>(v >> 16);
            out[4 * x + 3] = 255;
        }
    }
}

void PLWEMFDecoder::DecodeEnhanced(PLBmp& bmp) {
    PLSvgRasterizer* rasterizer = PLGetSvgRasterizer();
    if (!rasterizer)
        RaiseDecoderError(PL_ERRFORMAT_NOT_COMPILED, "Library not compiled for this file type.");
    generatorOptions options{};
    char noNamespace[] = "";
    options.nameSpace = noNamespace;
    options.verbose = false;
    options.emfplus = false;  // dual EMF+ files carry plain records too, which draw fully
    options.svgDelimiter = true;
    options.imgWidth = GetWidth();
    options.imgHeight = GetHeight();
    char* out = nullptr;
    std::size_t length = 0;
    const int ok =
        emf2svg(reinterpret_cast<char*>(bytes.data()), bytes.size(), &out, &length, &options);
    std::unique_ptr<char, FreeDeleter> svg(out);
    if (!ok || !out || length == 0)
        FailToLoad();
    if (!rasterizer->Rasterize(std::string_view(out, length), GetWidth(), GetHeight(),
                               PlaceOfBounds(), bmp.GetLineArray())) {
        RaiseDecoderError(PL_ERRFORMAT_NOT_COMPILED, "Library not compiled for this file type.");
    }
}

bool PLWEMFDecoder::ScanPlaceableBox() {
    const auto boxWidth =
        static_cast<std::int16_t>(LE16(&bytes[10])) - static_cast<std::int16_t>(LE16(&bytes[6]));
    const auto boxHeight =
        static_cast<std::int16_t>(LE16(&bytes[12])) - static_cast<std::int16_t>(LE16(&bytes[8]));
    if (boxWidth <= 0 || boxHeight <= 0)
        return false;
    std::vector<std::uint8_t> probe = PlaceableBoxProbe(bytes);
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return false;
    }
    wmfD_Rect box{};
    const bool scanned =
        wmf_mem_open(api, probe.data(), static_cast<long>(probe.size())) == wmf_E_None &&
        wmf_scan(api, 0, &box) == wmf_E_None;
    wmf_mem_close(api);
    wmf_api_destroy(api);
    if (!scanned || !(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y))
        return false;
    frame[0] = box.TL.x;
    frame[1] = box.TL.y;
    frame[2] = box.BR.x;
    frame[3] = box.BR.y;
    return true;
}

// The SVG's canvas is the header's bounds (device pixels), scaled evenly; the picture is the
// frame (hundredths of a millimetre). The bounds go where they lie inside the frame, at one
// scale both ways; when either is empty they fill the picture.
PLSvgPlace PLWEMFDecoder::PlaceOfBounds() const {
    const PLSvgPlace whole{0, 0, static_cast<double>(GetWidth()), static_cast<double>(GetHeight())};
    const double boundsLeft = SLE32(&bytes[8]);
    const double boundsTop = SLE32(&bytes[12]);
    const double boundsWidth = static_cast<double>(SLE32(&bytes[16])) - boundsLeft;
    const double boundsHeight = static_cast<double>(SLE32(&bytes[20])) - boundsTop;
    const double pixelsX = SLE32(&bytes[72]);
    const double pixelsY = SLE32(&bytes[76]);
    const double mmX = SLE32(&bytes[80]);
    const double mmY = SLE32(&bytes[84]);
    if (boundsWidth <= 0 || boundsHeight <= 0 || pixelsX <= 0 || pixelsY <= 0 || mmX <= 0 ||
        mmY <= 0)
        return whole;
    // The frame in device pixels.
    const double frameLeft = SLE32(&bytes[24]) * pixelsX / (mmX * 100);
    const double frameTop = SLE32(&bytes[28]) * pixelsY / (mmY * 100);
    const double frameWidth = SLE32(&bytes[32]) * pixelsX / (mmX * 100) - frameLeft;
    const double frameHeight = SLE32(&bytes[36]) * pixelsY / (mmY * 100) - frameTop;
    if (!(frameWidth > 0) || !(frameHeight > 0))
        return whole;
    const double scale = std::min(GetWidth() / frameWidth, GetHeight() / frameHeight);
    return PLSvgPlace{(boundsLeft - frameLeft) * scale, (boundsTop - frameTop) * scale,
                      boundsWidth * scale, boundsHeight * scale};
}
