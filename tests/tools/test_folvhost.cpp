// folvhost's host module: each bridge call printed as one line, and the start answers it
// gives the explorer, cut to the explorer's buffers.

#include <gtest/gtest.h>

#include <string>

#include "model/host_api.h"
#include "platform/modules.h"
#include "platform/text.h"

namespace {

namespace api = folv::host_api;

// Every test first calls FolvHostConfigure. Its four arguments become the start directory, the
// filter, the gray-out mask and the answer AcadParameter writes, as the first test's printed lines
// show.
class FolvhostModule : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        module_ = folv::LoadModule(folv::FromUtf8(FOLVHOST_MODULE_PATH), &error);
        // A fatal failure in SetUp skips the test body, so no test runs without a module; the
        // loader's error text is shown.
        ASSERT_NE(module_, nullptr) << error;
        configure_ = module_->Find<Configure>("FolvHostConfigure");
        ASSERT_NE(configure_, nullptr);
    }
    // Looks up an export by name. A missing one is recorded as a non-fatal failure naming it, and
    // Find's result is returned either way.
    template <typename Fn>
    Fn* Need(const char* name) {
        Fn* fn = module_->Find<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    using Configure = void(const char16_t*, const char16_t*, int, const char16_t*);
    std::unique_ptr<folv::Module> module_;
    Configure* configure_ = nullptr;
};

// Stdout is captured only around the bridge calls, so configuring prints nothing into the compared
// text. The mask 0x108 prints in decimal as 264. UTF-16 arguments print as UTF-8, e.g. U+00C9
// becomes \xc3\x89. Each quoted answer is also what landed in the buffer, as the last two checks
// confirm.
TEST_F(FolvhostModule, PrintsEveryCallAsOneLine) {
    configure_(u"/d/plans/", u"*.DWG", 0x108, u"/opt/FOLVANE.DLL");
    char16_t dir[api::kHostBufferLength];
    char16_t ext[api::kHostBufferLength];
    char16_t path[api::kHostBufferLength];
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Need<api::GetStartDirFn>(api::kGetStartDir)(dir), 1);
    EXPECT_EQ(Need<api::GetStartExtFn>(api::kGetStartExt)(ext), 1);
    EXPECT_EQ(Need<api::GetWhatToGrayOutFn>(api::kGetWhatToGrayOut)(), 0x108);
    Need<api::AcadParameterFn>(api::kAcadParameter)(u"GETPATH", path);
    Need<api::SetDefLayerFn>(api::kSetDefLayer)(u"WALLS");
    Need<api::SetDefColourFn>(api::kSetDefColour)(u"3");
    Need<api::SetSelectedFileFn>(api::kSetSelectedFile)(u"PLAN\u00c9.DWG");
    Need<api::SetWorkingDirPathFn>(api::kSetWorkingDirPath)(u"/d/plans/");
    Need<api::SetAcadCommandToExecFn>(api::kSetAcadCommandToExec)(u"insert");
    Need<api::AcadInsertFn>(api::kAcadInsert)(u"/d/plans/plan\u00e9.dwg");
    Need<api::AcadOpenFn>(api::kAcadOpen)(u"/d/a.dwg");
    Need<api::AcadXRefFn>(api::kAcadXRef)(u"/d/b.dwg");
    Need<api::AcadRecoverFn>(api::kAcadRecover)(u"/d/c.dwg");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "GetStartDir() -> 1 \"/d/plans/\"\n"
              "GetStartExt() -> 1 \"*.DWG\"\n"
              "GetWhatToGrayOut() -> 264\n"
              "AcadParameter(\"GETPATH\") -> \"/opt/FOLVANE.DLL\"\n"
              "SetDefLayer(\"WALLS\")\n"
              "SetDefColour(\"3\")\n"
              "SetSelectedFile(\"PLAN\xc3\x89.DWG\")\n"
              "SetWorkingDirPath(\"/d/plans/\")\n"
              "SetAcadCommandToExec(\"insert\")\n"
              "AcadInsert(\"/d/plans/plan\xc3\xa9.dwg\")\n"
              "AcadOpen(\"/d/a.dwg\")\n"
              "AcadXRef(\"/d/b.dwg\")\n"
              "AcadRecover(\"/d/c.dwg\")\n");
    EXPECT_EQ(std::u16string(dir), u"/d/plans/");
    EXPECT_EQ(std::u16string(path), u"/opt/FOLVANE.DLL");
}

TEST_F(FolvhostModule, LongAnswersAreCutToTheBuffer) {
    const std::u16string longDir(400, u'd');
    // The empty filter makes GetStartExt return 0.
    configure_(longDir.c_str(), u"", 0, u"");
    char16_t buffer[api::kHostBufferLength + 1];
    // The sentinel in the slot past kHostBufferLength shows the answer never writes beyond that
    // length.
    buffer[api::kHostBufferLength] = u'!';
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Need<api::GetStartDirFn>(api::kGetStartDir)(buffer), 1);
    // No filter given: the answer is "not filled", so the explorer keeps its own.
    char16_t ext[api::kHostBufferLength];
    EXPECT_EQ(Need<api::GetStartExtFn>(api::kGetStartExt)(ext), 0);
    ::testing::internal::GetCapturedStdout();
    // 400 units are cut to kHostBufferLength - 1 units, leaving room for the terminator inside the
    // buffer.
    EXPECT_EQ(std::u16string(buffer), longDir.substr(0, api::kHostBufferLength - 1));
    EXPECT_EQ(buffer[api::kHostBufferLength], u'!');
}

}  // namespace
