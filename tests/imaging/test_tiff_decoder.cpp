/*
 * Checks the TIFF decoder, used directly and through PLAnyPicDecoder, against pictures written on
 * the fly by ImageMagick, netpbm and libtiff tools. A parameterised suite covers compressions,
 * strips, tiles, planes, depths, palettes and bilevel files, comparing each decode with its
 * reference, running cut copies through ExpectCutsFailCleanly, and decoding again through an
 * OnDemandSource that reads piecewise. Further tests cover colour maps, CMYK, resolution units, an
 * EPS wrapper around a TIFF, damaged input, reuse after failure and a stop request. The fitting
 * tests set a fit box, under which the picture arrives reduced by block averages and must fit as
 * the whole picture does, and a file source must never load a picture whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imaging/any_pic_decoder.h"
#include "imaging/data_source.h"
#include "imaging/filter.h"
#include "imaging/read_stop.h"
#include "imaging/text_exception.h"
#include "imaging/tiff_decoder.h"
#include "tests/imaging/support/bitmap_checks.h"
#include "tests/imaging/support/external_images.h"
#include "tools/fixtures/on_demand_source.h"

using folv::testing::ColourAt;
using folv::testing::DecodeBytes;
using folv::testing::MatchesReference;
using folv::testing::MeanDifference;
using folv::testing::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

using Written = folv::testing::WrittenPicture;

// Writes picture.tif in dir through WriteWithTools; referenceOptions is handed on as well, as the
// CMYK test does with -colorspace sRGB.
Written Write(const TempDir& dir, const std::string& command, bool withAlpha = false,
              const std::string& referenceOptions = "") {
    return folv::testing::WriteWithTools(dir, command, "picture.tif", withAlpha, referenceOptions);
}

// Mean absolute difference of red, green and blue between two bitmaps of one size.
double MeanBitmapDifference(const PLBmp& a, const PLBmp& b) {
    // Sizes come from a, so b must be at least as large; the sum of channel differences is divided
    // by 3 * width * height, so one channel off by 6 in a 2 x 1 picture gives 6 / 6 = 1.0.
    double total = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            const Pixel32 p = ColourAt(a, x, y);
            const Pixel32 q = ColourAt(b, x, y);
            total +=
                std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        }
    }
    return total / (3.0 * a.GetWidth() * a.GetHeight());
}

// Decodes through an OnDemandSource; true when the whole was never brought into memory.
bool DecodeOnDemand(const Bytes& bytes, PLBmp& bmp) {
    // Close runs on the success path and before rethrowing, so the decoder ends closed either way;
    // the result is read from the source after decoding.
    folv::fixtures::OnDemandSource source(bytes.data(), bytes.size());
    PLAnyPicDecoder decoder;
    try {
        decoder.Open(&source);
        decoder.DecodeInto(bmp, 0);
    } catch (...) {
        decoder.Close();
        throw;
    }
    decoder.Close();
    return !source.LoadedWhole();
}

struct ToolCase {
    const char* name;
    const char* program;
    const char* command;
    bool withAlpha;
    int depth;
    bool hasAlpha;
    bool greyscale;
    int tolerance;
};

class TiffFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(TiffFromTools, MatchesTheReference) {
    const ToolCase& c = GetParam();
    FOLV_REQUIRE_PROGRAM("convert");
    FOLV_REQUIRE_PROGRAM(c.program);
    TempDir dir;
    const Written w = Write(dir, c.command, c.withAlpha);
    CWinBmpEx bmp;
    DecodeBytes(w.bytes, bmp);
    EXPECT_EQ(bmp.GetBitsPerPixel(), c.depth);
    EXPECT_EQ(bmp.HasAlpha(), c.hasAlpha);
    EXPECT_EQ(bmp.IsGreyscale(), c.greyscale);
    EXPECT_TRUE(MatchesReference(bmp, w.reference, c.tolerance, c.hasAlpha));
    // Files larger than 3000 bytes pass 11 instead of 1 to the cut check.
    folv::testing::ExpectCutsFailCleanly(w.bytes, w.bytes.size() > 3000 ? 11 : 1);

    // Read piecewise, as from a file, the same bytes give the same picture.
    CWinBmpEx fromPieces;
    // The return value goes unchecked here; the picture must equal the memory decode with a mean
    // difference of exactly zero.
    DecodeOnDemand(w.bytes, fromPieces);
    ASSERT_EQ(fromPieces.GetWidth(), bmp.GetWidth());
    EXPECT_EQ(MeanBitmapDifference(fromPieces, bmp), 0.0);
    // Lengths 0, 97, 194 and so on up to the size are decoded on demand; a PLTextException is
    // allowed, a success too, while any other exception fails the test.
    for (std::size_t length = 0; length < w.bytes.size(); length += 97) {
        const Bytes cut(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        try {
            DecodeOnDemand(cut, fromPieces);
        } catch (const PLTextException&) {
        }
    }
}

// Colour cases come out at 32 bits; grey at 2, 4 and 8 bits and grey with alpha come out as 8-bit
// greyscale with alpha dropped, 16-bit grey at 32 bits yet greyscale, bilevel files at 1 bit; JPEG
// allows a tolerance of 12 and 16-bit cases 1. The tiffcp cases write %o.in.tif first and rewrite
// it to %o.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffFromTools,
    ::testing::Values(
        ToolCase{"rgb", "convert", "convert %i %o", false, 32, false, false, 0},
        ToolCase{"rgb_lzw", "convert", "convert %i -compress LZW %o", false, 32, false, false, 0},
        ToolCase{"rgb_deflate", "convert", "convert %i -compress Zip %o", false, 32, false, false,
                 0},
        ToolCase{"rgb_packbits_tiled", "tiffcp",
                 "convert %i %o.in.tif && tiffcp -c packbits -t -w 16 -l 16 %o.in.tif %o", false,
                 32, false, false, 0},
        ToolCase{"rgb_tiled", "convert", "convert %i -define tiff:tile-geometry=16x16 %o", false,
                 32, false, false, 0},
        ToolCase{"rgb_planes", "convert", "convert %i -interlace Plane %o", false, 32, false, false,
                 0},
        ToolCase{"rgb16", "convert", "convert %i -depth 16 %o", false, 32, false, false, 1},
        ToolCase{"rgba", "convert", "convert %i %o", true, 32, true, false, 0},
        ToolCase{"rgba_planes", "convert", "convert %i -interlace Plane %o", true, 32, true, false,
                 0},
        ToolCase{"jpeg", "convert", "convert %i -compress JPEG -quality 95 %o", false, 32, false,
                 false, 12},
        ToolCase{"grey8", "convert", "convert %i -colorspace Gray %o", false, 8, false, true, 0},
        ToolCase{"grey8_lzw_rows", "tiffcp",
                 "convert %i -colorspace Gray %o.in.tif && tiffcp -c lzw -r 3 %o.in.tif %o", false,
                 8, false, true, 0},
        ToolCase{"grey4", "pnmtotiff", "ppmtopgm %i | pnmdepth 15 | pnmtotiff > %o", false, 8,
                 false, true, 0},
        ToolCase{"grey2", "pnmtotiff", "ppmtopgm %i | pnmdepth 3 | pnmtotiff > %o", false, 8, false,
                 true, 0},
        ToolCase{"grey16", "convert", "convert %i -colorspace Gray -depth 16 %o", false, 32, false,
                 true, 1},
        ToolCase{"grey_alpha", "convert", "convert %i -colorspace Gray %o", true, 8, false, true,
                 0},
        ToolCase{"palette", "convert", "convert %i -colors 50 -type palette %o", false, 8, false,
                 false, 0},
        ToolCase{"bilevel_min_is_white", "pnmtotiff",
                 "ppmtopgm %i | pgmtopbm | pnmtotiff -miniswhite > %o", false, 1, false, true, 0},
        ToolCase{"bilevel_min_is_black", "pnmtotiff",
                 "ppmtopgm %i | pgmtopbm | pnmtotiff -minisblack > %o", false, 1, false, true, 0},
        ToolCase{"bilevel_group4", "pnmtotiff", "ppmtopgm %i | pgmtopbm | pnmtotiff -g4 > %o",
                 false, 1, false, true, 0}),
    [](const ::testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.name); });

class TiffDecoder : public ::testing::Test {
  protected:
    void SetUp() override { FOLV_REQUIRE_PROGRAM("convert"); }
    TempDir dir;
};

TEST_F(TiffDecoder, MinIsWhitePaletteRunsFromWhiteToBlack) {
    FOLV_REQUIRE_PROGRAM("pnmtotiff");
    // With MinIsWhite, sample 0 means white, so the 1-bit palette must start with white and then
    // black.
    const Written w = Write(dir, "ppmtopgm %i | pgmtopbm | pnmtotiff -miniswhite > %o");
    CWinBmpEx bmp;
    DecodeBytes(w.bytes, bmp);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 1);
    EXPECT_EQ(bmp.GetPaletteEntries()[0], (RGBQuad{255, 255, 255, 255}));
    EXPECT_EQ(bmp.GetPaletteEntries()[1], (RGBQuad{0, 0, 0, 255}));
}

TEST_F(TiffDecoder, SixteenBitColourMapIsScaled) {
    const Written w = Write(dir, "convert %i -colors 8 -type palette %o");
    CWinBmpEx bmp;
    DecodeBytes(w.bytes, bmp);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
    // ImageMagick writes 16-bit colour maps; white is 0xFFFF in each channel.
    bool sawBright = false;
    // All 256 entries are scanned and one red above 200 is enough; MatchesReference then checks
    // the colours with its default tolerance.
    for (int i = 0; i < 256; ++i)
        sawBright = sawBright || bmp.GetPaletteEntries()[i].red > 200;
    EXPECT_TRUE(sawBright);
    EXPECT_TRUE(MatchesReference(bmp, w.reference));
}

TEST_F(TiffDecoder, CmykPictureComesOutInColour) {
    // The reference is made with -colorspace sRGB so it can be compared with the decoder's RGB
    // output; a mean difference under 3 allows small differences between the two conversions.
    const Written w = Write(dir, "convert %i -colorspace CMYK %o", false, "-colorspace sRGB");
    CWinBmpEx bmp;
    DecodeBytes(w.bytes, bmp);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
    // Four samples of a separated picture are no alpha.
    EXPECT_FALSE(bmp.HasAlpha());
    EXPECT_LT(MeanDifference(bmp, w.reference), 3.0);
}

TEST_F(TiffDecoder, ResolutionInInchesAndCentimetres) {
    struct Case {
        const char* options;
        PLPoint expected;
    };
    // 118.11 per centimetre times 2.54 is 299.999, which must come out as 300, and one density
    // value sets both axes; a density of 1 per inch is expected back as 0, 0.
    for (const Case& c : {Case{"-units PixelsPerInch -density 300x150", {300, 150}},
                          Case{"-units PixelsPerCentimeter -density 118.11", {300, 300}},
                          Case{"-units PixelsPerInch -density 1", {0, 0}}}) {
        const Written w = Write(dir, std::string("convert %i ") + c.options + " %o");
        CWinBmpEx bmp;
        DecodeBytes(w.bytes, bmp);
        EXPECT_EQ(bmp.GetResolution(), c.expected) << c.options;
    }
}

// An EPS file with a TIFF preview: 30-byte header, PostScript, then the TIFF.
Bytes WrapInEps(const Bytes& tiff) {
    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 37 23\n";
    // Four fixed bytes, then six 32-bit fields and two 0xFF bytes: 4 + 24 + 2 = 30, the PostScript
    // offset in the first field.
    Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
    // Writes low byte first, so the fields are little-endian.
    const auto put32 = [&eps](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            eps.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(30);
    put32(static_cast<std::uint32_t>(postscript.size()));
    put32(0);
    put32(0);
    // The TIFF offset is 30 plus the PostScript length, so the TIFF starts right after the
    // PostScript.
    put32(static_cast<std::uint32_t>(30 + postscript.size()));
    put32(static_cast<std::uint32_t>(tiff.size()));
    eps.push_back(0xFF);
    eps.push_back(0xFF);
    eps.insert(eps.end(), postscript.begin(), postscript.end());
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    return eps;
}

TEST_F(TiffDecoder, EpsPreviewDecodesFromItsOffset) {
    // An LZW colour file and a grey file must both decode from inside the wrapper and be reported
    // as EpsTiff; the cut check runs on the wrapped bytes.
    for (const char* command : {"convert %i -compress LZW %o", "convert %i -colorspace Gray %o"}) {
        const Written w = Write(dir, command);
        const Bytes eps = WrapInEps(w.bytes);
        PLAnyPicDecoder decoder;
        CWinBmpEx bmp;
        decoder.DecodeMemory(eps.data(), eps.size(), bmp, 0);
        EXPECT_EQ(decoder.GetFileType(), PLFileType::EpsTiff);
        EXPECT_TRUE(MatchesReference(bmp, w.reference)) << command;
        folv::testing::ExpectCutsFailCleanly(eps, 13);
    }
}

TEST_F(TiffDecoder, DamagedFilesFailWithCodes) {
    const Written w = Write(dir, "convert %i %o");
    // The test demands only a nonzero code from each input, not which one.
    const auto code = [](const Bytes& bytes) {
        CWinBmpEx bmp;
        try {
            DecodeBytes(bytes, bmp);
        } catch (const PLTextException& e) {
            return e.GetCode();
        }
        return 0;
    };
    const Bytes badOffset = {0x49, 0x49, 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_NE(code(badOffset), 0);
    const Bytes headerOnly = {0x4D, 0x4D, 0x00, 0x2A};
    EXPECT_NE(code(headerOnly), 0);
    // The pixel data missing altogether: the first rows cannot be read.
    const Bytes noPixels(w.bytes.begin(), w.bytes.begin() + 8);
    EXPECT_NE(code(noPixels), 0);
}

TEST_F(TiffDecoder, DecoderIsReusableAfterAFailure) {
    const Written w = Write(dir, "convert %i -compress LZW %o");
    PLTIFFDecoder decoder;
    // Ten bytes make the first call throw; the same decoder must then decode the LZW file exactly.
    const Bytes garbage = {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0, 0xFF, 0xFF};
    CWinBmpEx bmp;
    EXPECT_THROW(decoder.DecodeMemory(garbage.data(), garbage.size(), bmp, 0), PLTextException);
    decoder.DecodeMemory(w.bytes.data(), w.bytes.size(), bmp, 0);
    EXPECT_TRUE(MatchesReference(bmp, w.reference));
}

// ---- Reading into the fitted picture

// The largest difference in any channel between `reduced` and the averages of the blocks of
// `whole` it stands for (factor x factor, the last ones cut by the picture's edges).
int BlockAverageDifference(const PLBmp& whole, const PLBmp& reduced) {
    // The factor is the smallest f for which rounding up, (w + f - 1) / f, gives the reduced
    // sizes: 301 x 203 with f = 4 gives 76 x 51. If no f up to the width fits, 255 is returned so
    // any bound on the result fails.
    const int w = whole.GetWidth(), h = whole.GetHeight();
    int f = 1;
    while ((w + f - 1) / f != reduced.GetWidth() || (h + f - 1) / f != reduced.GetHeight()) {
        if (++f > w)
            return 255;
    }
    int worst = 0;
    for (int y = 0; y < reduced.GetHeight(); ++y) {
        for (int x = 0; x < reduced.GetWidth(); ++x) {
            // n counts the whole pixels really in this block, so edge blocks average fewer: with f
            // = 4 the last column, x = 75, covers only bx = 300.
            int sum[3] = {}, n = 0;
            for (int by = y * f; by < std::min(h, y * f + f); ++by) {
                for (int bx = x * f; bx < std::min(w, x * f + f); ++bx, ++n) {
                    const Pixel32 p = ColourAt(whole, bx, by);
                    sum[0] += p.red;
                    sum[1] += p.green;
                    sum[2] += p.blue;
                }
            }
            const Pixel32 q = ColourAt(reduced, x, y);
            const int got[3] = {q.red, q.green, q.blue};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[c] - (sum[c] + n / 2) / n));
        }
    }
    return worst;
}

void Fit(const PLBmp& picture, PLPoint box, PLBmp& fitted) {
    CWinBmpEx wide;
    // Whole and reduced pictures both pass through a 32-bit copy, so they reach the same resize
    // filter at the same depth whatever they were decoded to.
    wide.CreateCopy(picture, 32);
    fitted.CreateFilteredCopy(wide, PLFilterResizeSharp(box.x, box.y));
}

// A smooth picture of 301 x 203 (no reduction factor divides both sides), written by
// ImageMagick with `options`.
std::string WriteSmooth(const TempDir& dir, const std::string& options) {
    const std::string path = (dir / "smooth.tif").string();
    const bool ok =
        folv::testing::RunTool("convert -size 301x203 radial-gradient:'#c0b040'-'#4060a0' " +
                               options + " " + folv::testing::Quote(path));
    // EXPECT rather than ASSERT, so the path is returned even when the tool failed.
    EXPECT_TRUE(ok) << options;
    return path;
}

// options go to WriteSmooth, and box is given both to SetFitBox and to the resize filter.
struct FitCase {
    const char* name;
    const char* options;
    PLPoint box;
};

class TiffFitting : public ::testing::TestWithParam<FitCase> {};

// The picture arrives reduced while read: block averages of the whole picture, no smaller than
// fitting needs, and fitting it gives what fitting the whole picture gives.
TEST_P(TiffFitting, ReducedPictureFitsLikeTheWholeOne) {
    FOLV_REQUIRE_PROGRAM("convert");
    const FitCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteSmooth(dir, c.options);

    PLAnyPicDecoder decoder;
    CWinBmpEx whole;
    decoder.DecodeFile(path.c_str(), whole);
    ASSERT_EQ(whole.GetWidth(), 301);
    // The first decode had no box; the box set here applies to the second decode of the same file
    // by the same decoder.
    decoder.SetFitBox(c.box);
    CWinBmpEx reduced;
    decoder.DecodeFile(path.c_str(), reduced);

    // needed is the filter's output for the full 301 x 203; the reduced picture must be at least
    // that large on each side yet narrower than 150 (301 / 2 in integer division).
    const PLPoint needed = PLFilterResizeSharp(c.box.x, c.box.y).OutputSize(301, 203);
    EXPECT_LT(reduced.GetWidth(), 301 / 2);
    EXPECT_GE(reduced.GetWidth(), needed.x);
    EXPECT_GE(reduced.GetHeight(), needed.y);
    EXPECT_EQ(reduced.GetBitsPerPixel(), 32);
    // Each reduced pixel must lie within 1 level per channel of its block's rounded average in the
    // whole picture.
    EXPECT_LE(BlockAverageDifference(whole, reduced), 1);

    CWinBmpEx fromWhole, fromReduced;
    Fit(whole, c.box, fromWhole);
    Fit(reduced, c.box, fromReduced);
    ASSERT_EQ(fromReduced.GetWidth(), fromWhole.GetWidth());
    ASSERT_EQ(fromReduced.GetHeight(), fromWhole.GetHeight());
    // Fitting keeps one pixel of each block, which in the whole picture lies a few levels
    // off the block's average; a reduction that leaves a last step near 1 keeps the average.
    EXPECT_LT(MeanBitmapDifference(fromReduced, fromWhole), 12.0);
}

// tiles_cut_by_edges puts 48 x 80 tiles on 301 x 203, so the last tile column holds 13 pixels (301
// - 6 * 48) and the last tile row 43 (203 - 2 * 80).
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffFitting,
    ::testing::Values(
        FitCase{"strips", "-define tiff:rows-per-strip=7", {50, 50}},
        FitCase{"one_strip_lzw", "-compress LZW -define tiff:rows-per-strip=203", {50, 50}},
        FitCase{"tiles", "-define tiff:tile-geometry=32x32", {50, 50}},
        FitCase{"tiles_cut_by_edges", "-compress LZW -define tiff:tile-geometry=48x80", {31, 17}},
        FitCase{"planes", "-interlace Plane", {50, 50}},
        FitCase{"sixteen_bits", "-depth 16", {64, 48}},
        FitCase{"jpeg", "-compress JPEG -quality 95", {50, 50}},
        FitCase{"grey", "-colorspace Gray", {40, 40}},
        FitCase{"palette", "-colors 200 -type palette", {50, 50}},
        FitCase{"bottom_up", "-orient BottomLeft", {50, 50}},
        FitCase{"mirrored_tiles", "-orient TopRight -define tiff:tile-geometry=32x32", {50, 50}}),
    [](const ::testing::TestParamInfo<FitCase>& p) { return std::string(p.param.name); });

TEST_F(TiffDecoder, BoxThatNeedsTheWholePictureGetsItUnchanged) {
    const std::string path = WriteSmooth(dir, "-compress LZW");
    PLAnyPicDecoder decoder;
    CWinBmpEx whole, boxed;
    // A 250 x 250 box on 301 x 203 must give the full width and pixels identical to the decode
    // without a box.
    decoder.DecodeFile(path.c_str(), whole);
    decoder.SetFitBox({250, 250});
    decoder.DecodeFile(path.c_str(), boxed);
    ASSERT_EQ(boxed.GetWidth(), 301);
    EXPECT_EQ(MeanBitmapDifference(boxed, whole), 0.0);
}

// A file is read as the library asks for it: the decode from the file equals the one from
// memory, and the file never came into memory whole.
TEST_F(TiffDecoder, FileIsReadOnDemand) {
    for (const char* options : {"-compress LZW", "-define tiff:tile-geometry=32x32",
                                "-compress LZW -define tiff:tile-geometry=48x80",
                                "-colorspace Gray -define tiff:rows-per-strip=203"}) {
        SCOPED_TRACE(options);
        // Enlarged 400 percent, to 1204 x 812; the assertion below makes sure the file exceeds
        // kHeadBytes, since InMemory staying false would prove nothing for a smaller file.
        const std::string path = WriteSmooth(dir, std::string(options) + " -resize 400%");
        const Bytes bytes = folv::testing::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), PLFileSource::kHeadBytes);

        PLFileSource source;
        ASSERT_EQ(source.Open(path.c_str()), 0);
        PLAnyPicDecoder decoder;
        CWinBmpEx fromFile, fromMemory;
        decoder.Open(&source);
        decoder.DecodeInto(fromFile, 0);
        // The decoder is closed before it decodes the same bytes from memory for comparison.
        EXPECT_FALSE(source.InMemory());
        decoder.Close();
        decoder.DecodeMemory(bytes.data(), bytes.size(), fromMemory, 0);
        ASSERT_EQ(fromFile.GetWidth(), fromMemory.GetWidth());
        ASSERT_EQ(fromFile.GetBitsPerPixel(), fromMemory.GetBitsPerPixel());
        EXPECT_EQ(MeanBitmapDifference(fromFile, fromMemory), 0.0);
    }
}

TEST_F(TiffDecoder, StoppedReadEndsWithItsCode) {
    for (const char* options : {"-compress LZW", "-define tiff:tile-geometry=32x32",
                                "-compress JPEG", "-colorspace Gray"}) {
        SCOPED_TRACE(options);
        const std::string path = WriteSmooth(dir, options);
        folv::ReadStop stop;
        // Stop is requested before the scope and the decode begin, so every layout, JPEG included,
        // must end with PL_ERRSTOPPED; a decode that returns is itself a failure.
        stop.Stop();
        folv::ReadStopScope scope(&stop);
        PLAnyPicDecoder decoder;
        CWinBmpEx bmp;
        try {
            decoder.DecodeFile(path.c_str(), bmp);
            ADD_FAILURE() << "decoded although stopped";
        } catch (const PLTextException& e) {
            EXPECT_EQ(e.GetCode(), PL_ERRSTOPPED);
        }
    }
}

// Header of an RGB picture of 12000 x 12000 (576 MB at 32 bits, above the size limit) whose
// strips hold nothing.
Bytes HugeRgbHeader(const TempDir& dir) {
    const std::string path = (dir / "huge.tif").string();
    // Only tags and the directory are written, no strip data: 12000 rows in strips of 16 make 750
    // empty strips. If the open fails, the failure is recorded and no bytes come back, which the
    // caller's ASSERT_FALSE catches.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 12000);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 12000);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    // tiles is 0 here, so the check is for writing in strips, before the directory goes out.
    TIFFWriteCheck(tiff, 0, "header");
    TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return folv::testing::ReadFileBytes(path);
}

// Reduced while read, a full-colour picture too large to hold whole still gets a cell.
TEST_F(TiffDecoder, PictureAboveTheSizeLimitIsAcceptedForABox) {
    const Bytes bytes = HugeRgbHeader(dir);
    ASSERT_FALSE(bytes.empty());
    PLTIFFDecoder decoder;
    PLMemSource source;
    source.Open(bytes.data(), bytes.size());
    // Without a box, Open alone must throw PL_ERRNO_MEMORY for 12000 * 12000 * 4 bytes; Close
    // follows even after that failure.
    try {
        decoder.Open(&source);
        ADD_FAILURE() << "opened whole";
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
    }
    decoder.Close();
    decoder.SetFitBox({85, 63});
    // The source is opened again over the same bytes, so the second attempt differs from the first
    // only in the fit box; Open must then report a width under 1000 but no smaller than the
    // filter's output for the full size.
    source.Open(bytes.data(), bytes.size());
    decoder.Open(&source);
    EXPECT_LT(decoder.GetWidth(), 1000);
    EXPECT_GE(decoder.GetWidth(), PLFilterResizeSharp(85, 63).OutputSize(12000, 12000).x);
    decoder.Close();
}

}  // namespace
