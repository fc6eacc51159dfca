#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <string_view>

class CFileEditCtrl;
class QComboBox;

namespace folv {
class Prompts;

struct FileTypeFilter {
    std::u16string_view description;
    std::u16string_view pattern;
};
// The filters a page may have, in the order the filter box lists them.
extern const std::array<FileTypeFilter, 9> FileTypeFilters;
}  // namespace folv

// "Set working folder": the folder and the file-type filter of a user page.
class CWorkingFolderDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CWorkingFolderDlg(folv::Prompts& prompts, QWidget* parent = nullptr);

    void SetFolder(std::u16string_view text) { folder_ = text; }
    void SetFilter(std::u16string_view text) { filter_ = text; }
    // The caption of its application message box.
    void SetApplicationName(std::u16string_view name) { applicationName_ = name; }
    // The edit's text while the window is up, else the folder as OK read it.
    std::u16string GetFolder();
    // The pattern of the selected row; "*.*" before there is a selection.
    std::u16string GetFilter();

    // Start-up, then the modal run; IDOK (1) or IDCANCEL (2).
    int DoModal();
    void OnInitDialog();

    CFileEditCtrl* FolderEdit() const { return folderEdit_; }
    QComboBox* FilterBox() const { return filterBox_; }
    QWidget* Control(int id) const;

  public slots:
    void accept() override;

  private:
    folv::Prompts& prompts_;
    QComboBox* filterBox_ = nullptr;
    CFileEditCtrl* folderEdit_ = nullptr;
    std::u16string filter_;
    std::u16string applicationName_ = u"FOLVANE";
    std::u16string folder_;
    bool closed_ = false;
};
