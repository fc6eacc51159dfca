// folvthumb as a file manager runs it: one size, URIs, no display, and an output file that
// is either the whole new picture or left as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "tools/fixtures/encoders.h"
#include "tools/fixtures/metafiles.h"
#include "tools/fixtures/pictures.h"

namespace {

namespace fs = std::filesystem;
using folv::testing::Quote;
using folv::testing::TempDir;

// Exit code of folvthumb run without a window system, as a thumbnailer runs; `environment`
// comes before the program, as `env` takes it.
int RunThumb(const std::string& arguments, std::string* err = nullptr,
             const std::string& environment = "") {
    // One file per test process: ctest runs the cases of this program side by side.
    const std::string errFile =
        (fs::temp_directory_path() / ("folvthumb_err_" + std::to_string(::getpid()) + ".txt"))
            .string();
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                environment + " " + Quote(FOLVTHUMB_PATH) + " " + arguments +
                                " 2>" + Quote(errFile);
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

void ReadPicture(const fs::path& path, CWinBmpEx& bmp) {
    PLAnyPicDecoder decoder;
    decoder.DecodeFile(path.c_str(), bmp, 0, nullptr);
}

std::pair<int, int> PngSize(const fs::path& path) {
    CWinBmpEx bmp;
    ReadPicture(path, bmp);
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

// Tumbler makes the output file itself, keeps it open and reads the thumbnail through that
// handle: the PNG must land in that very file, not in one renamed over its name.
TEST(FolvthumbThumbnailer, WritesIntoTheFileTheCallerHoldsOpen) {
    TempDir dir;
    WriteBmp(dir / "a.bmp", 40, 20);
    const fs::path out = dir / "held.png";
    const int held = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(held, &before), 0);
    ASSERT_EQ(RunThumb("--size 32 " + Quote(dir / "a.bmp") + " " + Quote(out)), 0);
    char signature[8] = {};
    EXPECT_EQ(::pread(held, signature, sizeof signature, 0), 8);
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::close(held);
    EXPECT_EQ(PngSize(out), (std::pair<int, int>{32, 16}));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.bmp", "held.png"}));

    // A longer old content is cut off, not left behind the new PNG.
    std::ofstream(out, std::ios::binary) << std::string(100000, 'x');
    ASSERT_EQ(RunThumb("--size 32 " + Quote(dir / "a.bmp") + " " + Quote(out)), 0);
    EXPECT_LT(fs::file_size(out), 1000u);
    EXPECT_EQ(PngSize(out), (std::pair<int, int>{32, 16}));

    // Something that is not a file fails at once instead of waiting for a reader.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(RunThumb("--size 32 " + Quote(dir / "a.bmp") + " " + Quote(dir / "pipe")), 1);
}

// In GNOME's sandbox there is no XDG_RUNTIME_DIR; Qt would make a runtime folder under the
// temporary folder on every run, and nobody removes it.
TEST(FolvthumbThumbnailer, LeavesNothingInTheTemporaryFolder) {
    TempDir dir;
    fs::create_directory(dir / "tmp");
    WriteBmp(dir / "a.bmp", 8, 8);
    ASSERT_TRUE(folv::fixtures::WriteFileBytes(dir / "title.emf", folv::fixtures::EmfWithText()));
    for (const char* input : {"a.bmp", "title.emf"}) {
        std::string err;
        ASSERT_EQ(RunThumb("--size 64 " + Quote(dir / input) + " " + Quote(dir / "out.png"), &err,
                           "-u XDG_RUNTIME_DIR TMPDIR=" + Quote(dir / "tmp")),
                  0)
            << input << ": " << err;
        EXPECT_EQ(err, "") << input;
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << input;
    }
}

// Cameras store the sensor's rows and an orientation tag. Where the first stored pixel and
// the last one of the first row are shown, by the EXIF and TIFF tables for tags 1 to 8.
TEST(FolvthumbThumbnailer, TurnsPhotosByTheirOrientationTag) {
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    struct Case {
        int orientation;
        Corner first;
        Corner endOfFirstRow;
    };
    const Case cases[] = {{1, TopLeft, TopRight},       {2, TopRight, TopLeft},
                          {3, BottomRight, BottomLeft}, {4, BottomLeft, BottomRight},
                          {5, TopLeft, BottomLeft},     {6, TopRight, BottomRight},
                          {7, BottomRight, TopRight},   {8, BottomLeft, TopLeft}};
    // 64 x 32, stored: red top left, green top right, the rest blue; blocks survive JPEG.
    folv::fixtures::RgbaImage stored(64, 32, folv::fixtures::Argb(0, 0, 255));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            stored.At(x, y) = folv::fixtures::Argb(255, 0, 0);
            stored.At(63 - x, y) = folv::fixtures::Argb(0, 255, 0);
        }
    }
    TempDir dir;
    for (const char* kind : {"jpg", "tif"}) {
        for (const Case& c : cases) {
            const fs::path input = dir / ("photo" + std::to_string(c.orientation) + "." + kind);
            ASSERT_TRUE(std::string(kind) == "jpg"
                            ? folv::fixtures::WriteJpeg(input, stored, 95, c.orientation)
                            : folv::fixtures::WriteTiff(input, stored, c.orientation));
            const fs::path out = dir / "out.png";
            ASSERT_EQ(RunThumb("--size 32 " + Quote(input) + " " + Quote(out)), 0) << input;
            CWinBmpEx shown;
            ReadPicture(out, shown);
            const bool turned = c.orientation >= 5;
            ASSERT_EQ(shown.GetWidth(), turned ? 16 : 32) << input;
            ASSERT_EQ(shown.GetHeight(), turned ? 32 : 16) << input;
            const auto at = [&shown](Corner corner) {
                const int x =
                    (corner == TopRight || corner == BottomRight) ? shown.GetWidth() - 2 : 1;
                const int y =
                    (corner == BottomLeft || corner == BottomRight) ? shown.GetHeight() - 2 : 1;
                return shown.GetPixel(x, y);
            };
            EXPECT_GT(at(c.first).red, 200) << input;
            EXPECT_LT(at(c.first).green, 60) << input;
            EXPECT_GT(at(c.endOfFirstRow).green, 200) << input;
            EXPECT_LT(at(c.endOfFirstRow).red, 60) << input;
        }
    }
}

// A thumbnail keeps what is see-through in the picture, fitted or not; a 32-bit BMP whose
// fourth byte is all zero (most writers leave it so) stays opaque.
TEST(FolvthumbThumbnailer, KeepsTransparency) {
    TempDir dir;
    // Left half clear, right half opaque red.
    folv::fixtures::RgbaImage half(64, 32, folv::fixtures::Argb(0, 0, 0, 0));
    for (int y = 0; y < 32; ++y) {
        for (int x = 32; x < 64; ++x)
            half.At(x, y) = folv::fixtures::Argb(255, 0, 0);
    }
    ASSERT_TRUE(folv::fixtures::WritePng(dir / "half.png", half, true));
    folv::fixtures::IndexedImage indexed(64, 32, 1);
    indexed.palette = {{0, 0, 0}, {255, 0, 0}};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            indexed.At(x, y) = 0;
    }
    ASSERT_TRUE(folv::fixtures::WriteGif(dir / "half.gif", indexed, 0));
    for (const char* name : {"half.png", "half.gif"}) {
        for (const char* size : {"", "--size 32 "}) {
            const fs::path out = dir / "out.png";
            ASSERT_EQ(RunThumb(std::string(size) + Quote(dir / name) + " " + Quote(out)), 0);
            CWinBmpEx shown;
            ReadPicture(out, shown);
            ASSERT_TRUE(shown.HasAlpha()) << name << " " << size;
            EXPECT_EQ(shown.GetPixel(0, 0).alpha, 0) << name << " " << size;
            const Pixel32 right = shown.GetPixel(shown.GetWidth() - 1, shown.GetHeight() - 1);
            EXPECT_EQ(right, Pixel32::FromRGBA(255, 0, 0)) << name << " " << size;
        }
    }

    const folv::fixtures::DibImage unused = folv::fixtures::SolidImage(8, 8, 32, 0x00336699, {});
    ASSERT_TRUE(
        folv::fixtures::WriteFileBytes(dir / "zero.bmp", folv::fixtures::BuildBmpFile(unused)));
    ASSERT_EQ(RunThumb("--size 16 " + Quote(dir / "zero.bmp") + " " + Quote(dir / "out.png")), 0);
    CWinBmpEx opaque;
    ReadPicture(dir / "out.png", opaque);
    EXPECT_EQ(opaque.GetPixel(3, 3), Pixel32::FromRGBA(0x33, 0x66, 0x99));
}

}  // namespace
