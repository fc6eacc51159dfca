// The sizes pictures are read at: on a screen scaled by 2 every cell's picture has the pixels
// of its box in device pixels and is painted one to one, whichever road read it; a window that
// grows places its controls without overlap and reads its cells again for their new size; the
// window's size and place come back only where a screen shows them.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLayout>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "explorer/bitmap_view.h"
#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/screen_loader.h"
#include "explorer/template_layout.h"
#include "explorer/thumb_dlg.h"
#include "explorer/window_state.h"
#include "platform/prompts.h"
#include "platform/text.h"
#include "tests/explorer/explorer_test_support.h"
#include "tools/fixtures/dib.h"

namespace {

// The whole process runs at a scale of 2; Qt reads this when the application is made.
const bool kScaledScreen = [] {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    // The initialiser runs during static initialisation, so the variable is set before any test's
    // App() creates the application.
    return true;
}();

using folv::testing::Sandbox;

// A 24-bit BMP with detail in every pixel, so that a picture drawn anywhere but one to one
// would differ.
void WriteBmp(const std::filesystem::path& path, int width, int height, int seed = 0) {
    // Each pixel is stored as 0xRRGGBB in row-major order. For x 3, y 2, seed 0 the channels are
    // 21, 10 and (3 ^ 2) * 3 = 3, giving 0x150A03. The seed moves only red, so files with
    // different seeds differ.
    folv::fixtures::DibImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = 24;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = (x * 7 + seed * 31) & 255;
            const std::uint32_t g = (y * 5) & 255;
            const std::uint32_t b = ((x ^ y) * 3) & 255;
            image.pixels[static_cast<std::size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
        }
    }
    const std::vector<std::uint8_t> bytes = folv::fixtures::BuildBmpFile(image);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Returns the contents rectangle less one pixel on each side, which is the rectangle the picture
// is fitted into.
QRect Inner(const CDIBStatic& cell) {
    return cell.contentsRect().adjusted(1, 1, -1, -1);
}

// The picture fills its box on the side that decides the scale and stays inside it; the box
// is the inner rectangle in device pixels.
void ExpectFittedToDevicePixels(const CDIBStatic& cell, const std::string& what) {
    SCOPED_TRACE(what);
    // The box is the inner size times the ratio, truncated: an inner 83 x 61 at ratio 2 gives 166
    // x 122. A 900 x 200 panorama in that box must be 166 wide and no taller than 122. A 60 x 40
    // picture must also reach one side, so smaller pictures are enlarged.
    const qreal ratio = cell.devicePixelRatioF();
    const QRect inner = Inner(cell);
    const PLPoint box = cell.FitBox();
    EXPECT_EQ(box.x, static_cast<int>(inner.width() * ratio));
    EXPECT_EQ(box.y, static_cast<int>(inner.height() * ratio));
    ASSERT_TRUE(cell.HasPicture());
    // The box the picture was last fitted to must be the current box, not an older one.
    EXPECT_EQ(cell.FittedBox(), box);
    const int w = cell.Bitmap().GetWidth();
    const int h = cell.Bitmap().GetHeight();
    EXPECT_LE(w, box.x);
    EXPECT_LE(h, box.y);
    EXPECT_TRUE(w == box.x || h == box.y) << w << " x " << h << " in " << box.x << " x " << box.y;
}

// What the cell paints holds the picture's pixels one to one, centred in device pixels.
void ExpectPaintedOneToOne(CDIBStatic& cell) {
    // Without the focus mark, which inverts a dotted ring over the picture.
    cell.clearFocus();
    // grab renders at the device ratio, so the shot is width times ratio pixels wide. Both images
    // go to RGB32 so that pixels compare without format differences.
    const QImage shot = cell.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = cell.devicePixelRatioF();
    ASSERT_EQ(shot.width(), static_cast<int>(cell.width() * ratio));
    const QImage picture = folv::ToQImage(cell.Bitmap()).convertToFormat(QImage::Format_RGB32);
    const PLPoint box = cell.FitBox();
    const QRect inner = Inner(cell);
    // The picture starts at the inner corner in device pixels plus half the unused box: a 166 x 36
    // picture in a 166 x 122 box starts (122 - 36) / 2 = 43 rows down. Any scaling or shift makes
    // some pixel differ.
    const int left = static_cast<int>(inner.left() * ratio) + (box.x - picture.width()) / 2;
    const int top = static_cast<int>(inner.top() * ratio) + (box.y - picture.height()) / 2;
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            differing += shot.pixel(left + x, top + y) != picture.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
}

struct PictureCase {
    const char* name;
    int width;
    int height;
};

class CellDevicePixelsTest : public ::testing::TestWithParam<PictureCase> {
  protected:
    void SetUp() override { folv::testing::App(); }
    Sandbox box;
};

// Each case is read twice: once by a grid-sized cell directly and once by a preview-sized cell
// through a ScreenLoader. Both results must fit and paint alike.
TEST_P(CellDevicePixelsTest, PictureHasTheDevicePixelsOfItsBoxOnEveryRoad) {
    const PictureCase& c = GetParam();
    const std::filesystem::path file = box.Files() / "picture.bmp";
    WriteBmp(file, c.width, c.height);
    const std::u16string path = folv::FromUtf8(file.string());

    // The grid cell and the large preview of the template.
    QWidget window;
    auto* cell = new CDIBStatic(&window);
    cell->setGeometry(10, 10, 87, 65);
    auto* large = new CDIBStatic(&window);
    large->setGeometry(110, 10, 225, 164);
    window.resize(350, 190);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Confirms that QT_SCALE_FACTOR took effect; every expectation below assumes a ratio of 2.
    ASSERT_EQ(cell->devicePixelRatioF(), 2.0);

    // Read by the cell itself.
    ASSERT_TRUE(cell->LoadPicture(path));
    ExpectFittedToDevicePixels(*cell, "cell, own read");
    ExpectPaintedOneToOne(*cell);

    // Read on the workers.
    folv::ScreenLoader loader(2);
    large->SetLoader(&loader);
    const std::vector<folv::CellLoad> loads = {{large, path}};
    loader.ShowScreen(loads, {});
    ASSERT_TRUE(large->LoadPicture(path));
    // The workers fill the preview later, so the test waits instead of checking at once.
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return large->HasPicture(); }));
    ExpectFittedToDevicePixels(*large, "large preview, read on the workers");
    ExpectPaintedOneToOne(*large);
}

// Four shapes: a landscape larger than the box, a panorama where width decides, a tall sheet where
// height decides, and a picture smaller than the cell that must be enlarged.
INSTANTIATE_TEST_SUITE_P(Pictures, CellDevicePixelsTest,
                         ::testing::Values(PictureCase{"larger_4x3", 800, 600},
                                           PictureCase{"wide_panorama", 900, 200},
                                           PictureCase{"tall_sheet", 200, 700},
                                           PictureCase{"smaller_than_the_cell", 60, 40}),
                         [](const auto& param) { return std::string(param.param.name); });

class GrowingWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { folv::testing::App(); }

    // Writes count BMPs from a01.bmp upwards, zero-padded so they sort in order, 170 to 300 pixels
    // wide for 14, each with its own seed; count 0 writes none. The ini holds one page on the
    // files folder, and the dialog is returned after waiting for its cells.
    std::unique_ptr<CThumbDlg> StartWithPictures(int count) {
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "a%02d.bmp", i);
            WriteBmp(box.Files() / name, 160 + i * 10, 120, i);
        }
        box.WriteIni({{box.FilesFolder(), "*.*"}});
        auto dialog =
            std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"), u"", prompts);
        dialog->OnInitDialog();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        WaitForPictures(*dialog);
        return dialog;
    }

    // The cells fill from the workers.
    static void WaitForPictures(CThumbDlg& d) {
        // Both conditions must hold: no cell waiting on the workers, and no refit still due after
        // a resize.
        EXPECT_TRUE(
            folv::testing::WaitUntil([&] { return d.CellsPending() == 0 && !d.RefitPending(); }));
    }

    // Collects the large preview and the twelve cells, keeping only those that would show within
    // the client.
    static std::vector<CDIBStatic*> ShownCells(CThumbDlg& d) {
        std::vector<CDIBStatic*> shown;
        if (d.LargePreview() && d.LargePreview()->isVisibleTo(d.Client()))
            shown.push_back(d.LargePreview());
        for (int k = 0; k < 12; ++k) {
            if (d.Cell(k) && d.Cell(k)->isVisibleTo(d.Client()))
                shown.push_back(d.Cell(k));
        }
        return shown;
    }

    Sandbox box;
    folv::ScriptedPrompts prompts;
};

TEST_F(GrowingWindowTest, ResizedWindowReadsItsCellsAgainForTheirNewSize) {
    // Fourteen pictures fill one screen of twelve cells plus the large preview, hence 13 shown.
    // The next screen starts at index 12 and holds a13 and a14, so Cell(1) is filled and Cell(2)
    // is hidden.
    auto d = StartWithPictures(14);
    for (CDIBStatic* cell : ShownCells(*d))
        ExpectFittedToDevicePixels(*cell, "at the template's size");
    const QSize cellBefore = d->Cell(0)->size();
    const QSize largeBefore = d->LargePreview()->size();
    const QString selected = d->ControlText(1015);

    d->resize(d->width() + 400, d->height() + 300);
    QApplication::processEvents();
    EXPECT_GT(d->Cell(0)->width(), cellBefore.width());
    EXPECT_GT(d->Cell(0)->height(), cellBefore.height());
    EXPECT_GT(d->LargePreview()->width(), largeBefore.width());
    EXPECT_GT(d->LargePreview()->height(), largeBefore.height());
    // Until the resizing settles the old pictures stand in, scaled.
    EXPECT_TRUE(d->RefitPending());
    // Before the refit, the cell's picture is still the one fitted to the old box.
    EXPECT_NE(d->Cell(0)->FittedBox(), d->Cell(0)->FitBox());
    // Paints the cell while its old picture stands in.
    d->Cell(0)->grab();

    QTRY_VERIFY_WITH_TIMEOUT(!d->RefitPending(), 5000);
    WaitForPictures(*d);
    const std::vector<CDIBStatic*> shown = ShownCells(*d);
    EXPECT_EQ(shown.size(), 13u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        ExpectFittedToDevicePixels(*shown[i], "after the resize, cell " + std::to_string(i));
    ExpectPaintedOneToOne(*d->Cell(4));
    // The screen and the selection are those of before.
    EXPECT_EQ(d->FirstIndex(), 0);
    EXPECT_EQ(d->ControlText(1015), selected);
    EXPECT_EQ(d->ControlText(1025), QStringLiteral("a01.bmp"));

    // The next screen is read at the new size.
    d->OnCommand(1019);
    EXPECT_EQ(d->FirstIndex(), 12);
    WaitForPictures(*d);
    ExpectFittedToDevicePixels(*d->Cell(1), "next screen");
    EXPECT_FALSE(d->Cell(2)->isVisibleTo(d->Client()));
}

TEST_F(GrowingWindowTest, LabelTipsAreDecidedAgainAtTheNewWidth) {
    // Only this long-named picture is written, since count 0 adds none. Its label has a tip at the
    // template width, loses it once the window is 1300 pixels wider, and gets it back at the
    // minimum size.
    WriteBmp(box.Files() / "ground floor plan revision 12.bmp", 40, 30);
    auto d = StartWithPictures(0);
    QWidget* label = d->GetDlgItem(1025);
    ASSERT_FALSE(label->toolTip().isEmpty());
    d->resize(d->size() + QSize(1300, 0));
    QApplication::processEvents();
    EXPECT_TRUE(label->toolTip().isEmpty());
    d->resize(d->minimumSize());
    QApplication::processEvents();
    EXPECT_FALSE(label->toolTip().isEmpty());
}

// Every visible child of the client except the group box must lie inside the client and overlap no
// other. The group box is left out of the overlap check because it must contain the large preview.
void ExpectLaidOutApart(CThumbDlg& dialog) {
    CThumbDlg* d = &dialog;
    QWidget* client = d->Client();
    std::vector<QWidget*> controls;
    QGroupBox* group = nullptr;
    for (QObject* child : client->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w->isHidden())
            continue;
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            group = g;
            continue;
        }
        controls.push_back(w);
        EXPECT_TRUE(client->rect().contains(w->geometry())) << w->objectName().toStdString();
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " and "
                << controls[j]->objectName().toStdString();
        }
    }
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->geometry().contains(d->LargePreview()->geometry()));
    // The twelve cells keep their rows and columns, and their labels stay under them.
    for (int k = 0; k < 12; ++k) {
        const QRect cell = d->GetDlgItem(1001 + k)->geometry();
        const QRect label = d->GetDlgItem(1025 + k)->geometry();
        EXPECT_EQ(label.left(), cell.left());
        EXPECT_EQ(label.width(), cell.width());
        EXPECT_GT(label.top(), cell.bottom());
        // k % 3 != 0 puts the cells in rows of three that share a top. k >= 3 lines each cell up
        // with the one three ids before, since 998 + k is 1001 + k - 3. Cell 1005 (k 4) therefore
        // shares its top with 1004 and its left with 1002.
        if (k % 3 != 0) {
            EXPECT_EQ(cell.top(), d->GetDlgItem(1000 + k)->geometry().top());
        }
        if (k >= 3) {
            EXPECT_EQ(cell.left(), d->GetDlgItem(998 + k)->geometry().left());
        }
    }
}

struct WindowSizeCase {
    const char* name;
    int width;  // added to the template's size
    int height;
};

class GrownLayoutTest : public GrowingWindowTest,
                        public ::testing::WithParamInterface<WindowSizeCase> {};

TEST_P(GrownLayoutTest, ControlsStayInsideAndApart) {
    const WindowSizeCase& c = GetParam();
    auto library = StartWithPictures(3);
    // The plug-in build's template, without Open.
    auto plugin = std::make_unique<CThumbDlg>(folv::DialogProfile::Plugin({}), u"", prompts);
    plugin->show();
    for (CThumbDlg* d : {library.get(), plugin.get()}) {
        SCOPED_TRACE(d == plugin.get() ? "template 102" : "template 137");
        // Both templates grow by the same amount from their minimum size; the 0 x 0 and 1 x 1
        // cases check the edge at the template itself.
        d->resize(d->minimumSize() + QSize(c.width, c.height));
        QApplication::processEvents();
        ExpectLaidOutApart(*d);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GrownLayoutTest,
                         ::testing::Values(WindowSizeCase{"template", 0, 0},
                                           WindowSizeCase{"a_little_larger", 1, 1},
                                           WindowSizeCase{"full_hd", 1314, 620},
                                           WindowSizeCase{"wide_and_low", 1000, 10},
                                           WindowSizeCase{"narrow_and_tall", 10, 700}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(GrowingWindowTest, NeverSmallerThanTheTemplate) {
    auto d = StartWithPictures(1);
    // A resize below the minimum must still leave the client at least the template's 606 x 388.
    d->resize(300, 200);
    QApplication::processEvents();
    EXPECT_GE(d->Client()->width(), 606);
    EXPECT_GE(d->Client()->height(), 388);
}

struct PlaceCase {
    const char* name;
    QRect saved;
    std::optional<QRect> placed;
};

class PlaceOnScreensTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceOnScreensTest, RestoredWhereAScreenShowsIt) {
    const PlaceCase& c = GetParam();
    // Two side-by-side screens; 606 x 406 is the least size a placement may have.
    const QList<QRect> screens = {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    EXPECT_EQ(folv::PlaceOnScreens(c.saved, QSize(606, 406), screens), c.placed);
}

// A window straddling x 1920 moves whole onto the second screen, and one larger than its screen is
// cut to that screen. One smaller than 606 x 406 grows in place. One wholly off the screens, or
// with only 10 pixels showing (-790 + 800), is not placed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceOnScreensTest,
    ::testing::Values(
        PlaceCase{"as_left", QRect(100, 80, 800, 600), QRect(100, 80, 800, 600)},
        PlaceCase{"on_the_second_screen", QRect(2000, 50, 700, 500), QRect(2000, 50, 700, 500)},
        PlaceCase{"hanging_over_the_right_edge", QRect(1700, 100, 800, 600),
                  QRect(1920, 100, 800, 600)},
        PlaceCase{"larger_than_its_screen", QRect(10, 10, 2500, 1400), QRect(0, 0, 1920, 1050)},
        PlaceCase{"smaller_than_the_template", QRect(50, 50, 200, 100), QRect(50, 50, 606, 406)},
        PlaceCase{"on_a_screen_gone_since", QRect(4000, 2000, 800, 600), std::nullopt},
        PlaceCase{"a_sliver_left_on_screen", QRect(-790, 100, 800, 600), std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WindowStateFileTest, KeptApartFromTheSettingsAndReadBackOnlyWhenSound) {
    Sandbox box;
    const QString file = QString::fromStdString((box.Dir() / "config/folvane/window.ini").string());
    // A missing file reads as nothing.
    EXPECT_FALSE(folv::ReadWindowState(file));
    ASSERT_TRUE(folv::WriteWindowState(file, {QRect(12, 34, 900, 700), true, QSize(1920, 1050)}));
    const std::optional<folv::WindowState> read = folv::ReadWindowState(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->normal, QRect(12, 34, 900, 700));
    EXPECT_TRUE(read->maximized);
    EXPECT_EQ(read->maximizedSize, QSize(1920, 1050));
    // A later run that was not maximised keeps the size maximising gave.
    ASSERT_TRUE(folv::WriteWindowState(file, {QRect(12, 34, 800, 600), false, {}}));
    EXPECT_EQ(folv::ReadWindowState(file)->maximizedSize, QSize(1920, 1050));

    // Negative, non-numeric and overflowing sizes, and bytes that are no ini at all, each read as
    // nothing.
    for (const char* text :
         {"[Window]\nx=1\ny=2\nwidth=-5\nheight=300\n",
          "[Window]\nx=1\ny=2\nwidth=many\nheight=300\n",
          "[Window]\nx=1\ny=2\nwidth=900\nheight=99999999999\n", "\x01\x02garbage\xff\n"}) {
        std::ofstream(file.toStdString(), std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(folv::ReadWindowState(file)) << text;
    }

    // The user's configuration folder, never FOLVANE.INI's.
    ::setenv("XDG_CONFIG_HOME", box.Dir().c_str(), 1);
    EXPECT_EQ(folv::WindowStateFile(),
              QString::fromStdString((box.Dir() / "folvane/window.ini").string()));
}

}  // namespace
