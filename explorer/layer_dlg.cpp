/*
 * Holds a user page's layer name and colour. Each DoModal first calls OnInitDialog, which rebuilds
 * the colour list 1 to 255 and takes the stored values into the controls; the list is cleared
 * again when the dialog finishes. Typed names are sanitized as they change, and the check box
 * swaps the name for the current layer and locks both fields. Accept reads the name from the edit,
 * while the colour is stored whenever a row is activated. Reject restores the name and colour
 * saved at start-up.
 */
#include "explorer/layer_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "explorer/modal_run.h"
#include "explorer/qt_text.h"
#include "ui_layer_dialog.h"

using folv::FromQ;
using folv::ToQ;

namespace {
constexpr auto kCurrentLayerText = "Current layer";
constexpr int kColours = 255;
constexpr int kDefaultColourRow = 6;  // "7"
}  // namespace

layerdlg::layerdlg(QWidget* parent) : QDialog(parent) {
    Ui::LayerTemplate136 ui;
    ui.setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    edit_ = ui.ctl1017;
    useCurrent_ = ui.ctl1081;
    colourBox_ = ui.ctl1079;
    // A list of about a dozen rows that scrolls, not one the height of the screen: the style
    // would otherwise open the popup over the whole list and ignore the row count.
    colourBox_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    colourBox_->setMaxVisibleItems(12);
    connect(ui.ctl1, &QPushButton::clicked, this, &layerdlg::accept);
    connect(ui.ctl2, &QPushButton::clicked, this, &layerdlg::reject);
    connect(useCurrent_, &QCheckBox::clicked, this, [this] { OnUseCurrentClicked(); });
    connect(edit_, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    connect(colourBox_, qOverload<int>(&QComboBox::activated), this,
            [this](int row) { layerColour_ = FromQ(colourBox_->itemText(row)); });
    connect(this, &QDialog::finished, this, [this] { colourBox_->clear(); });
}

QString layerdlg::SanitizeLayerName(const QString& text) {
    QString clean = text;
    // Each character that is not a letter or digit becomes '_', so "A-1 b" becomes "A_1_b".
    for (QChar& c : clean) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    }
    return clean;
}

void layerdlg::OnNameChanged() {
    const QString text = edit_->text();
    const QString clean = SanitizeLayerName(text);
    // The setText below fires textChanged again, but that second pass finds nothing to change,
    // which ends the cycle.
    if (clean != text) {
        const int cursor = edit_->cursorPosition();
        edit_->setText(clean);
        edit_->setCursorPosition(cursor);
    }
}

void layerdlg::OnUseCurrentClicked() {
    const bool checked = useCurrent_->isChecked();
    // This text passes through OnNameChanged and is stored as "Current_layer", the value
    // OnInitDialog checks for.
    if (checked)
        edit_->setText(QString::fromLatin1(kCurrentLayerText));
    edit_->setEnabled(!checked);
    colourBox_->setEnabled(!checked);
}

void layerdlg::OnInitDialog() {
    colourBox_->clear();
    for (int colour = 1; colour <= kColours; ++colour)
        colourBox_->addItem(QString::number(colour));
    // Row 6 holds colour "7".
    colourBox_->setCurrentIndex(kDefaultColourRow);
    if (layerName_ == u"Current_layer") {
        edit_->setText(QString::fromLatin1(kCurrentLayerText));
        edit_->setEnabled(false);
        useCurrent_->setChecked(true);
        colourBox_->setEnabled(false);
    } else {
        // A name longer than the edit takes is cut to its 255 characters.
        edit_->setText(ToQ(layerName_));
        edit_->setEnabled(true);
        useCurrent_->setChecked(false);
        colourBox_->setEnabled(true);
        // A stored colour that matches no row leaves row 6 selected.
        const int row = colourBox_->findText(ToQ(layerColour_), Qt::MatchExactly);
        if (row >= 0)
            colourBox_->setCurrentIndex(row);
    }
    // This snapshot is what reject restores.
    savedColour_ = layerColour_;
    savedName_ = layerName_;
}

int layerdlg::DoModal() {
    OnInitDialog();
    return folv::RunModal(*this) == QDialog::Accepted ? 1 : 2;
}

void layerdlg::accept() {
    layerName_ = FromQ(edit_->text());
    QDialog::accept();
}

void layerdlg::reject() {
    layerColour_ = savedColour_;
    layerName_ = savedName_;
    QDialog::reject();
}
