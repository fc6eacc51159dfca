#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string_view>

class QListWidget;
class QUrl;

namespace folv {
// The contact lines of the About box, in the order it lists them; " " is a blank line.
extern const std::array<std::u16string_view, 14> AboutLines;
// The product page that "&Web Order and Updates" opens.
extern const std::u16string_view ProductPage;
}  // namespace folv

// "About Folvane": the program's name and its makers' contact lines.
class aboutdlg : public QDialog {
    Q_OBJECT
  public:
    explicit aboutdlg(QWidget* parent = nullptr);

    // How the product page is opened; the desktop's browser when none is set.
    void SetUrlOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

    // Start-up, then the modal run; IDOK (1) for "&Close", IDCANCEL (2) otherwise.
    int DoModal();
    void OnInitDialog();
    void OnWebOrder();

    QListWidget* Lines() const { return list_; }

  private:
    QListWidget* list_ = nullptr;
    std::function<void(const QUrl&)> opener_;
};
