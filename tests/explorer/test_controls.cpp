// The controls on their own: the label's tip rule, the bitmap view of every depth, the
// cell's painting and the page list's title tip.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "explorer/bitmap_view.h"
#include "explorer/button_focus.h"
#include "explorer/dib_static.h"
#include "explorer/layer_dlg.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/qt_prompts.h"
#include "explorer/static_ex.h"
#include "tests/explorer/explorer_test_support.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/fixtures/dxf.h"

namespace {

using folv::testing::CountingReaders;

class ControlsTest : public ::testing::Test {
  protected:
    // Makes sure the application exists before each control is built.
    void SetUp() override { folv::testing::App(); }
};

TEST_F(ControlsTest, LabelTipOnlyWhenTheTextDoesNotFit) {
    CStaticEx label;
    label.resize(87, 13);
    const QFontMetrics metrics(QApplication::font());
    // SetTipText returns whether it set a tip, and a text that fits clears an earlier tip.
    EXPECT_FALSE(label.SetTipText(u"a.dwg"));
    EXPECT_TRUE(label.toolTip().isEmpty());
    const std::u16string longName = u"a-very-long-drawing-name-for-a-cell.dwg";
    EXPECT_TRUE(label.SetTipText(longName));
    EXPECT_EQ(label.toolTip(), QString::fromStdU16String(longName));
    EXPECT_FALSE(label.SetTipText(u"b.dwg"));
    EXPECT_TRUE(label.toolTip().isEmpty());
    // Wider than the label by less than five pixels: no tip.
    std::u16string text;
    // The loop stops at the first run of i's that is at least 5 pixels wider than 87. If an i is 3
    // pixels wide, 30 i's make 90 pixels, 3 over, so no tip; 31 make 93, 6 over, so a tip.
    while (metrics.horizontalAdvance(QString::fromStdU16String(text + u"i")) - 5 < 87) {
        text += u"i";
    }
    EXPECT_FALSE(label.SetTipText(text));
    EXPECT_TRUE(label.SetTipText(text + u"i"));
}

TEST_F(ControlsTest, BitmapViewReadsEveryDepthTopRowFirst) {
    struct Case {
        int depth;
        const char* name;
    };
    // Each depth gets the same 5 x 3 image, so one set of expectations covers all five.
    for (const Case c : {Case{1, "1 bit"}, Case{4, "4 bits"}, Case{8, "8 bits"},
                         Case{24, "24 bits"}, Case{32, "32 bits"}}) {
        SCOPED_TRACE(c.name);
        CWinBmpEx bitmap;
        bitmap.Create(5, 3, c.depth, false, false);
        // Palette entry 1 is blue because RGBQuad holds blue first.
        if (c.depth <= 8) {
            RGBQuad* palette = bitmap.GetPaletteEntries();
            palette[0] = RGBQuad{0, 0, 0, 0};
            palette[1] = RGBQuad{255, 0, 0, 0};  // blue
        }
        // Top row: the pixel at column 3 is blue (index 1); everything else index 0 / black.
        std::uint8_t* top = bitmap.GetLineArray()[0];
        // The byte written is where pixel 3 of the top row lies at each depth. That is bit 0x10 of
        // byte 0 at 1 bit, the low nibble of byte 1 at 4 bits, and byte 3 at 8 bits. At 24 and 32
        // bits it is the first of the pixel's 3 or 4 bytes, where blue comes first.
        switch (c.depth) {
            case 1:
                top[0] = 0x10;
                break;
            case 4:
                top[1] = 0x01;
                break;
            case 8:
                top[3] = 1;
                break;
            case 24:
                top[9] = 255;
                break;
            case 32:
                top[12] = 255;
                break;
        }
        const QImage image = folv::ToQImage(bitmap);
        ASSERT_EQ(image.size(), QSize(5, 3));
        EXPECT_EQ(image.pixelColor(3, 0), QColor(0, 0, 255));
        // Pixel (3, 2) being black shows that row 0 of the line array is the top of the image.
        EXPECT_EQ(image.pixelColor(3, 2), QColor(0, 0, 0));
        EXPECT_EQ(image.pixelColor(2, 0), QColor(0, 0, 0));
    }
}

TEST_F(ControlsTest, CellPaintsShadowWithoutPictureAndFitsOnce) {
    CountingReaders readers;
    CDIBStatic cell;
    cell.SetReaders(&readers);
    cell.resize(87, 65);
    // With no picture, the cell paints the palette's dark colour at its centre.
    const QImage empty = cell.grab().toImage();
    EXPECT_EQ(empty.pixel(43, 32), cell.palette().color(QPalette::Dark).rgb());

    const auto file = std::filesystem::temp_directory_path() / "folv-controls-cell.txt";
    std::ofstream(file) << "x";
    EXPECT_TRUE(cell.LoadPicture(folv::FromUtf8(file.string())));
    const QImage shown = cell.grab().toImage();
    EXPECT_TRUE(cell.Fitted());
    // 40 x 30 fitted into the 83 x 61 inner rectangle: 81 x 61, one black column each side.
    EXPECT_EQ(cell.Bitmap().GetHeight(), 61);
    EXPECT_EQ(shown.pixelColor(43, 32), QColor(200, 40, 40));
    EXPECT_EQ(shown.pixelColor(2, 32), QColor(0, 0, 0));
    const int width = cell.Bitmap().GetWidth();
    // A resize and repaint keep the width fitted earlier, so the cell does not refit on its own.
    cell.resize(120, 90);
    cell.grab();
    EXPECT_EQ(cell.Bitmap().GetWidth(), width);
    std::filesystem::remove(file);
}

// A DXF file's preview reaches the cell through the build's readers as stored: white lines
// stay white. Other text files named .dxf, and files whose preview is damaged, show nothing.
TEST_F(ControlsTest, CellShowsTheDxfPreviewAsStored) {
    namespace fx = folv::fixtures;
    const auto folder = std::filesystem::temp_directory_path() / "folv-controls-dxf";
    std::filesystem::create_directories(folder);
    fx::DxfRecipe recipe;
    recipe.preview = fx::PackDib(fx::SolidImage(40, 30, 8, 7, fx::DrawingPalette(8)));  // white
    fx::WriteFileBytes(folder / "white.dxf", fx::BuildDxf(recipe));
    // One recipe is reused, so binary.dxf and damaged.dxf both keep the white preview. damaged.dxf
    // is the binary form with byteCount set to 5.
    recipe.binary = true;
    fx::WriteFileBytes(folder / "binary.dxf", fx::BuildDxf(recipe));
    recipe.byteCount = 5;
    fx::WriteFileBytes(folder / "damaged.dxf", fx::BuildDxf(recipe));
    // A text file that starts like a DXF section but holds no drawing.
    std::ofstream(folder / "notes.dxf") << "  0\nSECTION\nnot a drawing after all\n";

    for (const char* name : {"white.dxf", "binary.dxf"}) {
        // There is no SetReaders call, so the cell reads with the build's readers.
        CDIBStatic cell;
        cell.resize(87, 65);
        ASSERT_TRUE(cell.LoadPicture(folv::FromUtf8((folder / name).string()))) << name;
        EXPECT_EQ(cell.grab().toImage().pixelColor(43, 32), QColor(255, 255, 255)) << name;
    }
    for (const char* name : {"damaged.dxf", "notes.dxf"}) {
        CDIBStatic cell;
        cell.resize(87, 65);
        EXPECT_FALSE(cell.LoadPicture(folv::FromUtf8((folder / name).string()))) << name;
        EXPECT_FALSE(cell.HasPicture()) << name;
    }
    std::filesystem::remove_all(folder);
}

// The focus mark inverts what lies under it, so it shows on a white drawing too, and only on
// the focused cell.
TEST_F(ControlsTest, FocusMarkShowsOnAWhitePicture) {
    // A DWG preview read gives an all-white 83 x 61 picture at 32 bits, and the other two reads
    // give nothing.
    class WhiteReaders final : public folv::CellReaders {
      public:
        bool DwgPreview(std::u16string_view, CWinBmpEx& bitmap) override {
            bitmap.Create(83, 61, 32, false, false);
            for (int y = 0; y < 61; ++y) {
                for (int x = 0; x < 83; ++x)
                    bitmap.SetPixel(x, y, Pixel32::FromRGBA(255, 255, 255));
            }
            return true;
        }
        bool StoragePreview(std::u16string_view, CWinBmpEx&) override { return false; }
        void DecodeFile(const std::string&, CWinBmpEx&) override {}
    } readers;
    const auto file = std::filesystem::temp_directory_path() / "folv-controls-white.txt";
    std::ofstream(file) << "x";
    QWidget window;
    CDIBStatic focused(&window);
    CDIBStatic other(&window);
    other.move(100, 0);
    for (CDIBStatic* cell : {&focused, &other}) {
        cell->SetReaders(&readers);
        cell->resize(87, 65);
        ASSERT_TRUE(cell->LoadPicture(folv::FromUtf8(file.string())));
    }
    window.show();
    // The window must be active for setFocus to give the cell focus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focused.setFocus();
    ASSERT_TRUE(focused.hasFocus());
    // Counts pixels darker than mid-grey along row 4, x 10 to 69. On a white picture, only an
    // inverted focus ring makes any.
    auto darkDots = [](CDIBStatic& cell) {
        const QImage shot = cell.grab().toImage();
        int dark = 0;
        for (int x = 10; x < 70; ++x)
            dark += qGray(shot.pixel(x, 4)) < 128 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(darkDots(focused), 10);
    EXPECT_EQ(darkDots(other), 0);
    std::filesystem::remove(file);
}

TEST_F(ControlsTest, TitleTipOnlyForNamesThatDoNotFit) {
    CListCtrlEx list;
    // At 84 pixels wide, "Short" fits and the long name does not.
    list.resize(84, 200);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"Short"}));
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"A page name far too long for the list"}));
    list.show();
    QApplication::setActiveWindow(&list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.setFocus();
    const QRect first = list.visualItemRect(list.topLevelItem(0));
    const QRect second = list.visualItemRect(list.topLevelItem(1));
    // Hovering the short name shows no tip; hovering the long one shows a tip carrying the whole
    // name.
    QTest::mouseMove(list.viewport(), first.center());
    EXPECT_FALSE(list.Tip().Shown());
    QTest::mouseMove(list.viewport(), second.center());
    EXPECT_TRUE(list.Tip().Shown());
    EXPECT_EQ(list.Tip().text(), QString("A page name far too long for the list"));
    // A key hides it and reaches the list.
    list.setCurrentItem(list.topLevelItem(1));
    QTest::keyClick(list.viewport(), Qt::Key_Up);
    EXPECT_FALSE(list.Tip().Shown());
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
}

}  // namespace

namespace {

// A focused default button looks different from the same button without the focus.
TEST_F(ControlsTest, FocusedDefaultButtonShowsItsFocus) {
    // The second unnamed namespace is the same namespace as the first, so ControlsTest is still in
    // scope.
    QDialog dialog;
    auto* ok = new QPushButton("OK", &dialog);
    auto* name = new QLineEdit(&dialog);
    ok->setGeometry(10, 10, 90, 26);
    name->setGeometry(110, 10, 90, 26);
    ok->setDefault(true);
    folv::ShowButtonFocus(dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The focus in a field: the default button stays the default.
    name->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // The two grabs are taken with the focus in the field and then on the button; the button stays
    // default in both, so only the focus differs.
    const QImage unfocused = ok->grab().toImage();
    ok->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(ok->hasFocus());
    ASSERT_TRUE(ok->isDefault());
    const QImage focused = ok->grab().toImage();
    EXPECT_NE(focused, unfocused);
}

TEST_F(ControlsTest, LongPathsWrapInMessageBoxes) {
    // The 250-letter name has no space to break at.
    const QString path = "/home/user/" + QString(250, QLatin1Char('n')) + ".dwg";
    const QString text = "Cannot copy " + path;
    const QString wrappable = folv::WrappableText(text);
    // Shown unchanged: only breaks of no width were added.
    EXPECT_EQ(QString(wrappable).remove(QChar(0x200B)), text);
    // Splitting at whitespace and zero-width spaces leaves no piece over 24 characters.
    for (const QString& piece : wrappable.split(QRegularExpression("[\\s\\x{200B}]")))
        EXPECT_LE(piece.size(), 24) << piece.toStdString();
    // Short words are left alone.
    EXPECT_EQ(folv::WrappableText("Select page first!"), "Select page first!");
    QMessageBox box(QMessageBox::Warning, "Folvane", wrappable, QMessageBox::Ok);
    box.show();
    QApplication::processEvents();
    // With the wrapped path, the box stays under 700 pixels wide.
    EXPECT_LT(box.width(), 700);
    box.close();
}

TEST_F(ControlsTest, ColourListShowsADozenRows) {
    layerdlg dialog;
    dialog.OnInitDialog();
    auto* colours = dialog.findChild<QComboBox*>("ctl1079");
    ASSERT_NE(colours, nullptr);
    // The list holds more than 200 colours, yet shows only twelve at a time.
    ASSERT_GT(colours->count(), 200);
    EXPECT_EQ(colours->maxVisibleItems(), 12);
    dialog.show();
    colours->setEnabled(true);
    colours->showPopup();
    QApplication::processEvents();
    // The popup's height may be at most 14 rows, which allows the 12 visible rows plus some
    // margin.
    const QWidget* popup = colours->view()->window();
    const int row = colours->view()->sizeHintForRow(0);
    EXPECT_LE(popup->height(), 14 * row);
    colours->hidePopup();
}

}  // namespace
