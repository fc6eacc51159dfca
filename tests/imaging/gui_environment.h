#pragma once

// Metafile text needs Qt's font database, so the tests that draw text run in a GUI application
// (offscreen unless the caller named a platform).

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <memory>

namespace folv::testing {

class GuiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

  private:
    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
};

}  // namespace folv::testing
