// Drawings from 2013 on keep their preview as a PNG record (type 6) instead of a BMP record.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "model/dwg_preview.h"
#include "tests/model/test_dwg_support.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/fixtures/png_bytes.h"

namespace folv {
namespace {

namespace fx = folv::fixtures;
using folv::testing::IsUntouched;
using folv::testing::ScratchFolder;

// 7 x 5, every pixel its own colour, with pure black and pure white among them: a PNG
// preview must come out exactly so, nothing exchanged.
fx::RgbaImage Colours() {
    // With red x*40, green y*60 and blue 255 - x*30, each byte stays within 0..255. Red and green
    // together pick out x and y, so no two pixels share a colour.
    fx::RgbaImage image(7, 5);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            image.At(x, y) = fx::Argb(x * 40, y * 60, 255 - x * 30);
    }
    // Neither corner value can come from the formula above: black needs x = y = 0, which the
    // formula gives blue 255, and red never reaches 255.
    image.At(0, 0) = fx::Argb(0, 0, 0);
    image.At(6, 4) = fx::Argb(255, 255, 255);
    return image;
}

// Without alpha, each expected value gets its top byte set to 0xFF, so a picture encoded without
// alpha must load as fully opaque.
void ExpectPixels(const CWinBmpEx& bitmap, const fx::RgbaImage& image, bool alpha) {
    ASSERT_EQ(bitmap.GetWidth(), image.width);
    ASSERT_EQ(bitmap.GetHeight(), image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t want = image.At(x, y);
            if (!alpha)
                want |= 0xFF000000u;
            // The ASSERT stops at the first wrong pixel and prints its x,y.
            ASSERT_EQ(bitmap.GetPixelColour(x, y).Value(), want) << x << "," << y;
        }
    }
}

class PngPreview : public ::testing::Test {
  protected:
    ScratchFolder folder;
    fx::RgbaImage image = Colours();
    std::vector<std::uint8_t> png = fx::EncodePng(image, false);
};

TEST_F(PngPreview, ReadsThePngRecordOfEveryNewReleaseInBothBuilds) {
    ASSERT_FALSE(png.empty());
    // Each release signature is written once and read with both build kinds, and every reading
    // must agree.
    for (const char* signature : {"AC1024", "AC1027", "AC1032"}) {
        const auto path = folder.Write("new.dwg", fx::DrawingWithPngPreview(signature, png));
        for (BuildKind build : {BuildKind::Library, BuildKind::Plugin}) {
            std::vector<std::uint8_t> record;
            // The raw record must be exactly the encoded bytes. The same vector is then reused as
            // ReadPreviewBitmap's output, which must also succeed on this file.
            EXPECT_EQ(CDwgPreview(build).ReadPreviewRecord(path, record), PreviewKind::Png)
                << signature;
            EXPECT_EQ(record, png) << signature;
            EXPECT_TRUE(CDwgPreview(build).ReadPreviewBitmap(path, record)) << signature;

            CWinBmpEx bitmap;
            PreviewKind kind = PreviewKind::None;
            ASSERT_TRUE(LoadDwgPreview(path, bitmap, build, &kind)) << signature;
            EXPECT_EQ(kind, PreviewKind::Png);
            // A PNG without a palette comes out as a 32-bit bitmap.
            EXPECT_EQ(bitmap.GetBitsPerPixel(), 32);
            ExpectPixels(bitmap, image, false);
        }
    }
}

TEST_F(PngPreview, KeepsAlphaAndAPaletteAsStored) {
    fx::RgbaImage translucent = image;
    // One pixel at alpha 128 is enough to make HasAlpha true; ExpectPixels then checks that pixel
    // without forcing its top byte.
    translucent.At(3, 2) = fx::Argb(10, 20, 30, 128);
    CWinBmpEx bitmap;
    ASSERT_TRUE(LoadDwgPreview(
        folder.Write("a.dwg",
                     fx::DrawingWithPngPreview("AC1032", fx::EncodePng(translucent, true))),
        bitmap));
    EXPECT_TRUE(bitmap.HasAlpha());
    ExpectPixels(bitmap, translucent, true);

    // Black at 0 and white at 7 stay where they are, unlike in a BMP record.
    const fx::DibImage indexed = fx::SolidImage(4, 2, 8, 7, fx::DrawingPalette(4));
    std::vector<std::uint8_t> palettePng = fx::EncodePalettePng(indexed);
    ASSERT_FALSE(palettePng.empty());
    ASSERT_TRUE(LoadDwgPreview(
        folder.Write("p.dwg", fx::DrawingWithPngPreview("AC1027", palettePng)), bitmap));
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 8);
    // PNG palette entries come with alpha 255 and in their stored places, whereas the BMP road
    // below yields white at 0 with a reserved byte of 0.
    EXPECT_EQ(bitmap.GetPaletteEntries()[0], (RGBQuad{0, 0, 0, 255}));
    EXPECT_EQ(bitmap.GetPaletteEntries()[7], (RGBQuad{255, 255, 255, 255}));
    EXPECT_EQ(bitmap.GetLineArray()[1][3], 7);
}

TEST_F(PngPreview, TakesTheBmpRecordWhenBothAreThere) {
    const fx::DibImage dib = folv::testing::SmallPicture();
    // Both directory orders are tried, so the BMP record has to win by its kind, not by coming
    // first.
    for (bool pngFirst : {true, false}) {
        fx::DwgRecipe drawing;
        drawing.signature = "AC1032";
        drawing.records = {fx::HeaderRecord(), fx::BmpRecord(dib), fx::PngRecord(png)};
        if (pngFirst)
            std::swap(drawing.records[1], drawing.records[2]);
        CWinBmpEx bitmap;
        PreviewKind kind = PreviewKind::None;
        ASSERT_TRUE(LoadDwgPreview(folder.Write("both.dwg", fx::BuildDwg(drawing)), bitmap,
                                   BuildKind::Library, &kind));
        EXPECT_EQ(kind, PreviewKind::Bmp) << pngFirst;
        EXPECT_EQ(bitmap.GetWidth(), 10);
        // The BMP road exchanges black and white.
        EXPECT_EQ(bitmap.GetPaletteEntries()[0], (RGBQuad{255, 255, 255, 0}));
    }
}

// A PNG record that cannot be shown leaves the bitmap untouched; it is checked like a BMP
// record before anything is read, and decoded aside.
struct DamagedCase {
    const char* name;
    // Changes the record's directory entry or bytes; the file size is given.
    void (*damage)(fx::DwgRecord& record, std::int32_t fileSize, std::int32_t start);
    bool recordReads;  // ReadPreviewRecord still hands out the bytes
};

class DamagedPngRecord : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPngRecord, FailsAndLeavesTheBitmapAlone) {
    ScratchFolder folder;
    fx::DwgRecipe drawing;
    drawing.signature = "AC1032";
    // The first build only fills layout with the file size and the PNG record's offset. The damage
    // is worked out from these, and the second build writes the damaged recipe.
    drawing.records = {fx::HeaderRecord(), fx::PngRecord(fx::EncodePng(Colours(), false))};
    fx::DwgLayout layout;
    fx::BuildDwg(drawing, &layout);
    GetParam().damage(drawing.records[1], static_cast<std::int32_t>(layout.fileSize),
                      static_cast<std::int32_t>(layout.recordOffsets[1]));
    const auto path = folder.Write("bad.dwg", fx::BuildDwg(drawing));

    std::vector<std::uint8_t> record;
    EXPECT_EQ(CDwgPreview().ReadPreviewRecord(path, record),
              GetParam().recordReads ? PreviewKind::Png : PreviewKind::None);
    if (!GetParam().recordReads) {
        // A refused record must leave the output vector empty.
        EXPECT_TRUE(record.empty());
    }
    CWinBmpEx bitmap;
    // kind starts at Png, so the test sees LoadDwgPreview set it to None on failure.
    PreviewKind kind = PreviewKind::Png;
    EXPECT_FALSE(LoadDwgPreview(path, bitmap, BuildKind::Library, &kind));
    EXPECT_EQ(kind, PreviewKind::None);
    EXPECT_TRUE(IsUntouched(bitmap));
}

const DamagedCase kDamagedCases[] = {
    {"CutShort",
     [](fx::DwgRecord& r, std::int32_t, std::int32_t) {
         // Half the bytes are still inside the file, so the record reads but cannot be decoded.
         r.size = static_cast<std::uint32_t>(r.data.size() / 2);
     },
     true},
    {"CutInsideTheHeader", [](fx::DwgRecord& r, std::int32_t, std::int32_t) { r.size = 20; }, true},
    {"SizeOnePastTheFile",
     [](fx::DwgRecord& r, std::int32_t fileSize, std::int32_t start) {
         // The record ends one byte past the file: with start 100 in a 1000-byte file, the size is
         // 901 and the record ends at 1001.
         r.size = static_cast<std::uint32_t>(fileSize - start + 1);
     },
     false},
    {"SizeHuge", [](fx::DwgRecord& r, std::int32_t, std::int32_t) { r.size = UINT32_MAX; }, false},
    {"SizeOverTheCap",
     [](fx::DwgRecord& r, std::int32_t, std::int32_t) {
         // The data, and with it the record, is one byte over kMaxPreviewRecordBytes, so it is
         // refused before any read.
         r.data.resize(static_cast<std::size_t>(kMaxPreviewRecordBytes) + 1);
     },
     false},
    {"SizeZero", [](fx::DwgRecord& r, std::int32_t, std::int32_t) { r.size = 0; }, false},
    {"StartNegative", [](fx::DwgRecord& r, std::int32_t, std::int32_t) { r.start = -8; }, false},
    {"StartMostNegative", [](fx::DwgRecord& r, std::int32_t, std::int32_t) { r.start = INT32_MIN; },
     false},
    {"StartPastTheEnd",
     [](fx::DwgRecord& r, std::int32_t fileSize, std::int32_t) { r.start = fileSize + 1; }, false},
    {"NotAPng", [](fx::DwgRecord& r, std::int32_t, std::int32_t) { r.data[1] = 'J'; }, true},
    {"HeaderAnnouncesAHugePicture",
     [](fx::DwgRecord& r, std::int32_t, std::int32_t) {
         // Offsets 16 and 20 are the width and height fields of the PNG header chunk, which
         // follows the 8-byte signature and the chunk's length and type.
         fx::PutLe32(r.data, 16, 0x00C00000u);  // width and height 49152, big-endian
         fx::PutLe32(r.data, 20, 0x00C00000u);
     },
     true},
    {"PixelDataBroken",
     [](fx::DwgRecord& r, std::int32_t, std::int32_t) {
         // The first 41 bytes (the signature, the 25-byte header chunk and the next chunk's length
         // and type) and the last 12 bytes stay as they were. The file still starts like a PNG
         // with a sound header, but its image data no longer decodes.
         for (std::size_t i = 41; i + 12 < r.data.size(); ++i)
             r.data[i] ^= 0x5A;
     },
     true},
};

// Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedPngRecord, ::testing::ValuesIn(kDamagedCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace folv
