// The picture of one file for the desktop's preview plug-in: every format goes through here.

#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace folv::kde {

// The picture of the file at `path`, fitted into `size` as a preview cell fits it, or a null
// image when it cannot be shown. The readers themselves live in folvthumb: they are Qt 6
// code, which cannot share a process with the file manager's Qt 5, and a reader fault or a
// slow file then costs one child process, never the file manager. A new format is a new
// reader in folvthumb and its type in folvthumbcreator.json; nothing here changes.
QImage ReadPreview(const QString& path, QSize size);

// The folvthumb this plug-in runs: the one at the same place relative to the plug-in as in
// the install (or the build folder) it came from, else the first on PATH. Empty if none.
QString ThumbnailerProgram();

}  // namespace folv::kde
