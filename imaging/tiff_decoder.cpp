#include "imaging/tiff_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imaging/filter.h"
#include "imaging/read_stop.h"

namespace {

// The library's own allocations for one picture (strip and tile buffers).
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{512} * 1024 * 1024;
// The largest reduction: block sums of 255 then still fit in 32 bits.
constexpr std::uint32_t kMaxFactor = 4096;
// How often a long strip read row by row looks whether it was stopped.
constexpr std::uint32_t kStopCheckRows = 256;

std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

// The largest integer reduction after which the picture still reaches the size it gets when
// fitted into `box`, and fits to that same size, so that fitting the reduced picture looks
// like fitting the whole one.
std::uint32_t ReductionFor(std::uint32_t w, std::uint32_t h, PLPoint box) {
    if (box.x <= 0 || box.y <= 0 || w > INT32_MAX || h > INT32_MAX)
        return 1;
    const PLPoint fitted =
        PLFilterResizeSharp(box.x, box.y)
            .OutputSize(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    if (fitted.x <= 0 || fitted.y <= 0)
        return 1;
    const auto fx = static_cast<std::uint32_t>(fitted.x);
    const auto fy = static_cast<std::uint32_t>(fitted.y);
    const auto reaches = [&](std::uint32_t f) {
        return CeilDiv(w, f) >= fx && CeilDiv(h, f) >= fy;
    };
    std::uint32_t f = std::clamp<std::uint32_t>(std::min(w / fx, h / fy), 1, kMaxFactor);
    while (f < kMaxFactor && reaches(f + 1))
        ++f;
    // Reduce less where rounding the sides up would tip the fitted size by a pixel, or where
    // the fitting step would be so small that its last rows or columns stay empty.
    const PLFilterResizeSharp fit(box.x, box.y);
    for (; f > 1; --f) {
        const auto rw = static_cast<std::int32_t>(CeilDiv(w, f));
        const auto rh = static_cast<std::int32_t>(CeilDiv(h, f));
        if (fit.OutputSize(rw, rh) == fitted && fit.FillsOutput(rw, rh))
            break;
    }
    return f;
}

// The picture's bytes as the library sees them: from the source's current position to its
// end, fetched as the library asks for them.
struct SourceFile {
    PLDataSource* source = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<SourceFile*>(handle);
    if (count <= 0 || file->position >= file->size)
        return 0;
    const std::size_t n =
        file->source->ReadAt(file->position, buffer,
                             static_cast<std::size_t>(std::min<std::uint64_t>(
                                 static_cast<std::uint64_t>(count), file->size - file->position)));
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<SourceFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    const std::uint64_t target = base + offset;
    if (target < base)
        return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<SourceFile*>(handle)->size;
}

// Bytes already in memory (a memory source, a mapped file) are handed over as a mapping,
// which spares the library its copies; a file read on demand is not brought in for it.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<SourceFile*>(handle);
    if (!file->source->InMemory())
        return 0;
    const std::span<const std::uint8_t> bytes = file->source->RemainingBytes();
    *base = const_cast<std::uint8_t*>(bytes.data());
    *size = bytes.size();
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

bool HasPaddedTiles(TIFF* tiff) {
    const std::uint64_t expected = TIFFTileSize64(tiff);
    const std::uint32_t tiles = TIFFNumberOfTiles(tiff);
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
        if (TIFFGetStrileByteCount(tiff, tile) != expected)
            return true;
    }
    return false;
}

const char* MessageOf(const std::string& lastMessage) {
    return lastMessage.empty() ? "Unknown TIFF library error." : lastMessage.c_str();
}

// Nothing the library says reaches a console: the process-wide handlers are switched off once,
// and each picture's messages go to its own record.
void SilenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Copies the four samples of 8-bit RGB pictures unchanged, whatever the extra sample says.
void PutFourSamples(TIFFRGBAImage*, std::uint32_t* cp, std::uint32_t, std::uint32_t,
                    std::uint32_t w, std::uint32_t h, std::int32_t fromskew, std::int32_t toskew,
                    unsigned char* pp) {
    const std::ptrdiff_t skip = static_cast<std::ptrdiff_t>(fromskew) * 4;
    for (; h > 0; --h) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::memcpy(cp, pp, 4);
            ++cp;
            pp += 4;
        }
        cp += toskew;
        pp += skip;
    }
}

// The same for pictures stored as separate planes; without an extra sample the library hands
// over no fourth plane.
void PutFourSeparateSamples(TIFFRGBAImage*, std::uint32_t* cp, std::uint32_t, std::uint32_t,
                            std::uint32_t w, std::uint32_t h, std::int32_t fromskew,
                            std::int32_t toskew, unsigned char* r, unsigned char* g,
                            unsigned char* b, unsigned char* a) {
    for (; h > 0; --h) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned char pixel[4] = {*r++, *g++, *b++,
                                            a ? *a++ : static_cast<unsigned char>(255)};
            std::memcpy(cp, pixel, 4);
            ++cp;
        }
        r += fromskew;
        g += fromskew;
        b += fromskew;
        if (a)
            a += fromskew;
        cp += toskew;
    }
}

// Where the stored rows go: straight into the bitmap, or summed into blocks of factor x
// factor pixels (the last ones in each direction smaller) for a picture that will be fitted
// into a box. Pixels come as the library packs them; the orientation tag decides where each
// lands.
class RowSink {
  public:
    RowSink(PLBmp& bmp, std::uint32_t width, std::uint32_t height, std::uint16_t orientation,
            std::uint32_t factor)
        : lines_(bmp.GetLineArray()),
          width_(width),
          height_(height),
          factor_(factor),
          outWidth_(CeilDiv(width, factor)),
          outHeight_(CeilDiv(height, factor)) {
        // Turned pictures (5 to 8) are mirrored only, as the library's own reader does.
        const bool mirror =
            orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_RIGHTTOP ||
            orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT;
        flipV_ = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT ||
                 orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_LEFTBOT;
        column_.resize(width);
        for (std::uint32_t x = 0; x < width; ++x)
            column_[x] = (mirror ? width - 1 - x : x) / factor;
        if (factor > 1)
            sums_.assign(std::size_t{outWidth_} * outHeight_ * 4, 0);
    }

    // `count` pixels of stored row `row` from stored column `column`.
    void Put(std::uint32_t row, std::uint32_t column, const std::uint32_t* pixels,
             std::uint32_t count) {
        if (row >= height_ || column >= width_)
            return;
        count = std::min(count, width_ - column);
        const std::uint32_t* to = column_.data() + column;
        const std::uint32_t out = flipV_ ? height_ - 1 - row : row;
        if (factor_ == 1) {
            auto* line = reinterpret_cast<Pixel32*>(lines_[out]);
            for (std::uint32_t x = 0; x < count; ++x) {
                const std::uint32_t v = pixels[x];
                line[to[x]] = Pixel32::FromRGBA(
                    static_cast<std::uint8_t>(TIFFGetR(v)), static_cast<std::uint8_t>(TIFFGetG(v)),
                    static_cast<std::uint8_t>(TIFFGetB(v)), static_cast<std::uint8_t>(TIFFGetA(v)));
            }
            return;
        }
        std::uint32_t* block = sums_.data() + std::size_t{out / factor_} * outWidth_ * 4;
        // Neighbours share a block: sum each run of them before touching the block.
        for (std::uint32_t x = 0; x < count;) {
            const std::uint32_t target = to[x];
            std::uint32_t r = 0, g = 0, b = 0, a = 0;
            do {
                const std::uint32_t v = pixels[x];
                r += TIFFGetR(v);
                g += TIFFGetG(v);
                b += TIFFGetB(v);
                a += TIFFGetA(v);
            } while (++x < count && to[x] == target);
            std::uint32_t* sum = block + std::size_t{target} * 4;
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
            sum[3] += a;
        }
    }

    // Stored row `row` holds nothing: empty in the bitmap, nothing added to its blocks.
    void Clear(std::uint32_t row) {
        if (factor_ == 1 && row < height_)
            std::memset(lines_[flipV_ ? height_ - 1 - row : row], 0, std::size_t{width_} * 4);
    }

    // Writes the blocks' averages.
    void Finish() {
        if (factor_ == 1)
            return;
        for (std::uint32_t y = 0; y < outHeight_; ++y) {
            const std::uint32_t rows = std::min(factor_, height_ - y * factor_);
            auto* line = reinterpret_cast<Pixel32*>(lines_[y]);
            const std::uint32_t* sum = sums_.data() + std::size_t{y} * outWidth_ * 4;
            for (std::uint32_t x = 0; x < outWidth_; ++x, sum += 4) {
                // Blocks are counted in output columns; the short one is on the right whether
                // or not the picture was mirrored.
                const std::uint32_t n = rows * std::min(factor_, width_ - x * factor_);
                const auto mean = [&](int c) {
                    return static_cast<std::uint8_t>((sum[c] + n / 2) / n);
                };
                line[x] = Pixel32::FromRGBA(mean(0), mean(1), mean(2), mean(3));
            }
        }
    }

  private:
    std::uint8_t* const* lines_;
    std::uint32_t width_, height_, factor_, outWidth_, outHeight_;
    bool flipV_ = false;
    std::vector<std::uint32_t> column_;  // output column (block) of each stored column
    std::vector<std::uint32_t> sums_;    // red, green, blue, alpha per block
};

// Ends the library's RGBA reader however the reading ends.
struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
};

// One picture on its way through the library's RGBA reader.
struct Reading {
    TIFF* tiff;
    TIFFRGBAImage& image;
    RowSink& sink;
    std::uint32_t width;
    std::uint32_t length;
    const std::string& lastMessage;  // the library's last error

    [[noreturn]] void Fail() const {
        RaiseDecoderError(PL_ERRWRONG_SIGNATURE, "%s", MessageOf(lastMessage));
    }
};

// Row by row through the library's conversion: however long the strips, only one row is
// held, and the file is read in the library's small chunks.
void ReadScanlines(const Reading& lib) {
    TIFFRGBAImage& image = lib.image;
    RowSink& sink = lib.sink;
    const tmsize_t scanlineSize = TIFFScanlineSize(lib.tiff);
    if (scanlineSize <= 0)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Unexpected TIFF scan line size.");
    if (static_cast<std::uint64_t>(scanlineSize) > kPLMaxPixelStoreBytes / 8)
        RaiseDecoderError(PL_ERRNO_MEMORY, "Picture too large.");
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(scanlineSize));
    std::vector<std::uint32_t> row(lib.width);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(lib.tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, kStopCheckRows);
    for (std::uint32_t y = 0; y < lib.length; ++y) {
        if (y % rowsPerStrip == 0)
            folv::ThrowIfReadStopped();
        if (TIFFReadScanline(lib.tiff, buffer.data(), y, 0) < 0) {
            // Damaged rows stay empty; the rest of the picture is still worth showing.
            sink.Clear(y);
            continue;
        }
        image.put.contig(&image, row.data(), 0, y, lib.width, 1, 0, 0, buffer.data());
        sink.Put(y, 0, row.data(), lib.width);
    }
}

// Strip by strip through the library's RGBA reader (sub-sampled colour, JPEG, separate
// planes): one strip's rows are held at a time.
void ReadStrips(const Reading& lib) {
    TIFFRGBAImage& image = lib.image;
    RowSink& sink = lib.sink;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(lib.tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, lib.length);
    PLPicDecoder::CheckPictureSize(static_cast<std::int32_t>(lib.width),
                                   static_cast<std::int32_t>(rowsPerStrip), 32);
    std::vector<std::uint32_t> raster(std::size_t{lib.width} * rowsPerStrip);
    for (std::uint32_t y = 0; y < lib.length; y += rowsPerStrip) {
        folv::ThrowIfReadStopped();
        const std::uint32_t rows = std::min(rowsPerStrip, lib.length - y);
        image.row_offset = static_cast<int>(y);
        image.col_offset = 0;
        if (TIFFRGBAImageGet(&image, raster.data(), lib.width, rows) == 0)
            lib.Fail();
        for (std::uint32_t r = 0; r < rows; ++r)
            sink.Put(y + r, 0, raster.data() + std::size_t{r} * lib.width, lib.width);
    }
}

// Tile by tile through the library's RGBA reader; the last tiles of a row and of a column
// are cut to the picture.
void ReadTiles(const Reading& lib) {
    TIFFRGBAImage& image = lib.image;
    RowSink& sink = lib.sink;
    std::uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(lib.tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(lib.tiff, TIFFTAG_TILELENGTH, &tileLength);
    if (tileWidth == 0 || tileLength == 0)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "TIFF tile without size.");
    tileWidth = std::min(tileWidth, lib.width);
    tileLength = std::min(tileLength, lib.length);
    PLPicDecoder::CheckPictureSize(static_cast<std::int32_t>(tileWidth),
                                   static_cast<std::int32_t>(tileLength), 32);
    std::vector<std::uint32_t> raster(std::size_t{tileWidth} * tileLength);
    for (std::uint32_t y = 0; y < lib.length; y += tileLength) {
        const std::uint32_t rows = std::min(tileLength, lib.length - y);
        for (std::uint32_t x = 0; x < lib.width; x += tileWidth) {
            folv::ThrowIfReadStopped();
            const std::uint32_t columns = std::min(tileWidth, lib.width - x);
            image.row_offset = static_cast<int>(y);
            image.col_offset = static_cast<int>(x);
            if (TIFFRGBAImageGet(&image, raster.data(), columns, rows) == 0)
                lib.Fail();
            for (std::uint32_t r = 0; r < rows; ++r)
                sink.Put(y + r, x, raster.data() + std::size_t{r} * columns, columns);
        }
    }
}

}  // namespace

struct PLTIFFDecoder::Library {
    TIFF* tiff = nullptr;
    SourceFile file;
    std::string lastMessage;
    bool errorReported = false;

    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    std::uint32_t factor = 1;  // reduction for the fit box

    ~Library() { CloseTiff(); }

    void OpenTiff() {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr)
            RaiseDecoderError(PL_ERRNO_MEMORY, "Out of memory opening TIFF.");
        TIFFOpenOptionsSetErrorHandlerExtR(options, &Library::Error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &Library::Warning, this);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
        tiff = TIFFClientOpenExt("MemSource", "r", &file, &ReadProc, &WriteProc, &SeekProc,
                                 &CloseProc, &SizeProc, &MapProc, &UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (tiff == nullptr) {
            if (errorReported)
                RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "%s\n", Message());
            RaiseDecoderError(PL_ERRWRONG_SIGNATURE, "%s", Message());
        }

        TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        photometric = PHOTOMETRIC_MINISBLACK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        tiled = TIFFIsTiled(tiff) != 0;
    }

    void CloseTiff() {
        if (tiff != nullptr)
            TIFFClose(tiff);
        tiff = nullptr;
    }

    static void Format(std::string& out, const char* module, const char* format, va_list args) {
        char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
        out = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
    }
    static int Error(TIFF*, void* user, const char* module, const char* format, va_list args) {
        auto* self = static_cast<Library*>(user);
        Format(self->lastMessage, module, format, args);
        self->errorReported = true;
        return 1;
    }
    static int Warning(TIFF*, void*, const char*, const char*, va_list) {
        return 1;
    }

    const char* Message() const {
        return MessageOf(lastMessage);
    }
};

PLTIFFDecoder::PLTIFFDecoder() : library(std::make_unique<Library>()) {
    SilenceLibrary();
}

PLTIFFDecoder::~PLTIFFDecoder() = default;

void PLTIFFDecoder::Open(PLDataSource* source) {
    Library& lib = *library;
    lib.CloseTiff();
    lib.lastMessage.clear();
    lib.errorReported = false;
    // The picture runs from here to the end of the source: an EPS file's preview starts at an
    // offset, and its own offsets count from there.
    lib.file = SourceFile{source, source->GetRemaining(), 0};

    lib.OpenTiff();
    // The library accepts uncompressed tiles whose byte counts are padded (as ImageMagick
    // writes them) only from memory: such a file is brought in whole and opened again.
    if (lib.tiled && lib.compression == COMPRESSION_NONE && !source->InMemory() &&
        HasPaddedTiles(lib.tiff)) {
        lib.CloseTiff();
        source->RemainingBytes();
        lib.file = SourceFile{source, source->GetRemaining(), 0};
        lib.OpenTiff();
    }

    if (lib.bitsPerSample == 0 || lib.bitsPerSample > 64 || lib.samplesPerPixel == 0)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Unsupported TIFF sample layout.");

    std::int32_t depth;
    if (lib.tiled)
        depth = 32;
    else if (lib.samplesPerPixel == 1)
        depth = lib.bitsPerSample == 1 ? 1 : lib.bitsPerSample > 8 ? 32 : 8;
    else
        depth = lib.samplesPerPixel >= 3 || lib.bitsPerSample > 8 ? 32 : 8;
    const bool alpha = lib.samplesPerPixel == 4 && lib.photometric <= PHOTOMETRIC_PALETTE;
    const bool grey =
        lib.photometric == PHOTOMETRIC_MINISWHITE || lib.photometric == PHOTOMETRIC_MINISBLACK;

    float resX = 0, resY = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(lib.tiff, TIFFTAG_XRESOLUTION, &resX) == 0 || !(resX > 1))
        resX = 0;
    if (TIFFGetField(lib.tiff, TIFFTAG_YRESOLUTION, &resY) == 0 || !(resY > 1))
        resY = 0;
    if (TIFFGetField(lib.tiff, TIFFTAG_RESOLUTIONUNIT, &unit) != 0 && unit != RESUNIT_INCH) {
        const float factor = unit == RESUNIT_CENTIMETER ? 2.54f : 0.0254f;
        resX *= factor;
        resY *= factor;
    }
    const auto toInt = [](float v) {
        return v < 2.0e9f ? static_cast<std::int32_t>(std::lround(v)) : 0;
    };

    const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(lib.width, INT32_MAX));
    const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(lib.length, INT32_MAX));
    // Reduced while read, the whole picture never exists.
    lib.factor = ReductionFor(lib.width, lib.length, fitBox);
    if (lib.factor == 1) {
        CheckPictureSize(w, h, depth);
        SetBmpInfo(w, h, depth, PLPoint{toInt(resX), toInt(resY)}, alpha, grey);
        return;
    }
    // The size limit as for the picture at 8 bits at most: the same for bilevel and 8-bit
    // pictures, four times more pixels for full colour, which is never held whole here.
    CheckPictureSize(w, h, std::min(depth, 8));
    const auto rw = static_cast<std::int32_t>(CeilDiv(lib.width, lib.factor));
    const auto rh = static_cast<std::int32_t>(CeilDiv(lib.length, lib.factor));
    CheckPictureSize(rw, rh, 32);
    // The block sums take four times the reduced picture.
    if (std::uint64_t{CeilDiv(lib.width, lib.factor)} * CeilDiv(lib.length, lib.factor) * 16 >
        kPLMaxPixelStoreBytes)
        RaiseDecoderError(PL_ERRNO_MEMORY, "Picture too large.");
    SetBmpInfo(rw, rh, 32, PLPoint{toInt(resX), toInt(resY)}, alpha, grey);
}

void PLTIFFDecoder::DecodePixels(PLBmp& bmp) {
    if (library->tiff == nullptr)
        RaiseDecoderError(PL_ERRINTERNAL, "No TIFF picture is open.");
    if (bmp.GetWidth() != width || bmp.GetHeight() != height ||
        bmp.GetBitsPerPixel() != bitsPerPixel)
        bmp.Create(*this);
    const Library& lib = *library;
    if (!lib.tiled && lib.samplesPerPixel <= 2 && lib.bitsPerSample <= 8)
        DecodeLowColour(bmp);
    else
        DecodeFullColour(bmp);
}

void PLTIFFDecoder::DecodeLowColour(PLBmp& bmp) {
    Library& lib = *library;
    const unsigned bits = lib.bitsPerSample;
    const unsigned entries = 1u << bits;

    std::array<RGBQuad, 256> palette{};
    if (lib.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(lib.tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
            green == nullptr || blue == nullptr)
            RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "TIFF palette picture without colour map.");
        bool wide = false;
        for (unsigned i = 0; i < entries; ++i)
            wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
        const auto channel = [wide](std::uint16_t v) {
            return static_cast<std::uint8_t>(wide ? v * 255u / 65535u : v);
        };
        for (unsigned i = 0; i < entries; ++i)
            palette[i] = RGBQuad{channel(blue[i]), channel(green[i]), channel(red[i]), 255};
    } else {
        // Grey ramp: black to white, or white to black for min-is-white and anything else.
        const unsigned step = 255 / (entries - 1);
        const bool whiteFirst = lib.photometric != PHOTOMETRIC_MINISBLACK;
        for (unsigned i = 0; i < entries; ++i) {
            const auto v = static_cast<std::uint8_t>(whiteFirst ? 255 - i * step : i * step);
            palette[i] = RGBQuad{v, v, v, 255};
        }
    }

    // Planes stored separately: the first plane holds the sample we keep.
    const unsigned samples = lib.planar == PLANARCONFIG_SEPARATE ? 1 : lib.samplesPerPixel;
    const tmsize_t scanlineSize = TIFFScanlineSize(lib.tiff);
    const std::uint64_t needed = (static_cast<std::uint64_t>(lib.width) * samples * bits + 7) / 8;
    if (scanlineSize <= 0 || static_cast<std::uint64_t>(scanlineSize) < needed)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Unexpected TIFF scan line size.");
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(scanlineSize));
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(lib.tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, kStopCheckRows);

    // The first sample of pixel x, high bits first when narrower than a byte.
    const unsigned mask = entries - 1;
    const auto index = [&](std::uint32_t x) -> unsigned {
        if (bits == 8)
            return buffer[x * samples];
        const std::uint64_t bit = static_cast<std::uint64_t>(x) * samples * bits;
        const unsigned pair = static_cast<unsigned>(buffer[bit / 8]) << 8 |
                              (bit / 8 + 1 < buffer.size() ? buffer[bit / 8 + 1] : 0);
        return (pair >> (16 - bits - bit % 8)) & mask;
    };

    // Reduced: the palette's colours summed into blocks.
    std::unique_ptr<RowSink> sink;
    std::vector<std::uint32_t> colours;
    std::array<std::uint32_t, 256> packed{};
    if (lib.factor > 1) {
        sink =
            std::make_unique<RowSink>(bmp, lib.width, lib.length, ORIENTATION_TOPLEFT, lib.factor);
        colours.resize(lib.width);
        for (unsigned i = 0; i < entries; ++i)
            packed[i] = std::uint32_t{palette[i].red} | std::uint32_t{palette[i].green} << 8 |
                        std::uint32_t{palette[i].blue} << 16 | 0xFF000000u;
    }

    {
        PLBmpLock lock(bmp, false, true);
        const std::size_t rowBytes = bmp.GetBytesPerLine();
        for (std::uint32_t row = 0; row < lib.length; ++row) {
            if (row % rowsPerStrip == 0)
                folv::ThrowIfReadStopped();
            if (TIFFReadScanline(lib.tiff, buffer.data(), row, 0) < 0) {
                // A damaged tail still leaves a picture worth showing.
                if (row < lib.length / 3)
                    RaiseDecoderError(PL_ERRINTERNAL, "%s", lib.Message());
                continue;
            }
            if (sink) {
                for (std::uint32_t x = 0; x < lib.width; ++x)
                    colours[x] = packed[index(x)];
                sink->Put(row, 0, colours.data(), lib.width);
                continue;
            }
            std::uint8_t* out = bmp.GetLineArray()[row];
            if (bitsPerPixel == 1) {
                std::memcpy(out, buffer.data(), std::min<std::size_t>(rowBytes, needed));
            } else {
                for (std::uint32_t x = 0; x < lib.width; ++x)
                    out[x] = static_cast<std::uint8_t>(index(x));
            }
        }
        if (sink)
            sink->Finish();
    }
    if (!sink)
        bmp.SetPaletteEntries(std::span<const RGBQuad>(
            palette.data(), std::min<std::size_t>(entries, bmp.GetPaletteSize())));
}

void PLTIFFDecoder::DecodeFullColour(PLBmp& bmp) {
    Library& lib = *library;
    char message[1024] = {};
    RgbaImage reader;
    TIFFRGBAImage& image = reader.image;
    if (TIFFRGBAImageBegin(&image, lib.tiff, 0, message) == 0)
        RaiseDecoderError(PL_ERRWRONG_SIGNATURE, "%s", message[0] ? message : lib.Message());
    reader.begun = true;
    if (image.bitspersample == 8 && image.samplesperpixel == 4 &&
        image.photometric == PHOTOMETRIC_RGB) {
        if (image.isContig)
            image.put.contig = &PutFourSamples;
        else
            image.put.separate = &PutFourSeparateSamples;
    }
    // The sink places the rows as the orientation says; the library hands them as stored.
    const std::uint16_t orientation = image.orientation;
    image.req_orientation = image.orientation;

    PLBmpLock lock(bmp, false, true);
    RowSink sink(bmp, lib.width, lib.length, orientation, lib.factor);
    const Reading reading{lib.tiff, image, sink, lib.width, lib.length, lib.lastMessage};
    const bool jpeg = lib.compression == COMPRESSION_JPEG || lib.compression == COMPRESSION_OJPEG;
    if (lib.tiled)
        ReadTiles(reading);
    else if (image.isContig && image.photometric != PHOTOMETRIC_YCBCR && !jpeg)
        ReadScanlines(reading);
    else
        ReadStrips(reading);
    sink.Finish();
}

void PLTIFFDecoder::Close() {
    library->CloseTiff();
    PLPicDecoder::Close();
}
