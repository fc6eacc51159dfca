/*
 * Builds the About box from its UI template, lists the fixed contact lines and opens the product
 * page on request. The constructor wires the template's buttons: ctl1 accepts the dialog and
 * ctl1071 calls OnWebOrder. DoModal refills the list through OnInitDialog before each modal run
 * and turns the outcome into 1 or 2. OnWebOrder uses the opener set through SetUrlOpener when
 * there is one, and the desktop's browser otherwise.
 */
#include "explorer/about_dlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include "explorer/modal_run.h"
#include "explorer/qt_text.h"
#include "ui_about_dialog.h"

using folv::ToQ;

namespace folv {
const std::array<std::u16string_view, 14> AboutLines = {
    u"The Folvane project",
    u" ",
    u"- Previews of drawings and pictures, twelve at a time",
    u"- User pages for the folders you work in",
    u"- Drawings handed to the CAD program in one step",
    u" ",
    u"Telephone: none, please write",
    u"Fax: none",
    u" ",
    u"Home page: https://folvane.example/",
    u"E-mail: team@folvane.example",
    u" ",
    u"The Folvane project",
    u"Post: by e-mail only",
};
const std::u16string_view ProductPage = u"https://folvane.example/order";
}  // namespace folv

aboutdlg::aboutdlg(QWidget* parent) : QDialog(parent) {
    Ui::AboutTemplate100 ui;
    ui.setupUi(this);
    // Locks the dialog at the size the template laid out, so it cannot be resized.
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    list_ = ui.ctl1042;
    QIcon icon = QApplication::windowIcon();
    // With no application icon set, a standard folder icon fills the icon label.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DirIcon);
    ui.icon->setPixmap(icon.pixmap(32, 32));
    connect(ui.ctl1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.ctl1071, &QPushButton::clicked, this, [this] { OnWebOrder(); });
}

void aboutdlg::OnInitDialog() {
    // Cleared first so that a second DoModal on the same dialog does not list every line twice.
    list_->clear();
    for (std::size_t i = 0; i < folv::AboutLines.size(); ++i) {
        auto* item = new QListWidgetItem(ToQ(folv::AboutLines[i]));
        // Enabled only, so the lines show as text but cannot be selected or edited.
        item->setFlags(Qt::ItemIsEnabled);
        list_->insertItem(static_cast<int>(i), item);
    }
}

int aboutdlg::DoModal() {
    OnInitDialog();
    // Any other result, such as closing through the title bar, gives 2.
    return folv::RunModal(*this) == QDialog::Accepted ? 1 : 2;
}

void aboutdlg::OnWebOrder() {
    const QUrl page(ToQ(folv::ProductPage));
    if (opener_) {
        opener_(page);
    } else {
        QDesktopServices::openUrl(page);
    }
}
