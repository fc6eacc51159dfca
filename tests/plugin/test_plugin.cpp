// The plug-in against a host of the test's own: the LISP table, the dispatcher, the release
// check, the bridge state and the layer, insert and attach commands.

#include <gtest/gtest.h>

#include <cstdarg>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "plugin/application.h"
#include "plugin/arx_functions.h"
#include "plugin/bridge.h"
#include "plugin/explorer_command.h"

namespace folx {
namespace {

using arx::ResultBuffer;

// What the fake host knows and what it was asked, in order.
struct FakeHost {
    // Each fake call adds one line here, and tests compare the whole sequence, order included.
    std::vector<std::string> events;
    // The layer record acdbTblSearch answers with; none: the layer does not exist.
    bool layerExists = false;
    // None makes the record lack the flags group, as in the RecordWithoutFlags row.
    std::optional<short> layerFlags;
    // A negative value means the layer is off, as the OffAndLocked rows show.
    std::optional<short> layerColour;
    // None makes acedGetVar fail for CMDECHO.
    std::optional<short> cmdecho = 1;
    // The release tests replace this with values that must be refused.
    std::optional<std::u16string> acadver = u"18.1s";
    // The one name that FakeDefun answers with an error.
    std::u16string refuseDefun;
    // What acedGetFunCode returns, so a test chooses which table entry the dispatcher sees.
    int funCode = 0;
    // Handed out as it stands by FakeGetArgs; the fixture neither builds nor frees it.
    ResultBuffer* args = nullptr;
    // pushes and pops count resource-handle calls, so a test can check that they pair up.
    int pushes = 0;
    int pops = 0;
};

// The extern "C" fakes cannot capture, so they reach the fixture's FakeHost through this pointer,
// set in SetUp and reset in TearDown.
FakeHost* host = nullptr;

// A null text becomes empty so that recording never reads through null.
std::string Narrow(const char16_t* text) {
    return folv::ToUtf8(text ? text : u"");
}

// Value-initialised, so next starts null and the value is zeroed.
ResultBuffer* Node(short type) {
    auto* node = new ResultBuffer{};
    node->type = type;
    return node;
}

// The copy is allocated with new[] and ends with a terminator; FakeRelRb frees it with delete[].
char16_t* Copy(std::u16string_view text) {
    auto* copy = new char16_t[text.size() + 1];
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    return copy;
}

// Frees the whole chain; only string nodes own their text.
extern "C" int FakeRelRb(ResultBuffer* list) {
    while (list) {
        ResultBuffer* next = list->next;
        if (list->type == arx::RTSTR)
            delete[] list->value.text;
        delete list;
        list = next;
    }
    return arx::RTNORM;
}

// Reads type/value pairs until a type of 0 and appends each node through tail, so the list keeps
// argument order. Other values are read as int because varargs promote short.
extern "C" ResultBuffer* FakeBuildList(int type, ...) {
    ResultBuffer* head = nullptr;
    ResultBuffer** tail = &head;
    std::va_list args;
    va_start(args, type);
    for (; type != 0; type = va_arg(args, int)) {
        ResultBuffer* node = Node(static_cast<short>(type));
        if (type == arx::RTSTR)
            node->value.text = Copy(va_arg(args, const char16_t*));
        else
            node->value.shortValue = static_cast<short>(va_arg(args, int));
        *tail = node;
        tail = &node->next;
    }
    va_end(args);
    return head;
}

// Reads type/value pairs until RTNONE; each argument must be a string. Brackets keep empty
// arguments visible as [] in the event line.
extern "C" int FakeCommand(int type, ...) {
    std::string line = "COMMAND";
    std::va_list args;
    va_start(args, type);
    for (; type != arx::RTNONE; type = va_arg(args, int)) {
        EXPECT_EQ(type, arx::RTSTR);
        line += " [" + Narrow(va_arg(args, const char16_t*)) + "]";
    }
    va_end(args);
    host->events.push_back(line);
    return arx::RTNORM;
}

// Only CMDECHO and ACADVER answer, and each only while its value is set; anything else is an
// error. The ACADVER text is a new copy.
extern "C" int FakeGetVar(const char16_t* name, ResultBuffer* result) {
    const std::u16string_view n(name);
    if (n == u"CMDECHO" && host->cmdecho) {
        result->type = arx::RTSHORT;
        result->value.shortValue = *host->cmdecho;
        return arx::RTNORM;
    }
    if (n == u"ACADVER" && host->acadver) {
        result->type = arx::RTSTR;
        result->value.text = Copy(*host->acadver);
        return arx::RTNORM;
    }
    return arx::RTERROR;
}

// Only the short value is recorded, the form CMDECHO is set in.
extern "C" int FakeSetVar(const char16_t* name, const ResultBuffer* value) {
    host->events.push_back("SETVAR " + Narrow(name) + " " +
                           std::to_string(value->value.shortValue));
    return arx::RTNORM;
}

// Only a first search in the LAYER table is expected. The record has a leading group to skip, then
// colour before flags, so the plug-in must find each group by its code rather than its position.
extern "C" ResultBuffer* FakeTblSearch(const char16_t* table, const char16_t* name, int next) {
    EXPECT_EQ(std::u16string_view(table), u"LAYER");
    EXPECT_EQ(next, 0);
    host->events.push_back("SEARCH " + Narrow(name));
    if (!host->layerExists)
        return nullptr;
    ResultBuffer* head = Node(arx::kGroupType);
    head->value.text = nullptr;
    head->type = arx::kGroupName + 1000;  // a group the plug-in passes over
    ResultBuffer** tail = &head->next;
    if (host->layerColour) {
        *tail = Node(arx::kGroupColour);
        (*tail)->value.shortValue = *host->layerColour;
        tail = &(*tail)->next;
    }
    if (host->layerFlags) {
        *tail = Node(arx::kGroupFlags);
        (*tail)->value.shortValue = *host->layerFlags;
    }
    return head;
}

// Only the format is recorded; any further arguments are ignored.
extern "C" int FakePrintf(const char16_t* format, ...) {
    host->events.push_back("PRINT " + Narrow(format));
    return 0;
}

extern "C" int FakeAlert(const char16_t* text) {
    host->events.push_back("ALERT " + Narrow(text));
    return arx::RTNORM;
}

extern "C" int FakeDefun(const char16_t* name, short code) {
    host->events.push_back("DEFUN " + Narrow(name) + " " + std::to_string(code));
    // Refuses only the chosen name; every other definition succeeds.
    return host->refuseDefun == name ? arx::RTERROR : arx::RTNORM;
}

extern "C" int FakeUndef(const char16_t* name, short code) {
    host->events.push_back("UNDEF " + Narrow(name) + " " + std::to_string(code));
    return arx::RTERROR;  // refusals change nothing
}

extern "C" int FakeGetFunCode() {
    return host->funCode;
}
extern "C" ResultBuffer* FakeGetArgs() {
    return host->args;
}
extern "C" int FakeRetList(const ResultBuffer*) {
    host->events.push_back("RETLIST");
    return arx::RTNORM;
}
extern "C" int FakeRetNil() {
    host->events.push_back("RETNIL");
    return arx::RTNORM;
}
extern "C" int FakeRetVoid() {
    host->events.push_back("RETVOID");
    return arx::RTNORM;
}
extern "C" void FakePush(void*) {
    ++host->pushes;
}
extern "C" void FakePop() {
    ++host->pops;
}

class PluginTest : public ::testing::Test {
  protected:
    // Every host entry the plug-in calls is replaced by a fake, and the process-wide bridge state
    // is cleared, so nothing carries over from an earlier test.
    void SetUp() override {
        host = &fake;
        ArxFunctions& a = Arx();
        a.acedDefun = &FakeDefun;
        a.acedUndef = &FakeUndef;
        a.acedGetFunCode = &FakeGetFunCode;
        a.acedGetArgs = &FakeGetArgs;
        a.acedRetList = &FakeRetList;
        a.acedRetNil = &FakeRetNil;
        a.acedRetVoid = &FakeRetVoid;
        a.acutBuildList = &FakeBuildList;
        a.acutRelRb = &FakeRelRb;
        a.acedGetVar = &FakeGetVar;
        a.acedSetVar = &FakeSetVar;
        a.acedCommand = &FakeCommand;
        a.acdbTblSearch = &FakeTblSearch;
        a.acutPrintf = &FakePrintf;
        a.acedAlert = &FakeAlert;
        a.pushResourceHandle = &FakePush;
        a.popResourceHandle = &FakePop;
        Bridge().Clear();
    }
    void TearDown() override {
        // The function table and the LISP override are reset, and host no longer points at this
        // fixture once it is gone.
        Arx() = ArxFunctions{};
        SetLispFunctionForTests(nullptr);
        host = nullptr;
    }

    FakeHost fake;
};

// --- the layer, insert and attach commands ---

struct InsertCase {
    // Also the generated test name.
    const char* name;
    std::u16string layer;
    std::u16string colour;
    bool exists;
    // None: the record carries no flags group.
    std::optional<short> flags;
    // The colour on the record; a negative value means the layer is off.
    std::optional<short> colourOnFile;
    // The complete expected sequence of host calls, insert included.
    std::vector<std::string> events;
};

// A row is named by its name, in failures and in the test list.
void PrintTo(const InsertCase& row, std::ostream* os) {
    *os << row.name;
}

class InsertTest : public PluginTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertTest, SendsTheLayerCommandsThenTheInsert) {
    const InsertCase& c = GetParam();
    fake.layerExists = c.exists;
    fake.layerFlags = c.flags;
    fake.layerColour = c.colourOnFile;
    // The layer and colour are put where InsertDrawing reads them, as the explorer would set them.
    Bridge().layer.Assign(c.layer);
    Bridge().colour.Assign(c.colour);

    InsertDrawing(u"/d/plan.dwg");

    EXPECT_EQ(fake.events, c.events);
}

const std::string kInsert = "COMMAND [_.insert] [/d/plan.dwg]";
const std::string kEchoOff = "SETVAR CMDECHO 0";
const std::string kEchoBack = "SETVAR CMDECHO 1";

// Flags 5 get thaw and unlock together, flags 4 with a negative colour get on and unlock apart,
// and flags 1 get thaw alone; each ends with set. A layer that is on and free only gets set, and
// its colour is not changed. A missing layer is made, with the colour when one is given. A record
// without flags gets a message and no layer command. The current-layer word in any case or
// position, or an empty layer, skips the search and sends only the insert.
INSTANTIATE_TEST_SUITE_P(
    Layers, InsertTest,
    ::testing::Values(
        InsertCase{"FrozenAndLocked",
                   u"WALLS",
                   u"3",
                   true,
                   5,
                   3,
                   {"SEARCH WALLS", kEchoOff, "COMMAND [_.-layer] [t] [WALLS] [unlock] [WALLS] []",
                    "COMMAND [_.-layer] [set] [WALLS] []", kEchoBack, kInsert}},
        InsertCase{"OffAndLocked",
                   u"WALLS",
                   u"3",
                   true,
                   4,
                   -3,
                   {"SEARCH WALLS", kEchoOff, "COMMAND [_.-layer] [on] [WALLS] []",
                    "COMMAND [_.-layer] [unlock] [WALLS] []", "COMMAND [_.-layer] [set] [WALLS] []",
                    kEchoBack, kInsert}},
        InsertCase{"FrozenOnly",
                   u"WALLS",
                   u"",
                   true,
                   1,
                   7,
                   {"SEARCH WALLS", kEchoOff, "COMMAND [_.-layer] [t] [WALLS] []",
                    "COMMAND [_.-layer] [set] [WALLS] []", kEchoBack, kInsert}},
        InsertCase{
            "OnAndFreeKeepsItsColour",
            u"WALLS",
            u"1",
            true,
            0,
            5,
            {"SEARCH WALLS", kEchoOff, "COMMAND [_.-layer] [set] [WALLS] []", kEchoBack, kInsert}},
        InsertCase{"MissingWithColour3",
                   u"NEW",
                   u"3",
                   false,
                   std::nullopt,
                   std::nullopt,
                   {"SEARCH NEW", kEchoOff, "COMMAND [_.-layer] [m] [NEW] [c] [3] [NEW] []",
                    kEchoBack, kInsert}},
        InsertCase{"MissingWithoutColour",
                   u"NEW",
                   u"",
                   false,
                   std::nullopt,
                   std::nullopt,
                   {"SEARCH NEW", kEchoOff, "COMMAND [_.-layer] [m] [NEW] []", kEchoBack, kInsert}},
        InsertCase{"RecordWithoutFlags",
                   u"ODD",
                   u"3",
                   true,
                   std::nullopt,
                   3,
                   {"SEARCH ODD", kEchoOff,
                    "PRINT \nCould not define DXF code 70! Current layer will not be changed.",
                    kEchoBack, kInsert}},
        InsertCase{"CurrentLayerWord", u"Current_layer", u"3", true, 5, 3, {kInsert}},
        InsertCase{"CurrentLayerUpperCase", u"CURRENT_LAYER", u"", true, 5, 3, {kInsert}},
        InsertCase{"CurrentLayerInsideAName", u"my current_Layer 2", u"", true, 5, 3, {kInsert}},
        InsertCase{"NoLayer", u"", u"3", true, 5, 3, {kInsert}}),
    [](const ::testing::TestParamInfo<InsertCase>& row) { return row.param.name; });

TEST_F(PluginTest, CommandEchoIsRestoredToWhatItWas) {
    Bridge().layer.Assign(u"WALLS");
    fake.cmdecho = 0;
    InsertDrawing(u"/d/plan.dwg");
    // events[0] is the search, so the echo is turned off right after it.
    EXPECT_EQ(fake.events[1], "SETVAR CMDECHO 0");
    // The second-to-last event is the restore just before the insert, here back to the 0 that was
    // read.
    EXPECT_EQ(fake.events[fake.events.size() - 2], "SETVAR CMDECHO 0");

    // Unreadable: taken as on.
    fake.events.clear();
    fake.cmdecho.reset();
    InsertDrawing(u"/d/plan.dwg");
    // When CMDECHO cannot be read, the echo is restored as 1.
    EXPECT_EQ(fake.events[fake.events.size() - 2], "SETVAR CMDECHO 1");
}

TEST_F(PluginTest, AttachSendsTheXrefCommandWithoutTheLayer) {
    Bridge().layer.Assign(u"WALLS");
    // Even with a layer set, attach sends only the xref command: no search and no echo changes.
    AttachDrawing(u"/d/plan.dwg");
    EXPECT_EQ(fake.events, std::vector<std::string>{"COMMAND [_.-xref] [A] [/d/plan.dwg]"});
}

TEST_F(PluginTest, WithAFolderArgumentNothingIsSent) {
    Bridge().layer.Assign(u"WALLS");
    // With argumentGiven set, neither insert nor attach sends anything.
    Bridge().argumentGiven = true;
    InsertDrawing(u"/d/plan.dwg");
    AttachDrawing(u"/d/plan.dwg");
    EXPECT_TRUE(fake.events.empty());
}

// --- the bridge state ---

TEST_F(PluginTest, GettersHandOutOnlyWhatIsThere) {
    char16_t buffer[260] = u"untouched";
    // While the start path is empty, the getter returns 0 and leaves the buffer as it was.
    EXPECT_EQ(BridgeFunctions().getStartDir(buffer), 0);
    EXPECT_EQ(std::u16string_view(buffer), u"untouched");
    EXPECT_EQ(BridgeFunctions().getStartExt(buffer), 0);
    EXPECT_EQ(BridgeFunctions().getWhatToGrayOut(), 0);

    Bridge().startPath.Assign(u"/plans/folx2011.arx");
    // Once set, it returns 1 and copies the text.
    EXPECT_EQ(BridgeFunctions().getStartDir(buffer), 1);
    EXPECT_EQ(std::u16string_view(buffer), u"/plans/folx2011.arx");
}

TEST_F(PluginTest, SettersKeepTheOldValueForEmptyOrOverlongTexts) {
    const folv::HostFunctionTable f = BridgeFunctions();
    using Setter = void (*)(const char16_t*);
    // Each setter paired with the bridge buffer it writes.
    const std::vector<std::pair<Setter, folv::WideBuffer<264>*>> items = {
        {f.setSelectedFile, &Bridge().selectedFile},
        {f.setWorkingDirPath, &Bridge().workingFolder},
        {f.setAcadCommandToExec, &Bridge().command},
        {f.setDefLayer, &Bridge().layer},
        {f.setDefColour, &Bridge().colour}};
    // 263 characters fit a 264-slot buffer with its terminator; 264 do not.
    const std::u16string fits(263, u'a');
    const std::u16string tooLong(264, u'b');
    // Empty and null texts keep the old value, a text that is too long is refused whole, and one
    // that fits replaces it.
    for (const auto& [set, item] : items) {
        set(u"first");
        set(u"");
        set(nullptr);
        EXPECT_EQ(item->View(), u"first");
        set(tooLong.c_str());
        EXPECT_EQ(item->View(), u"first");
        set(fits.c_str());
        EXPECT_EQ(item->View(), fits);
    }
    Bridge().grayOutMask = 8;
    Bridge().argumentGiven = true;
    // Clear empties every text and resets the mask and the argument flag too.
    Bridge().Clear();
    for (const auto& [set, item] : items)
        EXPECT_TRUE(item->empty());
    EXPECT_EQ(Bridge().grayOutMask, 0);
    EXPECT_FALSE(Bridge().argumentGiven);
}

// --- registration and dispatch ---

TEST_F(PluginTest, LoadingADocumentDefinesTheTableAndPrintsTheBanner) {
    // Loading a document defines the four entries with codes 0 to 3 in table order, then prints
    // the banner.
    TheApp().OnMessage(arx::kLoadDwgMsg, nullptr);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"DEFUN C:FOLX 0", "DEFUN C:FOLVANE 1",
                                                     "DEFUN FOLVANE 2", "DEFUN FOLX 3",
                                                     "PRINT \nType FOLX or FOLVANE to start "
                                                     "Folvane\n"}));
}

TEST_F(PluginTest, DefiningStopsAtTheFirstRefusal) {
    fake.refuseDefun = u"FOLVANE";
    // Initialisation still reports OK, but defining stops after the refused name, so FOLX is never
    // defined.
    EXPECT_EQ(TheApp().OnMessage(arx::kInitAppMsg, nullptr), arx::kRetOK);
    EXPECT_EQ(fake.events,
              (std::vector<std::string>{"DEFUN C:FOLX 0", "DEFUN C:FOLVANE 1", "DEFUN FOLVANE 2"}));
}

TEST_F(PluginTest, UnloadingADocumentUndefinesEveryEntryWhateverTheAnswers) {
    // All four undefinitions are attempted, though each one fails.
    TheApp().OnMessage(arx::kUnloadDwgMsg, nullptr);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"UNDEF C:FOLX 0", "UNDEF C:FOLVANE 1",
                                                     "UNDEF FOLVANE 2", "UNDEF FOLX 3"}));
}

TEST_F(PluginTest, InitialisingWithoutTheHostsFunctionsFails) {
    // This test program exports none of them.
    Arx() = ArxFunctions{};
    // With an empty function table initialisation fails, yet loading a document still answers OK.
    EXPECT_EQ(TheApp().OnMessage(arx::kInitAppMsg, nullptr), arx::kRetError);
    EXPECT_EQ(TheApp().OnMessage(arx::kLoadDwgMsg, nullptr), arx::kRetOK);
}

int calls = 0;
// Stands in for every table entry, so each dispatch that reaches the table leaves a CALLED event.
int CountCall() {
    host->events.push_back("CALLED");
    ++calls;
    return arx::RTNORM;
}

TEST_F(PluginTest, TheDispatcherSetsNoValueFirstAndCallsOnlyCodesOfTheTable) {
    SetLispFunctionForTests(&CountCall);
    // Codes outside the table get only RETVOID and no call, and the message still answers OK.
    for (int code : {-1, 4, 100}) {
        fake.funCode = code;
        fake.events.clear();
        EXPECT_EQ(TheApp().OnMessage(arx::kInvkSubrMsg, nullptr), arx::kRetOK);
        EXPECT_EQ(fake.events, std::vector<std::string>{"RETVOID"}) << code;
    }
    // Each code inside the table sets the empty result first, then runs its function.
    for (int code = 0; code < LispTableSize(); ++code) {
        fake.funCode = code;
        fake.events.clear();
        TheApp().OnMessage(arx::kInvkSubrMsg, nullptr);
        EXPECT_EQ(fake.events, (std::vector<std::string>{"RETVOID", "CALLED"})) << code;
    }
    // Messages without an operation of their own are answered OK.
    for (int message : {int{arx::kCfgMsg}, int{arx::kEndDialogMsg}, int{arx::kNullMsg}, 99})
        EXPECT_EQ(TheApp().OnMessage(message, nullptr), arx::kRetOK);
}

// --- the release check ---

struct ReleaseCase {
    const char* name;
    std::optional<std::u16string> acadver;
};

void PrintTo(const ReleaseCase& row, std::ostream* os) {
    *os << row.name;
}

class ReleaseTest : public PluginTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, AnotherReleaseGetsTheAlertAndNoResult) {
    fake.acadver = GetParam().acadver;
    // Each refused release gets only the alert: no nil, no list and no void result is returned.
    RunExplorerCommand();
    EXPECT_EQ(fake.events, std::vector<std::string>{"ALERT Improper Autocad version"});
    // The resource handle is pushed once and popped once, even on refusal.
    EXPECT_EQ(fake.pushes, 1);
    EXPECT_EQ(fake.pops, 1);
}

// A refused release may be older, newer, of another minor version, without the dot, empty, or
// unreadable.
INSTANTIATE_TEST_SUITE_P(
    Versions, ReleaseTest,
    ::testing::Values(ReleaseCase{"Release17_2", u"17.2s"}, ReleaseCase{"Release18_0", u"18.0s"},
                      ReleaseCase{"Release19_1", u"19.1s"}, ReleaseCase{"ThreeCharacters", u"181"},
                      ReleaseCase{"Empty", u""}, ReleaseCase{"Unreadable", std::nullopt}),
    [](const ::testing::TestParamInfo<ReleaseCase>& row) { return row.param.name; });

}  // namespace
}  // namespace folx
