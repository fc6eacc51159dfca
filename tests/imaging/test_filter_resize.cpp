/*
 * Tests PLFilterResizeSharp as applied by CWinBmpEx::CreateFilteredCopy. The cases cover how the
 * output size is derived, an unchanged size that copies the source as is, non-positive targets and
 * empty sources that leave the destination alone, shrinking that keeps one pixel per block,
 * enlarging that interpolates, rows no source pixel reaches, and FillsOutput agreeing with what
 * the filter writes. Fill and MakePicture give every pixel of a 32-bit picture a known colour.
 * RowIsZero reads raw line bytes, so it can tell a row the filter never wrote from a black one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/filter.h"

namespace {

constexpr Pixel32 kBlack = Pixel32::FromRGBA(0, 0, 0);
constexpr Pixel32 kWhite = Pixel32::FromRGBA(255, 255, 255);

// Sets every pixel through SetPixel; tests call it again on a reused source so marks from the
// previous case do not leak into the next one.
void Fill(PLBmp& bmp, Pixel32 p) {
    for (int y = 0; y < bmp.GetHeight(); ++y) {
        for (int x = 0; x < bmp.GetWidth(); ++x)
            bmp.SetPixel(x, y, p);
    }
}

// Always creates at 32 bits per pixel, then fills, so no pixel keeps whatever Create left there.
void MakePicture(CWinBmpEx& bmp, int w, int h, Pixel32 p = kBlack) {
    bmp.Create(w, h, 32, false, false);
    Fill(bmp, p);
}

// Compares all GetBytesPerLine bytes of one line, alpha and padding included, so a row counts only
// if it is still exactly as Create made it.
bool RowIsZero(const CWinBmpEx& bmp, int row) {
    const std::uint8_t* line = bmp.GetLineArray()[row];
    for (std::size_t i = 0; i < bmp.GetBytesPerLine(); ++i) {
        if (line[i] != 0)
            return false;
    }
    return true;
}

TEST(FilterResizeSharp, OutputSizeKeepsTheProportions) {
    struct Case {
        int w, h, nw, nh, ew, eh;
    };
    // Each case gives the source size, the box, then the expected size; the smaller ratio wins,
    // e.g. 40 x 30 into 100 x 70: 100/40 = 2.5 and 70/30 = 2.33, so the height decides and the
    // width is 40 * 7 / 3 = 93.3, truncated to 93; 1000 x 10 into 100 x 100 derives a height of 1,
    // raised to 16.
    const Case cases[] = {
        {200, 100, 100, 100, 100, 50},  // shrink, the width decides
        {40, 30, 100, 70, 93, 70},      // enlarge by 7/3, the height decides
        {1000, 10, 100, 100, 100, 16},  // derived height raised to 16
        {10, 1000, 100, 100, 16, 100},  // derived width raised to 16
        {50, 50, 20, 20, 20, 20},       // equal ratios: the filter's size
        {10, 10, 87, 65, 65, 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
        CWinBmpEx source;
        source.Create(c.w, c.h, 32, false, false);
        CWinBmpEx out;
        out.CreateFilteredCopy(source, PLFilterResizeSharp(c.nw, c.nh));
        EXPECT_EQ(out.GetWidth(), c.ew);
        EXPECT_EQ(out.GetHeight(), c.eh);
        EXPECT_EQ(out.GetBitsPerPixel(), 32);
    }
}

TEST(FilterResizeSharp, ScaleOfOneCopiesAtTheSourceDepth) {
    CWinBmpEx source;
    // Same size as the box, so the copy must keep the 8-bit depth, the resolution, the pixel bytes
    // and the palette instead of going through resampling.
    source.Create(100, 50, 8, false, true, PLPoint{7, 8});
    source.GetLineArray()[3][4] = 99;
    source.GetPaletteEntries()[99] = RGBQuad{1, 2, 3, 4};
    CWinBmpEx out;
    out.CreateFilteredCopy(source, PLFilterResizeSharp(100, 50));
    EXPECT_EQ(out.GetBitsPerPixel(), 8);
    EXPECT_EQ(out.GetResolution(), (PLPoint{7, 8}));
    EXPECT_EQ(std::memcmp(out.GetBits(), source.GetBits(), source.GetBitsSize()), 0);
    EXPECT_EQ(out.GetPaletteEntries()[99], (RGBQuad{1, 2, 3, 4}));
}

TEST(FilterResizeSharp, NonPositiveSizeLeavesTheDestination) {
    CWinBmpEx source;
    MakePicture(source, 20, 10, kWhite);
    CWinBmpEx empty;
    empty.Create(0, 0, 32, false, false);
    // Each pair has a zero or negative side; the destination must keep its 3 x 2 picture rather
    // than being recreated.
    for (auto [nw, nh] : {std::pair{0, 50}, {50, 0}, {-4, -4}, {0, 0}}) {
        CWinBmpEx out;
        MakePicture(out, 3, 2, kWhite);
        out.CreateFilteredCopy(source, PLFilterResizeSharp(nw, nh));
        EXPECT_EQ(out.GetWidth(), 3);
        EXPECT_EQ(out.GetHeight(), 2);
        // A valid box but an empty source must also leave the destination unchanged.
        out.CreateFilteredCopy(empty, PLFilterResizeSharp(10, 10));
        EXPECT_EQ(out.GetWidth(), 3);
    }
}

TEST(FilterResizeSharp, ShrinkKeepsTheGreatestKeyOfEachBlock) {
    // Blocks of 4 with s = 4: columns 0-3 and 4-7.
    CWinBmpEx source;
    MakePicture(source, 8, 8);
    // Column 5, row 6 lies in output block (1, 1), which covers columns and rows 4-7.
    source.SetPixel(5, 6, kWhite);
    CWinBmpEx out;
    PLFilterResizeSharp filter(2, 2);
    out.CreateFilteredCopy(source, filter);
    ASSERT_EQ(out.GetWidth(), 2);
    EXPECT_EQ(out.GetPixel(1, 1), kWhite);
    EXPECT_EQ(out.GetPixel(0, 0), kBlack);
    EXPECT_EQ(out.GetPixel(1, 0), kBlack);

    // Inverted picture: block (1, 1) still holds white pixels besides the one black one, so
    // white's greater key wins again.
    Fill(source, kWhite);
    source.SetPixel(5, 6, kBlack);
    out.CreateFilteredCopy(source, filter);  // the filter can be used again
    EXPECT_EQ(out.GetPixel(1, 1), kWhite);

    // Blue weighs most: (0, 0, 1) beats pure red; the first of equal keys wins.
    Fill(source, Pixel32::FromRGBA(255, 0, 0, 7));
    source.SetPixel(2, 2, Pixel32::FromRGBA(0, 0, 1, 9));
    // This black pixel shares block (1, 1) with red ones and loses to them despite its larger
    // alpha; both outputs come out with alpha 255 whatever the source alpha was.
    source.SetPixel(6, 6, Pixel32::FromRGBA(0, 0, 0, 200));
    out.CreateFilteredCopy(source, filter);
    EXPECT_EQ(out.GetPixel(0, 0), Pixel32::FromRGBA(0, 0, 1, 255));
    EXPECT_EQ(out.GetPixel(1, 1), Pixel32::FromRGBA(255, 0, 0, 255));
}

TEST(FilterResizeSharp, ShrinkBlocksFollowEachOther) {
    // With s = 2 over 200 columns the blocks are 0-2, 3-4, ..., 197-198, 199.
    CWinBmpEx source;
    MakePicture(source, 200, 2);
    CWinBmpEx out;
    // Each pair is a source column and the output index whose block contains it: the first block
    // is one column wider, and the last holds column 199 alone.
    const int probes[][2] = {{2, 0}, {3, 1}, {198, 98}, {199, 99}};
    for (auto [column, block] : probes) {
        Fill(source, kBlack);
        source.SetPixel(column, 1, kWhite);
        out.CreateFilteredCopy(source, PLFilterResizeSharp(100, 1));
        ASSERT_EQ(out.GetWidth(), 100);
        ASSERT_EQ(out.GetHeight(), 1);  // equal ratios
        for (int x = 0; x < 100; ++x) {
            EXPECT_EQ(out.GetPixel(x, 0), x == block ? kWhite : kBlack)
                << "column " << column << ", output " << x;
        }
    }
}

TEST(FilterResizeSharp, RowsNoSourceReachesStayAsCreated) {
    CWinBmpEx source;
    MakePicture(source, 1000, 10, kWhite);
    CWinBmpEx out;
    // 1000 x 10 into 100 x 100 gives 100 x 1, raised to 16 rows; only output rows 0 and 1 are
    // expected to be written.
    out.CreateFilteredCopy(source, PLFilterResizeSharp(100, 100));
    ASSERT_EQ(out.GetHeight(), 16);
    EXPECT_EQ(out.GetPixel(50, 0), kWhite);
    EXPECT_EQ(out.GetPixel(50, 1), kWhite);
    for (int row = 2; row < 16; ++row)
        EXPECT_TRUE(RowIsZero(out, row)) << row;

    // Enlarged past the source's last row by the 16-pixel minimum: never read below it.
    CWinBmpEx line;
    MakePicture(line, 100, 1, kWhite);
    out.CreateFilteredCopy(line, PLFilterResizeSharp(800, 100));
    ASSERT_EQ(out.GetWidth(), 800);
    ASSERT_EQ(out.GetHeight(), 16);
    // Column 799 and row 7 are the last output pixels the 8x enlargement of the single source row
    // reaches.
    EXPECT_EQ(out.GetPixel(799, 7), kWhite);
    for (int row = 8; row < 16; ++row)
        EXPECT_TRUE(RowIsZero(out, row)) << row;
}

// Decoders that deliver a picture larger than the box ask beforehand whether fitting it would
// leave empty rows or columns; the answer must be what Apply does.
TEST(FilterResizeSharp, FillsOutputTellsWhetherEveryPixelIsReached) {
    struct Case {
        int w, h, boxW, boxH;
    };
    std::vector<Case> cases = {{1000, 10, 100, 100}, {100, 1, 800, 100}, {40, 30, 100, 70}};
    // Widths 50-130 at height 34 in a 50 x 50 box give a mix of outputs that are fully reached and
    // outputs with empty rows.
    for (int w = 50; w <= 130; ++w)
        cases.push_back({w, 34, 50, 50});
    int empty = 0;
    for (const Case& c : cases) {
        CWinBmpEx source;
        MakePicture(source, c.w, c.h, kWhite);
        const PLFilterResizeSharp fit(c.boxW, c.boxH);
        CWinBmpEx out;
        out.CreateFilteredCopy(source, fit);
        bool filled = true;
        for (int y = 0; y < out.GetHeight(); ++y) {
            for (int x = 0; x < out.GetWidth(); ++x)
                filled = filled && out.GetPixel(x, y).alpha == 255;
        }
        EXPECT_EQ(fit.FillsOutput(c.w, c.h), filled) << c.w << " x " << c.h;
        empty += filled ? 0 : 1;
    }
    // Both answers occur: the rows the 16-pixel minimum adds below a wide picture stay empty.
    EXPECT_GT(empty, 2);
    // Requires more than 10 of the cases to be fully filled, so FillsOutput cannot pass by always
    // answering no.
    EXPECT_LT(empty, static_cast<int>(cases.size()) - 10);
}

// A step just above 1 runs out of source one output early; that output still shows the
// picture's last column and row, not a black edge.
TEST(FilterResizeSharp, AStepJustAboveOneReachesTheLastColumnAndRow) {
    // Each source is fitted into 85 x 70 and the width decides; e.g. 86 x 64: 85/86 = 0.988 <
    // 70/64, height 64 * 0.988 = 63.3, truncated to 63, and the step is 86/85, just above 1.
    for (auto [w, h] : {std::pair{100, 75}, std::pair{99, 74}, std::pair{86, 64}}) {
        CWinBmpEx source;
        MakePicture(source, w, h, kBlack);
        for (int y = 0; y < h; ++y)
            source.SetPixel(w - 1, y, kWhite);
        for (int x = 0; x < w; ++x)
            source.SetPixel(x, h - 1, kWhite);
        CWinBmpEx out;
        out.CreateFilteredCopy(source, PLFilterResizeSharp(85, 70));
        ASSERT_EQ(out.GetWidth(), 85) << w;
        ASSERT_LE(out.GetHeight(), 63) << w;
        const int bottom = out.GetHeight() - 1;
        for (int y = 0; y <= bottom; ++y)
            EXPECT_EQ(out.GetPixel(84, y), kWhite) << w << " x " << h << ", row " << y;
        for (int x = 0; x < 85; ++x)
            EXPECT_EQ(out.GetPixel(x, bottom), kWhite) << w << " x " << h << ", column " << x;
        // An inner pixel must stay black, so the white edges are not smeared inward.
        EXPECT_EQ(out.GetPixel(40, bottom / 2), kBlack) << w;
    }
}

TEST(FilterResizeSharp, EnlargeMeansHorizontalAndVerticalInterpolation) {
    CWinBmpEx source;
    MakePicture(source, 2, 1);
    source.SetPixel(1, 0, kWhite);
    CWinBmpEx out;
    out.CreateFilteredCopy(source, PLFilterResizeSharp(4, 2));
    ASSERT_EQ(out.GetWidth(), 4);
    ASSERT_EQ(out.GetHeight(), 2);
    // Column 1 is 255 / 4 truncated, the same c / 4 traced below for the square case; columns 2
    // and 3 take the white pixel unblended.
    const int expected[] = {0, 63, 255, 255};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            auto v = static_cast<std::uint8_t>(expected[x]);
            EXPECT_EQ(out.GetPixel(x, y), Pixel32::FromRGBA(v, v, v, 255)) << x << "," << y;
        }
    }

    // 2 x 2 to 4 x 4: the diagonal neighbour is not used.
    CWinBmpEx square;
    MakePicture(square, 2, 2);
    square.SetPixel(1, 1, kWhite);
    out.CreateFilteredCopy(square, PLFilterResizeSharp(4, 4));
    EXPECT_EQ(out.GetPixel(1, 1), kBlack);
    // (1, 0) is the horizontal neighbour of output (1, 1); with (200, 100, 40), c / 4 gives (50,
    // 25, 10).
    square.SetPixel(1, 0, Pixel32::FromRGBA(200, 100, 40));
    out.CreateFilteredCopy(square, PLFilterResizeSharp(4, 4));
    // x = 0.5, y = 0.5: (0 * 0.5 + c * 0.5 + 0 * 0.5 + 0 * 0.5) / 2 = c / 4
    EXPECT_EQ(out.GetPixel(1, 1), Pixel32::FromRGBA(50, 25, 10, 255));
}

TEST(FilterResizeSharp, OtherDepthsAndTheSourceItselfAreHandled) {
    CWinBmpEx indexed;
    indexed.Create(8, 8, 8, false, false);
    // The palette entry's third field shows up as the red channel of the 32-bit output; index 3 at
    // column 5, row 6 falls in block (1, 1).
    indexed.GetPaletteEntries()[3] = RGBQuad{0, 0, 255, 255};
    indexed.GetLineArray()[6][5] = 3;
    CWinBmpEx out;
    out.CreateFilteredCopy(indexed, PLFilterResizeSharp(2, 2));
    ASSERT_EQ(out.GetBitsPerPixel(), 32);
    EXPECT_EQ(out.GetPixel(1, 1), Pixel32::FromRGBA(255, 0, 0, 255));

    CWinBmpEx self;
    MakePicture(self, 8, 8);
    self.SetPixel(5, 6, kWhite);
    // Source and destination are the same object; the result must still come from the original 8 x
    // 8 pixels.
    self.CreateFilteredCopy(self, PLFilterResizeSharp(2, 2));
    ASSERT_EQ(self.GetWidth(), 2);
    EXPECT_EQ(self.GetPixel(1, 1), kWhite);
}

}  // namespace
