/*
 * Decodes PNG pictures with libpng, running each step that reads data inside a setjmp guard so
 * that a libpng error comes back as a false return and only then becomes an exception. Open
 * creates the reader and reads the header and tRNS transparency. It then picks libpng
 * transformations and the bitmap depth (8 bits with a colour table for grey and palette pictures,
 * 32-bit BGRA otherwise) and records the bitmap description. DecodePixels fills the colour table,
 * reads every row straight into the bitmap's lines and frees the reader, so each Open serves one
 * DecodePixels. The Library struct holds the libpng state these calls share.
 */
#include "imaging/png_decoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>

namespace {

// Thrown with PL_ERREND_OF_FILE in place of libpng's text when the read callback ran out of data.
constexpr char kEndOfData[] = "End of file reached while decoding.\n";

}  // namespace

// libpng gets a pointer to this struct as both its error and its I/O context, so the callbacks can
// reach the data source and leave their results here.
struct PLPNGDecoder::Library {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PLDataSource* source = nullptr;
    // Set by Read when the source could not deliver, so that Fail reports end of file rather than
    // a format error.
    bool endOfData = false;
    // Text of the last libpng error, copied by Error and cut to 255 characters.
    char message[256] = {};
    // The tRNS chunk: alpha per palette entry, or the one grey level that is transparent.
    std::array<std::uint8_t, 256> paletteAlpha{};
    int paletteAlphaCount = 0;
    // -1 when no grey level is transparent.
    int transparentGrey = -1;

    // Arguments of the guarded steps; trivially destructible, since a library error jumps
    // out of them.
    struct HeaderStep {
        Library* self;
        png_uint_32 width;
        png_uint_32 height;
        int bitDepth;
        int colourType;
        int interlace;
        png_uint_32 resX;
        png_uint_32 resY;
        int unit;
        bool havePhys;
        bool haveTransparency;
    };
    struct PaletteStep {
        Library* self;
        png_colorp entries;
        int count;
    };
    struct RowsStep {
        Library* self;
        png_bytepp rows;
        std::size_t rowBytes;  // what the bitmap's rows hold
        std::size_t expected;  // what each row should receive
        // libpng is told to reduce 16-bit samples to 8 bits.
        bool strip16;
        // Samples under 8 bits are unpacked to one byte each.
        bool pack;
    };

    ~Library() { Destroy(); }

    // Resets both pointers, so it can run again after the structures are gone; Open, Fail,
    // DecodePixels, Close and the destructor all call it.
    void Destroy() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        png = nullptr;
        info = nullptr;
    }

    // libpng's error callback: it keeps the text for Fail and jumps back to the setjmp in Guarded,
    // so no C++ exception crosses libpng's frames.
    static void Error(png_structp png, png_const_charp text) {
        auto* self = static_cast<Library*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text ? text : "");
        // Returning would let libpng print the text before it jumps.
        png_longjmp(png, 1);
    }
    // Warnings are dropped.
    static void Warning(png_structp, png_const_charp) {}

    static void Read(png_structp png, png_bytep out, std::size_t count) {
        auto* self = static_cast<Library*>(png_get_io_ptr(png));
        // Nothing may be thrown through libpng: a stopped read ends like the data.
        if (!self->source->CopyBytes(out, count)) {
            self->endOfData = true;
            png_error(png, "End of file reached while decoding.");
        }
    }

    // png_read_info reads every chunk up to the image data; the header fields, pHYs resolution and
    // transparency are copied into the step so that Open can use them after the guard returns.
    static void ReadHeader(void* context) {
        auto* step = static_cast<HeaderStep*>(context);
        Library* self = step->self;
        png_read_info(self->png, self->info);
        png_get_IHDR(self->png, self->info, &step->width, &step->height, &step->bitDepth,
                     &step->colourType, &step->interlace, nullptr, nullptr);
        step->havePhys =
            png_get_pHYs(self->png, self->info, &step->resX, &step->resY, &step->unit) != 0;
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        step->haveTransparency = png_get_tRNS(self->png, self->info, &alpha, &count, &colour) != 0;
        // Reset, since the Library is reused and an earlier picture's transparency must not carry
        // over.
        self->paletteAlphaCount = 0;
        self->transparentGrey = -1;
        if (!step->haveTransparency)
            return;
        if (alpha != nullptr && count > 0) {
            // Clamped so the copy stays within the 256-entry array.
            self->paletteAlphaCount = std::min(count, 256);
            std::memcpy(self->paletteAlpha.data(), alpha,
                        static_cast<std::size_t>(self->paletteAlphaCount));
        }
        if (colour != nullptr)
            self->transparentGrey = colour->gray;
    }
    // A picture without a PLTE chunk gives an empty colour table.
    static void GetPalette(void* context) {
        auto* step = static_cast<PaletteStep*>(context);
        if (png_get_PLTE(step->self->png, step->self->info, &step->entries, &step->count) == 0) {
            step->entries = nullptr;
            step->count = 0;
        }
    }
    // Sets the size transformations, lets libpng recompute the row size and checks it before
    // reading all rows and the chunks after the image data.
    static void ReadRows(void* context) {
        auto* step = static_cast<RowsStep*>(context);
        png_structp png = step->self->png;
        if (step->strip16)
            png_set_strip_16(png);
        if (step->pack)
            png_set_packing(png);
        // Makes png_read_image go through every interlace pass itself.
        png_set_interlace_handling(png);
        png_read_update_info(png, step->self->info);
        const std::size_t rowBytes = png_get_rowbytes(png, step->self->info);
        // The row layout must match the bitmap exactly: for a 100-pixel RGB picture with filler,
        // libpng gives 400 bytes and the expected value is 100 * 4 = 400; a 4-bit palette picture,
        // once unpacked, gives 100 bytes against 100 * 1.
        if (rowBytes != step->expected || rowBytes > step->rowBytes)
            png_error(png, "Unexpected row layout after transformations.");
        png_read_image(png, step->rows);
        png_read_end(png, nullptr);
    }

    // The jump buffer is set again for each step in this frame, which is still live when libpng
    // jumps.
    bool Guarded(void (*step)(void*), void* context) {
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;
        step(context);
        return true;
    }
};

PLPNGDecoder::PLPNGDecoder() : library(std::make_unique<Library>()) {}

PLPNGDecoder::~PLPNGDecoder() = default;

// The error state is copied before Destroy frees the reader.
void PLPNGDecoder::Fail() {
    const bool endOfData = library->endOfData;
    const std::string message = library->message;
    library->Destroy();
    if (endOfData)
        throw PLTextException(PL_ERREND_OF_FILE, kEndOfData);
    RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "%s", message.c_str());
}

void PLPNGDecoder::Open(PLDataSource* source) {
    Library& lib = *library;
    // Frees a reader left over from an earlier Open.
    lib.Destroy();
    lib.source = source;
    lib.endOfData = false;
    lib.message[0] = '\0';
    lib.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &lib, &Library::Error, &Library::Warning);
    if (lib.png == nullptr)
        RaiseDecoderError(PL_ERRNO_MEMORY, "Out of memory creating the PNG reader.");
    lib.info = png_create_info_struct(lib.png);
    if (lib.info == nullptr) {
        lib.Destroy();
        RaiseDecoderError(PL_ERRNO_MEMORY, "Out of memory creating the PNG reader.");
    }
    png_set_read_fn(lib.png, &lib, &Library::Read);
    // Wider or taller pictures fail inside the guarded header step.
    png_set_user_limits(lib.png, kPLMaxSide, kPLMaxSide);

    Library::HeaderStep header{};
    header.self = &lib;
    if (!lib.Guarded(&Library::ReadHeader, &header))
        Fail();
    colourType = header.colourType;
    bitDepth = header.bitDepth;

    // Grey and palette pictures keep 8 bits per pixel and a colour table.
    std::int32_t depth = 8;
    bool alpha = false;
    bool grey = false;
    switch (colourType) {
        // A tRNS chunk makes colours transparent: palette entries and grey levels carry it in
        // the colour table's fourth byte, as a GIF's transparent index does; RGB pictures
        // get an alpha channel.
        case PNG_COLOR_TYPE_GRAY:
            grey = true;
            // A 16-bit grey picture's tRNS level is a 16-bit value, which cannot name one of the
            // 256 ramp entries once samples are stripped to 8 bits.
            alpha = header.haveTransparency && bitDepth <= 8 && lib.transparentGrey >= 0;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            alpha = lib.paletteAlphaCount > 0;
            break;
        case PNG_COLOR_TYPE_RGB:
            // BGR order plus a fourth byte gives RGBQuad's memory layout; the filler makes that
            // byte 0xFF, opaque.
            png_set_bgr(lib.png);
            if (header.haveTransparency) {
                png_set_tRNS_to_alpha(lib.png);
                alpha = true;
            } else {
                png_set_filler(lib.png, 0xFF, PNG_FILLER_AFTER);
            }
            depth = 32;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            // The grey sample is copied into all three colour samples, and alpha stays fourth.
            png_set_gray_to_rgb(lib.png);
            png_set_expand(lib.png);
            png_set_bgr(lib.png);
            depth = 32;
            alpha = true;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            png_set_bgr(lib.png);
            depth = 32;
            alpha = true;
            break;
        default:
            lib.Destroy();
            RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Unknown PNG colour type.");
    }

    PLPoint dpi{};
    // Only metre-based resolutions are converted: 2835 pixels per metre * 0.0254 = 72.009, which
    // rounds to 72 dpi.
    if (header.havePhys && header.unit == PNG_RESOLUTION_METER) {
        dpi = {static_cast<std::int32_t>(static_cast<float>(header.resX) * 0.0254f + 0.5f),
               static_cast<std::int32_t>(static_cast<float>(header.resY) * 0.0254f + 0.5f)};
    }
    // The reader is freed before the exception leaves, so a failed Open leaves no picture open and
    // DecodePixels reports that.
    try {
        CheckPictureSize(static_cast<std::int32_t>(header.width),
                         static_cast<std::int32_t>(header.height), depth);
    } catch (...) {
        lib.Destroy();
        throw;
    }
    SetBmpInfo(static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height),
               depth, dpi, alpha, grey);
}

void PLPNGDecoder::DecodePixels(PLBmp& bmp) {
    Library& lib = *library;
    if (lib.png == nullptr)
        RaiseDecoderError(PL_ERRINTERNAL, "No PNG picture is open.");
    // The bitmap is recreated only when its size or depth differs from the picture's.
    if (bmp.GetWidth() != width || bmp.GetHeight() != height ||
        bmp.GetBitsPerPixel() != bitsPerPixel)
        bmp.Create(*this);

    if (colourType == PNG_COLOR_TYPE_GRAY) {
        // Number of grey levels after stripping: 16-bit gives 256. For 4-bit, n = 16 and level 1
        // maps to 1 * 255 / 15 = 17.
        const unsigned n = bitDepth == 16 ? 256u : 1u << bitDepth;
        std::array<RGBQuad, 256> ramp{};
        for (unsigned i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
            ramp[i] = RGBQuad{v, v, v, 255};
        }
        // The transparent level gets alpha 0, as a GIF's transparent index does.
        if (hasAlpha && library->transparentGrey >= 0 &&
            static_cast<unsigned>(library->transparentGrey) < n)
            ramp[static_cast<std::size_t>(library->transparentGrey)].reserved = 0;
        bmp.SetPaletteEntries(std::span<const RGBQuad>(ramp.data(), n));
    } else if (colourType == PNG_COLOR_TYPE_PALETTE) {
        Library::PaletteStep palette{&lib, nullptr, 0};
        if (!lib.Guarded(&Library::GetPalette, &palette))
            Fail();
        std::array<RGBQuad, 256> entries{};
        // Clamped to 0 to 256 entries.
        const int count = palette.count < 0 ? 0 : palette.count > 256 ? 256 : palette.count;
        for (int i = 0; i < count; ++i) {
            const png_color& c = palette.entries[i];
            const std::uint8_t a =
                i < lib.paletteAlphaCount ? lib.paletteAlpha[static_cast<std::size_t>(i)] : 255;
            entries[static_cast<std::size_t>(i)] = RGBQuad{c.blue, c.green, c.red, a};
        }
        bmp.SetPaletteEntries(
            std::span<const RGBQuad>(entries.data(), static_cast<std::size_t>(count)));
    }

    PLBmpLock lock(bmp, false, true);
    // The expected row size is width * 4 for 32-bit bitmaps and width for 8-bit ones.
    Library::RowsStep rows{&lib,
                           const_cast<png_bytepp>(bmp.GetLineArray()),
                           bmp.GetBytesPerLine(),
                           static_cast<std::size_t>(width) * (bitsPerPixel == 32 ? 4 : 1),
                           bitDepth == 16,
                           bitDepth < 8};
    if (!lib.Guarded(&Library::ReadRows, &rows))
        Fail();
    // A further DecodePixels without a new Open raises "No PNG picture is open."
    lib.Destroy();
}

void PLPNGDecoder::Close() {
    library->Destroy();
    library->source = nullptr;
    PLPicDecoder::Close();
}
