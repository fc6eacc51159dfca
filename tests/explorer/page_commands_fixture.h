/*
 * Test fixture that builds a CThumbDlg over a sandbox. WritePages writes page sections into the
 * sandbox's ini file. Start initialises, shows and activates the dialog with the fixture's prompts
 * and counting readers. ModalScript answers each secondary dialog with the next queued step, and
 * steps such as ChooseFolder queue a folder on the same prompts the dialog uses.
 */
#pragma once
// The page commands' test fixture: a dialog on a sandbox folder with scripted prompts and a
// scripted modal run for the secondary dialogs.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "explorer/about_dlg.h"
#include "explorer/dialog_profile.h"
#include "explorer/file_edit_ctrl.h"
#include "explorer/layer_dlg.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/modal_run.h"
#include "explorer/qt_text.h"
#include "explorer/thumb_dlg.h"
#include "explorer/working_folder_dlg.h"
#include "tests/explorer/explorer_test_support.h"

namespace folv::testing {

// Runs each secondary dialog through the next scripted step instead of a modal loop; a
// dialog without a step is cancelled.
class ModalScript {
  public:
    using Step = std::function<void(QDialog&)>;
    // The runner lambda holds this, so the script cannot be copied. The runner returns the
    // dialog's result, so a dialog with no step left ends rejected. runs counts every dialog,
    // scripted or not.
    ModalScript() {
        folv::SetModalRunner([this](QDialog& dialog) {
            ++runs;
            if (steps.empty()) {
                dialog.reject();
            } else {
                // The step is popped before it runs, so a dialog that the step itself opens takes
                // the following step.
                Step step = std::move(steps.front());
                steps.pop_front();
                step(dialog);
            }
            return dialog.result();
        });
    }
    ~ModalScript() { folv::SetModalRunner({}); }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    std::deque<Step> steps;
    int runs = 0;
};

// The layer defaults to "Current_layer" and the colour to empty.
struct PageRow {
    std::string name;
    std::string folder;
    std::string filter;
    std::string layer = "Current_layer";
    std::string colour;
};

class PageCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { folv::testing::App(); }

    // Only the page at index current gets Status=1: pages {a, b} with current 1 write 0 then 1,
    // and an out-of-range current leaves every page at 0.
    void WritePages(const std::vector<PageRow>& pages, int current = 0) {
        std::string text;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const PageRow& p = pages[i];
            text += "[Folvane=" + p.name + "]\r\nApplication=\r\nWorkingDir=" + p.folder +
                    "\r\nExtension=" + p.filter +
                    "\r\nStatus=" + (static_cast<int>(i) == current ? "1" : "0") +
                    "\r\nLayer=" + p.layer + "\r\nColour=" + p.colour + "\r\n";
        }
        // Binary mode keeps the \r\n bytes as written, and the temporary stream truncates any
        // earlier file.
        std::ofstream(box.Ini(), std::ios::binary) << text;
    }
    std::vector<PageRow> Named(const std::vector<std::string>& names) const {
        std::vector<PageRow> pages;
        for (const std::string& name : names)
            pages.push_back({name, box.FilesFolder(), "*.*", "Current_layer", ""});
        return pages;
    }

    // EXPECT is used because ASSERT cannot appear in a function that returns a value. Activating
    // the window lets key clicks reach the dialog.
    std::unique_ptr<CThumbDlg> Start() {
        auto dialog = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                                  std::u16string(), prompts);
        dialog->SetCellReaders(&readers);
        dialog->OnInitDialog();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    static std::vector<std::u16string> ListNames(CThumbDlg& d) {
        std::vector<std::u16string> names;
        for (int i = 0; i < d.PageList()->topLevelItemCount(); ++i)
            names.push_back(FromQ(d.PageList()->topLevelItem(i)->text(0)));
        return names;
    }
    static std::vector<std::u16string> RecordNames(CThumbDlg& d) {
        std::vector<std::u16string> names;
        for (const auto& page : d.Session().pages)
            names.push_back(page->Name);
        return names;
    }
    static std::u16string Text(CThumbDlg& d, int id) { return FromQ(d.ControlText(id)); }
    // Takes the first visible QLineEdit under the page list as the open label editor, and returns
    // nullptr when none is open.
    static QLineEdit* LabelEditor(CThumbDlg& d) {
        for (auto* edit : d.PageList()->findChildren<QLineEdit*>()) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }
    // Types into the open label editor and ends the edit with Enter.
    static void TypeName(CThumbDlg& d, const QString& text) {
        // An ASSERT failure here returns from TypeName only, not from the calling test.
        QLineEdit* editor = LabelEditor(d);
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        editor->del();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the editor is closed through a queued call
    }
    // A working folder dialog step: browse to `folder` through the scripted chooser, pick
    // the filter row, press OK.
    ModalScript::Step ChooseFolder(std::string folder, int row) {
        // The step captures this, so the fixture must outlive the queued step.
        return [this, folder, row](QDialog& dialog) {
            auto& d = dynamic_cast<CWorkingFolderDlg&>(dialog);
            // The folder is queued before Browse so that the scripted chooser answers that Browse
            // with it.
            prompts.QueueFolder(folv::FromUtf8(folder));
            d.FolderEdit()->Browse();
            d.FilterBox()->setCurrentIndex(row);
            // setCurrentIndex does not emit activated, which Qt raises only for user choices, so
            // the signal is emitted by hand.
            emit d.FilterBox()->activated(row);
            d.accept();
        };
    }

    // Members are destroyed in reverse order, so modal clears the runner before readers, prompts
    // and box go.
    Sandbox box;
    folv::ScriptedPrompts prompts;
    CountingReaders readers;
    ModalScript modal;
};

}  // namespace folv::testing
