/*
 * Tests the text helpers: fixed-capacity UTF-16 buffers that refuse overlong input, case folding
 * and comparison limited to A-Z, UTF-8 conversion that keeps any file-name bytes, and splitting
 * paths into folder, name and extension.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/text.h"

namespace folv {
namespace {

TEST(WideBuffer, RefusesWhatDoesNotFitAndKeepsOldValue) {
    // WideBuffer<4> holds three code units plus the terminator; a refused Assign or Append leaves
    // the earlier text intact.
    WideBuffer<4> buf;
    EXPECT_TRUE(buf.Assign(u"abc"));
    EXPECT_FALSE(buf.Assign(u"abcd"));  // needs 5 with its terminator
    EXPECT_EQ(buf.View(), u"abc");
    EXPECT_FALSE(buf.Append(u"x"));
    EXPECT_EQ(buf.View(), u"abc");
    buf.Clear();
    EXPECT_TRUE(buf.Append(u"ab"));
    EXPECT_TRUE(buf.Append(u"c"));
    EXPECT_EQ(buf.size(), 3u);

    PathBuffer path;
    // So a PathBuffer takes at most 259 units.
    EXPECT_TRUE(path.Assign(std::u16string(259, u'x')));
    EXPECT_FALSE(path.Assign(std::u16string(260, u'x')));
}

TEST(WideBuffer, TerminateBoundsAForeignWriter) {
    PathBuffer buf;
    // Fills every slot and leaves no terminator, as a writer that ignores the capacity would.
    for (std::size_t i = 0; i < PathBuffer::kCapacity; ++i)
        buf.Data()[i] = u'z';
    // Terminate writes the terminator into the last slot, so size comes out as kCapacity - 1.
    buf.Terminate();
    EXPECT_EQ(buf.size(), PathBuffer::kCapacity - 1);
}

TEST(CaseFolding, OnlyLettersAToZ) {
    // Only A-Z and a-z change; the non-ASCII letters stay as they are.
    EXPECT_EQ(LowerAZ(u"PLAN1.DWG \u00C4\u0130"), u"plan1.dwg \u00C4\u0130");
    EXPECT_EQ(UpperAZ(u"plan_1.dwg \u00E4\u0131"), u"PLAN_1.DWG \u00E4\u0131");
}

TEST(CaseFolding, CompareLikeTheCLocale) {
    EXPECT_EQ(CompareNoCaseAZ(u"ABC", u"abc"), 0);
    EXPECT_LT(CompareNoCaseAZ(u"A.dwg", u"b.dwg"), 0);
    EXPECT_LT(CompareNoCaseAZ(u"ab", u"abc"), 0);
    // Folding to lower case puts '_' (0x5F) below the letters.
    EXPECT_LT(CompareNoCaseAZ(u"_x", u"A"), 0);
    // Compared by code unit after folding to lower case: 0xE4 is above 'z' (0x7A), so it sorts
    // after.
    EXPECT_GT(CompareNoCaseAZ(u"\u00E4", u"z"), 0);
}

TEST(Utf8, RoundTripsValidText) {
    std::u16string text = u"Pl\u00E4ne \u6F22 \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    // A surrogate outside the range used for kept bytes becomes the encoding of the replacement
    // character.
    EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate that is no kept byte
}

// File names are bytes: each byte of a broken sequence becomes a code unit of its own and
// converts back to that byte, and no two names become the same text.
TEST(Utf8, BytesThatAreNotUtf8SurviveTheRoundTrip) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    // Each byte that is not part of valid UTF-8 becomes 0xDC00 plus the byte, so 0xFF turns into
    // 0xDCFF, while a valid sequence, as in mixed_with_valid, decodes normally.
    const Case cases[] = {
        {"lone_ff", "a\xFFz", u"a\xDCFFz"},
        {"cut_sequence", "\xE6\xBC", u"\xDCE6\xDCBC"},
        {"overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded_surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        {"above_unicode", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"latin1_plan", "Pl\xE4n.dwg", u"Pl\xDCE4n.dwg"},
        {"mixed_with_valid", "\xC3\xA4\xFF", u"\u00E4\xDCFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.name;
        EXPECT_EQ(ToUtf8(FromUtf8(c.bytes)), c.bytes) << c.name;
        // ToFsPath gives back the same bytes as the native path.
        EXPECT_EQ(ToFsPath(FromUtf8(c.bytes)).native(), c.bytes) << c.name;
    }
    EXPECT_NE(FromUtf8("\xFF"), FromUtf8("\xFE"));
    // Every single byte and every pair of bytes comes back unchanged.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(ToUtf8(FromUtf8(bytes)), bytes) << a << " " << b;
        }
    }
}

TEST(SplitPath, CutsLikeTheOriginalSplitter) {
    struct Case {
        std::u16string_view path, dir, name, ext;
    };
    // The folder keeps its trailing separator, / or \, and the extension starts at the last dot
    // after it, so "/dir.x/file" has none and "a.b.c" splits into "a.b" and ".c".
    const Case cases[] = {
        {u"/data/plans/PLAN1.DWG", u"/data/plans/", u"PLAN1", u".DWG"},
        {u"/data/plans/*.DWG", u"/data/plans/", u"*", u".DWG"},
        {u"/data/plans/", u"/data/plans/", u"", u""},
        {u"C:\\Plans\\a.b.c", u"C:\\Plans\\", u"a.b", u".c"},
        {u"noext", u"", u"noext", u""},
        {u"/dir.x/file", u"/dir.x/", u"file", u""},
    };
    for (const Case& c : cases) {
        PathParts parts = SplitPath(c.path);
        // drive is expected empty for every path here, including the one starting "C:", whose
        // drive letter stays in dir.
        EXPECT_TRUE(parts.drive.empty());
        EXPECT_EQ(parts.dir, c.dir) << ToUtf8(c.path);
        EXPECT_EQ(parts.name, c.name) << ToUtf8(c.path);
        EXPECT_EQ(parts.ext, c.ext) << ToUtf8(c.path);
    }
    EXPECT_EQ(FileNamePart(u"/a/b/c.dwg"), u"c.dwg");
    EXPECT_EQ(FolderPart(u"c.dwg"), u"");
}

}  // namespace
}  // namespace folv
