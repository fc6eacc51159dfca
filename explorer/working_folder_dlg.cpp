/*
 * A dialog for a user page's working folder and file-type filter. The caller sets the folder and
 * filter, and DoModal fills the controls through OnInitDialog before the modal run. accept keeps
 * the dialog open while the folder is empty. GetFolder and GetFilter read the controls until
 * finished sets closed_, and after that they return the values last read. FileTypeFilters' order
 * maps each row of the box to its pattern.
 */
#include "explorer/working_folder_dlg.h"

#include <QComboBox>
#include <QPushButton>

#include "explorer/file_edit_ctrl.h"
#include "explorer/modal_run.h"
#include "explorer/qt_text.h"
#include "platform/prompts.h"
#include "platform/text.h"
#include "ui_working_folder_dialog.h"

using folv::FromQ;
using folv::ToQ;

namespace folv {
// Drawing exchange files follow the drawing rows, so that a page's DXF filter reads back.
const std::array<FileTypeFilter, 9> FileTypeFilters = {{
    {u"AutoCAD drawing files (*.DWG)", u"*.dwg"},
    {u"AutoCAD template files (*.DWT)", u"*.dwt"},
    {u"AutoCAD autosave files (*.SV$)", u"*.sv$"},
    {u"AutoCAD backup files (*.BAK)", u"*.bak"},
    {u"AutoCAD DXF files (*.DXF)", u"*.dxf"},
    {u"JPEG graphic files (*.JPG)", u"*.jpg"},
    {u"Graphic Interchange Format files (*.GIF)", u"*.gif"},
    {u"Windows bitmap files (*.BMP)", u"*.bmp"},
    {u"All files (*.*)", u"*.*"},
}};
}  // namespace folv

CWorkingFolderDlg::CWorkingFolderDlg(folv::Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    Ui::WorkingFolderTemplate101 ui;
    ui.setupUi(this);
    // Freezes the dialog at the size its form laid it out with.
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    folderEdit_ = ui.ctl1017;
    filterBox_ = ui.ctl1042;
    folderEdit_->SetPrompts(&prompts_);
    connect(ui.ctl1, &QPushButton::clicked, this, &CWorkingFolderDlg::accept);
    connect(ui.ctl2, &QPushButton::clicked, this, &CWorkingFolderDlg::reject);
    connect(filterBox_, qOverload<int>(&QComboBox::activated), this, [this](int) { GetFilter(); });
    // From here on the getters return what they cached and no longer read the controls.
    connect(this, &QDialog::finished, this, [this] { closed_ = true; });
}

QWidget* CWorkingFolderDlg::Control(int id) const {
    // Searches all descendants for an "id" property equal to id and returns the first one or null;
    // a widget without the property reads as 0.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property("id").toInt() == id)
            return child;
    }
    return nullptr;
}

std::u16string CWorkingFolderDlg::GetFolder() {
    if (!closed_ && folderEdit_ != nullptr)
        folder_ = FromQ(folderEdit_->text());
    return folder_;
}

std::u16string CWorkingFolderDlg::GetFilter() {
    if (filter_.empty())
        filter_ = u"*.*";
    if (!closed_ && filterBox_ != nullptr) {
        const int row = filterBox_->currentIndex();
        // An empty box gives -1 and filter_ is left as it was.
        if (row >= 0 && row < static_cast<int>(folv::FileTypeFilters.size()))
            filter_ = folv::FileTypeFilters[static_cast<std::size_t>(row)].pattern;
    }
    return filter_;
}

void CWorkingFolderDlg::OnInitDialog() {
    closed_ = false;
    folderEdit_->setText(ToQ(folder_));
    folderEdit_->setCursorPosition(0);
    filterBox_->clear();
    int chosen = 0;
    for (std::size_t i = 0; i < folv::FileTypeFilters.size(); ++i) {
        filterBox_->addItem(ToQ(folv::FileTypeFilters[i].description));
        // Example: a filter of "*.DXF" matches row 4 without regard to case. When no row matches,
        // row 0 is chosen, and the GetFilter below then turns filter_ into "*.dwg".
        if (folv::EqualsNoCaseAZ(folv::FileTypeFilters[i].pattern, filter_))
            chosen = static_cast<int>(i);
    }
    filterBox_->setCurrentIndex(chosen);
    GetFilter();
}

int CWorkingFolderDlg::DoModal() {
    OnInitDialog();
    // Any result other than Accepted, such as a close, maps to 2.
    return folv::RunModal(*this) == QDialog::Accepted ? 1 : 2;
}

void CWorkingFolderDlg::accept() {
    // The dialog is still open, so this reads the edit's current text.
    if (GetFolder().empty()) {
        folv::MessageRequest request;
        request.text = u"You need to select some folder!";
        request.caption = applicationName_;
        request.icon = folv::PromptIcon::None;
        request.buttons = folv::PromptButtons::Ok;
        prompts_.Message(request);
        return;
    }
    // Stores the filter before QDialog::accept emits finished and sets closed_.
    GetFilter();
    QDialog::accept();
}
