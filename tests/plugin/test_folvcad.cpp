// The stand-in host on its own (its layer table and its reader of LISP lines), then the
// plug-in run in it from scripts, the explorer's window off screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/folvcad/layer_table.h"
#include "tools/folvcad/lisp_reader.h"

namespace folvcad {
namespace {

namespace fs = std::filesystem;
namespace fx = folv::fixtures;

// --- the layer table ---

struct LayerCase {
    // Also the generated test name, so it must be a valid gtest name: letters, digits and
    // underscores only.
    const char* name;
    // The answers given to the layer command one by one, in order; an empty answer ends the
    // command, as the setup line in the test shows.
    std::vector<std::u16string> options;
    std::u16string expected;  // name:flags:colour per layer, the current one marked *
    // How many times the complaint callback runs for these options alone; the setup before them
    // must add none.
    int complaints;
};

// A row is named by its name, in failures and in the test list.
void PrintTo(const LayerCase& row, std::ostream* os) {
    *os << row.name;
}

// Builds one line with every layer in the table's own order, each as name:flags:colour with a star
// after the current one and a space after each, the last included; two layers with A frozen and
// locked give "0:0:7* A:5:5 ".
std::u16string Describe(const LayerTable& table) {
    std::u16string text;
    for (const Layer& layer : table.Layers()) {
        text += layer.name + u":" + folv::FromUtf8(std::to_string(layer.flags)) + u":" +
                folv::FromUtf8(std::to_string(layer.colour));
        // The current layer is found by exact name equality, so a layer whose name differs only in
        // case gets no star.
        if (layer.name == table.Current())
            text += u"*";
        // This space follows every layer, which is why every expected string in the rows ends with
        // one.
        text += u" ";
    }
    return text;
}

class LayerTableTest : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerTableTest, AppliesTheOptions) {
    // A new table holds only layer 0 with colour 7, current, as every expected string starts that
    // way.
    LayerTable table;
    int complaints = 0;
    // Every row starts from the same state: "m A" makes A and sets it current, "c 5 A" colours it,
    // "set 0" makes 0 current again, and the empty answer ends the command, giving "0:0:7* A:0:5
    // ".
    table.Apply({u"m", u"A", u"c", u"5", u"A", u"set", u"0", u""},
                [&](std::u16string_view) { ++complaints; });
    // ASSERT stops the row here if the setup complained, so the count checked below belongs to the
    // row's options only.
    ASSERT_EQ(complaints, 0);
    table.Apply(GetParam().options, [&](std::u16string_view) { ++complaints; });
    // Compared as UTF-8 so a failure prints readable text.
    EXPECT_EQ(folv::ToUtf8(Describe(table)), folv::ToUtf8(GetParam().expected));
    EXPECT_EQ(complaints, GetParam().complaints);
}

// The flags are additive: freezing alone gives 1 and locking adds 4, so freeze plus lock gives 5.
// Off leaves the flags alone and negates the colour: off gives -5, colour 2 makes it 2, on keeps
// it at 2 and off again gives -2. An unknown option or a missing name ends the command with one
// complaint, and nothing after it is applied. A leading empty answer ends it with none.
INSTANTIATE_TEST_SUITE_P(
    Options, LayerTableTest,
    ::testing::Values(
        LayerCase{"FreezeAndLock", {u"f", u"a", u"lock", u"A", u""}, u"0:0:7* A:5:5 ", 0},
        LayerCase{"ThawUnlockSet",
                  {u"f", u"A", u"lock", u"A", u"t", u"A", u"unlock", u"A", u"set", u"A", u""},
                  u"0:0:7 A:0:5* ",
                  0},
        LayerCase{"OffKeepsTheColourNegative",
                  {u"off", u"A", u"c", u"2", u"A", u"on", u"A", u"off", u"A", u""},
                  u"0:0:7* A:0:-2 ",
                  0},
        LayerCase{"SetRefusesAFrozenLayer", {u"f", u"A", u"set", u"A", u""}, u"0:0:7* A:1:5 ", 1},
        LayerCase{"CurrentLayerCannotBeFrozen", {u"f", u"0", u""}, u"0:0:7* A:0:5 ", 1},
        LayerCase{"MakeCreatesWithColourAndSetsCurrent",
                  {u"m", u"B", u"c", u"3", u"B", u""},
                  u"0:0:7 A:0:5 B:0:3* ",
                  0},
        LayerCase{"NewCreatesSeveral", {u"new", u"B,C", u""}, u"0:0:7* A:0:5 B:0:7 C:0:7 ", 0},
        LayerCase{
            "MissingLayerIsReported", {u"lock", u"Z", u"set", u"Z", u""}, u"0:0:7* A:0:5 ", 2},
        LayerCase{"BadColourIsReported", {u"c", u"300", u"A", u""}, u"0:0:7* A:0:5 ", 1},
        LayerCase{
            "UnknownOptionEndsTheCommand", {u"explode", u"A", u"f", u"A"}, u"0:0:7* A:0:5 ", 1},
        LayerCase{"MissingNameEndsTheCommand", {u"f"}, u"0:0:7* A:0:5 ", 1},
        LayerCase{"EmptyAnswerEndsTheCommand", {u"", u"f", u"A"}, u"0:0:7* A:0:5 ", 0}),
    [](const ::testing::TestParamInfo<LayerCase>& row) { return row.param.name; });

// The four prefixed spellings in mixed case must count as the layer command; the plain word,
// another command and the empty string must not.
TEST(CommandWordTest, KnowsTheLayerCommandInItsSpellings) {
    for (const char16_t* name : {u"_.-layer", u"-LAYER", u"_-Layer", u"._-layer"})
        EXPECT_TRUE(IsLayerCommand(name)) << folv::ToUtf8(name);
    for (const char16_t* name : {u"layer", u"_.insert", u""})
        EXPECT_FALSE(IsLayerCommand(name)) << folv::ToUtf8(name);
}

// --- the reader of LISP lines ---

TEST(LispReaderTest, ReadsCallsWithTheirArguments) {
    std::string error;
    // After C++ unescaping the line reads (folx "a \"b\" \\c" 5 -2.5 nil (1 2)): a symbol, a
    // string with escapes, an integer, a real, nil and a nested list, six items in all.
    auto form = ReadLisp(u"(folx \"a \\\"b\\\" \\\\c\" 5 -2.5 nil (1 2))", &error);
    ASSERT_TRUE(form) << error;
    ASSERT_EQ(form->items.size(), 6u);
    // The symbol was read as lower case, so IsSymbol matches it against the upper-case name.
    EXPECT_TRUE(form->items[0].IsSymbol(u"FOLX"));
    EXPECT_EQ(form->items[1].text, u"a \"b\" \\c");
    EXPECT_EQ(form->items[2].integer, 5);
    EXPECT_EQ(form->items[3].real, -2.5);
    // nil is read as the symbol NIL, not as an empty list.
    EXPECT_TRUE(form->items[4].IsSymbol(u"NIL"));
    EXPECT_EQ(form->items[5].items.size(), 2u);
    // QuoteLisp does the reverse of item 1's reading: it adds the surrounding quotes and escapes
    // quotes and backslashes again.
    EXPECT_EQ(QuoteLisp(u"a \"b\" \\c"), u"\"a \\\"b\\\" \\\\c\"");
}

TEST(LispReaderTest, RefusesWhatIsNotOneExpression) {
    // A hundred nested empty lists; the reader must refuse a nesting this deep.
    const std::u16string deep = std::u16string(100, u'(') + std::u16string(100, u')');
    // An open string, an open list, a stray closing parenthesis, one alone, two expressions, an
    // empty line and a string that ends in a lone backslash.
    for (const std::u16string& line :
         {std::u16string(u"(folx \"abc"), std::u16string(u"(folx"), std::u16string(u"(folx))"),
          std::u16string(u")"), std::u16string(u"(a) (b)"), std::u16string(u""),
          std::u16string(u"(folx \"abc\\"), deep}) {
        std::string error;
        EXPECT_FALSE(ReadLisp(line, &error)) << folv::ToUtf8(line);
        // Each refusal must also give a reason in error.
        EXPECT_FALSE(error.empty());
    }
}

// --- the plug-in in the stand-in ---

// A folder with the plug-in, its settings and two drawings.
class FolvcadRun : public ::testing::Test {
  protected:
    // Each test gets its own folder, so runs never see one another's settings or drawings.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "folvcad_XXXXXX").string();
        // mkdtemp fills in the XXXXXX within pattern, so pattern then holds the folder actually
        // made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "plug");
        fs::create_directories(root_ / "dwgs");
        // The module is copied under the name that Run loads with --load.
        fs::copy_file(FOLX_MODULE, root_ / "plug" / "folx2011.arx");
        const auto preview = fx::SolidImage(8, 8, 8, 1, fx::DrawingPalette(8));
        // Both drawings carry the same preview, so nothing but their names sets them apart.
        for (const char* name : {"A.dwg", "B.dwg"})
            ASSERT_TRUE(fx::WriteFileBytes(root_ / "dwgs" / name,
                                           fx::DrawingWithPreview("AC1015", preview)));
    }
    // The error_code overload keeps a failed removal from throwing during teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // With the trailing slash, expected paths are just Drawings() plus a file name, matching the
    // WorkingDir written by WritePage.
    std::string Drawings() const { return (root_ / "dwgs").string() + "/"; }
    std::string PluginFolder() const { return (root_ / "plug").string() + "/"; }

    // One page on the drawings; a null layer or colour leaves its key out.
    void WritePage(const char* layer, const char* colour) {
        // Opening truncates the file, so each call replaces the previous page instead of adding to
        // it.
        std::ofstream ini(root_ / "plug" / "FOLVANE.INI");
        ini << "[Folvane=Plans]\nWorkingDir=" << Drawings() << "\nExtension=*.dwg\nStatus=1\n";
        if (layer)
            ini << "Layer=" << layer << "\n";
        if (colour)
            ini << "Colour=" << colour << "\n";
    }

    // The lines the host prints for the script, without the banner's empty lines.
    std::vector<std::string> Run(const std::string& script, const char* options = "") {
        // Each Run overwrites this one script file.
        const fs::path file = root_ / "run.scr";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before the host reads it.
        std::ofstream(file) << script;
        // The host runs from the test folder with Qt's offscreen platform, timeout ends a host
        // that hangs, and stderr is dropped so only stdout is compared. options goes in unquoted,
        // so it can carry several words such as "--documents 2".
        const std::string command =
            "cd '" + root_.string() + "' && QT_QPA_PLATFORM=offscreen timeout 60 '" +
            FOLVCAD_PROGRAM + "' " + options + " --load '" + PluginFolder() +
            "folx2011.arx' --script '" + file.string() + "' 2>/dev/null";
        std::vector<std::string> lines;
        // If the host cannot be started, the result is empty and status_ keeps its earlier value.
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr)
            return lines;
        std::string line;
        // The output is split at each newline one character at a time; empty lines, like the
        // banner's, are dropped.
        for (int c; (c = std::fgetc(out)) != EOF;) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        }
        // A last line without a newline is still kept.
        if (!line.empty())
            lines.push_back(line);
        // pclose gives the host's wait status, which is 0 only for a normal exit with code 0, not
        // when timeout ended it.
        status_ = ::pclose(out);
        return lines;
    }

    // The lines that begin with one of the words.
    static std::vector<std::string> Only(const std::vector<std::string>& lines,
                                         std::vector<std::string> words) {
        // Lines keep their order; the break keeps a line once even when several words match.
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            for (const std::string& word : words) {
                // rfind from position 0 only matches at the start, so this is a prefix test.
                if (line.rfind(word, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
            }
        }
        return kept;
    }

    fs::path root_;
    // Stays -1 until a Run reaches pclose.
    int status_ = -1;
};

const std::string kBanner = "Type FOLX or FOLVANE to start Folvane";
// The four names FUNCTIONS lists for a document where the plug-in is loaded, in this order.
const std::string kFourFunctions = "\"C:FOLX\" \"C:FOLVANE\" \"FOLVANE\" \"FOLX\"";

// Two documents at start give two banners. CLOSE leaves Drawing1 with all four functions, and NEW
// gives Drawing3 its own banner and functions, so loading and unloading act on one document only.
TEST_F(FolvcadRun, EachDocumentGetsTheBannerAndTheFunctionsAndLosesThemAlone) {
    const auto lines = Run("FUNCTIONS\nCLOSE\nFUNCTIONS\nNEW\nFUNCTIONS\n", "--documents 2");
    // The host must end normally after the whole script.
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(
        Only(lines, {"Type", "FUNCTIONS"}),
        (std::vector<std::string>{kBanner, kBanner, "FUNCTIONS \"Drawing2.dwg\" " + kFourFunctions,
                                  "FUNCTIONS \"Drawing1.dwg\" " + kFourFunctions, kBanner,
                                  "FUNCTIONS \"Drawing3.dwg\" " + kFourFunctions}));
}

// The first RESULT is what setvar returns; then the typed command and the LISP call each bring the
// alert and return nil.
TEST_F(FolvcadRun, AnotherReleaseGetsTheAlertAndNil) {
    WritePage("WALLS", "1");
    const auto lines = Run("(setvar \"ACADVER\" \"17.2s\")\nFOLX\n(FOLVANE)\n");
    EXPECT_EQ(Only(lines, {"ALERT", "RESULT", "DIALOG"}),
              (std::vector<std::string>{"RESULT \"17.2s\"", "ALERT \"Improper Autocad version\"",
                                        "RESULT nil", "ALERT \"Improper Autocad version\"",
                                        "RESULT nil"}));
}

// After a cancel the only kept line is the nil result: no command, no SETVAR and no further dialog
// line.
TEST_F(FolvcadRun, CancelGivesNilAndSendsNothing) {
    WritePage("WALLS", "1");
    const auto lines = Run("DIALOG click 1001\nDIALOG cancel\nFOLX\n");
    EXPECT_EQ(Only(lines, {"COMMAND", "RESULT", "SETVAR", "DIALOG"}),
              std::vector<std::string>{"RESULT nil"});
}

// Of two drawings whose names differ only in case, the one whose cell was clicked last is
// the one inserted, though the details name both alike.
TEST_F(FolvcadRun, InsertTakesTheClickedFileOfACasePair) {
    const auto preview = fx::SolidImage(8, 8, 8, 1, fx::DrawingPalette(8));
    for (const char* name : {"plan.dwg", "PLAN.DWG"})
        ASSERT_TRUE(
            fx::WriteFileBytes(root_ / "dwgs" / name, fx::DrawingWithPreview("AC1015", preview)));
    // The dialog lines of one run and the file that must be inserted after them.
    struct Case {
        const char* clicks;
        const char* inserted;
    } cases[] = {
        {"DIALOG click 1003\n", "plan.dwg"},
        {"DIALOG click 1004\n", "PLAN.DWG"},
        {"DIALOG click 1004\nDIALOG click 1003\n", "plan.dwg"},
        {"DIALOG click 1003\nDIALOG click 1004\n", "PLAN.DWG"},
    };
    // The page is written again for each run, since the plug-in can write a settings file itself,
    // as the empty-folder test shows.
    for (const Case& c : cases) {
        WritePage("WALLS", "1");
        const auto lines = Run(std::string(c.clicks) + "DIALOG press 1047\nFOLX\n");
        // Exactly one insert command must be sent, naming the file whose cell was clicked last.
        const auto inserts = Only(lines, {"COMMAND \"_.insert\""});
        EXPECT_EQ(inserts, std::vector<std::string>{"COMMAND \"_.insert\" \"" + Drawings() +
                                                    c.inserted + "\""})
            << c.clicks;
    }
}

struct InsertRunCase {
    const char* name;
    const char* layer;   // null: no key in the settings
    const char* colour;  // null: no key in the settings
    std::string setup;   // command lines run before FOLX
    // The lines FOLX must print before the insert command, in order.
    std::vector<std::string> sent;
    std::string resultTail;  // the list's last two elements
    // What LAYERS prints once FOLX has finished.
    std::vector<std::string> layers;
};

void PrintTo(const InsertRunCase& row, std::ostream* os) {
    *os << row.name;
}

class InsertRun : public FolvcadRun, public ::testing::WithParamInterface<InsertRunCase> {};

// A setup line runs first, then one dialog click and press, FOLX, and LAYERS to show the layer
// table it left.
TEST_P(InsertRun, SendsTheLayerCommandsAndTheInsert) {
    const InsertRunCase& c = GetParam();
    WritePage(c.layer, c.colour);
    const auto lines = Run(c.setup + "DIALOG click 1002\nDIALOG press 1047\nFOLX\nLAYERS\n");
    std::vector<std::string> expected = c.sent;
    expected.push_back("COMMAND \"_.insert\" \"" + Drawings() + "B.dwg\"");
    // The returned list holds the upper-cased file name, the drawing folder with its slash, the
    // word insert and the row's last two elements.
    expected.push_back("RESULT (\"B.DWG\" \"" + Drawings() + "\" \"insert\" " + c.resultTail + ")");
    expected.insert(expected.end(), c.layers.begin(), c.layers.end());
    // The setup's own commands come first; what FOLX did follows.
    auto got = Only(lines, {"COMMAND", "RESULT", "SETVAR", "LAYER", "DIALOG", "MESSAGE"});
    // Two kept lines are counted per setup line: kFreezeAndLock is one line, so the first two are
    // dropped; an empty setup drops none.
    const auto setupLines =
        static_cast<std::ptrdiff_t>(2 * std::count(c.setup.begin(), c.setup.end(), '\n'));
    // ASSERT so the erase below never runs past the end of got.
    ASSERT_GE(static_cast<std::ptrdiff_t>(got.size()), setupLines);
    got.erase(got.begin(), got.begin() + setupLines);
    EXPECT_EQ(got, expected);
}

const std::string kFreezeAndLock =
    "(command \"_.-layer\" \"m\" \"WALLS\" \"c\" \"5\" \"WALLS\" \"set\" \"0\" \"f\" \"WALLS\" "
    "\"lock\" \"WALLS\" \"\")\n";
// Like kFreezeAndLock, but off instead of freeze, so WALLS has flags 4 and colour -5.
const std::string kOffAndLock =
    "(command \"_.-layer\" \"m\" \"WALLS\" \"c\" \"5\" \"WALLS\" \"set\" \"0\" \"off\" \"WALLS\" "
    "\"lock\" \"WALLS\" \"\")\n";

// A layer line is read whole, however long; a layer longer than the plug-in holds is refused,
// never cut to the name of another layer.
const std::string kLongLayer(300, 'L');
// Long, yet within what the plug-in takes, so this layer is made and set current in full.
const std::string kReadLayer(253, 'L');

// Frozen and locked gets thaw and unlock in one command; off and locked gets on and unlock as two.
// A missing layer is made with the colour, and echo is turned off and back on around these. A name
// that is the current-layer word in any case sends nothing and leaves the setup's state. Without
// layer and colour, or with a layer that is too long, the result names Current_Layer, and the
// colour falls back to bylayer only when it is missing.
INSTANTIATE_TEST_SUITE_P(
    Pages, InsertRun,
    ::testing::Values(
        InsertRunCase{"FrozenAndLocked",
                      "WALLS",
                      "1",
                      kFreezeAndLock,
                      {"SETVAR \"CMDECHO\" 0",
                       "COMMAND \"_.-layer\" \"t\" \"WALLS\" \"unlock\" \"WALLS\" \"\"",
                       "COMMAND \"_.-layer\" \"set\" \"WALLS\" \"\"", "SETVAR \"CMDECHO\" 1"},
                      "\"WALLS\" \"1\"",
                      {"LAYER \"0\" flags 0 colour 7", "LAYER \"WALLS\" flags 0 colour 5 current"}},
        InsertRunCase{"OffAndLocked",
                      "WALLS",
                      "1",
                      kOffAndLock,
                      {"SETVAR \"CMDECHO\" 0", "COMMAND \"_.-layer\" \"on\" \"WALLS\" \"\"",
                       "COMMAND \"_.-layer\" \"unlock\" \"WALLS\" \"\"",
                       "COMMAND \"_.-layer\" \"set\" \"WALLS\" \"\"", "SETVAR \"CMDECHO\" 1"},
                      "\"WALLS\" \"1\"",
                      {"LAYER \"0\" flags 0 colour 7", "LAYER \"WALLS\" flags 0 colour 5 current"}},
        InsertRunCase{"MissingWithColour3",
                      "DOORS",
                      "3",
                      "",
                      {"SETVAR \"CMDECHO\" 0",
                       "COMMAND \"_.-layer\" \"m\" \"DOORS\" \"c\" \"3\" \"DOORS\" \"\"",
                       "SETVAR \"CMDECHO\" 1"},
                      "\"DOORS\" \"3\"",
                      {"LAYER \"0\" flags 0 colour 7", "LAYER \"DOORS\" flags 0 colour 3 current"}},
        InsertRunCase{"CurrentLayerInAnyCase",
                      "CURRENT_layer",
                      "3",
                      kFreezeAndLock,
                      {},
                      "\"CURRENT_layer\" \"3\"",
                      {"LAYER \"0\" flags 0 colour 7 current", "LAYER \"WALLS\" flags 5 colour 5"}},
        InsertRunCase{"NoLayerAndNoColour",
                      nullptr,
                      nullptr,
                      "",
                      {},
                      "\"Current_Layer\" \"bylayer\"",
                      {"LAYER \"0\" flags 0 colour 7 current"}},
        InsertRunCase{"LayerLongerThanThePluginHolds",
                      kLongLayer.c_str(),
                      "3",
                      "",
                      {},
                      "\"Current_Layer\" \"3\"",
                      {"LAYER \"0\" flags 0 colour 7 current"}},
        InsertRunCase{"LongLayerLine",
                      kReadLayer.c_str(),
                      "3",
                      "",
                      {"SETVAR \"CMDECHO\" 0",
                       "COMMAND \"_.-layer\" \"m\" \"" + kReadLayer + "\" \"c\" \"3\" \"" +
                           kReadLayer + "\" \"\"",
                       "SETVAR \"CMDECHO\" 1"},
                      "\"" + kReadLayer + "\" \"3\"",
                      {"LAYER \"0\" flags 0 colour 7",
                       "LAYER \"" + kReadLayer + "\" flags 0 colour 3 current"}}),
    [](const ::testing::TestParamInfo<InsertRunCase>& row) { return row.param.name; });

// A folder argument makes each call report the choice (xref first, then insert) and send nothing;
// LAYERS shows only layer 0, so no layer was made.
TEST_F(FolvcadRun, AFolderArgumentOnlyReportsTheChoice) {
    WritePage("WALLS", "1");
    // A folder that does not exist: the settings come from the plug-in's folder all the same.
    const auto lines = Run("DIALOG click 1001\nDIALOG press 32782\n(FOLX \"" + PluginFolder() +
                           "\")\nDIALOG click 1002\nDIALOG press 1047\n(FOLVANE \"" +
                           (root_ / "no" / "such" / "folder").string() + "\")\nLAYERS\n");
    EXPECT_EQ(Only(lines, {"COMMAND", "RESULT", "SETVAR", "LAYER", "DIALOG"}),
              (std::vector<std::string>{
                  "RESULT (\"A.DWG\" \"" + Drawings() + "\" \"xref\" \"WALLS\" \"1\")",
                  "RESULT (\"B.DWG\" \"" + Drawings() + "\" \"insert\" \"WALLS\" \"1\")",
                  "LAYER \"0\" flags 0 colour 7 current"}));
}

// An existing folder given as argument receives the settings file, even after a cancel, and the
// plug-in's own folder gets none.
TEST_F(FolvcadRun, AnExistingEmptyFolderArgumentHoldsTheSettings) {
    fs::create_directories(root_ / "empty");
    const auto lines = Run("DIALOG cancel\n(FOLX \"" + (root_ / "empty").string() + "/\")\n");
    EXPECT_EQ(Only(lines, {"RESULT"}), std::vector<std::string>{"RESULT nil"});
    EXPECT_TRUE(fs::exists(root_ / "empty" / "FOLVANE.INI"));
    EXPECT_FALSE(fs::exists(root_ / "plug" / "FOLVANE.INI"));
}

// The xref press sends -xref with the block named after the file, and no SETVAR or layer command
// comes before it.
TEST_F(FolvcadRun, XRefWithoutArgumentAttaches) {
    WritePage("WALLS", "1");
    const auto lines = Run("DIALOG click 1001\nDIALOG press 32782\nFOLVANE\n");
    EXPECT_EQ(Only(lines, {"COMMAND", "RESULT", "SETVAR"}),
              (std::vector<std::string>{
                  "COMMAND \"_.-xref\" \"A\" \"" + Drawings() + "A.dwg\"",
                  "RESULT (\"A.DWG\" \"" + Drawings() + "\" \"xref\" \"WALLS\" \"1\")"}));
}

TEST_F(FolvcadRun, BadArgumentsAndLinesAreRefusedCleanly) {
    // An empty colour key makes the result report bylayer.
    WritePage("Current_layer", "");
    // 300 characters, the slash included.
    const std::string longArgument = "/" + std::string(299, 'x');
    const auto lines = Run(
        // Too long for the start path: the plug-in's folder serves, and the argument still
        // says "report only".
        "DIALOG click 1001\nDIALOG press 1047\n(FOLX \"" + longArgument +
        "\")\n"
        // Not a string: as without an argument, so the insert is sent.
        "DIALOG click 1001\nDIALOG press 1047\n(FOLX 5)\n"
        // Not LISP at all.
        "(FOLX \"open\n(FOLX))\n)\n(\"FOLX\")\nFUNCTIONS\n");
    // None of the bad lines may end the host.
    EXPECT_EQ(status_, 0);
    // A too-long string argument reports without inserting, while the number 5 inserts like a call
    // without an argument. The LISP lines fail in turn as an open string, extra text, a line that
    // is not LISP and so is read as an unknown command, and a call whose head is a string; the
    // functions are still defined afterwards.
    EXPECT_EQ(
        Only(lines, {"COMMAND", "RESULT", "; error", "Unknown", "FUNCTIONS"}),
        (std::vector<std::string>{
            "RESULT (\"A.DWG\" \"" + Drawings() + "\" \"insert\" \"Current_layer\" \"bylayer\")",
            "COMMAND \"_.insert\" \"" + Drawings() + "A.dwg\"",
            "RESULT (\"A.DWG\" \"" + Drawings() + "\" \"insert\" \"Current_layer\" \"bylayer\")",
            "; error: malformed string on input", "; error: extra text after the expression",
            "Unknown command \")\".", "; error: bad function",
            "FUNCTIONS \"Drawing1.dwg\" " + kFourFunctions}));
}

}  // namespace
}  // namespace folvcad
