// Dolphin's way to a preview: KIO's preview job, the thumbnail worker, our plug-in. Each case
// is one file of the sample folder or one our writers make here; exit status 77 (skipped) only
// when this machine has no thumbnail worker at all.
#include <KFileItem>
#include <KIO/PreviewJob>
#include <KProtocolInfo>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tools/fixtures/dwg.h"
#include "tools/fixtures/dxf.h"
#include "tools/fixtures/metafiles.h"
#include "tools/fixtures/pict.h"
#include "tools/fixtures/pictures.h"

namespace {

constexpr int kSide = 128;

struct Case {
    const char* name;
    bool preview;  // else the job must report the file as failed
    bool made;     // written here by our writers, else from the sample folder
};

// Drawings of both preview records, each metafile kind, a PICT, a DXF file's preview, and a
// drawing whose preview is damaged.
constexpr Case kCases[] = {
    {"Plan1.dwg", true, false},       {"Stair Section 2013.dwg", true, false},
    {"GEAR-FLANGE.DWG", true, false}, {"Company Logo.wmf", true, false},
    {"Title Band.emf", true, true},   {"Stripes.pct", true, true},
    {"Site Plan.dxf", true, true},    {"Damaged-Sentinel.dwg", false, false},
};

bool WriteMadeFiles(const QDir& folder) {
    namespace fx = folv::fixtures;
    fx::IndexedImage stripes(96, 64);
    stripes.palette = {{200, 30, 30}, {30, 160, 40}, {40, 60, 210}, {240, 220, 40}};
    for (int y = 0; y < stripes.height; ++y) {
        for (int x = 0; x < stripes.width; ++x)
            stripes.At(x, y) = static_cast<std::uint8_t>(x / 24);
    }
    const auto path = [&](const char* name) {
        return std::filesystem::path(folder.filePath(QString::fromUtf8(name)).toStdString());
    };
    fx::DibImage site;
    site.width = 60;
    site.height = 40;
    site.bitsPerPixel = 8;
    site.palette = fx::DrawingPalette(8);
    for (int i = 0; i < site.width * site.height; ++i)
        site.pixels.push_back(static_cast<std::uint32_t>((i % site.width) / 10 + 1));
    fx::DxfRecipe dxf;
    dxf.preview = fx::PackDib(site);
    return fx::WriteFileBytes(path("Title Band.emf"), fx::EmfWithText()) &&
           fx::WriteFileBytes(path("Stripes.pct"), fx::BuildBandedPict(stripes, 16)) &&
           fx::WriteFileBytes(path("Site Plan.dxf"), fx::BuildDxf(dxf));
}

// Width and height folvthumb reports for the file, unfitted. Its PNG goes to a file of our
// own: folvthumb may replace its output file, which must never be a device.
QSize StoredSize(const QString& folvthumb, const QString& path, const QDir& scratch) {
    QProcess process;
    process.start(folvthumb,
                  {QStringLiteral("--info"), path, scratch.filePath(QStringLiteral("info.png"))});
    process.waitForFinished(60000);
    const QList<QByteArray> fields = process.readAllStandardOutput().split(' ');
    return fields.size() >= 2 ? QSize(fields[0].toInt(), fields[1].toInt()) : QSize();
}

// folvthumb's own picture of the file at the preview's size: what the plug-in must hand over
// unchanged (channel order, alpha and rows included).
QImage DirectPicture(const QString& folvthumb, const QString& path, const QDir& scratch) {
    const QString out = scratch.filePath(QStringLiteral("direct.png"));
    QProcess process;
    process.start(folvthumb,
                  {QStringLiteral("--size"), QStringLiteral("%1x%1").arg(kSide), path, out});
    process.waitForFinished(60000);
    return QImage(out).convertToFormat(QImage::Format_ARGB32);
}

int DistinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kde_preview_test SAMPLE_FOLDER FOLVTHUMB\n", stderr);
        return 2;
    }
    // A home of its own: no thumbnail cache or settings of the user's are read or written.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Workers started by this process itself, not through a session's launcher.
    qputenv("KDE_FORK_SLAVES", "1");
    QApplication app(argc, argv);
    const QDir sample(QString::fromLocal8Bit(argv[1]));
    const QString folvthumb = QString::fromLocal8Bit(argv[2]);

    if (!KProtocolInfo::isKnownProtocol(QStringLiteral("thumbnail"))) {
        std::puts("SKIPPED: no KIO thumbnail worker here (Debian package kio-extras)");
        return 77;
    }
    const QStringList plugins{QStringLiteral("folvthumbcreator")};
    if (!KIO::PreviewJob::availablePlugins().contains(plugins[0])) {
        std::printf("FAIL: the preview job does not see the plug-in (QT_PLUGIN_PATH=%s)\n",
                    qgetenv("QT_PLUGIN_PATH").constData());
        return 1;
    }

    const QDir made(home.path());
    if (!WriteMadeFiles(made)) {
        std::puts("FAIL: could not write the metafile and PICT files");
        return 1;
    }
    KFileItemList items;
    std::map<QString, const Case*> byPath;
    for (const Case& c : kCases) {
        const QString path = (c.made ? made : sample).filePath(QString::fromUtf8(c.name));
        items.append(KFileItem(QUrl::fromLocalFile(path)));
        byPath[path] = &c;
    }
    // Scaled only: a cached thumbnail would be read back without the plug-in running.
    auto* job = KIO::filePreview(items, QSize(kSide, kSide), &plugins);
    job->setScaleType(KIO::PreviewJob::Scaled);
    std::map<QString, QImage> previews;
    QSet<QString> failed;
    QObject::connect(job, &KIO::PreviewJob::gotPreview,
                     [&](const KFileItem& item, const QPixmap& pixmap) {
                         previews[item.localPath()] = pixmap.toImage();
                     });
    QObject::connect(job, &KIO::PreviewJob::failed,
                     [&](const KFileItem& item) { failed.insert(item.localPath()); });
    QString jobError;
    QObject::connect(job, &KJob::result, &app, [&](KJob* done) {
        if (done->error() != 0)
            jobError = done->errorString();
        app.quit();
    });
    bool timedOut = false;
    QTimer::singleShot(120000, &app, [&] {
        timedOut = true;
        app.quit();
    });
    app.exec();
    if (timedOut) {
        std::puts("FAIL: the preview job did not finish in two minutes");
        return 1;
    }

    int failures = 0;
    for (const auto& [path, c] : byPath) {
        const auto found = previews.find(path);
        if (!c->preview) {
            const bool ok = found == previews.end() && failed.contains(path);
            std::printf("%s: %s: expected no preview, %s\n", ok ? "ok" : "FAIL", c->name,
                        found != previews.end() ? "got one"
                        : ok                    ? "failed"
                                                : "no answer");
            failures += ok ? 0 : 1;
            continue;
        }
        if (found == previews.end()) {
            std::printf("FAIL: %s: no preview (%s)\n", c->name,
                        failed.contains(path) ? "reported failed" : "no answer");
            ++failures;
            continue;
        }
        const QImage& image = found->second;
        const QSize stored = StoredSize(folvthumb, path, made);
        // Fitted into the box with the picture's own proportions, and a picture, not a
        // blank: a placeholder or an unread file is one or two colours.
        const QSize expected = stored.scaled(kSide, kSide, Qt::KeepAspectRatio);
        const bool fits = image.width() <= kSide && image.height() <= kSide &&
                          (image.width() == kSide || image.height() == kSide);
        const bool proportions = stored.isValid() &&
                                 std::abs(image.width() - expected.width()) <= 1 &&
                                 std::abs(image.height() - expected.height()) <= 1;
        const int colours = DistinctColours(image);
        const bool same =
            image.convertToFormat(QImage::Format_ARGB32) == DirectPicture(folvthumb, path, made);
        const bool ok = fits && proportions && colours > 2 && same;
        std::printf("%s: %s: preview %dx%d (stored %dx%d), %d colours, %s folvthumb's\n",
                    ok ? "ok" : "FAIL", c->name, image.width(), image.height(), stored.width(),
                    stored.height(), colours, same ? "same pixels as" : "differs from");
        failures += ok ? 0 : 1;
    }
    if (!jobError.isEmpty())
        std::printf("note: the job ended with: %s\n", qPrintable(jobError));
    std::printf("%s\n", failures == 0 ? "kde preview test: ok" : "kde preview test: FAILED");
    return failures == 0 ? 0 : 1;
}
