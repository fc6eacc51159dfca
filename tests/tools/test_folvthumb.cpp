/*
 * Runs the folvthumb executable through the shell, then checks the PNG it writes by decoding it
 * with PLAnyPicDecoder, and checks what --info prints on stdout. The fixtures write BMP, DWG, DXF
 * and compound files into a TempDir, and RunThumb returns the exit code and both output streams.
 * The --info line gives width, height and bits per pixel as decoded, then an alpha flag and three
 * further numbers. A picture taken from a preview inside another file adds a line naming that
 * source. Other tests cover --size fitting, the many-files --out-dir form, --plugin, failure
 * messages and the thumbnailer entry file.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/any_pic_decoder.h"
#include "imaging/bitmap.h"
#include "tests/imaging/support/bitmap_checks.h"
#include "tests/imaging/support/external_images.h"
#include "tools/fixtures/compound.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/fixtures/dxf.h"
#include "tools/fixtures/png_bytes.h"

namespace {

namespace fs = std::filesystem;
using folv::fixtures::DibImage;
using folv::testing::ColourAt;
using folv::testing::Quote;
using folv::testing::TempDir;

struct Result {
    // -1 when the shell reports that the command did not end through a normal exit.
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Result RunThumb(const TempDir& dir, const std::string& arguments) {
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    // The arguments are pasted into a shell command, so callers wrap every path in Quote. Output
    // goes to fixed files in dir that each run overwrites.
    const std::string command =
        Quote(FOLVTHUMB_PATH) + " " + arguments + " >" + Quote(out) + " 2>" + Quote(err);
    // std::system returns a wait status, decoded with the same macros as waitpid's.
    const int status = std::system(command.c_str());
    Result result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
}

// A picture with a colour per quarter, none of them black or white (drawing previews swap
// those).
DibImage Quarters(std::int32_t width, std::int32_t height, std::uint16_t bpp) {
    DibImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bpp;
    // Colours are written as 0xAARRGGBB. A palette entry takes the low, middle and high bytes in
    // that order with 0 last, and the expected pixels show both paths give the same colour.
    const std::uint32_t colours[4] = {0xFF204080, 0xFF806020, 0xFF10C010, 0xFFC01010};
    if (bpp <= 8) {
        for (std::uint32_t c : colours)
            image.palette.push_back({static_cast<std::uint8_t>(c),
                                     static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c >> 16), 0});
    }
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Quarter index, worked for 20x10: (19,9) has y >= 5 and x >= 10, so 2 + 1 = 3,
            // colours[3] = 0xFFC01010. (0,0) is 0, and row 0 reads back as the top of the PNG.
            const int quarter = (y >= height / 2) * 2 + (x >= width / 2);
            // Palette images store the index, direct-colour images the colour itself.
            image.pixels.push_back(bpp <= 8 ? static_cast<std::uint32_t>(quarter)
                                            : colours[quarter]);
        }
    }
    return image;
}

void ReadPng(const fs::path& path, CWinBmpEx& bmp) {
    PLAnyPicDecoder decoder;
    // Lets the decoder pick the format from the file; the callers then check the size and pixels.
    decoder.DecodeFile(path.c_str(), bmp, 0, nullptr);
}

// A plain image file gives only the numbers line, with no source line; the 8-bit BMP keeps its 8
// bits per pixel in the report.
TEST(Folvthumb, WritesThePictureAsDecodedWithInfo) {
    TempDir dir;
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(dir / "plan.bmp",
                                               folv::fixtures::BuildBmpFile(Quarters(20, 10, 8))));
    const Result r =
        RunThumb(dir, "--info " + Quote(dir / "plan.bmp") + " " + Quote(dir / "out.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "20 10 8 0 0 0 0\n");
    CWinBmpEx png;
    ReadPng(dir / "out.png", png);
    ASSERT_EQ(png.GetWidth(), 20);
    ASSERT_EQ(png.GetHeight(), 10);
    EXPECT_FALSE(png.HasAlpha());
    EXPECT_EQ(ColourAt(png, 0, 0), Pixel32::FromValue(0xFF204080));
    EXPECT_EQ(ColourAt(png, 19, 9), Pixel32::FromValue(0xFFC01010));
}

TEST(Folvthumb, FitsLikeACell) {
    TempDir dir;
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(
        dir / "wide.bmp", folv::fixtures::BuildBmpFile(Quarters(200, 100, 24))));
    // 200x100 fitted into 87x65 keeps its shape: the width limits, 87/200 = 0.435, and 100 × 0.435
    // = 43.5 gives 43 rows. The 24-bit BMP decodes as 32 bits.
    const Result r = RunThumb(
        dir, "--info --size 87x65 " + Quote(dir / "wide.bmp") + " " + Quote(dir / "o.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The information is the picture's as decoded, before fitting.
    EXPECT_EQ(r.out, "200 100 32 0 0 0 0\n");
    CWinBmpEx png;
    ReadPng(dir / "o.png", png);
    EXPECT_EQ(png.GetWidth(), 87);
    EXPECT_EQ(png.GetHeight(), 43);
    // (80,40) lies past both halves of 87x43, so it shows colours[3].
    EXPECT_EQ(ColourAt(png, 80, 40), Pixel32::FromValue(0xFFC01010));
}

TEST(Folvthumb, DrawingPreviewFirstInBothBuilds) {
    TempDir dir;
    const DibImage preview = Quarters(16, 8, 8);
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(
        dir / "r2000.dwg", folv::fixtures::DrawingWithPreview("AC1015", preview)));
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(
        dir / "r2010.dwg", folv::fixtures::DrawingWithPreview("AC1024", preview)));

    Result r = RunThumb(dir, "--info " + Quote(dir / "r2000.dwg") + " " + Quote(dir / "a.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "16 8 8 0 0 0 0\ndrawing BMP record\n");
    CWinBmpEx png;
    ReadPng(dir / "a.png", png);
    // (15,0) is the top-right quarter, colours[1].
    EXPECT_EQ(ColourAt(png, 15, 0), Pixel32::FromValue(0xFF806020));

    for (const char* build : {"", "--plugin "}) {
        // A const char* plus the std::string from Quote concatenates; "--plugin " carries its own
        // separating space. Only the exit code is checked for this release.
        r = RunThumb(dir, build + Quote(dir / "r2010.dwg") + " " + Quote(dir / "b.png"));
        EXPECT_EQ(r.exitCode, 0) << build << r.err;
    }
}

// A 2018 drawing keeps its preview as a PNG file; the thumbnail is that picture, pixel for
// pixel, alpha included.
TEST(Folvthumb, WritesThePngPreviewOfA2018DrawingAsStored) {
    TempDir dir;
    folv::fixtures::RgbaImage image(9, 6);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            image.At(x, y) = folv::fixtures::Argb(x * 28, y * 50, 200 - x * 20, 255 - y * 40);
    }
    // Pure black and pure white corners, the colours a drawing's BMP preview swaps, show that a
    // PNG record is copied without that swap.
    image.At(0, 0) = folv::fixtures::Argb(0, 0, 0);
    image.At(8, 5) = folv::fixtures::Argb(255, 255, 255);
    for (const bool alpha : {false, true}) {
        ASSERT_TRUE(folv::fixtures::WriteFileBytes(
            dir / "r2018.dwg", folv::fixtures::DrawingWithPngPreview(
                                   "AC1032", folv::fixtures::EncodePng(image, alpha))));
        const Result r =
            RunThumb(dir, "--info " + Quote(dir / "r2018.dwg") + " " + Quote(dir / "t.png"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The preview always decodes as 32 bits; only the alpha flag follows the encoding.
        EXPECT_EQ(r.out,
                  std::string("9 6 32 ") + (alpha ? "1" : "0") + " 0 0 0\ndrawing PNG record\n");
        CWinBmpEx png;
        ReadPng(dir / "t.png", png);
        ASSERT_EQ(png.GetWidth(), 9);
        ASSERT_EQ(png.GetHeight(), 6);
        EXPECT_EQ(png.HasAlpha(), alpha);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // A PNG stored without alpha reads back opaque, so the expected value gets 0xFF in
                // its top byte.
                const std::uint32_t want = alpha ? image.At(x, y) : image.At(x, y) | 0xFF000000u;
                ASSERT_EQ(ColourAt(png, x, y), Pixel32::FromValue(want))
                    << x << "," << y << " alpha " << alpha;
            }
        }
    }
}

// A DXF file's THUMBNAILIMAGE, text or binary, as stored: black stays black, white white.
TEST(Folvthumb, DxfThumbnailAsStored) {
    TempDir dir;
    DibImage image = Quarters(16, 8, 8);
    // Palette entries 0 and 3 (top-left and bottom-right quarters) become black and white, to show
    // that a DXF thumbnail keeps them.
    image.palette[0] = {0, 0, 0, 0};
    image.palette[3] = {255, 255, 255, 0};
    folv::fixtures::DxfRecipe recipe;
    recipe.preview = folv::fixtures::PackDib(image);
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(dir / "plan.dxf", folv::fixtures::BuildDxf(recipe)));
    recipe.binary = true;
    ASSERT_TRUE(
        folv::fixtures::WriteFileBytes(dir / "plan-bin.DXF", folv::fixtures::BuildDxf(recipe)));
    for (const char* name : {"plan.dxf", "plan-bin.DXF"}) {
        const Result r = RunThumb(dir, "--info " + Quote(dir / name) + " " + Quote(dir / "x.png"));
        ASSERT_EQ(r.exitCode, 0) << name << r.err;
        EXPECT_EQ(r.out, "16 8 8 0 0 0 0\nDXF thumbnail\n") << name;
        CWinBmpEx png;
        ReadPng(dir / "x.png", png);
        EXPECT_EQ(ColourAt(png, 0, 0), Pixel32::FromValue(0xFF000000)) << name;
        EXPECT_EQ(ColourAt(png, 15, 7), Pixel32::FromValue(0xFFFFFFFF)) << name;
    }
    // The same in the many-files form; a text file named .dxf is reported, not hung on.
    std::ofstream(dir / "notes.dxf") << "  0\nSECTION\nthen nothing of the kind\n";
    fs::create_directory(dir / "out");
    const Result batch =
        RunThumb(dir, "--size 8x8 --out-dir " + Quote(dir / "out") + " " +
                          Quote(dir / "plan-bin.DXF") + " " + Quote(dir / "notes.dxf"));
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_TRUE(fs::exists(dir / "out" / "plan-bin.DXF.png"));
    EXPECT_FALSE(fs::exists(dir / "out" / "notes.dxf.png"));
}

TEST(Folvthumb, CompoundFilePreviewStream) {
    TempDir dir;
    const auto dib = folv::fixtures::PackDib(Quarters(6, 4, 24));
    // The compound file holds one stream named "Preview" wrapping the 24-bit DIB; (5,3) is its
    // bottom-right quarter.
    ASSERT_TRUE(folv::fixtures::WriteCompoundFile(
        dir / "doc.ole", {{"Preview", folv::fixtures::PreviewStream(dib)}}));
    const Result r = RunThumb(dir, "--info " + Quote(dir / "doc.ole") + " " + Quote(dir / "c.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "6 4 24 0 0 0 0\ncompound file Preview stream\n");
    CWinBmpEx png;
    ReadPng(dir / "c.png", png);
    EXPECT_EQ(png.GetWidth(), 6);
    EXPECT_EQ(ColourAt(png, 5, 3), Pixel32::FromValue(0xFFC01010));
}

TEST(Folvthumb, AlphaIsKept) {
    // Needs the ImageMagick convert program to make a half-transparent PNG and a GIF whose red is
    // transparent.
    FOLV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    ASSERT_TRUE(folv::testing::RunTool("convert -size 8x4 xc:'rgba(10,20,30,0.5)' PNG32:" +
                                       Quote(dir / "half.png")));
    ASSERT_TRUE(
        folv::testing::RunTool("convert -size 8x4 xc:red -fill none -draw 'point 1,1' "
                               "-transparent red " +
                               Quote(dir / "hole.gif")));
    for (const char* name : {"half.png", "hole.gif"}) {
        const Result r = RunThumb(dir, Quote(dir / name) + " " + Quote(dir / "o.png"));
        ASSERT_EQ(r.exitCode, 0) << name << r.err;
        CWinBmpEx png;
        ReadPng(dir / "o.png", png);
        EXPECT_TRUE(png.HasAlpha()) << name;
        // Pixel (0,0) is half-transparent in one file and red, now transparent, in the other, so
        // its alpha must drop below 255.
        EXPECT_LT(ColourAt(png, 0, 0).alpha, 255) << name;
    }
}

TEST(Folvthumb, FailuresExitWithTheCodeOnStderr) {
    TempDir dir;
    std::ofstream(dir / "notes.txt") << "just words\n";
    // Streaming a char pointer stops at the first NUL, so the file holds only "BM\x10", a header
    // cut short.
    std::ofstream(dir / "cut.bmp", std::ios::binary) << "BM\x10\0\0";
    struct Case {
        std::string arguments;
        std::string err;
    };
    // Each failure exits 1 and prints one stderr line: a number, then the decoder's message.
    const std::vector<Case> cases = {
        {Quote(dir / "notes.txt") + " " + Quote(dir / "o.png"),
         "8 Decoder error: Unknown file type.\n"},
        {Quote(dir / "missing.bmp") + " " + Quote(dir / "o.png"),
         "4 Decoder error: Opening " + (dir / "missing.bmp").string() + " failed\n"},
        {Quote(dir / "cut.bmp") + " " + Quote(dir / "o.png"),
         "11 End of file reached while decoding.\n"},
    };
    for (const Case& c : cases) {
        const Result r = RunThumb(dir, c.arguments);
        EXPECT_EQ(r.exitCode, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
    }
    // No arguments, a size without a height, a zero width, a single path and an unknown option all
    // exit 1 with the usage text, unlike folvlist's 2.
    for (const char* bad : {"", "--size 10x a b", "--size 0x5 a b", "one", "--bogus a b"}) {
        const Result r = RunThumb(dir, bad);
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_NE(r.err.find("usage: folvthumb"), std::string::npos) << bad;
    }
}

TEST(Folvthumb, ThumbnailerEntryCallsTheTool) {
    const std::string entry = ReadAll(FOLVTHUMB_ENTRY);
    // rfind from position 0 tests that the file begins with the group header.
    EXPECT_EQ(entry.rfind("[Thumbnailer Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nTryExec=folvthumb\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=folvthumb --size %s %u %o\n"), std::string::npos);
    // A type counts as claimed only when it follows '=' or ';' and is followed by ';', so a name
    // that is only part of a longer type does not match.
    const auto claimed = [&entry](const std::string& type) {
        return entry.find("=" + type + ";") != std::string::npos ||
               entry.find(";" + type + ";") != std::string::npos;
    };
    for (const char* type :
         {"image/vnd.dwg", "application/acad", "image/vnd.dxf", "image/wmf", "image/emf",
          "image/x-pict", "image/vnd.zbrush.pcx", "image/vnd.adobe.photoshop"})
        EXPECT_TRUE(claimed(type)) << type;
    // The desktop's own thumbnailer does these better (orientation, colour profiles), and an
    // EPS without a stored preview cannot be shown here.
    for (const char* type : {"image/png", "image/jpeg", "image/gif", "image/bmp", "image/tiff",
                             "image/x-tga", "image/x-portable-pixmap", "image/x-eps"})
        EXPECT_FALSE(claimed(type)) << type;
    // Nothing that gdk-pixbuf's installed entry claims, whatever its version lists.
    const fs::path pixbuf = "/usr/share/thumbnailers/gdk-pixbuf-thumbnailer.thumbnailer";
    // Checked only where that entry is installed. start + 10 skips the ten characters of
    // "\nMimeType=", and the rest of that line is the list.
    if (fs::exists(pixbuf)) {
        const std::string theirs = ReadAll(pixbuf);
        const auto start = theirs.find("\nMimeType=");
        ASSERT_NE(start, std::string::npos);
        std::string types = theirs.substr(start + 10);
        types = types.substr(0, types.find('\n'));
        for (std::size_t at = 0; at < types.size();) {
            // min turns npos for the last piece into the end of the list; at = end + 1 then passes
            // the ';' or ends the loop, and empty pieces are skipped.
            const std::size_t end = std::min(types.find(';', at), types.size());
            const std::string type = types.substr(at, end - at);
            if (!type.empty()) {
                EXPECT_FALSE(claimed(type)) << type << " is gdk-pixbuf's";
            }
            at = end + 1;
        }
    }
}

// Many inputs in one process: each gets the PNG the one-file form writes, a file that cannot
// be read is reported without stopping the others, and the exit status says one failed.
TEST(FolvthumbBatch, WritesEachInputAsTheOneFileFormDoes) {
    TempDir dir;
    std::vector<std::string> inputs;
    // Six BMPs 40 to 80 pixels wide, 24 bits for even i and 8 bits for odd i, so both decoders run
    // in one process.
    for (int i = 0; i < 6; ++i) {
        const fs::path file = dir / ("plan" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(folv::fixtures::WriteFileBytes(
            file, folv::fixtures::BuildBmpFile(Quarters(40 + 8 * i, 30, i % 2 ? 8 : 24))));
        inputs.push_back(file.string());
    }
    std::ofstream(dir / "notes.txt") << "not a picture";
    fs::create_directory(dir / "out");
    std::string arguments = "--size 24x16 --out-dir " + Quote(dir / "out");
    for (const std::string& input : inputs)
        arguments += " " + Quote(input);
    arguments += " " + Quote(dir / "notes.txt");
    const Result batch = RunThumb(dir, arguments);
    // The single unreadable file makes the whole batch exit 1; stderr names it and no PNG is
    // written for it.
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_NE(batch.err.find("notes.txt"), std::string::npos) << batch.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "notes.txt.png"));

    for (const std::string& input : inputs) {
        const fs::path one = dir / "one.png";
        // Each input is redone in the one-file form into one.png, overwritten each time, and
        // compared with the batch's <name>.png pixel by pixel.
        ASSERT_EQ(RunThumb(dir, "--size 24x16 " + Quote(input) + " " + Quote(one)).exitCode, 0);
        CWinBmpEx expected;
        CWinBmpEx actual;
        ReadPng(one, expected);
        ReadPng(dir / "out" / (fs::path(input).filename().string() + ".png"), actual);
        ASSERT_EQ(actual.GetWidth(), expected.GetWidth()) << input;
        ASSERT_EQ(actual.GetHeight(), expected.GetHeight()) << input;
        for (int y = 0; y < expected.GetHeight(); ++y) {
            for (int x = 0; x < expected.GetWidth(); ++x)
                ASSERT_EQ(ColourAt(actual, x, y), ColourAt(expected, x, y)) << input;
        }
    }
}

}  // namespace
