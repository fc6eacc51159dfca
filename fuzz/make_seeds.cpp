// Writes a small seed corpus for the fuzzers, one folder per format, with the formats' own
// encoders (libjpeg, libpng, libtiff, giflib) and hand-laid bitmap files.
//   fuzz_seeds OUTPUT_FOLDER

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "tools/fixtures/metafile_cases.h"
#include "tools/fixtures/metafiles.h"
#include "tools/fixtures/pict.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every raster seed is 12 by 12 pixels, which keeps the files small and the fuzzers fast.
constexpr int kSide = 12;

// Binary mode keeps the bytes as they are, with no newline translation.
void Save(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fixed, repeatable pattern: Sample(1, 2, 0) = 21 + 26 = 47, and each channel is shifted by 70,
// so Sample(0, 0, 1) = 70. The & 0xFF wraps larger sums into one byte.
std::uint8_t Sample(int x, int y, int channel) {
    return static_cast<std::uint8_t>((x * 21 + y * 13 + channel * 70) & 0xFF);
}

// Appends the low `bytes` bytes of `v`, lowest first: Le(b, 0x1234, 2) pushes 0x34 and then 0x12.
void Le(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bitmap file: `headerSize` 12 or 40, the palette written for 8 bits or less.
Bytes Bmp(int bpp, std::uint32_t compression, int headerSize, const Bytes& pixels,
          const std::vector<std::uint32_t>& masks = {}) {
    // The info header, any masks and the palette are built first, so the 14-byte file header can
    // give the total size and the pixel offset.
    Bytes info;
    // Palette entries are 1 << bpp for indexed depths (2, 16 or 256) and none above 8 bits.
    const int entries = bpp <= 8 ? 1 << bpp : 0;
    // The 12-byte OS/2 header takes 3-byte palette entries, and the 40-byte header takes 4-byte
    // ones.
    const int entrySize = headerSize == 12 ? 3 : 4;
    Le(info, static_cast<std::uint32_t>(headerSize), 4);
    // The 12-byte header stores width and height in 16 bits, and the 40-byte header stores them in
    // 32.
    if (headerSize == 12) {
        Le(info, kSide, 2);
        Le(info, kSide, 2);
        Le(info, 1, 2);
        Le(info, static_cast<std::uint32_t>(bpp), 2);
    } else {
        Le(info, kSide, 4);
        Le(info, kSide, 4);
        Le(info, 1, 2);
        Le(info, static_cast<std::uint32_t>(bpp), 2);
        Le(info, compression, 4);
        // The image size is the length of the pixel bytes passed in, so for RLE it is the
        // compressed length.
        Le(info, static_cast<std::uint32_t>(pixels.size()), 4);
        // 2835 pixels per metre is about 72 dots per inch.
        Le(info, 2835, 4);
        Le(info, 2835, 4);
        Le(info, 0, 4);
        Le(info, 0, 4);
    }
    // The bit-field masks follow the 40-byte header directly; they are passed only for the 16-bit
    // file with compression 3.
    for (std::uint32_t m : masks)
        Le(info, m, 4);
    for (int i = 0; i < entries; ++i) {
        for (int c = 0; c < entrySize; ++c)
            info.push_back(Sample(i, i, c));
    }
    Bytes file = {'B', 'M'};
    // For the 8-bit file the info part is 40 + 256 * 4 = 1064 bytes and the pixels take 144, so
    // the file size is 14 + 1064 + 144 = 1222 and the offset is 1078.
    Le(file, static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4);
    Le(file, 0, 4);
    Le(file, static_cast<std::uint32_t>(14 + info.size()), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Each row is padded to a multiple of 4 bytes: 1 bit gives (12 + 31) / 32 * 4 = 4 bytes, 8 bits
// give 12 and 24 bits give 36.
Bytes Rows(int bpp) {
    const int stride = (kSide * bpp + 31) / 32 * 4;
    Bytes rows;
    for (int y = 0; y < kSide; ++y)
        for (int i = 0; i < stride; ++i)
            rows.push_back(Sample(i, y, 0));
    return rows;
}

void WriteBmps(const fs::path& dir) {
    Save(dir / "1bit.bmp", Bmp(1, 0, 40, Rows(1)));
    Save(dir / "4bit.bmp", Bmp(4, 0, 40, Rows(4)));
    Save(dir / "8bit.bmp", Bmp(8, 0, 40, Rows(8)));
    Save(dir / "os2.bmp", Bmp(8, 0, 12, Rows(8)));
    Save(dir / "24bit.bmp", Bmp(24, 0, 40, Rows(24)));
    Save(dir / "32bit.bmp", Bmp(32, 0, 40, Rows(32)));
    Save(dir / "565.bmp", Bmp(16, 3, 40, Rows(16), {0xF800, 0x07E0, 0x001F}));
    // Each RLE8 row is a run of 4 pixels of value y, 4 literal pixels, then a run of 4 of 0x21,
    // which makes 12 pixels, closed by the end-of-line pair 0x00 0x00.
    Bytes rle8, rle4;
    for (int y = 0; y < kSide; ++y) {
        for (std::uint8_t b : Bytes{0x04, static_cast<std::uint8_t>(y), 0x00, 0x04, 1, 2, 3, 4,
                                    0x04, 0x21, 0x00, 0x00})
            rle8.push_back(b);
        // Each RLE4 row is 5 pixels alternating 1 and 2, 3 literal nibbles 4, 5 and 6 padded to a
        // whole word, and 4 pixels of 7, which makes 12, then end of line.
        for (std::uint8_t b : {0x05, 0x12, 0x00, 0x03, 0x45, 0x60, 0x04, 0x77, 0x00, 0x00})
            rle4.push_back(b);
    }
    // 0x00 0x01 ends the bitmap after the last row.
    rle8.insert(rle8.end(), {0x00, 0x01});
    rle4.insert(rle4.end(), {0x00, 0x01});
    // Compression 1 is RLE8 and compression 2 is RLE4.
    Save(dir / "rle8.bmp", Bmp(8, 1, 40, rle8));
    Save(dir / "rle4.bmp", Bmp(4, 2, 40, rle4));
}

// Encodes into memory through jpeg_mem_dest. The standard error manager leaves the process on a
// libjpeg error instead of returning to this function.
Bytes Jpeg(int components, bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = components;
    // One component is encoded as grey, four as CMYK and any other count as RGB.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&cinfo, 75, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    // A density unit of 1 means dots per inch, so the file records 72 by 72.
    cinfo.density_unit = 1;
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(kSide * components));
    // Each row's samples depend on the current scanline number, so the rows are not all the same.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x * components + c)] =
                    Sample(x, static_cast<int>(cinfo.next_scanline), c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The output is copied out before the compressor is destroyed, and the buffer that libjpeg
    // allocated is then released with free.
    Bytes bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

void WriteJpegs(const fs::path& dir) {
    Save(dir / "colour.jpg", Jpeg(3, false));
    Save(dir / "progressive.jpg", Jpeg(3, true));
    Save(dir / "grey.jpg", Jpeg(1, false));
    Save(dir / "cmyk.jpg", Jpeg(4, false));
}

// Uses libpng's simplified write API with the default row stride, which is the 0 passed as the
// stride.
Bytes Png(png_uint_32 format, bool colormap) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = format;
    // Two bytes a sample in the linear formats.
    Bytes pixels(PNG_IMAGE_SIZE(image));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = colormap ? static_cast<std::uint8_t>(i % 7) : Sample(static_cast<int>(i), 3, 0);
    Bytes map;
    if (colormap) {
        image.colormap_entries = 7;
        // The map holds 7 entries of as many channels as the format has, 3 for the RGB map and 4
        // for the RGBA one.
        for (int i = 0; i < 7 * static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(format)); ++i)
            map.push_back(Sample(i, 1, 2));
    }
    // A first call with no buffer only reports the size needed in `size`.
    std::size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
                              colormap ? map.data() : nullptr);
    Bytes bytes(size);
    // On failure the function returns an empty vector, and Save then writes an empty file.
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0,
                                  colormap ? map.data() : nullptr) == 0)
        return {};
    // Trims the buffer to the length that was actually written.
    bytes.resize(size);
    return bytes;
}

void WritePngs(const fs::path& dir) {
    Save(dir / "rgb.png", Png(PNG_FORMAT_RGB, false));
    Save(dir / "rgba.png", Png(PNG_FORMAT_RGBA, false));
    Save(dir / "grey.png", Png(PNG_FORMAT_GRAY, false));
    Save(dir / "greyalpha.png", Png(PNG_FORMAT_GA, false));
    Save(dir / "grey16.png", Png(PNG_FORMAT_LINEAR_Y, false));
    Save(dir / "palette.png", Png(PNG_FORMAT_RGB_COLORMAP, true));
    // A palette with a tRNS chunk.
    Save(dir / "palette_alpha.png", Png(PNG_FORMAT_RGBA_COLORMAP, true));
}

// libtiff writes straight to the path and not through Save; if the file cannot be opened, nothing
// is written and nothing is reported.
void Tiff(const fs::path& path, int samples, int bits, int photometric, int compression, bool tiled,
          int planar = PLANARCONFIG_CONTIG, int orientation = ORIENTATION_TOPLEFT) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    // The RGB colour mode lets libtiff take RGB rows and do the YCbCr conversion itself when
    // writing JPEG data.
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // A fourth sample is declared as unassociated alpha.
    if (samples == 4) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<std::uint16_t> map;
    if (photometric == PHOTOMETRIC_PALETTE) {
        // The colour map is three arrays of 1 << bits entries laid end to end; for 8 bits that is
        // 768 values, with green starting at 256 and blue at 512.
        map.resize(3u << bits);
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<std::uint16_t>(i * 4099);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + (1u << bits),
                     map.data() + (2u << bits));
    }
    // With separate planes each sample is its own plane of one sample per pixel; otherwise there
    // is one plane holding all samples.
    const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const int rowSamples = planar == PLANARCONFIG_SEPARATE ? 1 : samples;
    // Bytes per row, rounded up to whole bytes: 12 pixels by 3 samples at 8 bits give 36, 4-bit
    // grey gives 6, and 1 bit gives 2.
    const std::size_t rowBytes = (static_cast<std::size_t>(kSide) * rowSamples * bits + 7) / 8;
    if (tiled) {
        // One 16 by 16 tile covers the whole 12 by 12 image, so a single tile at 0, 0 holds every
        // pixel; libtiff wants tile sides in multiples of 16.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        Bytes tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        for (std::size_t i = 0; i < tile.size(); ++i)
            tile[i] = Sample(static_cast<int>(i), 5, 1);
        TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0);
    } else {
        // JPEG strips hold whole blocks.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, compression == COMPRESSION_JPEG ? 16 : 4);
        Bytes row(rowBytes);
        // All rows of one plane are written before the next plane starts, with the plane number
        // passed as the sample index.
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < kSide; ++y) {
                for (std::size_t i = 0; i < rowBytes; ++i)
                    row[i] = Sample(static_cast<int>(i), y, 2 + plane);
                TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint16_t>(plane));
            }
        }
    }
    // The directory is written out when the file is closed.
    TIFFClose(tiff);
}

void WriteTiffs(const fs::path& dir) {
    Tiff(dir / "rgb_lzw.tif", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, false);
    Tiff(dir / "rgba.tif", 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, false);
    Tiff(dir / "rgb16_deflate.tif", 3, 16, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false);
    Tiff(dir / "tiled.tif", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, true);
    Tiff(dir / "grey.tif", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false);
    Tiff(dir / "grey4.tif", 1, 4, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, false);
    Tiff(dir / "greyalpha.tif", 2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false);
    Tiff(dir / "palette.tif", 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, false);
    // Group 4 fax compression is used for the 1-bit image.
    Tiff(dir / "bilevel.tif", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false);
    // Read strip by strip through the library's RGBA reader, and placed by the orientation tag.
    Tiff(dir / "ycbcr_jpeg.tif", 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false);
    // Three separate planes together with a bottom-left origin, so the reader must rebuild the
    // pixels and flip the rows.
    Tiff(dir / "planes_bottom_up.tif", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, false,
         PLANARCONFIG_SEPARATE, ORIENTATION_BOTLEFT);
    Tiff(dir / "tiled_mirrored.tif", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, true,
         PLANARCONFIG_CONTIG, ORIENTATION_TOPRIGHT);
}

// The headers a photo's orientation tag is read from: Exif segments in both byte orders (one
// after another APP segment) and TIFF files whose directory holds the tag.
Bytes ExifSegment(bool bigEndian, std::uint8_t orientation) {
    const Bytes tiff =
        bigEndian ? Bytes{'M', 'M', 0, 42, 0, 0,           0,   8,   0, 2,    0x01, 0x0F, 0,
                          2,   0,   0, 0,  4, 'C',         'a', 'm', 0, 0x01, 0x12, 0,    3,
                          0,   0,   0, 1,  0, orientation, 0,   0,   0, 0,    0,    0}
                  : Bytes{'I', 'I', 42, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
                          0,   1,   0,  0, 0, orientation, 0, 0, 0, 0, 0,    0,    0};
    // An APP1 marker, two length bytes filled in below, then the Exif name and two zero bytes.
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The length counts itself but not the marker: the big-endian segment is 10 + 38 = 48 bytes,
    // so it stores 46; the little-endian one is 36 bytes and stores 34.
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    return segment;
}

void WriteOrientations(const fs::path& dir) {
    const Bytes jpeg = Jpeg(3, false);
    for (const bool bigEndian : {true, false}) {
        // Only the start marker is kept, so the Exif segment comes right after it, ahead of what
        // libjpeg wrote next.
        Bytes tagged(jpeg.begin(), jpeg.begin() + 2);
        const Bytes segment = ExifSegment(bigEndian, bigEndian ? 6 : 8);
        tagged.insert(tagged.end(), segment.begin(), segment.end());
        tagged.insert(tagged.end(), jpeg.begin() + 2, jpeg.end());
        Save(dir / (bigEndian ? "exif_mm.jpg" : "exif_ii.jpg"), tagged);
    }
    // A TIFF header and one directory: width, length, orientation 5.
    Save(dir / "oriented.tif",
         Bytes{'I',  'I',  42, 0, 8, 0,    0,    0, 3, 0, 0x00, 0x01, 3, 0, 1, 0, 0,
               0,    4,    0,  0, 0, 0x01, 0x01, 3, 0, 1, 0,    0,    0, 4, 0, 0, 0,
               0x12, 0x01, 3,  0, 1, 0,    0,    0, 5, 0, 0,    0,    0, 0, 0, 0});
}

void Gif(const fs::path& path, bool interlaced, bool transparent) {
    int error = 0;
    // false asks giflib not to refuse an existing file.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr)
        return;
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i)
        colours[i] = {Sample(i, 0, 0), Sample(i, 0, 1), Sample(i, 0, 2)};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    // Asks for the newer GIF version, which the graphics control extension below belongs to.
    EGifSetGifVersion(gif, true);
    // A 12 by 12 screen with colour resolution 3 and background colour 0.
    EGifPutScreenDesc(gif, kSide, kSide, 3, 0, map);
    if (transparent) {
        // The first byte sets the transparent flag, the delay is 0, and colour index 5 is made
        // transparent.
        const GifByteType control[4] = {0x01, 0, 0, 5};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    // The frame is 10 by 9 at left 1 and top 2, so it ends at 11 on both axes and leaves a border
    // the decoder must fill from the screen.
    EGifPutImageDesc(gif, 1, 2, kSide - 2, kSide - 3, interlaced, nullptr);
    GifPixelType row[kSide];
    for (int y = 0; y < kSide - 3; ++y) {
        for (int x = 0; x < kSide - 2; ++x)
            row[x] = static_cast<GifPixelType>((x + y) % 8);
        EGifPutLine(gif, row, kSide - 2);
    }
    EGifCloseFile(gif, &error);
    // The map is released only after the file is closed.
    GifFreeMapObject(map);
}

void WriteGifs(const fs::path& dir) {
    Gif(dir / "plain.gif", false, false);
    Gif(dir / "interlaced.gif", true, false);
    Gif(dir / "transparent.gif", false, true);
}

// ---- TGA, PGM, PPM, PCX, PSD and PICT: hand-laid files.

void Be(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds an 18-byte header with no ID field, an optional 16-entry map of 24-bit colours, and 12
// rows.
Bytes Tga(int imageType, int depth, bool colourMap, bool topFirst) {
    Bytes b = {0, static_cast<std::uint8_t>(colourMap ? 1 : 0),
               static_cast<std::uint8_t>(imageType)};
    Le(b, 0, 2);
    Le(b, colourMap ? 16 : 0, 2);
    b.push_back(colourMap ? 24 : 0);
    Le(b, 0, 4);
    Le(b, kSide, 2);
    Le(b, kSide, 2);
    b.push_back(static_cast<std::uint8_t>(depth));
    // 0x20 puts row 0 at the top; a 32-bit file also declares 8 alpha bits.
    b.push_back(static_cast<std::uint8_t>((topFirst ? 0x20 : 0) | (depth == 32 ? 8 : 0)));
    for (int i = 0; colourMap && i < 16; ++i)
        b.insert(b.end(), {Sample(i, 0, 0), Sample(i, 0, 1), Sample(i, 0, 2)});
    // 16 bits take 2 bytes per pixel, 24 take 3 and 32 take 4.
    const int bytesPerPixel = (depth + 7) / 8;
    for (int y = 0; y < kSide; ++y) {
        // Types 9 and 10 are run-length encoded: 0x80 | 5 repeats one pixel 6 times, and the raw
        // header 5 then brings 6 literals, 12 in all.
        if (imageType >= 9) {
            // A run of half the row, then the rest as raw values.
            b.push_back(static_cast<std::uint8_t>(0x80 | (kSide / 2 - 1)));
            for (int c = 0; c < bytesPerPixel; ++c)
                b.push_back(Sample(0, y, c) & (colourMap ? 15 : 0xFF));
            b.push_back(static_cast<std::uint8_t>(kSide / 2 - 1));
        }
        for (int x = imageType >= 9 ? kSide / 2 : 0; x < kSide; ++x) {
            for (int c = 0; c < bytesPerPixel; ++c)
                b.push_back(Sample(x, y, c) & (colourMap ? 15 : 0xFF));
        }
    }
    return b;
}

void WriteTgas(const fs::path& dir) {
    Save(dir / "truecolour.tga", Tga(2, 24, false, false));
    Save(dir / "alpha_rle.tga", Tga(10, 32, false, true));
    Save(dir / "16bit.tga", Tga(2, 16, false, false));
    Save(dir / "mapped_rle.tga", Tga(9, 8, true, false));
    Save(dir / "grey.tga", Tga(3, 8, false, true));
}

// The header includes a comment line, which the reader has to skip.
Bytes Pnm(char kind, int maxval, int samples) {
    const std::string header = std::string("P") + kind + "\n# seed\n" + std::to_string(kSide) +
                               " " + std::to_string(kSide) + "\n" + std::to_string(maxval) + "\n";
    Bytes b(header.begin(), header.end());
    const bool text = kind == '2' || kind == '3';
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            for (int c = 0; c < samples; ++c) {
                // Samples are scaled to maxval: 200 with maxval 15 gives 3000 / 255 = 11, and with
                // maxval 1000 it gives 784.
                const int v = Sample(x, y, c) * maxval / 255;
                if (text) {
                    const std::string number = std::to_string(v) + " ";
                    b.insert(b.end(), number.begin(), number.end());
                } else if (maxval > 255) {
                    Be(b, static_cast<std::uint32_t>(v), 2);
                } else {
                    b.push_back(static_cast<std::uint8_t>(v));
                }
            }
        }
    }
    return b;
}

void WritePgms(const fs::path& dir) {
    Save(dir / "binary.pgm", Pnm('5', 255, 1));
    Save(dir / "text.pgm", Pnm('2', 15, 1));
    Save(dir / "wide.pgm", Pnm('5', 1000, 1));
}

void WritePpms(const fs::path& dir) {
    Save(dir / "binary.ppm", Pnm('6', 255, 3));
    Save(dir / "text.ppm", Pnm('3', 255, 3));
    Save(dir / "maxval100.ppm", Pnm('6', 100, 3));
}

// Run-length encodes one PCX line.
void PcxLine(Bytes& b, const Bytes& line) {
    // Runs stop at 63, since the count has only six bits, and they never cross a line because each
    // call gets one line.
    for (std::size_t i = 0; i < line.size();) {
        std::size_t run = 1;
        while (i + run < line.size() && line[i + run] == line[i] && run < 63)
            ++run;
        // A single byte with both top bits set would be read as a count, so it is written as a run
        // of one: 0xC5 becomes 0xC1 0xC5.
        if (run > 1 || (line[i] & 0xC0) == 0xC0)
            b.push_back(static_cast<std::uint8_t>(0xC0 | run));
        b.push_back(line[i]);
        i += run;
    }
}

// The 128-byte header carries the marker, version 5, RLE encoding and bits per pixel, with the
// window's last pixel at 11 by 11.
Bytes Pcx(int bits, int planes) {
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(bits);
    b[8] = kSide - 1;
    b[10] = kSide - 1;
    // The 48 bytes give the 16-colour palette kept in the header.
    for (int i = 0; i < 48; ++i)
        b[16 + i] = Sample(i, 1, 0);
    b[65] = static_cast<std::uint8_t>(planes);
    // Lines are rounded to an even byte count: 8 bits give 12 bytes, 4 bits give 6 and 1 bit gives
    // 2.
    const int bytesPerLine = (kSide * bits + 15) / 16 * 2;
    b[66] = static_cast<std::uint8_t>(bytesPerLine);
    for (int y = 0; y < kSide; ++y) {
        for (int p = 0; p < planes; ++p) {
            Bytes line(static_cast<std::size_t>(bytesPerLine));
            for (int i = 0; i < bytesPerLine; ++i)
                line[i] = (i < kSide / 2) ? 0x11 : Sample(i, y, p);
            PcxLine(b, line);
        }
    }
    // Only the single-plane 8-bit file gets the 768-byte palette after the 0x0C marker at the end.
    if (bits == 8 && planes == 1) {
        b.push_back(0x0C);
        for (int i = 0; i < 768; ++i)
            b.push_back(Sample(i, 2, 0));
    }
    return b;
}

void WritePcxs(const fs::path& dir) {
    Save(dir / "24bit.pcx", Pcx(8, 3));
    Save(dir / "256.pcx", Pcx(8, 1));
    Save(dir / "16planes.pcx", Pcx(1, 4));
    Save(dir / "16packed.pcx", Pcx(4, 1));
    Save(dir / "mono.pcx", Pcx(1, 1));
}

// Builds the header, the colour data (indexed only), one resource, an empty layer section and the
// channel data, written one channel after another.
Bytes Psd(int mode, int channels, bool packed) {
    Bytes b = {'8', 'B', 'P', 'S'};
    Be(b, 1, 2);
    b.insert(b.end(), 6, 0);
    Be(b, static_cast<std::uint32_t>(channels), 2);
    Be(b, kSide, 4);
    Be(b, kSide, 4);
    Be(b, 8, 2);
    Be(b, static_cast<std::uint32_t>(mode), 2);
    // Only the indexed mode carries a 768-byte colour table.
    Be(b, mode == 2 ? 768 : 0, 4);
    for (int i = 0; mode == 2 && i < 768; ++i)
        b.push_back(Sample(i, 3, 0));
    // One resolution resource.
    Be(b, 28, 4);
    b.insert(b.end(), {'8', 'B', 'I', 'M'});
    Be(b, 1005, 2);
    Be(b, 0, 2);
    Be(b, 16, 4);
    for (std::uint32_t v : {72u << 16, 0x00010001u, 72u << 16, 0x00010001u})
        Be(b, v, 4);
    Be(b, 0, 4);  // no layers
    // The compression field is 1 for PackBits rows and 0 for raw rows.
    Be(b, packed ? 1 : 0, 2);
    if (packed) {
        // One count per row per channel; each packed row takes 2 + 6 + 1 = 9 bytes.
        for (int i = 0; i < channels * kSide; ++i)
            Be(b, 2 + kSide / 2 + 1, 2);
    }
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < kSide; ++y) {
            if (packed) {
                // 257 - 6 = 251, which is -5 as a signed byte, so the next byte is repeated 6
                // times; the header 5 then brings 6 literals.
                b.push_back(static_cast<std::uint8_t>(257 - kSide / 2));
                b.push_back(Sample(0, y, c));
                b.push_back(kSide / 2 - 1);
            }
            for (int x = packed ? kSide / 2 : 0; x < kSide; ++x)
                b.push_back(Sample(x, y, c));
        }
    }
    return b;
}

void WritePsds(const fs::path& dir) {
    Save(dir / "rgb_rle.psd", Psd(3, 3, true));
    Save(dir / "rgba_raw.psd", Psd(3, 4, false));
    Save(dir / "grey_rle.psd", Psd(1, 2, true));
    Save(dir / "indexed.psd", Psd(2, 1, false));
}

// A version 2 PICT with a header, a clip region and one pixel operation.
Bytes PictStart() {
    // The 512 zero bytes come before the picture size and frame, followed by the version 2 opcodes
    // and a header whose remaining fields are zero.
    Bytes b(512, 0);
    Be(b, 0, 2);
    for (int v : {0, 0, kSide, kSide})
        Be(b, static_cast<std::uint32_t>(v), 2);
    b.insert(b.end(), {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
    Be(b, 0xFFFE, 2);
    b.insert(b.end(), 22, 0);
    // The clip region is 10 bytes: its size and then the frame rectangle.
    Be(b, 0x0001, 2);
    Be(b, 10, 2);
    for (int v : {0, 0, kSide, kSide})
        Be(b, static_cast<std::uint32_t>(v), 2);
    return b;
}

void PictPixMap(Bytes& b, int rowBytes, int pixelSize, int cmpCount) {
    // The high bit of the row byte count marks the record as a pixel map.
    Be(b, 0x8000u | static_cast<std::uint32_t>(rowBytes), 2);
    for (int v : {0, 0, kSide, kSide})
        Be(b, static_cast<std::uint32_t>(v), 2);
    Be(b, 0, 2);
    // 32-bit data gets pack type 4, which packs each component separately; the other depths use
    // the default.
    Be(b, pixelSize == 32 ? 4 : 0, 2);
    Be(b, 0, 4);
    Be(b, 72u << 16, 4);
    Be(b, 72u << 16, 4);
    // Depths above 8 are direct colour with 8-bit components; indexed depths use a component size
    // equal to the pixel size.
    Be(b, pixelSize > 8 ? 16 : 0, 2);
    Be(b, static_cast<std::uint32_t>(pixelSize), 2);
    Be(b, static_cast<std::uint32_t>(cmpCount), 2);
    Be(b, pixelSize > 8 ? 8 : static_cast<std::uint32_t>(pixelSize), 2);
    b.insert(b.end(), 12, 0);
}

void PictRects(Bytes& b) {
    // The source and then the destination rectangle, both the full frame, followed by transfer
    // mode 0.
    for (int i = 0; i < 2; ++i) {
        for (int v : {0, 0, kSide, kSide})
            Be(b, static_cast<std::uint32_t>(v), 2);
    }
    Be(b, 0, 2);
}

Bytes PictIndexed(int pixelSize) {
    Bytes b = PictStart();
    Be(b, 0x0098, 2);
    // Row bytes are 12 for 8 bits, 6 for 4 bits and 2 for 1 bit.
    const int rowBytes = (kSide * pixelSize + 7) / 8;
    PictPixMap(b, rowBytes, pixelSize, 1);
    Be(b, 0, 4);
    Be(b, 0, 2);
    // The table size is stored as the count minus one, so 15 means 16 entries, each an index and
    // three 16-bit components.
    Be(b, 15, 2);
    for (int i = 0; i < 16; ++i) {
        Be(b, static_cast<std::uint32_t>(i), 2);
        for (int c = 0; c < 3; ++c)
            Be(b, Sample(i, 4, c) * 257u, 2);
    }
    PictRects(b);
    for (int y = 0; y < kSide; ++y) {
        // Only rows of 8 bytes or more are packed: the 12-byte row gets the count 13, then the
        // literal header 11 and 12 bytes. Shorter rows are stored raw with no count.
        if (rowBytes >= 8) {
            b.push_back(static_cast<std::uint8_t>(rowBytes + 1));
            b.push_back(static_cast<std::uint8_t>(rowBytes - 1));
        }
        for (int i = 0; i < rowBytes; ++i)
            b.push_back(Sample(i, y, 0) & (pixelSize == 8 ? 15 : 0xFF));
    }
    // Padding puts the end opcode on an even offset.
    if (b.size() % 2)
        b.push_back(0);
    Be(b, 0x00FF, 2);
    return b;
}

Bytes PictDirect(int pixelSize, int cmpCount) {
    Bytes b = PictStart();
    Be(b, 0x009A, 2);
    // The 4-byte base address that comes before the direct pixel map.
    Be(b, 0xFF, 4);
    const int rowBytes = kSide * pixelSize / 8;
    PictPixMap(b, rowBytes, pixelSize, cmpCount);
    PictRects(b);
    // 16-bit rows pack whole 2-byte pixels, 12 units; 32-bit rows pack each component, 36 or 48
    // one-byte units.
    const int unit = pixelSize == 16 ? 2 : 1;
    const int units = pixelSize == 16 ? kSide : kSide * cmpCount;
    for (int y = 0; y < kSide; ++y) {
        // A run of two units, then the rest as literals.
        Bytes row = {0xFF};
        for (int i = 0; i < unit; ++i)
            row.push_back(Sample(0, y, i));
        // 0xFF repeats one unit twice, and units - 3 brings units - 2 literals, so 36 units give a
        // literal header of 33 and 34 literals.
        row.push_back(static_cast<std::uint8_t>(units - 3));
        for (int i = 0; i < (units - 2) * unit; ++i)
            row.push_back(Sample(i, y, 1));
        // A single count byte is enough, since the longest row is 1 + 1 + 1 + 46 = 49 bytes.
        b.push_back(static_cast<std::uint8_t>(row.size()));
        b.insert(b.end(), row.begin(), row.end());
    }
    if (b.size() % 2)
        b.push_back(0);
    Be(b, 0x00FF, 2);
    return b;
}

void WritePicts(const fs::path& dir) {
    Save(dir / "indexed8.pict", PictIndexed(8));
    Save(dir / "indexed4.pict", PictIndexed(4));
    Save(dir / "indexed1.pict", PictIndexed(1));
    Save(dir / "direct32.pict", PictDirect(32, 3));
    Save(dir / "direct32alpha.pict", PictDirect(32, 4));
    Save(dir / "direct16.pict", PictDirect(16, 3));
    // A 12 by 12 picture in three colours, with diagonal stripes from (x + y) % 3, passed to the
    // banded PICT builder in three settings.
    folv::fixtures::IndexedImage image(kSide, kSide);
    image.palette = {{255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            image.At(x, y) = static_cast<std::uint8_t>((x + y) % 3);
    }
    Save(dir / "bands.pict", folv::fixtures::BuildBandedPict(image, 5));
    Save(dir / "bands360.pict", folv::fixtures::BuildBandedPict(image, 5, {360, true}));
    Save(dir / "bandsscaled.pict", folv::fixtures::BuildBandedPict(image, 4, {144, false}));
    const Bytes jpeg = Jpeg(3, false);
    // Two 12-row JPEG bands; the second call also hands over the indexed picture.
    Save(dir / "jpegbands.pict",
         folv::fixtures::BuildJpegBandPict(kSide, {jpeg, jpeg}, {kSide, kSide}));
    Save(dir / "jpegstandin.pict",
         folv::fixtures::BuildJpegBandPict(kSide, {jpeg, jpeg}, {kSide, kSide}, &image));
}

// The size is in 16-bit words, 2 for itself and 1 for the function plus one per parameter, so two
// parameters give 5 words.
Bytes WmfRecord(std::uint16_t function, const std::vector<std::uint16_t>& params) {
    Bytes b;
    Le(b, static_cast<std::uint32_t>(3 + params.size()), 4);
    Le(b, function, 2);
    for (std::uint16_t p : params)
        Le(b, p, 2);
    return b;
}

Bytes Wmf(bool placeable) {
    Bytes body;
    // The list ends with function 0 and no parameters, a 3-word record.
    for (const Bytes& r :
         {WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {720, 1440}),
          WmfRecord(0x02FC, {0, 0x00FF, 0, 0}), WmfRecord(0x012D, {0}),
          WmfRecord(0x041B, {720, 720, 0, 0}), WmfRecord(0x0324, {3, 800, 0, 1400, 0, 1100, 700}),
          WmfRecord(0x0418, {700, 1400, 100, 900}), WmfRecord(0x0521, {2, 0x6948, 600, 800}),
          WmfRecord(0, {})})
        body.insert(body.end(), r.begin(), r.end());
    Bytes b;
    if (placeable) {
        // The placeable header has a handle of 0, a box from 0, 0 to 1440, 720, 1440 units per
        // inch and zero reserved words.
        Le(b, 0x9AC6CDD7, 4);
        for (std::uint32_t v : {0u, 0u, 0u, 1440u, 720u, 1440u, 0u, 0u})
            Le(b, v, 2);
        std::uint16_t checksum = 0;
        // The checksum is the XOR of the header's first ten 16-bit words, the 20 bytes before it.
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
        Le(b, checksum, 2);
    }
    // The standard header has type 1, a size of 9 words and version 0x300.
    for (std::uint32_t v : {1u, 9u, 0x300u})
        Le(b, v, 2);
    // The file size is in words: the 9-word header plus half the body's byte count.
    Le(b, static_cast<std::uint32_t>(9 + body.size() / 2), 4);
    Le(b, 1, 2);
    Le(b, 8, 4);
    Le(b, 0, 2);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

void WriteWmfs(const fs::path& dir) {
    Save(dir / "placeable.wmf", Wmf(true));
    Save(dir / "plain.wmf", Wmf(false));
    Save(dir / "away.wmf", folv::fixtures::PlaceableWmfAwayFromOrigin());
    Save(dir / "noop.wmf", folv::fixtures::WmfWithNoOpBlit());
    Save(dir / "textclip.wmf", folv::fixtures::WmfWithTextAndClip());
    for (const folv::fixtures::MetafileCase& c : folv::fixtures::MetafileCases()) {
        if (c.name.ends_with(".wmf"))
            Save(dir / c.name, c.bytes);
    }
}

Bytes Emf() {
    Bytes records;
    // Each record starts with its type and its size in bytes, 4 per word: six words give 24 and
    // five give 20.
    for (const std::vector<std::uint32_t>& r :
         {std::vector<std::uint32_t>{39, 24, 1, 0, 0x000000FF, 0},
          std::vector<std::uint32_t>{37, 12, 1}, std::vector<std::uint32_t>{43, 24, 0, 0, 48, 40},
          std::vector<std::uint32_t>{42, 24, 50, 0, 90, 40},
          std::vector<std::uint32_t>{14, 20, 0, 16, 20}})
        for (std::uint32_t w : r)
            Le(records, w, 4);
    Bytes b;
    // The header has type 1 and 88 bytes, bounds of 96 by 48, a frame of 2540 by 1270 hundredths
    // of a millimetre, then the signature and version.
    for (std::uint32_t v : {1u, 88u, 0u, 0u, 96u, 48u, 0u, 0u, 2540u, 1270u, 0x464D4520u, 0x10000u})
        Le(b, v, 4);
    // The total byte count is the 88-byte header plus the records.
    Le(b, static_cast<std::uint32_t>(88 + records.size()), 4);
    // The record count is 6, the header plus the five records.
    Le(b, 6, 4);
    Le(b, 2, 4);
    // These are the description count and offset, the palette count, a 1920 by 1080 device and its
    // size in millimetres, which make 22 words, 88 bytes, in all.
    for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u})
        Le(b, v, 4);
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

void WriteEmfs(const fs::path& dir) {
    Save(dir / "shapes.emf", Emf());
    Save(dir / "text.emf", folv::fixtures::EmfWithText());
    Save(dir / "clip.emf", folv::fixtures::EmfWithClipPath());
    Save(dir / "square.emf", folv::fixtures::EmfSquareInWideFrame());
    for (const folv::fixtures::MetafileCase& c : folv::fixtures::MetafileCases()) {
        if (c.name.ends_with(".emf"))
            Save(dir / c.name, c.bytes);
    }
}

void WriteSettings(const fs::path& dir) {
    const std::string section =
        "[Folvane=Page1]\r\nApplication=/usr/bin/viewer\r\nWorkingDir=/d/\r\n"
        "Extension=*.dwg\r\nStatus=1\r\nLayer=Walls\r\nColour=7\r\n";
    // Starts with the UTF-8 byte order mark and spaces around '='. The literal is split before "d"
    // because a hex escape would otherwise take that letter as another digit.
    const std::string utf8 =
        "\xEF\xBB\xBF[Folvane = \xC5\x81\xC3\xB3"
        "d\xC5\xBA]\r\nWorkingDir=/"
        "\xD0\xA7\xD0\xB5\xD1\x80/\r\nExtension=*.*\r\nStatus=0\r\n";
    Save(dir / "bytes.ini", Bytes(section.begin(), section.end()));
    Save(dir / "utf8.ini", Bytes(utf8.begin(), utf8.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds OUTPUT_FOLDER\n", stderr);
        return 1;
    }
    const fs::path out = argv[1];
    // Each format names its subfolder and the function that fills it, and the folder is made
    // before the writer runs.
    struct Format {
        const char* name;
        void (*write)(const fs::path&);
    };
    for (const Format& f :
         {Format{"bmp", &WriteBmps}, Format{"jpeg", &WriteJpegs}, Format{"png", &WritePngs},
          Format{"tiff", &WriteTiffs}, Format{"gif", &WriteGifs}, Format{"tga", &WriteTgas},
          Format{"pgm", &WritePgms}, Format{"ppm", &WritePpms}, Format{"pcx", &WritePcxs},
          Format{"psd", &WritePsds}, Format{"pict", &WritePicts}, Format{"wmf", &WriteWmfs},
          Format{"emf", &WriteEmfs}, Format{"settings", &WriteSettings},
          Format{"orientation", &WriteOrientations}}) {
        // create_directories throws if a folder cannot be made, which ends the run.
        fs::create_directories(out / f.name);
        f.write(out / f.name);
    }
    return 0;
}
