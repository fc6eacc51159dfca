/*
 * Tests the reading and writing of the settings file at four levels: the value extractor
 * ParseValue, the chunked SettingsReader, the writers FormatSettings and FormatNewSettings with
 * the UTF-8 check, the on-disk ReadSettingsFile and ReplaceSettingsFile, and the session's
 * settings flow. Show flattens each page into one '|'-joined string, so whole page lists compare
 * as string vectors. Parse feeds bytes in small pieces so that line ends and multibyte sequences
 * fall across Feed calls, then calls Finish. TempDir gives each disk test its own folder and
 * removes it afterwards. The session tests share the global startDir through the host callback
 * table, so each one sets it before MakePluginSession.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "explorer/resources/string_table.h"
#include "model/pages.h"
#include "model/session.h"
#include "platform/prompts.h"
#include "platform/text.h"

namespace folv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// --- helpers ---

class TempDir {
  public:
    // mkdtemp rewrites the trailing XXXXXX of the pattern in place, so the pattern is held in a
    // writable std::string and its data() is passed.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "folv_settings_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Tests chmod files to 0444 and the folder itself to 0555. Giving the owner full rights
        // back first lets remove_all delete the entries. The error_code overloads keep the
        // destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const char* name) const { return path_ / name; }
    const fs::path& path() const { return path_; }
    // Functions under test take UTF-16 paths, so the native path is converted through FromUtf8.
    std::u16string U(const char* name) const { return FromUtf8((path_ / name).string()); }
    // Lists entries in directory order. The tests compare it with one-element vectors to prove
    // that no temporary or backup file was left beside the settings file.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

  private:
    fs::path path_;
};

void WriteBytes(const fs::path& path, std::string_view bytes) {
    // Binary mode writes the bytes unchanged, so CR LF and NUL reach the file as given; trunc
    // replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Order is Name, Application, WorkingDir, Extension, Status, Layer, Colour. For example
// "A||/x/||0||5" is page A with folder /x/, Status 0 and Colour 5, and every other field empty.
std::string Show(const InIData& p) {
    std::string s = ToUtf8(p.Name);
    for (const auto* f :
         {&p.Application, &p.WorkingDir, &p.Extension, &p.Status, &p.Layer, &p.Colour}) {
        s += '|' + ToUtf8(*f);
    }
    return s;
}

std::vector<std::string> Show(const PageList& pages) {
    std::vector<std::string> out;
    for (const auto& p : pages)
        out.push_back(Show(*p));
    return out;
}

// The default of 7 is odd and small, so header lines, CR LF pairs and key lines all cross piece
// boundaries.
PageList Parse(std::string_view bytes, std::size_t chunk = 7) {
    SettingsReader reader;
    // Odd chunk sizes: a CR LF or a piece may straddle two feeds.
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        reader.Feed(bytes.substr(i, chunk));
    PageList pages;
    // Finish must follow the last Feed; pages are only produced here, so a trailing section that
    // has no key lines is handled at this point.
    reader.Finish(pages);
    return pages;
}

// Parameter order differs from field order: the folder comes second and the application last, with
// layer, colour and application defaulting to empty.
std::unique_ptr<InIData> Page(std::u16string name, std::u16string dir, std::u16string ext,
                              std::u16string status, std::u16string layer = u"",
                              std::u16string colour = u"", std::u16string app = u"") {
    auto p = std::make_unique<InIData>();
    p->Name = std::move(name);
    p->Application = std::move(app);
    p->WorkingDir = std::move(dir);
    p->Extension = std::move(ext);
    p->Status = std::move(status);
    p->Layer = std::move(layer);
    p->Colour = std::move(colour);
    return p;
}

// --- ParseValue ---

TEST(ParseValue, ExtractsValuesAsTheFileHasThem) {
    // Each case gives a line, the text at which ParseValue starts (found with find), and the value
    // it must yield.
    struct Case {
        const char16_t* line;
        const char16_t* from;
        const char16_t* expected;
    } cases[] = {
        {u"[Folvane = Page 0]\n", u"[Folvane", u"Page 0"},
        {u"[Folvane= My page ]\n", u"[Folvane", u"My page "},  // trailing space stays
        {u"[Folvane=]\n", u"[Folvane", u""},
        {u"WorkingDir=/data/dwg/\n", u"WorkingDir", u"/data/dwg/"},
        {u"Status = 1\n", u"Status", u"1"},
        {u"Extension=*.D=W=G\n", u"Extension", u"*.DWG"},  // every '=' is lost
        {u"Layer=ab]cd\n", u"Layer", u"ab"},               // cut at ']'
        {u"Layer=\t = x y\n", u"Layer", u"x y"},
        {u"Colour\n", u"Colour", u""},          // no '=' before the line feed
        {u"Colour", u"Colour", u""},            // nor before the end
        {u"Layer\nColour=3\n", u"Layer", u""},  // never past the line feed
        {u"Application=/opt/viewer", u"Application", u"/opt/viewer"},
    };
    for (const auto& c : cases) {
        std::u16string_view line = c.line;
        PathBuffer value;
        // The buffer starts as "stale", so a case expecting an empty value proves that ParseValue
        // overwrites the buffer rather than leaving it untouched.
        value.Assign(u"stale");
        ParseValue(line, line.find(c.from), value);
        EXPECT_EQ(ToUtf8(value.View()), ToUtf8(c.expected)) << ToUtf8(line);
    }
    PathBuffer value;
    // The start 99 lies past the end of the 7-character line, and the result must be empty.
    ParseValue(u"Layer=x", 99, value);
    EXPECT_TRUE(value.empty());
}

// --- reading ---

TEST(SettingsReader, ReadsTheWrittenLayoutExactly) {
    // The layout as written: a header, then Application, WorkingDir, Extension, Status, Layer and
    // Colour, each ended by CR LF.
    std::string file =
        "[Folvane=Plans]\r\n"
        "Application=/usr/bin/viewer\r\n"
        "WorkingDir=/data/plans/\r\n"
        "Extension=*.DWG\r\n"
        "Status=0\r\n"
        "Layer=WALLS\r\n"
        "Colour=3\r\n"
        "[Folvane=Pictures]\r\n"
        "Application=\r\n"
        "WorkingDir=/data/pic/\r\n"
        "Extension=*.*\r\n"
        "Status=1\r\n"
        "Layer=Current_layer\r\n"
        "Colour=\r\n";
    // Status is kept exactly as written ("0" and "1"), and an empty Colour stays empty.
    EXPECT_EQ(Show(Parse(file)), (std::vector<std::string>{
                                     "Plans|/usr/bin/viewer|/data/plans/|*.DWG|0|WALLS|3",
                                     "Pictures||/data/pic/|*.*|1|Current_layer|",
                                 }));
    // The same with bare line feeds, fed all at once.
    std::string lf;
    for (char c : file) {
        if (c != '\r')
            lf.push_back(c);
    }
    // Compares the extremes: the LF-only text fed as a single piece against the CR LF text fed one
    // byte at a time.
    EXPECT_EQ(Show(Parse(lf, lf.size())), Show(Parse(file, 1)));
}

TEST(SettingsReader, EdgeCases) {
    // Each case names the behaviour and lists the expected pages in Show's format. Keys are found
    // anywhere in a line, so a header or value that contains a key name also acts as that key line
    // for the page being built. Layer reads back as "Current_layer" when it is set empty.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> pages;
    } cases[] = {
        {"new file layout",
         "[Folvane = Page 0]\r\nApplication=\r\nWorkingDir=/s/\r\nExtension=\r\nStatus=0\r\n",
         {"Page 0||/s/||0||"}},
        {"last section without status becomes current",
         "[Folvane=A]\nStatus=0\n[Folvane=B]\nWorkingDir=/b/\n",
         {"A||||0||", "B||/b/||1||"}},
        {"only section without status is not current",
         "[Folvane=A]\nWorkingDir=/a/\n",
         {"A||/a/||0||"}},
        {"two current pages both read",
         "[Folvane=A]\nStatus=1\n[Folvane=B]\nStatus=1\n",
         {"A||||1||", "B||||1||"}},
        {"empty title", "[Folvane=]\nStatus=0\n", {"||||0||"}},
        {"name with WorkingDir is a key line of the previous page",
         "[Folvane=A]\nStatus=0\n[Folvane=My WorkingDir]\nWorkingDir=/x/\nColour=5\n",
         {"A||/x/||0||5"}},
        {"name with Layer resets the previous page's layer",
         "[Folvane=A]\nLayer=L1\n[Folvane=Layer two]\nStatus=0\n",
         {"A||||0|Current_layer|"}},
        {"name with Status has no effect", "[Folvane=A Status]\nStatus=0\n", {"A Status||||0||"}},
        {"application path containing Layer is a Layer line",
         "[Folvane=A]\nLayer=L1\nApplication=/opt/Layer/tool\nStatus=0\n",
         {"A||||0|Current_layer|"}},
        {"application path containing Colour is an empty Colour line",
         "[Folvane=A]\nColour=4\nApplication=/opt/Colour/tool\nStatus=0\n",
         {"A||||0||4"}},
        {"application that is a folder or drive is ignored",
         "[Folvane=A]\nApplication=C:\\tools\\\n[Folvane=B]\nApplication=D:\n"
         "[Folvane=C]\nApplication=/opt/\n[Folvane=D]\nApplication=/opt/x\n",
         {"A||||0||", "B||||0||", "C||||0||", "D|/opt/x|||1||"}},
        {"empty layer means current layer", "[Folvane=A]\nLayer=\n", {"A||||0|Current_layer|"}},
        {"empty colour or folder changes nothing",
         "[Folvane=A]\nColour=2\nColour=\nWorkingDir=/a/\nWorkingDir=\n",
         {"A||/a/||0||2"}},
        {"key line before the first header changes nothing",
         "WorkingDir=/lost/\nStatus=1\n[Folvane=A]\nStatus=0\n",
         {"A||||0||"}},
        {"trailing header without key lines is dropped",
         "[Folvane=A]\nStatus=0\n[Folvane=B]\n",
         {"A||||0||"}},
        {"header after header keeps the first",
         "[Folvane=A]\n[Folvane=B]\nStatus=0\n",
         {"A||||0||", "B||||0||"}},
        {"keys are case-sensitive", "[Folvane=A]\nworkingdir=/x/\nSTATUS=1\n[folvane=B]\n", {}},
        {"no headers at all", "Status=1\nWorkingDir=/x/\nrandom text\n", {}},
        {"no line end at the end", "[Folvane=A]\nColour=7", {"A||||0||7"}},
        {"lone CR stays in the value", "[Folvane=A]\nColour=7\r\r\n", {"A||||0||7\r"}},
        {"NUL hides the rest of its line", "[Folvane=A]\nColour=7\0Layer=X\n"s, {"A||||0||7"}},
        {"file of the original program, touched by a user's editor",
         "\xEF\xBB\xBF[Folvane=Pl\xE4ne ]\r\nApplication=C:\\Program Files\\V\\v.exe\r\n"
         "WorkingDir=C:\\Drawings\\ \r\nExtension=*.DWG\r\nStatus=1\r\nLayer=0\r\nColour=7",
         {"Pl\xC3\xA4ne |C:\\Program Files\\V\\v.exe|C:\\Drawings\\ |*.DWG|1|0|7"}},
        {"status line also tested for other keys",
         "[Folvane=A]\nStatus=1 Colour=9\n",
         {"A||||1 Colour9||9"}},
    };
    // The case name is printed on failure, since many cases share one test.
    for (auto& c : cases) {
        EXPECT_EQ(Show(Parse(c.file)), c.pages) << c.name;
    }
}

// Pieces hold 259 characters. The first filler line is exactly 259 'x', so "Colour=7" starts the
// next piece and is found. For the second line, 255 'y' plus "Work" make 259, so the next piece
// starts "ingDir=" and that key is lost.
TEST(SettingsReader, CutsLongLinesIntoPiecesOf259) {
    // The key at the start of the second piece is found; one split by the cut is not.
    std::string file = "[Folvane=A]\n" + std::string(259, 'x') + "Colour=7\n" +
                       std::string(255, 'y') + "WorkingDir=/no/\n" + "Status=0\n";
    EXPECT_EQ(Show(Parse(file)), std::vector<std::string>{"A||||0||7"});
    // A line of exactly 259 characters: its line feed comes as an empty piece.
    std::string exact = "[Folvane=A]\n" + std::string(259 - 9, 'z') + "Layer=abc\nStatus=0\n";
    // Here 250 'z' plus "Layer=abc" make exactly 259 characters, so the line feed arrives as an
    // empty piece and the value abc still reaches the page.
    EXPECT_EQ(Show(Parse(exact)), std::vector<std::string>{"A||||0|abc|"});
}

// --- writing ---

TEST(FormatSettings, WritesSevenLineSectionsWithTheirRules) {
    // Covers three rules of the writer. Extension "*." is written as "*.*". B's Status 1 is
    // written as 0 because A is already current. C's unknown Status "x" passes through unchanged.
    PageList pages;
    pages.push_back(Page(u"A", u"/a/", u"*.", u"1", u"L", u"3", u"/bin/app"));
    pages.push_back(Page(u"B", u"", u"*.DWG", u"1"));
    pages.push_back(Page(u"C", u"", u"", u"x"));
    EXPECT_EQ(FormatSettings(pages),
              "[Folvane=A]\r\nApplication=/bin/app\r\nWorkingDir=/a/\r\nExtension=*.*\r\n"
              "Status=1\r\nLayer=L\r\nColour=3\r\n"
              "[Folvane=B]\r\nApplication=\r\nWorkingDir=\r\nExtension=*.DWG\r\n"
              "Status=0\r\nLayer=\r\nColour=\r\n"
              "[Folvane=C]\r\nApplication=\r\nWorkingDir=\r\nExtension=\r\n"
              "Status=x\r\nLayer=\r\nColour=\r\n");
    // An empty page list gives an empty file, with no mark and no header.
    EXPECT_EQ(FormatSettings(PageList{}), "");
}

// FormatNewSettings fills the list and returns the text. Its headers use spaces around '=', and
// each written section carries the start folder. Yet pages[19] in memory has an empty folder and
// Layer "Current_layer", while read back from the file the folder is present and the layer empty.
TEST(FormatSettings, NewFileHasTwentyFiveLineSections) {
    PageList pages;
    std::string file = FormatNewSettings(u"/start/", pages);
    ASSERT_EQ(pages.size(), 20u);
    std::string first =
        "[Folvane = Page 0]\r\nApplication=\r\nWorkingDir=/start/\r\nExtension=\r\n"
        "Status=0\r\n";
    EXPECT_EQ(file.substr(0, first.size()), first);
    EXPECT_NE(file.find("[Folvane = Page 19]\r\n"), std::string::npos);
    EXPECT_EQ(Show(*pages[19]), "Page 19||||0|Current_layer|");
    // Read back, the pages keep their names and folder.
    auto read = Parse(file);
    ASSERT_EQ(read.size(), 20u);
    EXPECT_EQ(Show(*read[7]), "Page 7||/start/||0||");
}

TEST(FormatSettings, EveryByteCodeSurvivesWriteAndRead) {
    // All codes but the three that the format itself uses (line feed, '=' and ']') and NUL,
    // which ends a value as it ends a C string; two pages, so that no line needs a second
    // piece.
    std::u16string low = u"v";
    // low gets 124 codes from 1 to 127 plus 'v', and high gets all 128 codes from 128 to 255 plus
    // 'w'. Every value line stays far below 259 characters.
    std::u16string high = u"w";
    for (char16_t c = 1; c <= 255; ++c) {
        if (c != u'\n' && c != u'=' && c != u']')
            (c < 128 ? low : high).push_back(c);
    }
    PageList pages;
    pages.push_back(Page(low, low, u"*.DWG", u"1", low, low, low));
    pages.push_back(Page(high, high, high, u"0", high, high, high));
    std::string bytes = FormatSettings(pages);
    // One byte per character, the line ends as CR LF.
    std::string raw;
    // raw is low as one byte a character. The header "[Folvane=" adds 9 and "]\r\n" adds 3, hence
    // raw.size() + 12.
    for (char16_t c : low)
        raw.push_back(static_cast<char>(c));
    EXPECT_EQ(bytes.substr(0, raw.size() + 12), "[Folvane=" + raw + "]\r\n");
    TempDir dir;
    ASSERT_TRUE(ReplaceSettingsFile(dir.U("FOLVANE.INI"), bytes));
    // The bytes on disk equal the formatted bytes, so ReplaceSettingsFile stores them without
    // translation.
    EXPECT_EQ(ReadBytes(dir / "FOLVANE.INI"), bytes);
    PageList read;
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), read), SettingsFileState::Read);
    EXPECT_EQ(Show(read), Show(pages));
}

TEST(FormatSettings, LineFeedEndsTheValueNotTheLine) {
    PageList pages;
    // The folder holds a line feed followed by a fake header, and the application holds a line
    // feed followed by a Colour line.
    pages.push_back(Page(u"Next", u"/n/", u"*.*", u"0"));
    // A folder whose name holds a line feed must not smuggle lines into the file.
    pages.push_back(Page(u"Feed", u"/f\n[Folvane=Evil]\nStatus=1/", u"*.*", u"0", u"", u"",
                         u"/bin/a\nColour=9"));
    std::string bytes = FormatSettings(pages);
    // Each value is cut at its first line feed, so "/f" and "/bin/a" are written and the fake
    // lines never appear.
    EXPECT_NE(bytes.find("[Folvane=Feed]\r\nApplication=/bin/a\r\nWorkingDir=/f\r\n"),
              std::string::npos);
    // Reading back gives exactly two pages: no "Evil" page and no Colour 9. Layer is
    // "Current_layer" because it was written empty.
    EXPECT_EQ(Show(Parse(bytes)),
              (std::vector<std::string>{"Next||/n/|*.*|0|Current_layer|",
                                        "Feed|/bin/a|/f|*.*|0|Current_layer|"}));
}

// Names and folders beyond one byte a character: the whole file becomes UTF-8 behind the
// mark and reads back unchanged; a file whose values all fit stays one byte a character.
TEST(FormatSettings, CharactersAbove255MakeTheWholeFileUtf8) {
    PageList pages;
    pages.push_back(Page(u"Ab\u0416cd", u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438/",
                         u"*.DWG", u"1", u"L"));
    pages.push_back(Page(u"Caf\xE9", u"/n/\U0001F600/", u"*.*", u"0", u"\u0142\u0159"));
    // One character above 255 anywhere turns the whole file into UTF-8 behind the EF BB BF mark.
    const std::string bytes = FormatSettings(pages);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(IsUtf8Settings(bytes));
    // Latin-1 characters are UTF-8 too once the file is.
    EXPECT_NE(bytes.find("[Folvane=Caf\xC3\xA9]\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("WorkingDir=/home/ana/\xD0\xA7\xD0\xB5\xD1\x80\xD1\x82\xD0\xB5\xD0\xB6"
                         "\xD0\xB8/\r\n"),
              std::string::npos);
    // Chunks of 1, 2 and 7 bytes split two-, three- and four-byte sequences across Feed calls, and
    // 4096 takes the file almost at once. The reader is told the encoding here instead of finding
    // it.
    for (std::size_t chunk : {1u, 2u, 7u, 4096u}) {
        SettingsReader reader(SettingsEncoding::Utf8);
        for (std::size_t i = 0; i < bytes.size(); i += chunk)
            reader.Feed(std::string_view(bytes).substr(i, chunk));
        PageList read;
        reader.Finish(read);
        EXPECT_EQ(Show(read), Show(pages)) << "chunk " << chunk;
    }

    PageList latin;
    latin.push_back(Page(u"A\xE9", u"/\xFF/", u"*.DWG", u"1"));
    // All of these characters are at most 255, so no mark is written and é stays the single byte
    // E9: 9 + 2 + 3 = 14 bytes.
    EXPECT_EQ(FormatSettings(latin).substr(0, 14), "[Folvane=A\xE9]\r\n");

    PageList fresh;
    // The start folder alone decides the encoding of a new file: U+4E00 forces the mark and UTF-8.
    const std::string made = FormatNewSettings(u"/d/\u4e00/", fresh);
    EXPECT_EQ(made.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(made.find("WorkingDir=/d/\xE4\xB8\x80/\r\n"), std::string::npos);
}

// A character beyond 16 bits is never split between two pieces of a long line.
TEST(SettingsReader, Utf8PiecesKeepPairsWhole) {
    // "WorkingDir=" is 11 characters, so with 247 'x' the value fills 258 UTF-16 units. The emoji
    // is a surrogate pair needing units 259 and 260, one past the 259 limit.
    std::string line = "\xEF\xBB\xBF[Folvane=A]\r\nWorkingDir=" + std::string(258 - 11, 'x');
    line += "\xF0\x9F\x98\x80/\r\nStatus=1\r\n";
    SettingsReader reader(SettingsEncoding::Utf8);
    reader.Feed(line);
    PageList read;
    reader.Finish(read);
    ASSERT_EQ(read.size(), 1u);
    // The value holds only the 'x's, so the first piece ended before the pair and the pair moved
    // whole into the next piece, which carries no key.
    EXPECT_EQ(read[0]->WorkingDir, std::u16string(258 - 11, u'x'));
}

TEST(SettingsReader, Utf8ChecksTheWholeFile) {
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    // True needs both the mark and fully valid UTF-8 after it. The failing cases cover a missing
    // mark, a stray Latin-1 byte, a sequence cut short at the end, an overlong form, a surrogate
    // code, and a code point above U+10FFFF.
    const std::vector<Case> cases = {
        {"mark and valid", "\xEF\xBB\xBF[Folvane=\xC5\x82]", true},
        {"mark only", "\xEF\xBB\xBF", true},
        {"no mark", "[Folvane=\xC5\x82]", false},
        {"stray byte", "\xEF\xBB\xBF[Folvane=\xE9]", false},
        {"cut sequence", "\xEF\xBB\xBF\xE4\xB8", false},
        {"overlong", "\xEF\xBB\xBF\xC0\xAF", false},
        {"surrogate", "\xEF\xBB\xBF\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xEF\xBB\xBF\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8Settings(c.bytes), c.utf8) << c.name;
}

// --- the file on disk ---

TEST(SettingsFile, RoundTripsThroughDiskWithCrLf) {
    TempDir dir;
    PageList pages;
    // Every character fits one byte, so the file gets no mark and é is written as the raw byte E9.
    pages.push_back(Page(u"A\xE9", u"/a/", u"*.DWG", u"1", u"L", u"2"));
    ASSERT_TRUE(ReplaceSettingsFile(dir.U("FOLVANE.INI"), FormatSettings(pages)));
    std::string disk = ReadBytes(dir / "FOLVANE.INI");
    EXPECT_EQ(disk.substr(0, 14), "[Folvane=A\xE9]\r\n");
    PageList read;
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), read), SettingsFileState::Read);
    EXPECT_EQ(Show(read), Show(pages));
    // Only the settings file remains in the folder after the replace.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"FOLVANE.INI"});  // no leftovers
}

// On disk: a UTF-8 file round-trips, also across the reader's chunks; a file with the mark
// whose bytes are no UTF-8 is read one byte a character, as any other.
TEST(SettingsFile, Utf8OnlyWhenMarkedAndValid) {
    TempDir dir;
    PageList pages;
    // The folder grows by the five characters "Черт/" from "/" until it reaches 201 characters.
    // Each of the 600 pages carries it, so the file exceeds 131072 bytes.
    std::u16string longFolder = u"/";
    while (longFolder.size() < 200)
        longFolder += u"\u0427\u0435\u0440\u0442/";
    for (int i = 0; i < 600; ++i)
        pages.push_back(
            Page(u"\u0160" + FromUtf8(std::to_string(i)), longFolder, u"*.dwg", u"0", u"L"));
    ASSERT_TRUE(ReplaceSettingsFile(dir.U("FOLVANE.INI"), FormatSettings(pages)));
    ASSERT_GT(fs::file_size(dir / "FOLVANE.INI"), 65536u * 2);
    PageList read;
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), read), SettingsFileState::Read);
    // EXPECT_TRUE on == keeps gtest from printing two vectors of 600 long strings on failure.
    EXPECT_TRUE(Show(read) == Show(pages));  // 600 long pages: no printout

    // The mark is present, but the byte E9 is no valid UTF-8. The whole file is then read one byte
    // a character, so C5 82 becomes two characters instead of ł.
    WriteBytes(dir / "FOLVANE.INI", "\xEF\xBB\xBF[Folvane=A\xE9]\r\nWorkingDir=/\xC5\x82/\r\n");
    PageList mixed;
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), mixed), SettingsFileState::Read);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0]->Name, u"A\xE9");
    EXPECT_EQ(mixed[0]->WorkingDir, u"/\xC5\x82/");
}

TEST(SettingsFile, FindsTheFileWhateverItsCaseAndKeepsThatName) {
    TempDir dir;
    // The name differs in case from the one asked for, and mode 0640 is set so that the test can
    // check the replace keeps it.
    WriteBytes(dir / "folvane.ini", "[Folvane=A]\r\nStatus=0\r\n");
    ::chmod((dir / "folvane.ini").c_str(), 0640);
    PageList read;
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), read), SettingsFileState::Read);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(ReplaceSettingsFile(dir.U("FOLVANE.INI"), "new"));
    // The replace writes into the existing lower-case name rather than creating an upper-case file
    // beside it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"folvane.ini"});
    EXPECT_EQ(ReadBytes(dir / "folvane.ini"), "new");
    struct stat st {};
    ::stat((dir / "folvane.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SettingsFile, ReplacingKeepsALinkAndWritesItsTarget) {
    TempDir dir;
    WriteBytes(dir / "real.ini", "old");
    // FOLVANE.INI is a link to real.ini. After the replace the link must still be a link, with the
    // new bytes in its target.
    fs::create_symlink(dir / "real.ini", dir / "FOLVANE.INI");
    ASSERT_TRUE(ReplaceSettingsFile(dir.U("FOLVANE.INI"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "FOLVANE.INI"));
    EXPECT_EQ(ReadBytes(dir / "real.ini"), "new");
}

TEST(SettingsFile, FailuresLeaveTheOldFileAsItWas) {
    TempDir dir;
    // Read-only: read, but refused for writing, also for root, whom the modes do not stop.
    WriteBytes(dir / "FOLVANE.INI", "[Folvane=A]\r\nStatus=0\r\n");
    ::chmod((dir / "FOLVANE.INI").c_str(), 0444);
    PageList readOnly;
    EXPECT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), readOnly), SettingsFileState::Read);
    ASSERT_EQ(readOnly.size(), 1u);
    EXPECT_EQ(readOnly[0]->Name, u"A");
    // Refused even when the test runs as root, whom the 0444 mode alone would not stop.
    EXPECT_FALSE(ReplaceSettingsFile(dir.U("FOLVANE.INI"), "new"));
    EXPECT_EQ(ReadBytes(dir / "FOLVANE.INI"), "[Folvane=A]\r\nStatus=0\r\n");

    // A folder in the way.
    PageList read;
    TempDir other;
    fs::create_directory(other / "FOLVANE.INI");
    WriteBytes(other / "FOLVANE.INI" / "keep", "k");
    // A folder under the settings name counts as Unreadable rather than Missing. The replace must
    // fail and leave the folder's content alone.
    EXPECT_EQ(ReadSettingsFile(other.U("FOLVANE.INI"), read), SettingsFileState::Unreadable);
    EXPECT_FALSE(ReplaceSettingsFile(other.U("FOLVANE.INI"), "new"));
    EXPECT_EQ(ReadBytes(other / "FOLVANE.INI" / "keep"), "k");

    // The folder is a file: there is no settings file, and none can be made.
    WriteBytes(other / "plain", "p");
    // A path through a regular file gives Missing. read is still empty from the Unreadable call
    // above, and that is checked below.
    EXPECT_EQ(ReadSettingsFile(other.U("plain/FOLVANE.INI"), read), SettingsFileState::Missing);
    EXPECT_FALSE(ReplaceSettingsFile(other.U("plain/FOLVANE.INI"), "new"));
    EXPECT_TRUE(read.empty());
}

TEST(SettingsFile, FullDiskDuringWritingKeepsTheOldFile) {
    TempDir dir;
    std::string old = "[Folvane=Old]\r\nStatus=1\r\n";
    WriteBytes(dir / "FOLVANE.INI", old);
    // A file size limit makes write() fail part way, as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved soft limit can be restored.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = ReplaceSettingsFile(dir.U("FOLVANE.INI"), std::string(10000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadBytes(dir / "FOLVANE.INI"), old);
    // A failed replace leaves no partial or temporary file behind.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"FOLVANE.INI"});
}

// Runs ReplaceSettingsFile in a child process as a user whom the modes stop (root is not
// stopped by them), optionally with a file size limit that makes writing fail part way.
bool ReplaceAsPlainUser(const fs::path& path, const std::string& bytes, rlim_t sizeLimit) {
    // The child alone changes identity and limits, so the test process keeps root and its own
    // limits.
    pid_t child = ::fork();
    if (child == 0) {
        // Falls to uid and gid 65534 only when running as root. Exit code 3 marks a failed switch,
        // which the parent sees as a failed replace.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::signal(SIGXFSZ, SIG_IGN);
        if (sizeLimit != RLIM_INFINITY) {
            // Soft and hard limits are both set, because the child has no need to raise them
            // again.
            rlimit small{sizeLimit, sizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ::_exit(ReplaceSettingsFile(FromUtf8(path.string()), bytes) ? 0 : 1);
    }
    // True only when the child exited normally with code 0, which it returns only when
    // ReplaceSettingsFile succeeded.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SettingsFile, WritableFileInAFolderClosedToNewFilesIsWrittenInPlace) {
    TempDir dir;
    const std::string old = "[Folvane=Old]\r\nStatus=1\r\n";
    WriteBytes(dir / "FOLVANE.INI", old);
    ::chmod((dir / "FOLVANE.INI").c_str(), 0666);
    ::chmod(dir.path().c_str(), 0555);

    EXPECT_TRUE(ReplaceAsPlainUser(dir / "FOLVANE.INI", "new", RLIM_INFINITY));
    EXPECT_EQ(ReadBytes(dir / "FOLVANE.INI"), "new");

    // Failing part way puts the old content back rather than leaving the file cut.
    WriteBytes(dir / "FOLVANE.INI", old);
    // A 100-byte limit against 10000 bytes makes the in-place write fail part way. The
    // expectations require the old bytes to be back.
    EXPECT_FALSE(ReplaceAsPlainUser(dir / "FOLVANE.INI", std::string(10000, 'n'), 100));
    EXPECT_EQ(ReadBytes(dir / "FOLVANE.INI"), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"FOLVANE.INI"});
}

// --- hostile files ---

std::uint64_t Next(std::uint64_t& s) {
    // An xorshift step with shifts 13, 7 and 17. A zero state would stay zero, so the seed must be
    // nonzero.
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

TEST(SettingsFile, HostileFilesLoadWhatTheyCan) {
    TempDir dir;
    // 50 MB of random bytes, with a valid section every 5 MB on a line of its own.
    std::string junk(50u << 20, '\0');
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 <= junk.size(); i += 8) {
        std::uint64_t r = Next(seed);
        for (int b = 0; b < 8; ++b)
            junk[i + b] = static_cast<char>(r >> (8 * b));
    }
    int sections = 0;
    // Sections land at byte 1000 and then every 5 MiB while 100 bytes remain, which gives 10
    // sections (offsets 0 to 45 MiB). Each starts with CR LF to end the random line before it.
    for (std::size_t at = 1000; at + 100 < junk.size(); at += 5u << 20, ++sections) {
        std::string s = "\r\n[Folvane=S" + std::to_string(sections) +
                        "]\r\nColour=" + std::to_string(sections) + "\r\n";
        junk.replace(at, s.size(), s);
    }
    WriteBytes(dir / "FOLVANE.INI", junk);
    // Frees the 50 MiB before the reader allocates its own buffers.
    junk = {};
    PageList read;
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), read), SettingsFileState::Read);
    // The count holds only if the random bytes form no header of their own; with this fixed seed
    // they form none.
    ASSERT_EQ(read.size(), static_cast<std::size_t>(sections));
    EXPECT_EQ(read[3]->Name, u"S3");
    EXPECT_EQ(read[3]->Colour, u"3");

    // One line of 8 MB holding keys everywhere, and no line end at all.
    std::string line = "[Folvane=Long]\n";
    while (line.size() < (8u << 20))
        line += "Colour=1 Layer=2 WorkingDir=/x/ ";
    WriteBytes(dir / "FOLVANE.INI", line);
    read.clear();
    ASSERT_EQ(ReadSettingsFile(dir.U("FOLVANE.INI"), read), SettingsFileState::Read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->Name, u"Long");
}

// --- the session's settings flow ---

std::u16string startDir;
// Stands in for the host's start-folder callback: copies startDir with a terminating zero and
// returns 0 when it is empty.
int TestStartDir(char16_t* buffer) {
    startDir.copy(buffer, startDir.size());
    buffer[startDir.size()] = 0;
    return startDir.empty() ? 0 : 1;
}
int NoExt(char16_t*) {
    return 0;
}
int NoMask() {
    return 0;
}

// Host table for plugin sessions: the start folder comes from startDir, and the extension and
// gray-out callbacks report nothing.
HostFunctionTable PluginTable() {
    HostFunctionTable t;
    t.getStartDir = TestStartDir;
    t.getStartExt = NoExt;
    t.getWhatToGrayOut = NoMask;
    return t;
}

// Requires exactly one prompt: the string-table text for id, the fixed caption, a warning icon and
// an OK button.
void ExpectWarning(const ScriptedPrompts& prompts, int id) {
    ASSERT_EQ(prompts.Messages().size(), 1u);
    const auto& m = prompts.Messages()[0];
    EXPECT_EQ(m.text, LoadString(id));
    EXPECT_EQ(m.caption, u"Folvane message");
    EXPECT_EQ(m.icon, PromptIcon::Warning);
    EXPECT_EQ(m.buttons, PromptButtons::Ok);
}

TEST(SessionSettings, NoFileMakesTwentyPagesAndClosingWritesThePageOnScreen) {
    TempDir dir;
    // startDir names a file inside the folder. The expected settingsPath shows that the folder
    // part is used to place FOLVANE.INI.
    startDir = FromUtf8(dir.path().string()) + u"/module.arx";
    ScriptedPrompts prompts;
    auto session = MakePluginSession(PluginTable(), prompts);
    session->DetectHost();
    EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Read);
    EXPECT_EQ(session->settingsPath, dir.U("FOLVANE.INI"));
    std::string made = ReadBytes(dir / "FOLVANE.INI");
    EXPECT_EQ(Show(Parse(made)).size(), 20u);
    // The new file stores the whole startDir, file name included, as WorkingDir of the first
    // section, followed directly by the next header.
    EXPECT_NE(made.find("WorkingDir=" + ToUtf8(startDir) +
                        "\r\nExtension=\r\nStatus=0\r\n"
                        "[Folvane = Page 1]"),
              std::string::npos);

    auto names = session->FillPageList();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[19], u"Page 19");
    EXPECT_EQ(session->currentPage, 0);

    session->workingDir = u"/plans/";
    session->filter = u"*.DWG";
    // StorePageState copies workingDir and filter into page 0 and marks it current;
    // WriteSettings(0) then writes the list to disk.
    session->StorePageState(0);
    session->WriteSettings(0);
    auto written = Parse(ReadBytes(dir / "FOLVANE.INI"));
    ASSERT_EQ(written.size(), 20u);
    EXPECT_EQ(Show(*written[0]), "Page 0||/plans/|*.DWG|1|Current_layer|");
    EXPECT_EQ(Show(*written[1]), "Page 1||||0|Current_layer|");
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST(SessionSettings, LaterCurrentPageWinsAndOnlyTheFirstIsWrittenCurrent) {
    TempDir dir;
    // A and C both have Status 1, and the middle section has an empty name.
    WriteBytes(dir / "FOLVANE.INI",
               "[Folvane=A]\r\nStatus=1\r\n[Folvane=]\r\nStatus=0\r\n[Folvane=C]\r\nStatus=1\r\n");
    startDir = FromUtf8(dir.path().string()) + u"/";
    ScriptedPrompts prompts;
    auto session = MakePluginSession(PluginTable(), prompts);
    ASSERT_EQ(session->ReadSettings(), SettingsOutcome::Read);
    auto names = session->FillPageList();
    // The empty name is shown by its position as "Page 1", and the later current page (index 2)
    // becomes currentPage.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"Page 1", u"C"}));
    EXPECT_EQ(session->currentPage, 2);
    session->WriteSettings(-1);
    // When written, only the first current page in list order keeps Status 1, whatever currentPage
    // holds. The empty name is stored as "Page 1".
    EXPECT_EQ(Show(Parse(ReadBytes(dir / "FOLVANE.INI"))),
              (std::vector<std::string>{"A||||1|Current_layer|", "Page 1||||0|Current_layer|",
                                        "C||||0|Current_layer|"}));
}

TEST(SessionSettings, StorePageStateKeepsTheApplicationOfHostedRuns) {
    ScriptedPrompts prompts;
    auto session = MakePluginSession(PluginTable(), prompts);
    session->pages.push_back(Page(u"A", u"", u"", u"1", u"", u"", u"/bin/a"));
    session->pages.push_back(Page(u"B", u"", u"", u"0", u"", u"", u"/bin/b"));
    session->workingDir = u"/w/";
    session->filter = u"*.BMP";
    session->application = u"/bin/new";
    // -1 selects nothing: page 0 keeps its Status 1 and every other field.
    session->StorePageState(-1);  // nothing selected: nothing changes
    EXPECT_EQ(Show(*session->pages[0]), "A|/bin/a|||1||");
    session->hostPresent = true;
    // With a host present, selecting page 1 clears page 0's Status and gives page 1 the folder,
    // filter and Status 1. The page's own application is kept.
    session->StorePageState(1);
    EXPECT_EQ(Show(*session->pages[0]), "A|/bin/a|||0||");
    EXPECT_EQ(Show(*session->pages[1]), "B|/bin/b|/w/|*.BMP|1||");
    session->hostPresent = false;
    // Without a host, the session's application replaces the stored one as well.
    session->StorePageState(0);
    EXPECT_EQ(Show(*session->pages[0]), "A|/bin/new|/w/|*.BMP|1||");
}

TEST(SessionSettings, ReadOnlyFileIsReadThenWritingGives105) {
    TempDir dir;
    WriteBytes(dir / "FOLVANE.INI", "[Folvane=A]\r\nStatus=0\r\n");
    ::chmod((dir / "FOLVANE.INI").c_str(), 0444);
    startDir = FromUtf8(dir.path().string()) + u"/";
    ScriptedPrompts prompts;
    auto session = MakePluginSession(PluginTable(), prompts);
    EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Read);
    ASSERT_EQ(session->pages.size(), 1u);
    EXPECT_EQ(session->pages[0]->Name, u"A");
    EXPECT_TRUE(prompts.Messages().empty());
    // The write is refused: the read-only file draws one warning (string 105), and the expectation
    // below checks that its bytes are unchanged.
    session->WriteSettings(-1);
    ExpectWarning(prompts, 105);
    EXPECT_EQ(ReadBytes(dir / "FOLVANE.INI"), "[Folvane=A]\r\nStatus=0\r\n");
}

TEST(SessionSettings, NewFileThatCannotBeMadeGives105) {
    TempDir dir;
    WriteBytes(dir / "plain", "p");
    // The start folder lies under a regular file, so no settings file can be created there.
    startDir = FromUtf8((dir / "plain").string()) + u"/x";
    ScriptedPrompts prompts;
    auto session = MakePluginSession(PluginTable(), prompts);
    EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Failed);
    EXPECT_TRUE(session->pages.empty());
    ExpectWarning(prompts, 105);
}

TEST(SessionSettings, LibraryWithoutItsFileOrHostGives106AndWritesNothing) {
    ScriptedPrompts prompts;
    // The library name is never found, so neither a folder nor a host is available.
    auto session = MakeLibrarySession(u"", prompts, u"FOLVNOSUCHLIBRARY");
    session->DetectHost();
    EXPECT_FALSE(session->hostPresent);
    EXPECT_EQ(session->ReadSettings(), SettingsOutcome::EndDialog);
    ExpectWarning(prompts, 106);
    EXPECT_TRUE(session->settingsPath.empty());
    // Records are cleared so that the check below proves WriteSettings itself shows nothing and
    // writes nowhere.
    prompts.ClearRecords();
    session->WriteSettings(-1);
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST(SessionSettings, LibraryFindsItsFolderAlongTheSearchPath) {
    TempDir dir;
    // An empty file under the lower-case library name, placed in the folder that becomes the
    // current directory.
    WriteBytes(dir / "folvsettingstest.dll", "");
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    ScriptedPrompts prompts;
    auto session = MakeLibrarySession(u"", prompts, u"FOLVSETTINGSTEST");
    session->DetectHost();
    SettingsOutcome outcome = session->ReadSettings();
    // The saved current folder is restored before the checks, so later tests and TempDir's removal
    // see it unchanged.
    fs::current_path(saved);
    EXPECT_EQ(outcome, SettingsOutcome::Read);
    EXPECT_EQ(session->settingsPath, dir.U("FOLVANE.INI"));
    // No settings file existed there, so twenty new pages were made beside the found library.
    EXPECT_EQ(session->pages.size(), 20u);
}

}  // namespace
}  // namespace folv
