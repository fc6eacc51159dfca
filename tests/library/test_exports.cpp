// FOLVANE.DLL as a host sees it: the four exports and SetStartPath, thumb run twice inside a
// fixture host, the second run reading what the first one wrote, and a run opened on a file.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/modules.h"
#include "platform/text.h"
#include "tests/model/fixture_host/fixture_host.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto space = text.rfind(' ');
        if (space != std::string::npos)
            names.insert(text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

TEST(ExportsTest, TheFourExportsAndTheStartPath) {
    const std::set<std::string> names = DefinedDynamicSymbols(FOLV_LIBRARY);
    EXPECT_EQ(names, (std::set<std::string>{"SetArxAppName", "SetMDI", "SetSINGLE", "thumb",
                                            "SetStartPath"}));
}

// Loaded once for the process: the libraries it brings register their GLib types once.
folv::Module* Library() {
    static std::unique_ptr<folv::Module> library = folv::LoadModule(folv::FromUtf8(FOLV_LIBRARY));
    return library.get();
}

// What one run saw of its dialog before it was closed.
struct Seen {
    int selectedPage = -2;
    QString firstLabel;
    QString fileName;
    int pageCount = 0;
    int messages = 0;
};

// Runs thumb while a timer plays the user: `act` gets the dialog, then the dialog is closed.
int RunThumb(int (*thumb)(), Seen& seen, const std::function<void(QWidget&)>& act) {
    QTimer timer;
    timer.setInterval(20);
    bool acted = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++seen.messages;
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            for (QAbstractButton* button : box->buttons()) {
                if (yes == nullptr && button->text().remove('&') == "Yes")
                    yes = button;
            }
            if (yes != nullptr) {
                yes->click();
            } else {
                box->done(QMessageBox::Yes);
            }
            return;
        }
        if (acted)
            return;
        acted = true;
        if (auto* pages = modal->findChild<QTreeWidget*>("ctl1087")) {
            const auto selected = pages->selectedItems();
            seen.selectedPage = selected.isEmpty() ? -1 : pages->indexOfTopLevelItem(selected[0]);
            seen.pageCount = pages->topLevelItemCount();
        }
        if (auto* name = modal->findChild<QLabel*>("ctl1015"))
            seen.fileName = name->text();
        if (auto* label = modal->findChild<QLabel*>("ctl1025"))
            seen.firstLabel = label->text();
        act(*modal);
        // Closed from the next turn of the loop: a question it asks is answered by this timer.
        QTimer::singleShot(0, modal, [modal] { modal->close(); });
    });
    timer.start();
    return thumb();
}

TEST(ExportsTest, TwoHostedRunsInARowReadWhatTheOtherWrote) {
    static int argc = 1;
    static char name[] = "test_exports";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("folv-exports-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a01.dwg") << "x";
    std::ofstream(dir / "a02.dwg") << "y";
    const std::string folder = dir.string() + "/";
    std::ofstream(dir / "FOLVANE.INI", std::ios::binary)
        << "[Folvane=Plans]\r\nWorkingDir=" << folder
        << "\r\nExtension=*.dwg\r\nStatus=1\r\n[Folvane=Empty]\r\nWorkingDir=\r\nStatus=0\r\n";

    auto& host = folv::testing::FixtureHost::Get(folv::testing::kFullHost);
    host.Reset();
    host.SetStartDir(folv::FromUtf8(folder), 1);
    host.SetStartExt(u"*.DWG", 1);

    folv::Module* library = Library();
    ASSERT_TRUE(library);
    auto* thumb = library->Find<int()>("thumb");
    auto* setName = library->Find<void(const char16_t*)>("SetArxAppName");
    ASSERT_TRUE(thumb && setName);
    setName(u"FOLVANE.ARX");

    Seen first;
    EXPECT_EQ(RunThumb(thumb, first,
                       [](QWidget& dialog) {
                           auto* pages = dialog.findChild<QTreeWidget*>("ctl1087");
                           pages->setCurrentItem(pages->topLevelItem(1));
                       }),
              1);
    EXPECT_EQ(first.selectedPage, 0);
    EXPECT_EQ(first.firstLabel, QString("a01.dwg"));
    EXPECT_EQ(first.messages, 0);

    Seen second;
    EXPECT_EQ(RunThumb(thumb, second, [](QWidget&) {}), 1);
    EXPECT_EQ(second.selectedPage, 1);
    EXPECT_TRUE(second.firstLabel.isEmpty());

    // The host heard of the first run's file; the second run had none to tell.
    int selectedFiles = 0;
    for (const auto& call : host.Calls()) {
        if (call.name == "SetSelectedFile") {
            ++selectedFiles;
            EXPECT_EQ(call.arg, u"A01.DWG");
        }
    }
    EXPECT_EQ(selectedFiles, 1);
    std::filesystem::remove_all(dir);
}

// SetStartPath before thumb: that run shows the file's folder in a page of its own with the
// file current; the page is not saved, and the next run is as before.
TEST(ExportsTest, ARunOpenedOnAFileShowsItAndSavesNoPageForIt) {
    static int argc = 1;
    static char name[] = "test_exports";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("folv-start-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
    std::filesystem::create_directories(dir / "plans");
    for (int i = 1; i <= 15; ++i) {
        char file[16];
        std::snprintf(file, sizeof file, "p%02d.dwg", i);
        std::ofstream(dir / "plans" / file) << "AC1015" << std::string(100, '\0');
    }
    const std::string folder = dir.string() + "/";
    const std::string ini = "[Folvane=Home]\r\nApplication=\r\nWorkingDir=" + folder +
                            "\r\nExtension=*.*\r\nStatus=1\r\nLayer=Current_layer\r\nColour=\r\n";
    std::ofstream(dir / "FOLVANE.INI", std::ios::binary) << ini;

    auto& host = folv::testing::FixtureHost::Get(folv::testing::kFullHost);
    host.Reset();
    host.SetStartDir(folv::FromUtf8(folder), 1);
    host.SetStartExt(u"*.*", 1);

    folv::Module* library = Library();
    ASSERT_TRUE(library);
    auto* thumb = library->Find<int()>("thumb");
    auto* setName = library->Find<void(const char16_t*)>("SetArxAppName");
    auto* setStart = library->Find<void(const char16_t*)>("SetStartPath");
    ASSERT_TRUE(thumb && setName && setStart);
    setName(u"FOLVANE.ARX");
    setStart(folv::FromUtf8((dir / "plans" / "p14.dwg").string()).c_str());

    Seen opened;
    EXPECT_EQ(RunThumb(thumb, opened, [](QWidget&) {}), 1);
    EXPECT_EQ(opened.pageCount, 2);
    EXPECT_EQ(opened.selectedPage, 1);
    EXPECT_EQ(opened.fileName, QString("P14.DWG"));
    EXPECT_EQ(opened.firstLabel, QString("p13.dwg"));
    EXPECT_EQ(opened.messages, 0);
    std::ifstream in(dir / "FOLVANE.INI", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ini);

    Seen next;
    EXPECT_EQ(RunThumb(thumb, next, [](QWidget&) {}), 1);
    EXPECT_EQ(next.pageCount, 1);
    EXPECT_EQ(next.selectedPage, 0);
    std::filesystem::remove_all(dir);
}

// The library is named after its file: a copy called BROWSE.DLL looks for BROWSE.DLL on the
// search path and keeps its settings beside it, not beside the FOLVANE.DLL of the build. Run
// in a process of its own: two copies of the library cannot share one.
TEST(ExportsTest, ACopyUnderAnotherNameKeepsItsOwnSettings) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("folv-browse-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
    std::filesystem::create_directories(dir / "files");
    std::filesystem::copy_file(FOLV_LIBRARY, dir / "BROWSE.DLL");
    std::ofstream(dir / "files" / "z01.dwg") << "x";
    std::ofstream(dir / "FOLVANE.INI", std::ios::binary)
        << "[Folvane=Mine]\r\nWorkingDir=" << (dir / "files").string()
        << "/\r\nExtension=*.dwg\r\nStatus=1\r\n";
    const std::string command = "cd '" + dir.string() + "' && FOLV_BROWSE_COPY=1 '" +
                                folv::ToUtf8(folv::ProgramPath()) +
                                "' --gtest_filter=ExportsTest.RunOfTheCopy >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove_all(dir);
}

// The child of the test above, in the copy's folder.
TEST(ExportsTest, RunOfTheCopy) {
    if (std::getenv("FOLV_BROWSE_COPY") == nullptr)
        GTEST_SKIP() << "run by ACopyUnderAnotherNameKeepsItsOwnSettings";
    static int argc = 1;
    static char name[] = "test_exports";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto library = folv::LoadModule(u"./BROWSE.DLL");
    ASSERT_TRUE(library);
    auto* thumb = library->Find<int()>("thumb");
    ASSERT_TRUE(thumb);
    Seen seen;
    EXPECT_EQ(RunThumb(thumb, seen, [](QWidget&) {}), 1);
    EXPECT_EQ(seen.selectedPage, 0);
    EXPECT_EQ(seen.firstLabel, QString("z01.dwg"));
}

}  // namespace
