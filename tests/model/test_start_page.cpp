// What a path from the desktop opens, and the page made for it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/session.h"
#include "model/start_page.h"
#include "platform/prompts.h"
#include "platform/text.h"

namespace folv {
namespace {

namespace fs = std::filesystem;

// Unlike the settings tests' fixture, this folder keeps its owner and permissions, so removal
// needs no repair.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "folv_start_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string U8(const std::u16string& text) {
    return ToUtf8(text);
}

TEST(PlanStart, FolderFilterAndSelectionForEachKindOfPath) {
    TempDir dir;
    const fs::path plans = dir.path() / "some folder";
    fs::create_directories(plans / "sub");
    // Files whose names and first bytes differ, so each way of recognizing a kind is tried: by
    // extension, by content, and by name alone. Some files are named like a kind but do not hold
    // it.
    std::ofstream(plans / "plan.dwg") << "AC1015" << std::string(200, '\0');
    std::ofstream(plans / "drawing") << "AC1018" << std::string(200, '\0');
    std::ofstream(plans / "notes.txt") << "not a picture";
    std::ofstream(plans / "photo.JPG") << "\xFF\xD8\xFF\xE0" << std::string(200, '\0');
    std::ofstream(plans / "logo.wmf") << "";
    std::ofstream(plans / "empty.dwg") << "";
    std::ofstream(plans / "site.dxf") << "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n";
    std::ofstream(plans / "readme.dxf") << "not a drawing";
    const std::string folder = plans.string() + "/";

    // found says whether PlanStart gives a request at all. An empty file means nothing is
    // selected, and the folder is shown with filter *.*.
    struct Case {
        const char* name;
        std::string path;
        bool found;
        std::string filter;
        std::string file;
    };
    const Case cases[] = {
        {"a drawing: its extension, itself", folder + "plan.dwg", true, "*.DWG",
         folder + "plan.dwg"},
        {"a picture, by its bytes", folder + "photo.JPG", true, "*.JPG", folder + "photo.JPG"},
        {"a metafile, by its name", folder + "logo.wmf", true, "*.WMF", folder + "logo.wmf"},
        {"an exchange file, by its first group", folder + "site.dxf", true, "*.DXF",
         folder + "site.dxf"},
        {"a text file named like one: its folder", folder + "readme.dxf", true, "*.*", ""},
        {"a drawing without extension: all files", folder + "drawing", true, "*.*",
         folder + "drawing"},
        {"a file the browser cannot show: its folder", folder + "notes.txt", true, "*.*", ""},
        {"an empty drawing file shows nothing: its folder", folder + "empty.dwg", true, "*.*", ""},
        {"a folder", folder + "sub", true, "*.*", ""},
        {"a folder with its separator", folder + "sub/", true, "*.*", ""},
        {"nothing there", folder + "gone.dwg", false, "", ""},
        {"a relative path", "some folder/plan.dwg", false, "", ""},
        {"empty", "", false, "", ""},
    };
    for (const Case& c : cases) {
        // Labels each failure with the case's name, since all cases share one loop.
        SCOPED_TRACE(c.name);
        const std::optional<StartRequest> request = PlanStart(FromUtf8(c.path));
        // ASSERT ends the whole test at the first case that differs, since the fields below would
        // be meaningless.
        ASSERT_EQ(request.has_value(), c.found);
        if (!request)
            continue;
        // A prefix test on the case name: both folder cases expect the sub folder with one
        // separator, with or without one given.
        const bool isFolder = std::string(c.name).rfind("a folder", 0) == 0;
        EXPECT_EQ(U8(request->folder), isFolder ? folder + "sub/" : folder);
        EXPECT_EQ(U8(request->filter), c.filter);
        EXPECT_EQ(U8(request->file), c.file);
    }
    // The root folder is a folder too.
    const std::optional<StartRequest> root = PlanStart(u"/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->folder, u"/");
}

TEST(RunPage, NamedAfterTheFolderAndMarkedForThisRun) {
    StartRequest request{u"/srv/plans/Ground floor/", u"*.DWG", u"/srv/plans/Ground floor/a.dwg"};
    // The page is named after the folder's last name, shows it with the request's filter, and
    // carries Status "0" and layer Current_layer.
    auto page = MakeRunPage(request);
    EXPECT_EQ(page->Name, u"Ground floor");
    EXPECT_EQ(page->WorkingDir, u"/srv/plans/Ground floor/");
    EXPECT_EQ(page->Extension, u"*.DWG");
    EXPECT_EQ(page->Status, u"0");
    EXPECT_EQ(page->Layer, u"Current_layer");
    EXPECT_TRUE(page->forThisRun);
    // Held to what a page name may be typed as, never between the halves of a pair.
    request.folder = u"/x/abcdefghijklmnopqrs\U0001F600tail/";
    EXPECT_EQ(MakeRunPage(request)->Name, u"abcdefghijklmnopqrs");
    // With no last name to take, the root folder keeps "/" as its name.
    request.folder = u"/";
    EXPECT_EQ(MakeRunPage(request)->Name, u"/");
}

// The run's page takes the view but not the current mark; the file keeps every other page,
// the user's current one still current. A kept page is written like any other.
TEST(RunPage, LeftOutOfTheFileUnlessKept) {
    ScriptedPrompts prompts;
    auto session = MakeLibrarySession(u"", prompts);
    // Page B, with Status "1", is the user's current page.
    for (const char16_t* name : {u"A", u"B"}) {
        auto page = std::make_unique<InIData>();
        page->Name = name;
        page->Status = name == std::u16string_view(u"B") ? u"1" : u"0";
        session->pages.push_back(std::move(page));
    }
    // The run's page comes last, at index 2, named x after its folder.
    session->pages.push_back(MakeRunPage({u"/srv/x/", u"*.*", u""}));
    session->workingDir = u"/srv/x/";
    session->filter = u"*.*";
    // Storing the state of the run's page gives it the view, but B keeps Status "1".
    session->StorePageState(2);
    EXPECT_EQ(session->pages[1]->Status, u"1");
    EXPECT_EQ(session->pages[2]->WorkingDir, u"/srv/x/");
    // PagesToKeep drops the page marked forThisRun, so A and B remain and no [Folvane=x] section
    // is written.
    PageList kept = session->PagesToKeep();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(FormatSettings(kept).find("[Folvane=x]"), std::string::npos);
    EXPECT_NE(FormatSettings(kept).find("[Folvane=B]\r\nApplication=\r\nWorkingDir=\r\n"
                                        "Extension=\r\nStatus=1"),
              std::string::npos);

    // Once kept, the run's page is stored like any other: it takes the current mark from B, and
    // all three pages are kept.
    session->pages[2]->forThisRun = false;
    session->StorePageState(2);
    EXPECT_EQ(session->pages[1]->Status, u"0");
    EXPECT_EQ(session->pages[2]->Status, u"1");
    EXPECT_EQ(session->PagesToKeep().size(), 3u);
}

}  // namespace
}  // namespace folv
