// folvthumb draws enhanced metafiles with their text, as the desktop's thumbnails must show
// them, and prints nothing but its own messages while doing so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/any_pic_decoder.h"
#include "imaging/bitmap.h"
#include "tests/imaging/support/bitmap_checks.h"
#include "tests/imaging/support/external_images.h"
#include "tools/fixtures/metafiles.h"

namespace {

using folv::testing::Quote;
using folv::testing::TempDir;

TEST(FolvthumbMetafiles, EnhancedMetafileTextIsDrawn) {
    TempDir dir;
    folv::testing::WriteFileBytes(dir / "title.emf", folv::fixtures::EmfWithText());
    const std::string command = Quote(FOLVTHUMB_PATH) + " " + Quote(dir / "title.emf") + " " +
                                Quote(dir / "out.png") + " > " + Quote(dir / "said.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(folv::testing::ReadFileBytes(dir / "said.txt").empty());

    CWinBmpEx png;
    PLAnyPicDecoder decoder;
    decoder.DecodeFile((dir / "out.png").c_str(), png, 0, nullptr);
    ASSERT_EQ(png.GetWidth(), 400);
    ASSERT_EQ(png.GetHeight(), 200);
    // "Title", 60 pixels high from (20, 60), in black on light grey; nothing dark elsewhere.
    int inTitle = 0;
    int elsewhere = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            const bool dark = folv::testing::ColourAt(png, x, y).green < 100;
            const bool titleBox = x >= 15 && x < 220 && y >= 55 && y < 130;
            (titleBox ? inTitle : elsewhere) += dark;
        }
    }
    EXPECT_GT(inTitle, 500) << "the title is missing";
    EXPECT_EQ(elsewhere, 0);
}

}  // namespace
