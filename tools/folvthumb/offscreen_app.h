#pragma once

#include <QtGui/QGuiApplication>

#include <memory>

namespace folv {

// The Qt application that text in metafiles needs for its fonts: offscreen, silent, and
// leaving nothing on disk. Starting one looks for a runtime folder (to tell whether it runs
// under Flatpak) and, when XDG_RUNTIME_DIR is unset or unusable, as in a thumbnailer's
// sandbox, makes one under the temporary folder, which nobody removes.
std::unique_ptr<QGuiApplication> StartOffscreenApp(char* programName);

}  // namespace folv
