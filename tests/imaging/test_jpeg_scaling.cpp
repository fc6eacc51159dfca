// Decoding a JPEG straight at a reduced scale for a picture that is then fitted into a box:
// the fitted result must be that of the whole picture, within a small tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <cstddef>
#include <cstdio>
// jpeglib needs size_t and FILE declared first.
#include <jpeglib.h>

#include "imaging/any_pic_decoder.h"
#include "imaging/filter.h"
#include "imaging/text_exception.h"
#include "tests/imaging/support/external_images.h"
#include "tools/fixtures/encoders.h"

namespace {

using folv::fixtures::Argb;
using folv::fixtures::RgbaImage;
using folv::testing::TempDir;

// Smooth light, ridges and grain, as a photograph has them.
RgbaImage Photograph(int w, int h) {
    RgbaImage image(w, h);
    std::uint32_t noise = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) % 7) - 3;
            const double ridge = std::sin(x * 0.013 + std::sin(y * 0.007) * 3) * 60;
            auto c = [&](double v) { return std::clamp(static_cast<int>(v) + grain, 0, 255); };
            image.At(x, y) = Argb(c(90 + ridge + y * 0.05), c(120 + ridge * 0.5),
                                  c(200 - y * 0.1 + ridge * 0.3));
        }
    }
    return image;
}

// Thin lines on a flat ground: what the max-key shrink and a DCT average treat most
// differently.
RgbaImage LineArt(int w, int h, bool darkGround) {
    const std::uint32_t ground = darkGround ? Argb(0, 0, 0) : Argb(255, 255, 255);
    const std::uint32_t ink = darkGround ? Argb(255, 255, 255) : Argb(0, 0, 0);
    RgbaImage image(w, h, ground);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x % 97 == 0 || y % 89 == 0 || (x + y) % 211 == 0 || std::abs(x - 2 * y) < 2)
                image.At(x, y) = ink;
        }
    }
    return image;
}

struct Case {
    const char* name;
    RgbaImage (*make)();
    PLPoint box;
    // Mean absolute difference per channel (0..255) allowed; negative: bright lines on a dark
    // ground, where the shrink keeps each block's brightest pixel while the scaled decode has
    // already averaged a one-pixel line with its ground (down to an eighth of its light at the
    // smallest scale). There the lines must still show, dimmer.
    double tolerance;
};

RgbaImage Photo() {
    return Photograph(1600, 1200);
}
RgbaImage DarkLines() {
    return LineArt(1600, 1200, true);
}
RgbaImage LightLines() {
    return LineArt(1600, 1200, false);
}

double MeanDifference(const PLBmp& a, const PLBmp& b) {
    double sum = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            const Pixel32 p = a.GetPixel(x, y);
            const Pixel32 q = b.GetPixel(x, y);
            sum +=
                std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        }
    }
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

// Share of the bright pixels of `expected` that stand out from the dark ground in `actual`.
double LitShare(const PLBmp& actual, const PLBmp& expected) {
    int bright = 0;
    int lit = 0;
    for (int y = 0; y < expected.GetHeight(); ++y) {
        for (int x = 0; x < expected.GetWidth(); ++x) {
            if (expected.GetPixel(x, y).green < 128)
                continue;
            ++bright;
            // A line may land one pixel over in the other road.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = std::clamp(x + dx, 0, actual.GetWidth() - 1);
                    const int ny = std::clamp(y + dy, 0, actual.GetHeight() - 1);
                    near = actual.GetPixel(nx, ny).green >= 20;
                }
            }
            if (near)
                ++lit;
        }
    }
    return bright == 0 ? 0 : static_cast<double>(lit) / bright;
}

class JpegScaling : public ::testing::TestWithParam<Case> {};

TEST_P(JpegScaling, FittedResultMatchesTheWholePictureFitted) {
    const Case& c = GetParam();
    TempDir dir;
    const auto file = dir / "picture.jpg";
    ASSERT_TRUE(folv::fixtures::WriteJpeg(file, c.make(), 90));
    const PLFilterResizeSharp fit(c.box.x, c.box.y);

    PLAnyPicDecoder decoder;
    PLAnyBmp whole;
    decoder.DecodeFile(file.c_str(), whole);
    PLAnyBmp expected;
    expected.CreateFilteredCopy(whole, fit);

    PLAnyBmp scaled;
    decoder.SetFitBox(c.box);
    decoder.DecodeFile(file.c_str(), scaled);
    decoder.SetFitBox({});
    EXPECT_LT(scaled.GetWidth(), whole.GetWidth());
    const PLPoint fittedSize = fit.OutputSize(whole.GetWidth(), whole.GetHeight());
    EXPECT_GE(scaled.GetWidth(), fittedSize.x);
    EXPECT_GE(scaled.GetHeight(), fittedSize.y);
    PLAnyBmp actual;
    actual.CreateFilteredCopy(scaled, fit);

    ASSERT_EQ(actual.GetWidth(), expected.GetWidth());
    ASSERT_EQ(actual.GetHeight(), expected.GetHeight());
    if (c.tolerance >= 0) {
        EXPECT_LE(MeanDifference(actual, expected), c.tolerance);
    } else {
        EXPECT_GE(LitShare(actual, expected), 0.95);
    }
}

INSTANTIATE_TEST_SUITE_P(PhotographsAndLineArt, JpegScaling,
                         ::testing::Values(Case{"photo_cell", &Photo, {85, 63}, 8},
                                           Case{"photo_preview", &Photo, {223, 162}, 8},
                                           Case{"photo_half", &Photo, {700, 700}, 8},
                                           Case{"dark_lines_cell", &DarkLines, {85, 63}, -1},
                                           Case{"dark_lines_preview", &DarkLines, {223, 162}, -1},
                                           Case{"light_lines_cell", &LightLines, {85, 63}, 2},
                                           Case{"light_lines_preview", &LightLines, {223, 162}, 2}),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

// A picture whose whole decode is above the size limit (12000 x 12000 at 32 bits is 576 MB)
// still shows in a cell, since only its scaled decode is ever made.
TEST(JpegScalingLimits, APictureAboveTheSizeLimitDecodesScaled) {
    TempDir dir;
    const auto file = dir / "huge.jpg";
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, out);
        info.image_width = 12000;
        info.image_height = 12000;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 50, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<JSAMPLE> row(12000 * 3);
        while (info.next_scanline < info.image_height) {
            const JDIMENSION y = info.next_scanline;
            for (std::size_t x = 0; x < 12000; ++x) {
                row[x * 3] = static_cast<JSAMPLE>(y < 6000 ? 200 : 20);
                row[x * 3 + 1] = 90;
                row[x * 3 + 2] = static_cast<JSAMPLE>(x < 6000 ? 30 : 220);
            }
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(out);
    }

    PLAnyPicDecoder decoder;
    PLAnyBmp whole;
    try {
        decoder.DecodeFile(file.c_str(), whole);
        ADD_FAILURE() << "the whole picture is above the limit";
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
    }

    PLAnyBmp scaled;
    decoder.SetFitBox({85, 63});
    decoder.DecodeFile(file.c_str(), scaled);
    EXPECT_EQ(scaled.GetWidth(), 1500);
    EXPECT_EQ(scaled.GetHeight(), 1500);
    // The four quarters keep their colours.
    EXPECT_NEAR(scaled.GetPixel(10, 10).red, 200, 4);
    EXPECT_NEAR(scaled.GetPixel(1490, 1490).blue, 220, 4);
    EXPECT_NEAR(scaled.GetPixel(10, 1490).red, 20, 4);
}

// A JPEG inside a PICT file (a QuickTime block) is decoded scaled as well.
TEST(JpegScalingLimits, AJpegInsideAPictDecodesScaled) {
    TempDir dir;
    ASSERT_TRUE(folv::fixtures::WriteJpeg(dir / "inner.jpg", Photograph(800, 600), 90));
    const std::vector<std::uint8_t> jpeg = folv::testing::ReadFileBytes(dir / "inner.jpg");
    std::vector<std::uint8_t> pict(512, 0);
    auto put16 = [&pict](std::uint32_t v) {
        pict.push_back(static_cast<std::uint8_t>(v >> 8));
        pict.push_back(static_cast<std::uint8_t>(v));
    };
    put16(0);  // size
    for (std::uint32_t v : {0u, 0u, 600u, 800u})
        put16(v);  // frame
    for (std::uint32_t v : {0x0011u, 0x02FFu, 0x0C00u, 0xFFFEu})
        put16(v);
    pict.insert(pict.end(), 22, 0);
    put16(0x8200);  // QuickTime block: length, 68 bytes of description, the JPEG
    put16(static_cast<std::uint32_t>((jpeg.size() + 68) >> 16));
    put16(static_cast<std::uint32_t>((jpeg.size() + 68) & 0xFFFF));
    pict.insert(pict.end(), 68, 0x11);
    pict.insert(pict.end(), jpeg.begin(), jpeg.end());
    if (pict.size() % 2)
        pict.push_back(0);
    put16(0x00FF);
    folv::testing::WriteFileBytes(dir / "picture.pct", pict);

    PLAnyPicDecoder decoder;
    PLAnyBmp whole;
    decoder.DecodeFile((dir / "picture.pct").c_str(), whole);
    ASSERT_EQ(decoder.GetFileType(), PLFileType::Pict);
    EXPECT_EQ(whole.GetWidth(), 800);
    PLAnyBmp scaled;
    decoder.SetFitBox({85, 63});
    decoder.DecodeFile((dir / "picture.pct").c_str(), scaled);
    EXPECT_EQ(scaled.GetWidth(), 100);
    EXPECT_EQ(scaled.GetHeight(), 75);
    const PLFilterResizeSharp fit(85, 63);
    PLAnyBmp expected;
    expected.CreateFilteredCopy(whole, fit);
    PLAnyBmp actual;
    actual.CreateFilteredCopy(scaled, fit);
    ASSERT_EQ(actual.GetWidth(), expected.GetWidth());
    // The same picture, shrunk by the same filter from a scaled decode.
    EXPECT_LE(MeanDifference(actual, expected), 12);
}

}  // namespace
