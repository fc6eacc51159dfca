/*
 * Runs the folvlist executable at FOLVLIST_PATH on a glob pattern and checks the tab-separated
 * lines it prints: display position, file name, size in bytes, modification time in seconds,
 * release number and a preview flag of 1 or 0. Each test fills folders under its own fresh
 * temporary root with fixture bytes and fixed modification times. Run then starts the tool with
 * stdout and stderr sent to files and returns the exit code and both texts. The release number is
 * the 1-based position of the file's code in the table of the last test, and 0 for a file that is
 * not a drawing. The tests cover the default order, --sort date and size, --find, --plugin and
 * exit codes 0, 1 and 2.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/fixtures/dxf.h"
#include "tools/fixtures/png_bytes.h"

// The process environment, handed to posix_spawn so the tool runs with the test's own variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// exitCode stays -1 when the tool could not be started or did not end through a normal exit.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the failed stream yields no characters.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits on '\n' and drops it, so a trailing newline adds no empty last element and empty text
// gives no lines; a '\r' would be kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class FolvlistTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "folv-folvlist-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's writable buffer;
        // root_ is taken only after that succeeds.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    // Runs the tool with its output in files, so that nothing can block on a full pipe.
    RunResult Run(std::vector<std::string> args) {
        // Both runs of one test reuse these two files; O_TRUNC in the child clears what the
        // previous run left.
        const fs::path outPath = root_ / "stdout.txt";
        const fs::path errPath = root_ / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // args is taken by value because argv points into these strings, which must outlive
        // posix_spawn; the tool path becomes argv[0].
        args.insert(args.begin(), FOLVLIST_PATH);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // execve-style argument lists must end with a null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        RunResult result;
        const int spawned =
            posix_spawn(&pid, FOLVLIST_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << FOLVLIST_PATH;
            return result;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A run killed by a signal reports -1, which no test expects.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The files are read only after waitpid, so the child has finished writing them.
        result.out = ReadAll(outPath);
        result.err = ReadAll(errPath);
        return result;
    }

    fs::path Folder(const std::string& name) {
        fs::path dir = root_ / name;
        fs::create_directories(dir);
        return dir;
    }

    // Sets access and modification time to mtime seconds with zero nanoseconds; this is the
    // modified column the tool prints. A failed ASSERT here only returns from this helper, so the
    // test goes on.
    static void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                      std::int64_t mtime) {
        ASSERT_TRUE(folv::fixtures::WriteFileBytes(path, bytes)) << path;
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    static std::vector<std::uint8_t> Text(const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    fs::path root_;
};

// A drawing with the given signature and a small palette preview, from the fixture's
// DrawingWithPreview.
std::vector<std::uint8_t> Drawing(const std::string& signature) {
    const folv::fixtures::DibImage image = folv::fixtures::SolidImage(
        8, 4, 8, 3, {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}});
    return folv::fixtures::DrawingWithPreview(signature, image);
}

// The pattern "*.dwg" also takes c.DWG but skips readme.txt and the folder sub.dwg. The default
// order puts _notes.dwg before A.dwg, so names compare ignoring case with '_' ahead of letters.
// _notes.dwg is 13 bytes ("not a drawing") with release 0. The bare AC1009 file is release 17
// without a preview. The AC1015 and AC1024 files are releases 24 and 27 with previews.
TEST_F(FolvlistTest, PrintsOneLinePerFileInDisplayOrder) {
    const fs::path dir = Folder("drawings");
    const std::vector<std::uint8_t> r2000 = Drawing("AC1015");
    const std::vector<std::uint8_t> r2010 = Drawing("AC1024");
    folv::fixtures::DwgRecipe bare;  // a Release 12 drawing: no preview to read
    bare.signature = "AC1009";
    bare.imageData = false;
    const std::vector<std::uint8_t> r12 = folv::fixtures::BuildDwg(bare);
    Write(dir / "b.dwg", r2000, 300);
    Write(dir / "A.dwg", r12, 100);
    Write(dir / "c.DWG", r2010, 200);
    Write(dir / "_notes.dwg", Text("not a drawing"), 400);
    Write(dir / "readme.txt", Text("skip me"), 500);
    fs::create_directory(dir / "sub.dwg");

    const std::string pattern = (dir / "*.dwg").string();
    // Builds one expected row, e.g. line(2, "A.dwg", n, 100, 17, 0) gives
    // "2\tA.dwg\tn\t100\t17\t0".
    auto line = [](int position, const std::string& name, std::size_t size, int modified,
                   int version, int preview) {
        return std::to_string(position) + "\t" + name + "\t" + std::to_string(size) + "\t" +
               std::to_string(modified) + "\t" + std::to_string(version) + "\t" +
               std::to_string(preview);
    };

    RunResult byName = Run({pattern});
    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_THAT(Lines(byName.out), ElementsAre(line(1, "_notes.dwg", 13, 400, 0, 0),
                                               line(2, "A.dwg", r12.size(), 100, 17, 0),
                                               line(3, "b.dwg", r2000.size(), 300, 24, 1),
                                               line(4, "c.DWG", r2010.size(), 200, 27, 1)));

    // The plug-in build reads the same releases.
    RunResult plugin = Run({"--plugin", "--sort", "date", pattern});
    EXPECT_EQ(plugin.exitCode, 0) << plugin.err;
    // By date the rows follow the times 100, 200, 300, 400, whatever the names.
    EXPECT_THAT(Lines(plugin.out), ElementsAre(line(1, "A.dwg", r12.size(), 100, 17, 0),
                                               line(2, "c.DWG", r2010.size(), 200, 27, 1),
                                               line(3, "b.dwg", r2000.size(), 300, 24, 1),
                                               line(4, "_notes.dwg", 13, 400, 0, 0)));
}

// The text DXF (default version), the binary AC1018 one and the bare AC1009 one give releases 24,
// 25 and 17. Only the first two carry a preview. d.dxf is 11 bytes of plain text with release 0.
TEST_F(FolvlistTest, GivesExchangeFilesTheirReleaseAndPreview) {
    const fs::path dir = Folder("exchange");
    folv::fixtures::DxfRecipe text;
    text.preview = folv::fixtures::PackDib(
        folv::fixtures::SolidImage(8, 4, 8, 1, folv::fixtures::DrawingPalette(8)));
    folv::fixtures::DxfRecipe binary = text;
    binary.binary = true;
    binary.version = "AC1018";
    folv::fixtures::DxfRecipe bare;  // no preview section
    bare.version = "AC1009";
    const auto a = folv::fixtures::BuildDxf(text);
    const auto b = folv::fixtures::BuildDxf(binary);
    const auto c = folv::fixtures::BuildDxf(bare);
    Write(dir / "a.dxf", a, 1);
    Write(dir / "b.DXF", b, 2);
    Write(dir / "c.dxf", c, 3);
    Write(dir / "d.dxf", Text("some notes\n"), 4);
    RunResult run = Run({(dir / "*.dxf").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.out), ElementsAre("1\ta.dxf\t" + std::to_string(a.size()) + "\t1\t24\t1",
                                            "2\tb.DXF\t" + std::to_string(b.size()) + "\t2\t25\t1",
                                            "3\tc.dxf\t" + std::to_string(c.size()) + "\t3\t17\t0",
                                            "4\td.dxf\t11\t4\t0\t0"));
}

TEST_F(FolvlistTest, SortBySizeListsEqualSizesInReverseEnumerationOrder) {
    const fs::path dir = Folder("sizes");
    Write(dir / "p.dwg", Text("12345"), 1);
    Write(dir / "Q.dwg", Text("12345"), 1);
    Write(dir / "r.dwg", Text("1"), 1);
    // An upper-case "*.DWG" still matches the lower-case names; the one-byte r.dwg comes first.
    RunResult run = Run({"--sort", "size", (dir / "*.DWG").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const std::string& l : Lines(run.out))
        names.push_back(l.substr(2, l.find('\t', 2) - 2));
    EXPECT_THAT(names, ElementsAre("r.dwg", "Q.dwg", "p.dwg"));
}

TEST_F(FolvlistTest, FindPrintsThePositionOrNone) {
    const fs::path dir = Folder("find");
    // Dates put the names in this display order whatever the enumeration does.
    Write(dir / "xab.dwg", Text("x"), 10);
    Write(dir / "Abc.dwg", Text("x"), 20);
    Write(dir / "abd.dwg", Text("x"), 30);
    const std::string pattern = (dir / "*.dwg").string();
    // xab.dwg holds "ab" but not at its start, and the answer is 2, not 1. So the match is at the
    // start of the name and ignores case, and the earlier of Abc.dwg (2) and abd.dwg (3) is
    // printed.
    RunResult hit = Run({"--sort", "date", "--find", "AB", pattern});
    EXPECT_EQ(hit.exitCode, 0);
    EXPECT_EQ(hit.out, "2\n");
    RunResult miss = Run({"--find", "abcdef", pattern});
    EXPECT_EQ(miss.exitCode, 0);
    // A miss still exits 0, printing "none".
    EXPECT_EQ(miss.out, "none\n");
}

TEST_F(FolvlistTest, NothingFoundExitsOne) {
    const fs::path dir = Folder("empty");
    fs::create_directory(dir / "only-a-folder.dwg");
    // Three ways to find nothing: only a folder matches, no file has the extension, or the folder
    // does not exist. Each exits 1 with empty stdout and exactly one line on stderr.
    for (const std::string& pattern :
         {(dir / "*.dwg").string(), (dir / "*.bmp").string(), (root_ / "missing/*.dwg").string()}) {
        RunResult run = Run({pattern});
        EXPECT_EQ(run.exitCode, 1) << pattern;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
}

TEST_F(FolvlistTest, BadUsageExitsTwo) {
    // No pattern, an option without its value, an unknown sort key, an unknown option and two
    // patterns.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--sort"},
        {"--sort", "colour", "a/*.dwg"},
        {"--find"},
        {"--bogus", "a/*.dwg"},
        {"a/*.dwg", "b/*.dwg"},
    };
    for (const auto& args : cases) {
        RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(args);
        EXPECT_THAT(run.err, HasSubstr("usage: folvlist"));
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(FolvlistTest, Utf8NamesAndFolders) {
    const fs::path dir = Folder("pl\xc3\xa4ne");
    // The literal is split because a hex escape takes every following hex digit, so "\xbcber"
    // would read \xbcbe as one escape.
    Write(dir /
              "\xc3\xbc"
              "ber.dwg",
          Text("x"), 5);
    RunResult run = Run({(dir / "*.dwg").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The UTF-8 name comes out byte for byte: 1 byte, time 5, not a drawing, so release 0 and no
    // preview.
    EXPECT_EQ(run.out,
              "1\t\xc3\xbc"
              "ber.dwg\t1\t5\t0\t0\n");
    RunResult find = Run({"--find", "\xc3\xbc", (dir / "*.dwg").string()});
    EXPECT_EQ(find.out, "1\n");
}

// One drawing of each release in the table: from Release 14 on a preview reads, a BMP record
// up to 2010 and a PNG record from 2013 on, the same in both builds.
TEST_F(FolvlistTest, EveryReleaseWithItsNumberAndPreviewInBothBuilds) {
    const char* const codes[] = {"MC0.0",  "AC1.2",  "AC1.40", "AC1.50", "AC2.10", "AC2.20",
                                 "AC2.21", "AC2.22", "AC1001", "AC1002", "AC1003", "AC1004",
                                 "AC1005", "AC1006", "AC1007", "AC1008", "AC1009", "AC1010",
                                 "AC1011", "AC1012", "AC1013", "AC1014", "AC1500", "AC1015",
                                 "AC1018", "AC1021", "AC1024", "AC1027", "AC1032"};
    const fs::path dir = Folder("releases");
    std::vector<std::string> expected;
    for (int number = 1; number <= 29; ++number) {
        const std::string code = codes[number - 1];
        // Entries 28 and 29 (AC1027, AC1032) get a 6x4 PNG preview record; the rest get the
        // palette BMP preview from Drawing.
        std::vector<std::uint8_t> bytes =
            number >= 28
                ? folv::fixtures::DrawingWithPngPreview(
                      code, folv::fixtures::EncodePng(folv::fixtures::RgbaImage(6, 4), false))
                : Drawing(code);
        // Names and dates in table order; a five-character code is padded with a zero byte.
        char name[16];
        std::snprintf(name, sizeof name, "r%02d.dwg", number);
        Write(dir / name, bytes, number);
        // Both the time and the expected release equal the table position, and the preview flag is
        // 1 from position 22 (AC1014) on.
        expected.push_back(std::to_string(number) + "\t" + name + "\t" +
                           std::to_string(bytes.size()) + "\t" + std::to_string(number) + "\t" +
                           std::to_string(number) + "\t" + (number >= 22 ? "1" : "0"));
    }
    for (const char* build : {"", "--plugin"}) {
        std::vector<std::string> args = {(dir / "*.dwg").string()};
        // The empty string stands for the default build, so only "--plugin" is put before the
        // pattern.
        if (*build != '\0')
            args.insert(args.begin(), build);
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Lines(run.out), expected) << build;
    }
}

}  // namespace
