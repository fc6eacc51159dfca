/*
 * Tests CDxfPreview and LoadDxfPreview, which read the release, the encoding and an embedded
 * preview bitmap from exchange-format drawings. Each file is built from an fx::DxfRecipe. The
 * parameterised suite varies the layout, the encoding, the release and the byte count, and checks
 * that all four calls agree with what was written. The fixture tests feed the readers files that
 * are not drawings, damaged preview sections and bitmap headers that lie. A preview that is read
 * must come back byte for byte and show every pixel of the Picture it was packed from. A refused
 * one leaves the output vector empty and the bitmap untouched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/text_exception.h"
#include "model/dwg_preview.h"
#include "model/dxf_preview.h"
#include "tests/model/test_dwg_support.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dxf.h"

namespace folv {
namespace {

namespace fx = folv::fixtures;
using folv::testing::IsUntouched;
using folv::testing::ScratchFolder;

// A picture whose every pixel differs from its neighbours, with black and white in its
// palette, so that rows turned over, palettes exchanged or bytes shifted all show.
fx::DibImage Picture(std::uint16_t bits, std::int32_t width = 11, std::int32_t height = 5) {
    fx::DibImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.palette = bits <= 8 ? fx::DrawingPalette(bits) : std::vector<fx::PaletteEntry>{};
    // Below 9 bits the mask keeps each value a valid palette index. Above 8 bits the value is a
    // 24-bit colour and no palette is used.
    const std::uint32_t mask = bits <= 8 ? (1u << bits) - 1 : 0xFFFFFFu;
    for (std::int32_t i = 0; i < width * height; ++i)
        image.pixels.push_back((static_cast<std::uint32_t>(i) * 0x2F1D3Bu + 7) & mask);
    return image;
}

Pixel32 ExpectedColour(const fx::DibImage& image, std::int32_t x, std::int32_t y) {
    // Pixels are stored row after row, y * width + x, which is the order the x and y given to
    // GetPixelColour are checked against.
    const std::uint32_t value = image.pixels[static_cast<std::size_t>(y * image.width + x)];
    if (image.bitsPerPixel > 8)
        return Pixel32::FromValue(value | 0xFF000000u);
    const fx::PaletteEntry& entry = image.palette[value];
    // A palette colour keeps its reserved byte as its fourth channel, unchanged.
    return Pixel32{entry.blue, entry.green, entry.red, entry.reserved};
}

// The bitmap shows the picture pixel for pixel, colours as stored.
void ExpectShows(const CWinBmpEx& bitmap, const fx::DibImage& image) {
    // The sizes are checked first, so the pixel loop cannot index past the end of pixels.
    ASSERT_EQ(bitmap.GetWidth(), image.width);
    ASSERT_EQ(bitmap.GetHeight(), image.height);
    ASSERT_EQ(bitmap.GetBitsPerPixel(), image.bitsPerPixel);
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            // ASSERT stops at the first wrong pixel, so a shifted image gives one failure rather
            // than one for each pixel.
            ASSERT_EQ(bitmap.GetPixelColour(x, y), ExpectedColour(image, x, y))
                << "pixel " << x << ", " << y;
        }
    }
}

// shape edits the recipe after the preview is set; preview says whether one must be found; bits is
// the depth of the Picture.
struct Case {
    const char* name;
    std::function<void(fx::DxfRecipe&)> shape;
    std::int32_t version;  // row of $ACADVER, 0 for none
    bool preview;
    std::uint16_t bits = 8;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class DxfFiles : public ::testing::TestWithParam<Case> {
  protected:
    ScratchFolder folder;
};

TEST_P(DxfFiles, GiveTheirReleaseAndPreviewAsWritten) {
    const Case& c = GetParam();
    const fx::DibImage image = Picture(c.bits);
    fx::DxfRecipe recipe;
    // The preview is put in before shape runs, so a case can reset it or take byteCount from its
    // size.
    recipe.preview = fx::PackDib(image);
    c.shape(recipe);
    const std::u16string path = folder.Write("drawing.dxf", fx::BuildDxf(recipe));

    const CDxfPreview reader;
    EXPECT_EQ(reader.GetVersion(path), c.version);
    EXPECT_EQ(reader.GetEncoding(path), recipe.binary ? DxfEncoding::Binary : DxfEncoding::Ascii);
    // The vector starts out non-empty, so a failed read is seen to clear it.
    std::vector<std::uint8_t> dib = {1};
    EXPECT_EQ(reader.ReadPreviewBitmap(path, dib), c.preview);

    CWinBmpEx bitmap;
    // On a mismatch the test stops here, before the pixel and untouched checks look at a bitmap in
    // the wrong state.
    ASSERT_EQ(LoadDxfPreview(path, bitmap), c.preview);
    if (c.preview) {
        EXPECT_EQ(dib, *recipe.preview);
        ExpectShows(bitmap, image);
    } else {
        EXPECT_TRUE(dib.empty());
        EXPECT_TRUE(IsUntouched(bitmap));
    }
}

// Each row starts from the default recipe, which is CR LF text of release 24 with an 8-bit
// preview; the lambda changes one or two things.
const Case kCases[] = {
    {"TextCrLf8Bit", [](fx::DxfRecipe&) {}, 24, true},
    {"TextLf4Bit", [](fx::DxfRecipe& s) { s.lineEnd = "\n"; }, 24, true, 4},
    {"TextOneBitBlackAndWhiteKept", [](fx::DxfRecipe& s) { s.version = "AC1018"; }, 25, true, 1},
    {"Text24Bit", [](fx::DxfRecipe& s) { s.version = "AC1032"; }, 29, true, 24},
    {"TextOddSpacing",
     [](fx::DxfRecipe& s) {
         // Codes indented five spaces, values followed by trailing spaces, LF line ends,
         // lower-case hex and 30 digits, so 15 whole bytes, on each line.
         s.codeIndent = 5;
         s.valueTrailingSpaces = 3;
         s.lineEnd = "\n";
         s.lowerCaseHex = true;
         s.hexDigitsPerLine = 30;
     },
     24, true},
    {"TextCodesNotIndented", [](fx::DxfRecipe& s) { s.codeIndent = 0; }, 24, true, 4},
    {"TextCommentFirst", [](fx::DxfRecipe& s) { s.comment = "written by a test"; }, 24, true},
    {"TextWithoutPreview", [](fx::DxfRecipe& s) { s.preview.reset(); }, 24, false},
    {"TextRelease12",
     [](fx::DxfRecipe& s) {
         // A release 12 file carries no preview, and reads as row 17.
         s.preview.reset();
         s.version = "AC1009";
     },
     17, false},
    {"TextWithoutHeader", [](fx::DxfRecipe& s) { s.header = false; }, 0, true},
    {"TextReleaseOutsideTable", [](fx::DxfRecipe& s) { s.version = "AC1099"; }, 0, true},
    {"TextSectionAfterPreview", [](fx::DxfRecipe& s) { s.trailingSection = "ACDSDATA"; }, 24, true},
    {"TextWithoutEofFoundFromStart",
     [](fx::DxfRecipe& s) {
         // With no EOF record the reader still finds a preview placed before the geometry. The
         // case that keeps EOF with the preview in the same place expects it not to be found.
         s.endOfFile = false;
         s.previewFirst = true;
     },
     24, true},
    {"TextPreviewBeforeGeometryIsNotLookedFor", [](fx::DxfRecipe& s) { s.previewFirst = true; }, 24,
     false},
    {"TextCountMissing", [](fx::DxfRecipe& s) { s.byteCount = -1; }, 24, false},
    {"TextCountTooLarge", [](fx::DxfRecipe& s) { s.byteCount = s.preview->size() + 1; }, 24, false},
    {"TextCountTooSmall", [](fx::DxfRecipe& s) { s.byteCount = s.preview->size() - 1; }, 24, false},
    {"TextCountAboveCap",
     [](fx::DxfRecipe& s) { s.byteCount = static_cast<std::int64_t>(kMaxPreviewRecordBytes) + 1; },
     24, false},
    {"Binary8Bit", [](fx::DxfRecipe& s) { s.binary = true; }, 24, true},
    {"Binary1Bit",
     [](fx::DxfRecipe& s) {
         // A 1-bit preview in a binary file of release 26.
         s.binary = true;
         s.version = "AC1021";
     },
     26, true, 1},
    {"Binary24Bit", [](fx::DxfRecipe& s) { s.binary = true; }, 24, true, 24},
    {"BinaryWithoutPreview",
     [](fx::DxfRecipe& s) {
         s.binary = true;
         s.preview.reset();
     },
     24, false},
    {"BinarySectionAfterPreview",
     [](fx::DxfRecipe& s) {
         s.binary = true;
         s.trailingSection = "ACDSDATA";
     },
     24, true, 4},
    {"BinaryWithoutEofFoundFromStart",
     [](fx::DxfRecipe& s) {
         s.binary = true;
         s.endOfFile = false;
     },
     24, true},
    {"BinaryCountTooLarge",
     [](fx::DxfRecipe& s) {
         // A byte count one larger than the data refuses the binary preview as it does the text
         // one.
         s.binary = true;
         s.byteCount = s.preview->size() + 1;
     },
     24, false},
    {"BinaryRelease12OneByteCodes",
     [](fx::DxfRecipe& s) {
         // Release 12 binary files use one-byte group codes, which wideCodes = false writes.
         s.binary = true;
         s.wideCodes = false;
         s.version = "AC1009";
         s.preview.reset();
     },
     17, false},
};

// CaseName puts each Case's name into the test name, such as
// Written/DxfFiles.GiveTheirReleaseAndPreviewAsWritten/TextLf4Bit.
INSTANTIATE_TEST_SUITE_P(Written, DxfFiles, ::testing::ValuesIn(kCases), CaseName);

class DxfPreview : public ::testing::Test {
  protected:
    ScratchFolder folder;
    const CDxfPreview reader;

    // A successful load must change the bitmap and a failed one must leave it as it was; the
    // EXPECT checks both directions.
    bool Loads(const std::string& text) {
        const std::u16string path = folder.Write("t.dxf", text);
        CWinBmpEx bitmap;
        const bool loaded = LoadDxfPreview(path, bitmap);
        EXPECT_EQ(loaded, !IsUntouched(bitmap));
        return loaded;
    }
};

// The text of a small file with the given preview section in place of a proper one.
std::string WithPreviewSection(const std::string& section) {
    fx::DxfRecipe recipe;
    std::vector<std::uint8_t> bytes = fx::BuildDxf(recipe);
    std::string text(bytes.begin(), bytes.end());
    // The default recipe must end in exactly this CR LF EOF record for the cut below to land on
    // it.
    const std::string eof = "  0\r\nEOF\r\n";
    return text.substr(0, text.size() - eof.size()) + section + eof;
}

TEST_F(DxfPreview, OtherTextFilesAreNoDrawings) {
    // The last text starts the way a binary file does but stops after its first bytes. The long
    // runs of zeros and of newlines must still end in None.
    const std::string texts[] = {
        "",
        "hello\n",
        "0\n",
        "  0\r\nLINE\r\n  8\r\n0\r\n",
        "999\nonly a comment\n",
        "SECTION\n2\nTHUMBNAILIMAGE\n",
        std::string(10000, '0'),
        std::string(100000, '\n'),
        "AutoCAD Binary DXF\r\n\x1A",
    };
    for (const std::string& text : texts) {
        const std::u16string path = folder.Write("t.dxf", text);
        EXPECT_EQ(reader.GetEncoding(path), DxfEncoding::None) << text.substr(0, 30);
        EXPECT_EQ(reader.GetVersion(path), 0);
        EXPECT_FALSE(Loads(text));
    }
    EXPECT_EQ(reader.GetEncoding(folder.WidePath("missing.dxf")), DxfEncoding::None);
    // An empty name points at the folder itself, not at a file.
    EXPECT_EQ(reader.GetEncoding(folder.WidePath("")), DxfEncoding::None);
}

// The path is read as given: a name of another A-Z case is another file, and a twin that is
// left never stands in for the one asked for.
TEST_F(DxfPreview, ReadsExactlyTheFileNamed) {
    const std::u16string lower = folder.Write(
        "plan.dxf", WithPreviewSection(fx::DxfPreviewSectionText(fx::PackDib(Picture(8)))));
    CWinBmpEx bitmap;
    EXPECT_TRUE(LoadDxfPreview(lower, bitmap));
    // On a file system that tells case apart, PLAN.DXF does not exist, so nothing loads.
    EXPECT_FALSE(LoadDxfPreview(folder.WidePath("PLAN.DXF"), bitmap));
    EXPECT_EQ(reader.GetEncoding(folder.WidePath("PLAN.DXF")), DxfEncoding::None);
}

TEST_F(DxfPreview, RefusesDamagedPreviewSections) {
    const std::vector<std::uint8_t> dib = fx::PackDib(Picture(8));
    const std::string good = fx::DxfPreviewSectionText(dib);
    ASSERT_TRUE(Loads(WithPreviewSection(good)));

    // Only the first match is replaced. EXPECT_NE reports an edit that found nothing to change,
    // which would otherwise test the good section again.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string section = good;
        const std::size_t at = section.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return WithPreviewSection(section.replace(at, from.size(), to));
    };
    // "310\r\n" is five characters, so this takes the first 8 hex digits of the picture data,
    // which are four bytes.
    const std::string firstDigits = good.substr(good.find("310\r\n") + 5, 8);
    // The eighth digit becomes G, which is not a hexadecimal digit.
    EXPECT_FALSE(Loads(replaced(firstDigits, firstDigits.substr(0, 7) + "G")))
        << "a digit that is not hexadecimal";
    EXPECT_FALSE(Loads(replaced(firstDigits, firstDigits.substr(0, 7))))
        << "an odd number of digits";
    // Group 90 holds the byte count, and renaming it to 70 leaves the section with no count.
    EXPECT_FALSE(Loads(replaced(" 90\r\n", " 70\r\n"))) << "no byte count";
    // The count line now reads "lots", and the real count follows under group 91.
    EXPECT_FALSE(Loads(replaced(" 90\r\n", " 90\r\nlots\r\n 91\r\n"))) << "a count in words";
    EXPECT_FALSE(Loads(replaced("310\r\n", "  1\r\nx\r\n310\r\n"))) << "another group";
    // The 5000 A's are valid hex and an even number of digits, so only the length of the line can
    // refuse them.
    EXPECT_FALSE(Loads(replaced("310\r\n", "310\r\n" + std::string(5000, 'A') + "\r\n310\r\n")))
        << "a line no drawing has";
}

TEST_F(DxfPreview, RefusesABitmapHeaderThatPromisesMoreThanItHolds) {
    // A field of the packed bitmap header, found by its byte offset, and the false value written
    // there.
    struct Lie {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    const Lie lies[] = {
        {"taller than its rows", fx::kDibHeight, 6},
        {"wider than its rows", fx::kDibWidth, 13},
        {"a depth of 3", fx::kDibBitsPerPixel, 3},
        {"compressed", fx::kDibCompression, 1},
        {"a header size past the data", fx::kDibHeaderSize, 100000},
        {"a height of zero", fx::kDibHeight, 0},
    };
    for (const Lie& lie : lies) {
        std::vector<std::uint8_t> dib = fx::PackDib(Picture(8));
        // The bit depth is a 16-bit field that the compression field follows, so a 32-bit write
        // would also overwrite the compression.
        if (lie.offset == fx::kDibBitsPerPixel) {
            fx::PutLe16(dib, lie.offset, static_cast<std::uint16_t>(lie.value));
        } else {
            fx::PutLe32(dib, lie.offset, lie.value);
        }
        fx::DxfRecipe recipe;
        recipe.preview = dib;
        const std::u16string path = folder.Write("lie.dxf", fx::BuildDxf(recipe));
        std::vector<std::uint8_t> read;
        // ReadPreviewBitmap only takes out the bytes, so it succeeds; the lie must be caught by
        // LoadDxfPreview.
        EXPECT_TRUE(reader.ReadPreviewBitmap(path, read)) << lie.what;
        CWinBmpEx bitmap;
        EXPECT_FALSE(LoadDxfPreview(path, bitmap)) << lie.what;
        EXPECT_TRUE(IsUntouched(bitmap)) << lie.what;
    }
}

TEST_F(DxfPreview, TakesABitmapThatKeptItsFileHeader) {
    const fx::DibImage image = Picture(4);
    fx::DxfRecipe recipe;
    // BuildBmpFile puts the 14-byte bitmap file header in front of the header that PackDib writes
    // alone.
    recipe.preview = fx::BuildBmpFile(image);
    CWinBmpEx bitmap;
    ASSERT_TRUE(LoadDxfPreview(folder.Write("bm.dxf", fx::BuildDxf(recipe)), bitmap));
    ExpectShows(bitmap, image);
}

TEST_F(DxfPreview, ReadsTheEndOfALargeDrawingNotAllOfIt) {
    for (const bool binary : {false, true}) {
        for (const bool withPreview : {true, false}) {
            fx::DxfRecipe recipe;
            recipe.binary = binary;
            recipe.lines = 60000;  // megabytes of geometry
            if (withPreview)
                recipe.preview = fx::PackDib(Picture(8, 160, 120));
            const std::vector<std::uint8_t> bytes = fx::BuildDxf(recipe);
            // 2u << 20 is 2 MiB, so reading the whole file would break the bound below.
            ASSERT_GT(bytes.size(), 2u << 20);
            const std::u16string path = folder.Write("large.dxf", bytes);
            // A new reader for each file, so BytesRead counts only this file's two reads.
            const CDxfPreview counting;
            std::vector<std::uint8_t> dib;
            EXPECT_EQ(counting.ReadPreviewBitmap(path, dib), withPreview);
            EXPECT_EQ(counting.GetVersion(path), 24);
            // The preview and a block or two around it and at the start.
            EXPECT_LT(counting.BytesRead(), (withPreview ? 2 * dib.size() : 0) + (600u << 10))
                << (binary ? "binary" : "text") << (withPreview ? " with" : " without")
                << " preview";
        }
    }
}

}  // namespace
}  // namespace folv
