#include "kde/preview_reader.h"

#include <dlfcn.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>

namespace folv::kde {

namespace {

// A reader that has not finished by then never will for a thumbnail; the file manager
// marks the file as failed and moves on.
constexpr int kTimeoutMs = 20000;

QString PluginFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

}  // namespace

QString ThumbnailerProgram() {
    const QString folder = PluginFolder();
    if (!folder.isEmpty()) {
        const QFileInfo beside(QDir(folder).filePath(QStringLiteral(FOLV_THUMBNAILER_FROM_PLUGIN)));
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("folvthumb"));
}

QImage ReadPreview(const QString& path, QSize size) {
    const QString program = ThumbnailerProgram();
    if (program.isEmpty() || size.isEmpty())
        return {};
    // folvthumb writes the PNG to a path it is given; this one is ours alone and goes away
    // with the object.
    QTemporaryFile output(QDir::tempPath() + QStringLiteral("/folvthumb-XXXXXX.png"));
    if (!output.open())
        return {};
    output.close();
    QProcess process;
    // What it says about a file it cannot read is no news to the file manager's log.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("--size"),
                            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), path,
                            output.fileName()});
    if (!process.waitForStarted(kTimeoutMs))
        return {};
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QImage image;
    if (!image.load(output.fileName(), "PNG"))
        return {};
    return image;
}

}  // namespace folv::kde
