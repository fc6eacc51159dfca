/*
 * Tests the bitmap decoder by writing bitmap files byte by byte, decoding them into a CWinBmpEx
 * and checking palette indices, colours, alpha, resolution and failure codes. BmpRecipe holds the
 * header fields, and BuildBmp lays them out as the file header, info header, masks, palette and
 * pixel bytes, filling in the pixel offset unless the recipe gives one. DecodeError and Index wrap
 * decoding and pixel lookup for the hand-made cases. A parameterised suite then decodes files
 * written by ImageMagick and netpbm and compares them with ImageMagick's own reading, saved as an
 * 8-bit PAM.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/any_pic_decoder.h"
#include "imaging/bmp_decoder.h"
#include "imaging/text_exception.h"
#include "tests/imaging/support/bitmap_checks.h"
#include "tests/imaging/support/external_images.h"

using folv::testing::ColourAt;
using folv::testing::DecodeBytes;
using folv::testing::Quote;
using folv::testing::ReadFileBytes;
using folv::testing::ReadNetpbm;
using folv::testing::RunTool;
using folv::testing::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits little-endian and drops the rest through the casts, so 0x1234 appends
// 0x34 then 0x12.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so 0x11223344 appends 44 33 22 11, the byte order bitmap headers use.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A bitmap file built field by field; the pixel offset is computed unless given.
struct BmpRecipe {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bpp = 8;
    std::uint32_t compression = 0;
    // 12 selects the core layout with 16-bit width and height; any other value writes the 40-byte
    // layout and zero-pads it up to this size, so 124 gives a version 5 header.
    std::uint32_t headerSize = 40;
    std::uint32_t clrUsed = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::vector<RGBQuad> palette;  // written as 3 bytes after a 12-byte header, else 4
    std::vector<std::uint32_t> masks;
    Bytes pixels;
    // Negative means the offset is computed as the byte right after the palette.
    std::int64_t pixelOffset = -1;
    std::string signature = "BM";
};

// The info block is built first because the file header needs its size for both the file size and
// the default pixel offset.
Bytes BuildBmp(const BmpRecipe& s) {
    Bytes info;
    Put32(info, s.headerSize);
    // Core header: size, 16-bit width and height, one plane and depth, 12 bytes in all; wider
    // values are cut to 16 bits.
    if (s.headerSize == 12) {
        Put16(info, static_cast<std::uint32_t>(s.width));
        Put16(info, static_cast<std::uint32_t>(s.height));
        Put16(info, 1);
        Put16(info, s.bpp);
    } else {
        // Forty bytes: size, width, height, planes, depth, compression, image size, both
        // resolutions, colours used and a zero for colours important.
        Put32(info, static_cast<std::uint32_t>(s.width));
        Put32(info, static_cast<std::uint32_t>(s.height));
        Put16(info, 1);
        Put16(info, s.bpp);
        Put32(info, s.compression);
        Put32(info, static_cast<std::uint32_t>(s.pixels.size()));
        Put32(info, static_cast<std::uint32_t>(s.xPelsPerMeter));
        Put32(info, static_cast<std::uint32_t>(s.yPelsPerMeter));
        Put32(info, s.clrUsed);
        Put32(info, 0);
        // Pads with zeros up to the stated header size.
        info.resize(s.headerSize, 0);
    }
    // Masks go between the header and the palette, where bit-field files keep them.
    for (std::uint32_t m : s.masks)
        Put32(info, m);
    // Entries go blue, green, red on disk; the fourth byte is left out only for the 12-byte
    // header.
    for (const RGBQuad& q : s.palette) {
        info.push_back(q.blue);
        info.push_back(q.green);
        info.push_back(q.red);
        if (s.headerSize != 12)
            info.push_back(q.reserved);
    }
    Bytes file(s.signature.begin(), s.signature.end());
    // With a 40-byte header and two colours the default is 14 + 40 + 8 = 62.
    const std::uint32_t offset = s.pixelOffset >= 0 ? static_cast<std::uint32_t>(s.pixelOffset)
                                                    : static_cast<std::uint32_t>(14 + info.size());
    Put32(file, static_cast<std::uint32_t>(14 + info.size() + s.pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), s.pixels.begin(), s.pixels.end());
    return file;
}

// Entry i has all three channels set to i * 10 through an 8-bit cast, so entry 15 is 150 and
// entries from 26 up wrap around.
std::vector<RGBQuad> Grey(int count) {
    std::vector<RGBQuad> palette;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 10);
        palette.push_back(RGBQuad{v, v, v, 0});
    }
    return palette;
}

// Returns the code of a PLTextException, or 0 when decoding succeeds; other exception types pass
// through.
std::int32_t DecodeError(const Bytes& bytes) {
    CWinBmpEx bmp;
    try {
        DecodeBytes(bytes, bmp);
    } catch (const PLTextException& e) {
        return e.GetCode();
    }
    return 0;
}

// Row 0 is the top of the picture, whatever order the file stored rows in.
std::uint8_t Index(const CWinBmpEx& bmp, int x, int y) {
    return bmp.GetLineArray()[y][x];
}

// Each 10-pixel row needs two bytes and is padded to four; the 0xEE padding must be ignored. 0xAA
// 0xC0 read high bit first give 1010101011 for the bottom row.
TEST(BmpDecoder, OneBitRowsReadTwoBytesAndPaddingIntoEightBitPixels) {
    BmpRecipe s;
    s.width = 10;
    s.height = 2;
    s.bpp = 1;
    s.palette = {RGBQuad{10, 20, 30, 0}, RGBQuad{200, 210, 220, 0}};
    // Bottom row first: 1010101011, then 0000000001.
    s.pixels = {0xAA, 0xC0, 0xEE, 0xEE, 0x00, 0x40, 0xEE, 0xEE};
    CWinBmpEx bmp;
    DecodeBytes(BuildBmp(s), bmp);
    // One-bit pixels come out widened to one byte per pixel.
    ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
    const std::vector<int> top = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<int> bottom = {1, 0, 1, 0, 1, 0, 1, 0, 1, 1};
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(Index(bmp, x, 0), top[x]) << x;
        EXPECT_EQ(Index(bmp, x, 1), bottom[x]) << x;
    }
    // The file's reserved byte does not become alpha.
    EXPECT_EQ(bmp.GetPaletteEntries()[1], (RGBQuad{200, 210, 220, 255}));
    EXPECT_FALSE(bmp.HasAlpha());
}

// 0x12 gives pixels 1 and 2, and 0x3F gives 3 from its high nibble; the low nibble lies past the
// width of 3.
TEST(BmpDecoder, FourBitOddWidthTakesHighNibbleOfLastByte) {
    BmpRecipe s;
    s.width = 3;
    s.bpp = 4;
    s.palette = Grey(16);
    s.pixels = {0x12, 0x3F, 0, 0};
    CWinBmpEx bmp;
    DecodeBytes(BuildBmp(s), bmp);
    EXPECT_EQ(Index(bmp, 0, 0), 1);
    EXPECT_EQ(Index(bmp, 1, 0), 2);
    EXPECT_EQ(Index(bmp, 2, 0), 3);
}

// Sixteen colours fill 64 palette bytes, and the rows are found right after them although the
// stored offset is 0.
TEST(BmpDecoder, ColoursUsedDecidesPaletteLengthAndWhereRowsStart) {
    BmpRecipe s;
    s.width = 4;
    s.clrUsed = 16;
    s.palette = Grey(16);
    s.pixels = {15, 3, 0, 9};
    s.pixelOffset = 0;  // a lying offset: the rows follow the palette
    CWinBmpEx bmp;
    DecodeBytes(BuildBmp(s), bmp);
    EXPECT_EQ(Index(bmp, 0, 0), 15);
    EXPECT_EQ(Index(bmp, 3, 0), 9);
    // The decoder sets alpha to 255 on filled entries, unlike the entries it leaves empty.
    EXPECT_EQ(bmp.GetPaletteEntries()[15], (RGBQuad{150, 150, 150, 255}));
    // Entries the file does not fill are zero.
    EXPECT_EQ(bmp.GetPaletteEntries()[16], (RGBQuad{0, 0, 0, 0}));
}

// The palette ends at 62, so offset 64 skips the two 0xEE bytes and lands on the row 1, 0.
TEST(BmpDecoder, PixelOffsetPastThePaletteIsHonoured) {
    BmpRecipe s;
    s.width = 2;
    s.clrUsed = 2;
    s.palette = Grey(2);
    s.pixels = {0xEE, 0xEE, 1, 0, 0, 0};  // two bytes of gap, then the row
    s.pixelOffset = 14 + 40 + 8 + 2;
    CWinBmpEx bmp;
    DecodeBytes(BuildBmp(s), bmp);
    EXPECT_EQ(Index(bmp, 0, 0), 1);
    EXPECT_EQ(Index(bmp, 1, 0), 0);
}

// Both a computed offset (14 + 40 + 1200 = 1254) and offset 0 must land on the rows after all 300
// entries, while only entries 0 to 255 are kept.
TEST(BmpDecoder, PaletteOfMoreThan256ColoursKeepsTheFirst256) {
    for (const std::int64_t offset : {std::int64_t{-1}, std::int64_t{0}}) {
        BmpRecipe s;
        s.width = 2;
        s.clrUsed = 300;
        for (int i = 0; i < 300; ++i)
            s.palette.push_back(RGBQuad{static_cast<std::uint8_t>(i), 1, 2, 0});
        s.pixels = {255, 7, 0, 0};
        s.pixelOffset = offset;
        CWinBmpEx bmp;
        DecodeBytes(BuildBmp(s), bmp);
        EXPECT_EQ(Index(bmp, 0, 0), 255) << offset;
        EXPECT_EQ(Index(bmp, 1, 0), 7) << offset;
        EXPECT_EQ(bmp.GetPaletteEntries()[255], (RGBQuad{255, 1, 2, 255}));
    }
}

// Each case is one pixel padded to a four-byte row; every depth decodes to 32 bits per pixel, and
// only the 32-bit cases report alpha.
TEST(BmpDecoder, TrueColourDepths) {
    struct Case {
        const char* name;
        std::uint16_t bpp;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        Bytes pixel;
        Pixel32 expected;
        bool hasAlpha;
    };
    const std::vector<Case> cases = {
        {"24 bits", 24, 0, {}, {1, 2, 3}, Pixel32{1, 2, 3, 255}, false},
        {"32 bits keep alpha", 32, 0, {}, {1, 2, 3, 4}, Pixel32{1, 2, 3, 4}, true},
        {"32 bits, zero alpha is opaque", 32, 0, {}, {1, 2, 3, 0}, Pixel32{1, 2, 3, 255}, true},
        {"16 bits 5-5-5", 16, 0, {}, {0xFF, 0x7F}, Pixel32{248, 248, 248, 255}, false},
        {"16 bits 5-6-5 drops a green bit",
         16,
         3,
         {0xF800, 0x07E0, 0x001F},
         {0xFF, 0xFF},
         Pixel32{248, 248, 248, 255},
         false},
        {"16 bits masks of 5-5-5",
         16,
         3,
         {0x7C00, 0x03E0, 0x001F},
         {0x1F, 0x00},
         Pixel32{248, 0, 0, 255},
         false},
        {"16 bits 4-4-4",
         16,
         3,
         {0x0F00, 0x00F0, 0x000F},
         {0x0F, 0x0F},
         Pixel32{255, 0, 255, 255},
         false},
        {"32 bits other masks",
         32,
         3,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         {1, 2, 3, 9},
         Pixel32{3, 2, 1, 255},
         true},
    };
    for (const Case& c : cases) {
        BmpRecipe s;
        s.width = 1;
        s.bpp = c.bpp;
        s.compression = c.compression;
        s.masks = c.masks;
        s.pixels = c.pixel;
        s.pixels.resize(4, 0);
        CWinBmpEx bmp;
        DecodeBytes(BuildBmp(s), bmp);
        EXPECT_EQ(bmp.GetBitsPerPixel(), 32) << c.name;
        EXPECT_EQ(ColourAt(bmp, 0, 0), c.expected) << c.name;
        EXPECT_EQ(bmp.HasAlpha(), c.hasAlpha) << c.name;
    }
}

// Streams use count-value pairs for runs, 00 00 for end of row, 00 01 for end of picture and 00 n
// for n literal bytes padded to an even length.
TEST(BmpDecoder, Rle8RunsAbsoluteBlocksAndClipping) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        Bytes stream;
        std::vector<std::vector<int>> rows;  // top row first
    };
    const std::vector<Case> cases = {
        {"run", 3, 1, {0x03, 0x41, 0x00, 0x00, 0x00, 0x01}, {{0x41, 0x41, 0x41}}},
        {"odd absolute block skips a byte",
         4,
         1,
         {0x00, 0x03, 1, 2, 3, 0xEE, 0x01, 0x09, 0x00, 0x01},
         {{1, 2, 3, 9}}},
        {"even absolute block skips none",
         4,
         1,
         {0x00, 0x04, 1, 2, 3, 4, 0x00, 0x01},
         {{1, 2, 3, 4}}},
        {"run past the row is cut",
         2,
         2,
         {0x05, 7, 0x00, 0x00, 0x01, 8, 0x00, 0x01},
         {{8, 0}, {7, 7}}},
        {"absolute block past the row is cut",
         2,
         1,
         {0x00, 0x03, 4, 5, 6, 0x00, 0x00, 0x01},
         {{4, 5}}},
        {"rows past the picture end it", 1, 1, {0x01, 3, 0x00, 0x00, 0x01, 9}, {{3}}},
    };
    for (const Case& c : cases) {
        BmpRecipe s;
        s.width = c.width;
        s.height = c.height;
        s.compression = 1;
        s.palette = Grey(256);
        s.pixels = c.stream;
        CWinBmpEx bmp;
        DecodeBytes(BuildBmp(s), bmp);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(Index(bmp, x, y), c.rows[y][x]) << c.name << " at " << x << ", " << y;
    }
}

// RLE4 runs take the high nibble then the low nibble of their byte by turns, so 0x12 over five
// pixels gives 1, 2, 1, 2, 1.
TEST(BmpDecoder, Rle4RunsAlternateNibblesAndKeepTheRowBuffer) {
    BmpRecipe s;
    s.width = 5;
    s.height = 2;
    s.bpp = 4;
    s.compression = 2;
    s.palette = Grey(16);
    // Bottom row: run of 5 alternating 1 and 2; top row: absolute 3 pixels 7, 8, 9 (two bytes
    // that need no pad byte), the rest kept from the row below; then the end of the picture.
    s.pixels = {0x05, 0x12, 0x00, 0x00, 0x00, 0x03, 0x78, 0x90, 0x00, 0x01};
    CWinBmpEx bmp;
    DecodeBytes(BuildBmp(s), bmp);
    const std::vector<int> bottom = {1, 2, 1, 2, 1};
    const std::vector<int> top = {7, 8, 9, 2, 1};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(Index(bmp, x, 1), bottom[x]) << x;
        EXPECT_EQ(Index(bmp, x, 0), top[x]) << x;
    }
}

// Delta escapes (00 02 dx dy) are refused as unsupported, not skipped.
TEST(BmpDecoder, FailuresCarryTheirCodes) {
    BmpRecipe delta8;
    delta8.width = 2;
    delta8.compression = 1;
    delta8.palette = Grey(256);
    delta8.pixels = {0x00, 0x02, 0x01, 0x01, 0x00, 0x01};
    BmpRecipe delta4 = delta8;
    delta4.bpp = 4;
    delta4.compression = 2;
    delta4.palette = Grey(16);
    BmpRecipe badDepth;
    badDepth.bpp = 7;
    badDepth.pixels = {0, 0, 0, 0};
    BmpRecipe noWidth;
    noWidth.width = 0;
    // The file holds only four pixel bytes, so expecting a memory error rather than end of file
    // means the size is refused before rows are read.
    BmpRecipe huge;
    huge.width = 60000;
    huge.height = 60000;
    huge.bpp = 24;
    huge.pixels = {0, 0, 0, 0};
    BmpRecipe hugeOs2 = huge;
    hugeOs2.headerSize = 12;
    // 65535 is the largest size the core header's 16-bit fields can hold.
    hugeOs2.width = 65535;
    hugeOs2.height = 65535;
    // Four 24-bit pixels make 12-byte rows, so three rows need 36 bytes and only 20 are given.
    BmpRecipe shortRows;
    shortRows.width = 4;
    shortRows.height = 3;
    shortRows.bpp = 24;
    shortRows.pixels.assign(20, 0);
    // A colour count of 0xFFFFFFFF with offset 0 must end in end of file, not a memory error.
    BmpRecipe hugePalette;
    hugePalette.clrUsed = 0xFFFFFFFF;
    hugePalette.palette = Grey(2);
    hugePalette.pixelOffset = 0;

    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"RLE8 delta escape", BuildBmp(delta8), PL_ERRFORMAT_NOT_SUPPORTED},
        {"RLE4 delta escape", BuildBmp(delta4), PL_ERRFORMAT_NOT_SUPPORTED},
        {"7 bits per pixel", BuildBmp(badDepth), PL_ERRFORMAT_UNKNOWN},
        {"no width", BuildBmp(noWidth), PL_ERRFORMAT_UNKNOWN},
        {"huge picture", BuildBmp(huge), PL_ERRNO_MEMORY},
        {"huge OS/2 picture", BuildBmp(hugeOs2), PL_ERRNO_MEMORY},
        {"rows missing", BuildBmp(shortRows), PL_ERREND_OF_FILE},
        {"palette larger than the file", BuildBmp(hugePalette), PL_ERREND_OF_FILE},
        {"BM and four bytes", Bytes{'B', 'M', 1, 2, 3, 4}, PL_ERREND_OF_FILE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeError(c.bytes), c.code) << c.name;
}

// Calls the decoder directly on a full 14-byte file header to check both the code and the exact
// message text.
TEST(BmpDecoder, WrongSignatureFromTheDecoderItself) {
    const Bytes bytes = {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PLBmpDecoder decoder;
    CWinBmpEx bmp;
    try {
        decoder.DecodeMemory(bytes.data(), bytes.size(), bmp, 0);
        FAIL() << "no exception";
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.GetCode(), PL_ERRWRONG_SIGNATURE);
        EXPECT_EQ(e.GetMessage(), "Decoder error: Bitmap decoder: This isn't a bitmap.\n");
    }
}

// All three files must give the same two colours from a 1-bit row whose byte 0x40 means index 0
// then index 1.
TEST(BmpDecoder, HeadersOfOtherKinds) {
    // OS/2 core header with a 3-byte palette and the offset to skip to.
    BmpRecipe os2;
    os2.headerSize = 12;
    os2.width = 2;
    os2.bpp = 1;
    os2.palette = {RGBQuad{1, 2, 3, 0}, RGBQuad{4, 5, 6, 0}};
    os2.pixels = {0xAB, 0xCD, 0x40, 0, 0, 0};
    // The palette ends at 14 + 12 + 6 = 32, so offset 34 skips 0xAB 0xCD.
    os2.pixelOffset = 14 + 12 + 6 + 2;
    // A version 5 header: 4-byte palette entries.
    BmpRecipe v5;
    v5.headerSize = 124;
    v5.width = 2;
    v5.bpp = 1;
    v5.palette = {RGBQuad{1, 2, 3, 0}, RGBQuad{4, 5, 6, 0}};
    v5.pixels = {0x40, 0, 0, 0};
    // An array header in front of the first bitmap, with the offset counted from the start.
    BmpRecipe array = v5;
    array.headerSize = 40;
    // The 14-byte array header comes first, so 14 + 14 + 40 + 8 = 76, counted from the start of
    // the whole file, is where the inner pixels begin.
    array.pixelOffset = 14 + 14 + 40 + 8;
    Bytes arrayBytes = {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes inner = BuildBmp(array);
    arrayBytes.insert(arrayBytes.end(), inner.begin(), inner.end());

    for (const Bytes& bytes : {BuildBmp(os2), BuildBmp(v5), arrayBytes}) {
        CWinBmpEx bmp;
        DecodeBytes(bytes, bmp);
        EXPECT_EQ(ColourAt(bmp, 0, 0), (Pixel32{1, 2, 3, 255}));
        EXPECT_EQ(ColourAt(bmp, 1, 0), (Pixel32{4, 5, 6, 255}));
    }
}

// A negative height means the file stores the top row first.
TEST(BmpDecoder, TopDownRowsAndResolution) {
    BmpRecipe s;
    s.width = 1;
    s.height = -2;
    s.clrUsed = 2;
    s.palette = Grey(2);
    s.pixels = {1, 0, 0, 0, 0, 0, 0, 0};  // top row first
    // 2835 dots per metre is 72 per inch; 39 rounds to one per inch, which the decoder reports as
    // 0.
    s.xPelsPerMeter = 2835;
    s.yPelsPerMeter = 39;  // one dot per inch: unknown
    CWinBmpEx bmp;
    DecodeBytes(BuildBmp(s), bmp);
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_EQ(Index(bmp, 0, 0), 1);
    EXPECT_EQ(Index(bmp, 0, 1), 0);
    EXPECT_EQ(bmp.GetResolution(), (PLPoint{72, 0}));
}

TEST(BmpDecoder, HandMadeFilesCutAnywhereFailCleanly) {
    BmpRecipe rle;
    rle.width = 7;
    rle.height = 3;
    rle.compression = 1;
    rle.palette = Grey(256);
    // A run, an absolute block with its pad byte, a run of 9 cut to the width of 7, and ends of
    // row and picture.
    rle.pixels = {0x03, 1, 0x00, 0x03, 1, 2, 3, 0, 0x00, 0x00, 0x09, 2, 0x00, 0x00, 0x00, 0x01};
    BmpRecipe rle4 = rle;
    rle4.bpp = 4;
    rle4.compression = 2;
    rle4.palette = Grey(16);
    BmpRecipe fields;
    fields.width = 3;
    fields.height = 2;
    fields.bpp = 16;
    fields.compression = 3;
    fields.masks = {0xF800, 0x07E0, 0x001F};
    // Three 16-bit pixels make 6-byte rows padded to 8, so two rows take 16 bytes.
    fields.pixels.assign(16, 0x5A);
    for (const BmpRecipe& s : {rle, rle4, fields})
        folv::testing::ExpectCutsFailCleanly(BuildBmp(s));
}

// Files written by ImageMagick and netpbm, compared pixel for pixel with ImageMagick's own
// reading of them.
struct ToolCase {
    const char* name;
    const char* program;
    // In the test, %i is replaced by the source PPM path and %o by the output file.
    const char* command;  // %s: the output file
};

class BmpFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(BmpFromTools, MatchesTheReference) {
    const ToolCase& c = GetParam();
    FOLV_REQUIRE_PROGRAM(c.program);
    FOLV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    const auto file = dir / "picture.bmp";
    const auto pam = dir / "reference.pam";
    const auto ppm = dir / "source.ppm";
    // Makes the shared source picture from ImageMagick's built-in rose, forced to 37 by 23 pixels
    // by the ! suffix.
    ASSERT_TRUE(RunTool("convert rose: -resize 37x23! " + Quote(ppm)));
    std::string command = c.command;
    // Each pass searches again from the start, so every placeholder is replaced.
    for (auto at = command.find("%i"); at != std::string::npos; at = command.find("%i"))
        command.replace(at, 2, Quote(ppm));
    for (auto at = command.find("%o"); at != std::string::npos; at = command.find("%o"))
        command.replace(at, 2, Quote(file));
    ASSERT_TRUE(RunTool(command)) << command;
    // ImageMagick's reading of the same file, written at 8 bits per channel, is the reference.
    ASSERT_TRUE(RunTool("convert " + Quote(file) + " -depth 8 " + Quote(pam)));

    const auto bytes = ReadFileBytes(file);
    CWinBmpEx bmp;
    DecodeBytes(bytes, bmp);
    const auto reference = ReadNetpbm(pam);
    const std::string name = c.name;
    if (name.find("565") != std::string::npos || name.find("555") != std::string::npos) {
        // Five-bit channels come out shifted, not scaled: 31 gives 248.
        const bool green6 = name.find("565") != std::string::npos;
        for (int y = 0; y < reference.height; ++y) {
            for (int x = 0; x < reference.width; ++x) {
                const Pixel32 got = ColourAt(bmp, x, y);
                // Rounds 8 bits to 5 and shifts left by 3, so 255 gives 31 then 248, and 128 gives
                // 16 then 128.
                const auto five = [](int v) { return (v * 31 + 127) / 255 << 3; };
                // Green is rounded to 6 bits, loses its low bit and is shifted, so 255 gives 63,
                // then 31, then 248.
                const int g = green6 ? ((reference.At8(x, y, 1) * 63 + 127) / 255) >> 1 << 3
                                     : five(reference.At8(x, y, 1));
                ASSERT_EQ(got.red, five(reference.At8(x, y, 0))) << x << ", " << y;
                ASSERT_EQ(got.green, g) << x << ", " << y;
                ASSERT_EQ(got.blue, five(reference.At8(x, y, 2))) << x << ", " << y;
            }
        }
    } else {
        // Other files must match exactly; the last argument is true only when the reference PAM
        // has four channels.
        EXPECT_TRUE(folv::testing::MatchesReference(bmp, reference, 0, reference.channels == 4));
    }
    folv::testing::ExpectCutsFailCleanly(bytes, bytes.size() > 4000 ? 7 : 1);
}

// Each parameter's name field becomes the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpFromTools,
    ::testing::Values(
        ToolCase{"netpbm_1bit", "ppmtobmp", "ppmtopgm %i | pgmtopbm | ppmtobmp -bpp 1 > %o"},
        ToolCase{"netpbm_4bit", "ppmtobmp", "pnmquant 16 %i | ppmtobmp -bpp 4 > %o"},
        ToolCase{"netpbm_8bit", "ppmtobmp", "pnmquant 200 %i | ppmtobmp -bpp 8 > %o"},
        ToolCase{"netpbm_24bit", "ppmtobmp", "ppmtobmp -bpp 24 %i > %o"},
        ToolCase{"netpbm_os2_8bit", "ppmtobmp", "pnmquant 100 %i | ppmtobmp -os2 -bpp 8 > %o"},
        ToolCase{"netpbm_os2_24bit", "ppmtobmp", "ppmtobmp -os2 -bpp 24 %i > %o"},
        ToolCase{"magick_bmp3_24bit", "convert", "convert %i BMP3:%o"},
        ToolCase{"magick_bmp3_palette", "convert", "convert %i -colors 60 -type palette BMP3:%o"},
        ToolCase{"magick_bmp3_rle8", "convert",
                 "convert %i -colors 60 -type palette -compress RLE BMP3:%o"},
        ToolCase{"magick_v5_24bit", "convert", "convert %i BMP:%o"},
        ToolCase{"magick_v5_palette", "convert", "convert %i -colors 30 -type palette BMP:%o"},
        ToolCase{"magick_v5_alpha", "convert",
                 "convert %i -alpha set -channel A -fx 'i/w' +channel BMP:%o"},
        ToolCase{"magick_565", "convert", "convert %i -define bmp:subtype=RGB565 BMP:%o"},
        ToolCase{"magick_555", "convert", "convert %i -define bmp:subtype=RGB555 BMP:%o"}),
    [](const ::testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.name); });

}  // namespace
