/*
 * Checks the PNG decoder against pictures that ImageMagick and netpbm tools write on the fly,
 * comparing each decode with the reference that WriteWithTools returns alongside the bytes. The
 * parameterised suite runs one ToolCase per colour type, depth and interlacing, checks depth,
 * alpha, greyscale and pixels, then runs cut copies of the file through ExpectCutsFailCleanly. The
 * fixture tests cover grey palette ramps, density, the error codes of patched or cut files, reuse
 * of one decoder after a failure, and tRNS transparency.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/png_decoder.h"
#include "imaging/text_exception.h"
#include "tests/imaging/support/bitmap_checks.h"
#include "tests/imaging/support/external_images.h"

using folv::testing::ColourAt;
using folv::testing::DecodeBytes;
using folv::testing::MatchesReference;
using folv::testing::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

using Written = folv::testing::WrittenPicture;

// Writes picture.png in dir by running command through WriteWithTools; the result carries the
// file's bytes and its reference.
Written Write(const TempDir& dir, const std::string& command, bool withAlpha = false) {
    return folv::testing::WriteWithTools(dir, command, "picture.png", withAlpha);
}

// One row of the suite: name becomes the test name, program is a tool required besides convert,
// and depth, hasAlpha, greyscale and tolerance are what the decode must show.
struct ToolCase {
    const char* name;
    const char* program;
    const char* command;
    bool withAlpha;
    int depth;  // of the bitmap
    bool hasAlpha;
    bool greyscale;
    int tolerance;  // 16-bit samples are cut to their high byte, ImageMagick rounds
};

class PngFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(PngFromTools, MatchesTheReference) {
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
    // A 32-bit bitmap from a file without alpha must still hold opaque alpha, sampled at pixel
    // 5,5.
    if (c.depth == 32 && !c.hasAlpha) {
        EXPECT_EQ(ColourAt(bmp, 5, 5).alpha, 255);
    }
    // Files larger than 3000 bytes pass 5 instead of 1 to the cut check.
    folv::testing::ExpectCutsFailCleanly(w.bytes, w.bytes.size() > 3000 ? 5 : 1);
}

// Grey at 1, 4 and 8 bits and 16-bit grey from pnmtopng come out as 8-bit greyscale, while PNG48
// grey, RGB and grey with alpha come out at 32 bits and not greyscale; only rgba,
// rgba16_interlaced and grey_alpha expect alpha, and 16-bit cases allow a tolerance of 1.
INSTANTIATE_TEST_SUITE_P(
    Files, PngFromTools,
    ::testing::Values(
        ToolCase{"grey1", "convert",
                 "convert %i -colorspace Gray -threshold 50% -define png:color-type=0 "
                 "-define png:bit-depth=1 %o",
                 false, 8, false, true, 0},
        ToolCase{"grey4", "convert",
                 "convert %i -colorspace Gray -depth 4 -define png:color-type=0 "
                 "-define png:bit-depth=4 %o",
                 false, 8, false, true, 0},
        ToolCase{"grey8", "convert", "convert %i -colorspace Gray -define png:color-type=0 %o",
                 false, 8, false, true, 0},
        ToolCase{"grey16", "convert", "convert %i -colorspace Gray -depth 16 PNG48:%o", false, 32,
                 false, false, 1},
        ToolCase{"grey16_type0", "pnmtopng",
                 "convert %i -colorspace Gray -depth 16 pgm:- | pnmtopng > %o", false, 8, false,
                 true, 1},
        ToolCase{"palette", "convert", "convert %i -colors 40 PNG8:%o", false, 8, false, false, 0},
        ToolCase{"palette4", "pnmtopng", "pnmquant 12 %i | pnmtopng > %o", false, 8, false, false,
                 0},
        ToolCase{"rgb", "convert", "convert %i PNG24:%o", false, 32, false, false, 0},
        ToolCase{"rgb_interlaced", "convert", "convert %i -interlace PNG PNG24:%o", false, 32,
                 false, false, 0},
        ToolCase{"rgb16", "convert", "convert %i -depth 16 PNG48:%o", false, 32, false, false, 1},
        ToolCase{"rgba", "convert", "convert %i PNG32:%o", true, 32, true, false, 0},
        ToolCase{"rgba16_interlaced", "convert", "convert %i -interlace PNG PNG64:%o", true, 32,
                 true, false, 1},
        ToolCase{"grey_alpha", "convert", "convert %i -colorspace Gray -define png:color-type=4 %o",
                 true, 32, true, false, 0},
        ToolCase{"netpbm_interlaced", "pnmtopng", "pnmtopng -interlace %i > %o", false, 32, false,
                 false, 0}),
    [](const ::testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.name); });

// Rewrites the IHDR chunk's fields and its checksum.
void PatchHeader(Bytes& png, std::uint32_t width, std::uint32_t height) {
    // 33 bytes hold the 8-byte signature and an IHDR chunk of 4-byte length, 4-byte type, 13 data
    // bytes and 4-byte CRC; the type must sit at offset 12 for the offsets below to hold.
    ASSERT_GE(png.size(), 33u);
    ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    for (int i = 0; i < 4; ++i) {
        // Big-endian: i = 0 shifts by 24 for the top byte, so 60000 (0x0000EA60) becomes 00 00 EA
        // 60 at offsets 16 to 19.
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers the type and 13 data bytes, 17 bytes from offset 12, and goes big-endian into
    // 29 to 32, so the patched header keeps a matching checksum.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// Returns the code of the PLTextException that decoding threw, or 0 when it succeeded; other
// exception types pass through to the test.
std::int32_t DecodeError(const Bytes& bytes) {
    CWinBmpEx bmp;
    try {
        DecodeBytes(bytes, bmp);
    } catch (const PLTextException& e) {
        return e.GetCode();
    }
    return 0;
}

class PngDecoder : public ::testing::Test {
  protected:
    void SetUp() override { FOLV_REQUIRE_PROGRAM("convert"); }
    TempDir dir;
};

// Four grey levels from 2 bits must become an 8-bit palette ramp, 85 * i giving 0, 85, 170 and
// 255, with every pixel index within 0 to 3.
TEST_F(PngDecoder, GreyPalettesAreRamps) {
    const Written two = Write(dir,
                              "convert %i -colorspace Gray -depth 2 -define png:color-type=0 "
                              "-define png:bit-depth=2 %o");
    CWinBmpEx bmp;
    DecodeBytes(two.bytes, bmp);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
    for (int i = 0; i < 4; ++i) {
        const auto v = static_cast<std::uint8_t>(85 * i);
        EXPECT_EQ(bmp.GetPaletteEntries()[i], (RGBQuad{v, v, v, 255}));
    }
    for (int y = 0; y < bmp.GetHeight(); ++y)
        for (int x = 0; x < bmp.GetWidth(); ++x)
            ASSERT_LE(bmp.GetLineArray()[y][x], 3);

    // 16-bit grey written by pnmtopng keeps the palette form; entries 0, 128 and 255 show a
    // 256-level ramp with entry i equal to grey i.
    FOLV_REQUIRE_PROGRAM("pnmtopng");
    const Written sixteen =
        Write(dir, "convert %i -colorspace Gray -depth 16 pgm:- | pnmtopng > %o");
    DecodeBytes(sixteen.bytes, bmp);
    EXPECT_EQ(bmp.GetPaletteEntries()[0], (RGBQuad{0, 0, 0, 255}));
    EXPECT_EQ(bmp.GetPaletteEntries()[128], (RGBQuad{128, 128, 128, 255}));
    EXPECT_EQ(bmp.GetPaletteEntries()[255], (RGBQuad{255, 255, 255, 255}));
}

TEST_F(PngDecoder, PhysicalDensityBecomesDotsPerInch) {
    // PNG stores density per metre, so 72 and 150 dpi are written as about 2835 and 5906 per metre
    // and must round back to whole dots per inch.
    const Written w = Write(dir, "convert %i -units PixelsPerInch -density 72x150 PNG24:%o");
    CWinBmpEx bmp;
    DecodeBytes(w.bytes, bmp);
    EXPECT_EQ(bmp.GetResolution(), (PLPoint{72, 150}));
}

TEST_F(PngDecoder, DamagedFilesCarryTheirCodes) {
    const Written w = Write(dir, "convert %i PNG24:%o");

    // Both headers carry a correct CRC; 60000 x 60000 must fail as lack of memory, while a width
    // of 0x7FFFFFFF is expected to fail as an unknown format.
    Bytes huge = w.bytes;
    PatchHeader(huge, 60000, 60000);
    EXPECT_EQ(DecodeError(huge), PL_ERRNO_MEMORY);

    Bytes tooWide = w.bytes;
    PatchHeader(tooWide, 0x7FFFFFFF, 1);
    EXPECT_EQ(DecodeError(tooWide), PL_ERRFORMAT_UNKNOWN);

    Bytes badChecksum = w.bytes;
    // Flips every bit of the first IHDR CRC byte while the fields stay intact.
    badChecksum[29] ^= 0xFF;
    EXPECT_EQ(DecodeError(badChecksum), PL_ERRFORMAT_UNKNOWN);

    const Bytes truncated(w.bytes.begin(), w.bytes.end() - 40);
    EXPECT_EQ(DecodeError(truncated), PL_ERREND_OF_FILE);

    // Damaged image data fails its checksum.
    Bytes badData = w.bytes;
    // The bytes go into a string only to search for the chunk type; idat is the type's offset, so
    // idat + 10 lands six bytes into the chunk data, past the two-byte zlib header.
    const std::string text(badData.begin(), badData.end());
    const std::size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    badData[idat + 10] ^= 0x5A;
    EXPECT_EQ(DecodeError(badData), PL_ERRFORMAT_UNKNOWN);
}

TEST_F(PngDecoder, DecoderIsReusableAfterAFailure) {
    const Written w = Write(dir, "convert %i PNG32:%o", true);
    PLPNGDecoder decoder;
    // 50 bytes reach past the 33 of signature and IHDR, so the first decode fails after the
    // header; the same decoder must then decode the whole file exactly, alpha included.
    const Bytes cut(w.bytes.begin(), w.bytes.begin() + 50);
    CWinBmpEx bmp;
    EXPECT_THROW(decoder.DecodeMemory(cut.data(), cut.size(), bmp, 0), PLTextException);
    decoder.DecodeMemory(w.bytes.data(), w.bytes.size(), bmp, 0);
    EXPECT_TRUE(MatchesReference(bmp, w.reference, 0, true));
}

}  // namespace

// A tRNS chunk names colours that are transparent: the palette entries' or grey levels'
// fourth byte carries it (as a GIF's transparent index does), RGB pictures get alpha.
TEST_F(PngDecoder, TransparentColoursOfATrnsChunkBecomeAlpha) {
    struct Case {
        const char* name;
        const char* options;
        int depth;
    };
    // Palette and 8-bit grey expect an 8-bit bitmap carrying alpha, RGB a 32-bit one.
    const Case cases[] = {{"palette", "PNG8:", 8},
                          {"grey", "-define png:color-type=0 -define png:bit-depth=8 ", 8},
                          {"rgb", "-define png:color-type=2 -define png:bit-depth=8 ", 32}};
    for (const Case& c : cases) {
        const auto path = dir / (std::string(c.name) + ".png");
        // Grey, with a white square at the top left made transparent.
        ASSERT_TRUE(folv::testing::RunTool(
            "convert -size 20x10 xc:gray50 -fill white -draw 'rectangle 0,0 4,4' "
            "-transparent white " +
            std::string(c.options) + folv::testing::Quote(path)))
            << c.name;
        const Bytes bytes = folv::testing::ReadFileBytes(path);
        ASSERT_NE(std::string(bytes.begin(), bytes.end()).find("tRNS"), std::string::npos)
            << c.name << ": ImageMagick wrote no tRNS chunk";
        CWinBmpEx bmp;
        DecodeBytes(bytes, bmp);
        EXPECT_EQ(bmp.GetBitsPerPixel(), c.depth) << c.name;
        EXPECT_TRUE(bmp.HasAlpha()) << c.name;
        CWinBmpEx full;
        // A 32-bit copy gives each pixel its alpha whatever the decoded depth; pixel 1,1 lies in
        // the square 0,0 to 4,4 and pixel 12,6 in the grey field, where red must equal blue.
        full.CreateCopy(bmp, 32);
        EXPECT_EQ(full.GetPixel(1, 1).alpha, 0) << c.name;
        EXPECT_EQ(full.GetPixel(12, 6).alpha, 255) << c.name;
        EXPECT_EQ(full.GetPixel(12, 6).red, full.GetPixel(12, 6).blue) << c.name;
    }
}
