/*
 * Checks the release table for drawing files and the signature reader built on it, in both the
 * Library and Plugin builds. The first test walks the table that DwgVersionTable returns: row
 * numbers count down by one from 29 to 1, and a zero row with a null code and a null name ends the
 * table. The GetVersion tests write small files into a ScratchFolder and expect the number of the
 * row whose code the file starts with. Anything that cannot be matched or read gives 0: an unknown
 * signature, a missing path, a directory, a pipe with no writer, or a name that differs only in
 * case.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>

#include "model/dwg_preview.h"
#include "tests/model/test_dwg_support.h"

namespace folv {
namespace {

using folv::testing::ScratchFolder;

TEST(DwgVersionTable, RunsFromTheNewestDownToOneAndEndsWithTheZeroRow) {
    for (BuildKind build : {BuildKind::Library, BuildKind::Plugin}) {
        const auto table = DwgVersionTable(build);
        // At least the zero row and one release, so that table[size - 2] and the loop below stay
        // inside the table.
        ASSERT_GE(table.size(), 2u);
        EXPECT_EQ(table.front().number, 29);
        // Stopping at i + 1 skips the zero row, whose null code could not be made into a string.
        // Row i must hold 29 - i, so with 30 rows the row at i = 28 is 1.
        for (std::size_t i = 0; i + 1 < table.size(); ++i) {
            EXPECT_EQ(table[i].number, table.front().number - static_cast<std::int32_t>(i));
            const std::size_t length = std::string(table[i].code).size();
            EXPECT_TRUE(length == 5 || length == 6) << table[i].code;
            EXPECT_NE(table[i].name, nullptr);
        }
        EXPECT_EQ(table[table.size() - 2].number, 1);
        EXPECT_EQ(table.back().number, 0);
        EXPECT_EQ(table.back().code, nullptr);
        EXPECT_EQ(table.back().name, nullptr);
    }
    // Both builds read the same releases.
    const auto library = DwgVersionTable(BuildKind::Library);
    const auto plugin = DwgVersionTable(BuildKind::Plugin);
    ASSERT_EQ(library.size(), plugin.size());
    for (std::size_t i = 0; i + 1 < library.size(); ++i)
        EXPECT_STREQ(library[i].code, plugin[i].code);
    // The newest row, 29, is the one the "release 2018" case below reads from AC1032.
    EXPECT_STREQ(library.front().code, "AC1032");
}

// One file's bytes and the number each build must report. In every row here the two numbers are
// equal.
struct SignatureCase {
    const char* label;
    std::string bytes;
    std::int32_t library;
    std::int32_t plugin;
};

TEST(GetVersion, ReadsTheSignatureOfTheFirstSixBytes) {
    using namespace std::string_literals;
    // The s suffix keeps zero bytes inside the literal. "MC0.0\0"s is six bytes, while "MC0.0"
    // without it is five and gives 0.
    const SignatureCase cases[] = {
        {"release 2004", "AC1018 and the rest of a drawing", 25, 25},
        {"release 14, the first with a preview", "AC1014", 22, 22},
        {"release 2007", "AC1021", 26, 26},
        {"release 2010, now in both builds", "AC1024", 27, 27},
        {"release 2013", "AC1027", 28, 28},
        {"release 2018", "AC1032", 29, 29},
        {"a later release", "AC1036", 0, 0},
        {"five bytes are too few", "MC0.0", 0, 0},
        {"oldest with a terminator", "MC0.0\0"s, 1, 1},
        {"five-character code at the second byte", "xAC1.2", 2, 2},
        {"five-character code then any byte", "AC1.2Q", 2, 2},
        {"zero byte ends the text",
         "AC\0"
         "1018"s,
         0, 0},
        {"zero first byte", "\0AC1018"s, 0, 0},
        {"lower case", "ac1018", 0, 0},
        {"six-character code one byte late", "xAC1018", 0, 0},
        {"a picture", "\x89PNG\r\n\x1a\n", 0, 0},
        {"empty file", "", 0, 0},
    };
    ScratchFolder folder;
    for (const SignatureCase& c : cases) {
        // Every case overwrites the same name, so each read sees only this case's bytes.
        const std::u16string path = folder.Write("case.dwg", c.bytes);
        EXPECT_EQ(CDwgPreview(BuildKind::Library).GetVersion(path), c.library) << c.label;
        EXPECT_EQ(CDwgPreview(BuildKind::Plugin).GetVersion(path), c.plugin) << c.label;
    }
}

TEST(GetVersion, FindsEveryRowOfTheTableByItsCode) {
    ScratchFolder folder;
    for (BuildKind build : {BuildKind::Library, BuildKind::Plugin}) {
        for (const DwgVersion& row : DwgVersionTable(build)) {
            // The zero row ends the table and has no code to write.
            if (row.number == 0)
                break;
            // Padding with zero bytes to six gives a five-character code a terminator, as in the
            // "oldest with a terminator" case. The text after byte six must not change the result.
            std::string bytes = row.code;
            bytes.resize(6, '\0');
            bytes += "drawing data";
            EXPECT_EQ(CDwgPreview(build).GetVersion(folder.Write("row.dwg", bytes)), row.number)
                << row.code;
        }
    }
}

TEST(GetVersion, GivesZeroForWhatCannotBeRead) {
    ScratchFolder folder;
    EXPECT_EQ(CDwgPreview().GetVersion(folder.WidePath("missing.dwg")), 0);
    EXPECT_EQ(CDwgPreview().GetVersion(u""), 0);

    // A directory whose name is a valid signature must still give 0.
    std::filesystem::create_directory(folder.Path("AC1018"));
    EXPECT_EQ(CDwgPreview().GetVersion(folder.WidePath("AC1018")), 0);

    // A pipe nobody writes to must not block the reader.
    ASSERT_EQ(::mkfifo(folder.Path("pipe.dwg").c_str(), 0600), 0);
    EXPECT_EQ(CDwgPreview().GetVersion(folder.WidePath("pipe.dwg")), 0);
}

// The reader opens the path the listing found, never a file whose name differs in case.
TEST(GetVersion, ReadsExactlyTheFileNamed) {
    ScratchFolder folder;
    folder.Write("plan1.dwg", "AC1015");
    folder.Write("PLAN1.DWG", "AC1018");
    // AC1015 and AC1018 are rows 24 and 25, so each twin gives its own number.
    EXPECT_EQ(CDwgPreview().GetVersion(folder.WidePath("plan1.dwg")), 24);
    EXPECT_EQ(CDwgPreview().GetVersion(folder.WidePath("PLAN1.DWG")), 25);
    // No file is spelled Plan1.dwg, so a 0 here shows that neither twin is picked by a case-blind
    // lookup.
    EXPECT_EQ(CDwgPreview().GetVersion(folder.WidePath("Plan1.dwg")), 0);
}

}  // namespace
}  // namespace folv
