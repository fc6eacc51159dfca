#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Set layer": the default layer and colour of a user page, for the drawings the host
// inserts or attaches from it. Cancel gives back the values it was given.
class layerdlg : public QDialog {
    Q_OBJECT
  public:
    explicit layerdlg(QWidget* parent = nullptr);

    void SetLayerName(std::u16string_view text) { layerName_ = text; }
    void SetLayerColour(std::u16string_view text) { layerColour_ = text; }
    std::u16string GetLayerName() const { return layerName_; }
    std::u16string GetLayerColour() const { return layerColour_; }

    // Every character but letters and digits becomes '_'.
    static QString SanitizeLayerName(const QString& text);

    // Start-up, then the modal run; IDOK (1) or IDCANCEL (2).
    int DoModal();
    void OnInitDialog();

    QLineEdit* NameEdit() const { return edit_; }
    QCheckBox* CurrentLayerBox() const { return useCurrent_; }
    QComboBox* ColourBox() const { return colourBox_; }

  public slots:
    void accept() override;
    void reject() override;

  private:
    void OnNameChanged();
    void OnUseCurrentClicked();

    std::u16string savedName_;
    std::u16string savedColour_;
    std::u16string layerColour_;
    std::u16string layerName_;
    QComboBox* colourBox_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QCheckBox* useCurrent_ = nullptr;
};
