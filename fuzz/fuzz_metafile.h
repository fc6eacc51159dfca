#pragma once

// What the two metafile fuzzers share: they run as GUI applications, so that text is drawn
// too, and the input's length picks the box the picture is drawn for, as the cells ask for it.
// Include in exactly one file of a fuzzer.

#include <QtGui/QGuiApplication>

#include <cstddef>
#include <cstdlib>

#include "imaging/bitmap.h"

// fontconfig keeps what it allocates for the first font it matches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "fuzz";
    static char* qtArgv[] = {name, nullptr};
    static QGuiApplication* const app = new QGuiApplication(qtArgc, qtArgv);
    (void)app;
    return 0;
}

inline PLPoint MetafileFitBox(std::size_t size) {
    static constexpr PLPoint kBoxes[] = {{87, 65}, {300, 220}, {1, 1}, {16, 900}, {640, 480}};
    return kBoxes[size % (sizeof kBoxes / sizeof kBoxes[0])];
}
