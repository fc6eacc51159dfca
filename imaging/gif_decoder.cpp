/*
 * Decodes a GIF through giflib, which pulls its bytes from a PLDataSource through a read callback;
 * the Library struct owns the giflib handle and is the callback's context. Open opens the stream,
 * checks the logical screen size and records an 8-bit picture without alpha. DecodePixels must
 * follow on the same open handle: it fills the bitmap with the background index, reads records up
 * to the first image, writes that image at its offset and then installs the palette. A short read
 * sets endOfData, and each failing giflib call checks it first, so running out of data is reported
 * as end of file rather than as a damaged file.
 */
#include "imaging/gif_decoder.h"

#include <array>
#include <cstring>

#include <gif_lib.h>

namespace {

constexpr char kEndOfData[] = "End of file reached while decoding.\n";

}  // namespace

// Its address is giflib's UserData, which is how Read finds the source and records a short read.
struct PLGIFDecoder::Library {
    GifFileType* gif = nullptr;
    PLDataSource* source = nullptr;
    bool endOfData = false;

    ~Library() { CloseGif(); }

    void CloseGif() {
        if (gif != nullptr) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
        // Clearing the handle makes a second call, or the destructor after Close, do nothing more.
        gif = nullptr;
    }

    // giflib is C: running out of data is recorded here and reported as a short read.
    static int Read(GifFileType* file, GifByteType* out, int count) {
        auto* self = static_cast<Library*>(file->UserData);
        if (count <= 0)
            return 0;
        // A failed copy returns 0, so giflib sees a short read and fails the call in progress;
        // endOfData tells the caller why.
        if (!self->source->CopyBytes(out, static_cast<std::size_t>(count))) {
            self->endOfData = true;
            return 0;
        }
        return count;
    }

    void ThrowIfEndOfData() const {
        if (endOfData)
            throw PLTextException(PL_ERREND_OF_FILE, kEndOfData);
    }
};

PLGIFDecoder::PLGIFDecoder() : library(std::make_unique<Library>()) {}

PLGIFDecoder::~PLGIFDecoder() = default;

void PLGIFDecoder::Open(PLDataSource* source) {
    Library& lib = *library;
    // Any earlier handle is closed and the flag cleared, so one decoder can open several files
    // without a previous short read leaking into the next.
    lib.CloseGif();
    lib.source = source;
    lib.endOfData = false;
    int error = 0;
    lib.gif = DGifOpen(&lib, &Library::Read, &error);
    if (lib.gif == nullptr) {
        // Running out of data takes precedence over giflib's own error code.
        lib.ThrowIfEndOfData();
        if (error == D_GIF_ERR_NOT_GIF_FILE)
            RaiseDecoderError(PL_ERRWRONG_SIGNATURE, "GIF decoder: This isn't a GIF.");
        const char* text = GifErrorString(error);
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "%s", text ? text : "Cannot open GIF.");
    }
    // One byte per pixel: the bitmap holds palette indices.
    CheckPictureSize(lib.gif->SWidth, lib.gif->SHeight, 8);
    SetBmpInfo(lib.gif->SWidth, lib.gif->SHeight, 8, PLPoint{}, false, false);
}

void PLGIFDecoder::DecodePixels(PLBmp& bmp) {
    Library& lib = *library;
    GifFileType* gif = lib.gif;
    if (gif == nullptr)
        RaiseDecoderError(PL_ERRINTERNAL, "No GIF picture is open.");
    // A bitmap that already has this size and depth is reused as it stands.
    if (bmp.GetWidth() != width || bmp.GetHeight() != height ||
        bmp.GetBitsPerPixel() != bitsPerPixel)
        bmp.Create(*this);

    PLBmpLock lock(bmp, false, true);
    std::uint8_t* const* rows = bmp.GetLineArray();
    // Pixels that no image covers keep the background index.
    const auto background = static_cast<std::uint8_t>(gif->SBackGroundColor);
    for (std::int32_t y = 0; y < height; ++y)
        std::memset(rows[y], background, static_cast<std::size_t>(width));

    // -1 means no transparent index; a later graphics control extension overrides an earlier one.
    int transparent = -1;
    // The global map is used unless the image brings its own.
    const ColorMapObject* colourMap = gif->SColorMap;
    bool done = false;
    while (!done) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            lib.ThrowIfEndOfData();
            RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "GIF decoder: Damaged record.");
        }
        switch (type) {
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                    lib.ThrowIfEndOfData();
                    RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "GIF decoder: Damaged extension.");
                }
                // In a graphics control block, block[0] is the length, bit 0 of block[1] flags
                // transparency and block[4] is the index; the length check makes sure block[4]
                // exists.
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 &&
                    (block[1] & 1) != 0)
                    transparent = block[4];
                // The remaining sub-blocks must be consumed so that the next record type is read
                // from the right place.
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                        lib.ThrowIfEndOfData();
                        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "GIF decoder: Damaged extension.");
                    }
                }
                break;
            }
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) == GIF_ERROR) {
                    lib.ThrowIfEndOfData();
                    RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "GIF decoder: Damaged image header.");
                }
                const GifImageDesc& image = gif->Image;
                // The rows were sized to the logical screen, so the image must fit inside it;
                // 64-bit sums keep Left + Width from overflowing. Example: Left 10, Width 100 on a
                // screen 105 wide gives 110 and is rejected.
                if (image.Left < 0 || image.Top < 0 || image.Width < 0 || image.Height < 0 ||
                    std::int64_t{image.Left} + image.Width > width ||
                    std::int64_t{image.Top} + image.Height > height)
                    RaiseDecoderError(PL_ERRFORMAT_UNKNOWN,
                                      "GIF decoder: Image lies outside the logical screen.");
                if (image.ColorMap != nullptr)
                    colourMap = image.ColorMap;
                // Interlaced rows arrive in four passes: 0, 8, 16…; 4, 12…; 2, 6, 10…; 1, 3, 5…;
                // each is stored at its own row.
                static constexpr int kStart[] = {0, 4, 2, 1};
                static constexpr int kStep[] = {8, 8, 4, 2};
                const int passes = image.Interlace ? 4 : 1;
                bool broken = false;
                for (int pass = 0; pass < passes && !broken; ++pass) {
                    const int start = image.Interlace ? kStart[pass] : 0;
                    const int step = image.Interlace ? kStep[pass] : 1;
                    for (int y = start; y < image.Height; y += step) {
                        if (DGifGetLine(gif, rows[image.Top + y] + image.Left, image.Width) ==
                            GIF_ERROR) {
                            // Damaged image data: what was read so far is the picture.
                            lib.ThrowIfEndOfData();
                            broken = true;
                            break;
                        }
                    }
                }
                // Only the first image is decoded; later frames are never read.
                done = true;
                break;
            }
            case TERMINATE_RECORD_TYPE:
            default:
                done = true;
                break;
        }
    }

    if (colourMap == nullptr || colourMap->Colors == nullptr)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "GIF decoder: No colour map.");
    std::array<RGBQuad, 256> palette{};
    // At most 256 entries are copied; those past ColorCount stay value-initialised.
    const int count = std::min(colourMap->ColorCount, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = colourMap->Colors[i];
        palette[static_cast<std::size_t>(i)] =
            RGBQuad{c.Blue, c.Green, c.Red, static_cast<std::uint8_t>(i == transparent ? 0 : 255)};
    }
    bmp.SetPaletteEntries(std::span<const RGBQuad>(palette));
    if (transparent >= 0) {
        // The decoder's info and the bitmap's are both marked as having alpha, so they agree.
        SetBmpInfo(width, height, bitsPerPixel, resolution, true, isGreyscale);
        bmp.SetBmpInfo(bmp.GetWidth(), bmp.GetHeight(), bmp.GetBitsPerPixel(), bmp.GetResolution(),
                       true, bmp.IsGreyscale());
    }
}

void PLGIFDecoder::Close() {
    library->CloseGif();
    library->source = nullptr;
    PLPicDecoder::Close();
}
