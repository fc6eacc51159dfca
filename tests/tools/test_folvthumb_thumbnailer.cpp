// folvthumb as a file manager runs it: one size, URIs, no display, and an output file that
// is either the whole new picture or left as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/any_pic_decoder.h"
#include "imaging/bitmap.h"
#include "tests/imaging/support/external_images.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"

namespace {

namespace fs = std::filesystem;
using folv::testing::Quote;
using folv::testing::TempDir;

// Exit code of folvthumb run without a window system, as a thumbnailer runs.
int RunThumb(const std::string& arguments, std::string* err = nullptr) {
    const std::string errFile = (fs::temp_directory_path() / "folvthumb_err.txt").string();
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                Quote(FOLVTHUMB_PATH) + " " + arguments + " 2>" + Quote(errFile);
    const int status = std::system(command.c_str());
    if (err != nullptr) {
        std::ifstream in(errFile);
        *err = std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteBmp(const fs::path& path, int width, int height) {
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(
        path, folv::fixtures::BuildBmpFile(
                  folv::fixtures::SolidImage(width, height, 24, 0x00336699, {}))));
}

std::pair<int, int> PngSize(const fs::path& path) {
    PLAnyPicDecoder decoder;
    CWinBmpEx bmp;
    decoder.DecodeFile(path.c_str(), bmp, 0, nullptr);
    return {bmp.GetWidth(), bmp.GetHeight()};
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolvthumbThumbnailer, OneSizeIsTheLongestSideAndUrisNameFiles) {
    TempDir dir;
    fs::create_directory(dir / "my plans");
    WriteBmp(dir / "my plans" / "wide #1.bmp", 40, 20);
    WriteBmp(dir / "my plans" / "tall.bmp", 10, 30);
    const std::string folder = (dir / "my plans").string();
    struct Case {
        std::string input;
        std::string size;
        std::pair<int, int> expected;
    };
    const std::vector<Case> cases = {
        {"file://" + folder + "/wide%20%231.bmp", "128", {128, 64}},
        {"file://localhost" + folder + "/tall.bmp", "96", {32, 96}},
        {folder + "/wide #1.bmp", "50x50", {50, 25}},
        {folder + "/tall.bmp", "256", {85, 256}},
    };
    for (const Case& c : cases) {
        std::string err;
        const fs::path out = dir / "out.png";
        ASSERT_EQ(RunThumb("--size " + c.size + " " + Quote(c.input) + " " + Quote(out), &err), 0)
            << c.input << ": " << err;
        EXPECT_EQ(PngSize(out), c.expected) << c.input;
    }
}

TEST(FolvthumbThumbnailer, RefusesWhatIsNotALocalFile) {
    TempDir dir;
    WriteBmp(dir / "a.bmp", 4, 4);
    const std::string path = (dir / "a.bmp").string();
    for (const std::string& input :
         {"http://example.invalid" + path, "file://elsewhere" + path, "file://" + path + "%2",
          "file://" + path + "%zz", "file://" + path + "%00.png", std::string("file:relative")}) {
        std::string err;
        EXPECT_EQ(RunThumb("--size 32 " + Quote(input) + " " + Quote(dir / "o.png"), &err), 1)
            << input;
        EXPECT_FALSE(fs::exists(dir / "o.png")) << input;
    }
    for (const char* size : {"0", "-5", "16385", "12a", "x12"})
        EXPECT_EQ(RunThumb(std::string("--size ") + size + " " + Quote(path) + " o.png"), 1)
            << size;
}

TEST(FolvthumbThumbnailer, OutputIsReplacedWholeOrNotAtAll) {
    TempDir dir;
    WriteBmp(dir / "a.bmp", 8, 4);
    std::ofstream(dir / "junk.bmp") << "not a picture";
    std::ofstream(dir / "out.png") << "old";

    // A failed decode leaves the old output and no stray file.
    EXPECT_EQ(RunThumb(Quote(dir / "junk.bmp") + " " + Quote(dir / "out.png")), 1);
    {
        std::ifstream in(dir / "out.png");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.bmp", "junk.bmp", "out.png"}));

    // Success replaces it with a readable file and leaves nothing else behind.
    ASSERT_EQ(RunThumb("--size 32 " + Quote(dir / "a.bmp") + " " + Quote(dir / "out.png")), 0);
    EXPECT_EQ(PngSize(dir / "out.png"), (std::pair<int, int>{32, 16}));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.bmp", "junk.bmp", "out.png"}));
    EXPECT_EQ(fs::status(dir / "out.png").permissions() & fs::perms::owner_read,
              fs::perms::owner_read);

    // A folder that cannot be written: an error, nothing made.
    EXPECT_EQ(RunThumb(Quote(dir / "a.bmp") + " " + Quote(dir / "missing" / "out.png")), 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
