// The application icon and where the main window opens.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "explorer/app_icon.h"
#include "tests/explorer/explorer_test_support.h"

namespace {

TEST(ApplicationIcon, DrawnAtTheSizesDesktopsAskFor) {
    folv::testing::App();
    const QIcon icon = folv::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 48, 256}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.size(), QSize(side, side)) << side;
        // A rounded tile: clear in the corner, opaque in the middle.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;
        EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255) << side;
    }
}

// Built as the main dialog is: a menu bar over a fixed-size client, the layout fixing the
// window's size only when it runs.
TEST(WindowPlacement, OpensCentredAtItsFinalSize) {
    folv::testing::App();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menu = new QMenuBar(&dialog);
    menu->setNativeMenuBar(false);
    menu->addMenu(QStringLiteral("&File"));
    layout->setMenuBar(menu);
    auto* client = new QLabel(QStringLiteral("client"), &dialog);
    client->setFixedSize(606, 388);
    layout->addWidget(client);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    folv::CentreAtFinalSize(dialog);
    const QSize placed = dialog.size();
    dialog.show();
    EXPECT_EQ(dialog.size(), placed);
    EXPECT_GT(dialog.height(), 388);  // the menu bar is part of it
    const QRect area = dialog.screen()->availableGeometry();
    const QPoint offset = dialog.frameGeometry().center() - area.center();
    EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 1) << offset.y();
}

}  // namespace
