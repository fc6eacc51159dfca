// The metafile player against renderings of the same files by other programs. Each fixture
// (tools/fixtures/metafile_cases.cpp) shows one behaviour; its expected picture in
// tests/imaging/metafiles/ is another program's rendering of that file, scaled to the size our
// decoder gives the file (ImageMagick, -filter Triangle). The table names the program. With
// FOLV_METAFILE_WRITE=DIR the fixtures and our renderings are written there instead, to make
// the references from and to look at side by side.

#include <gtest/gtest.h>

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "imaging/any_pic_decoder.h"
#include "imaging/text_exception.h"
#include "tests/imaging/gui_environment.h"
#include "tests/imaging/support/external_images.h"
#include "tools/fixtures/metafile_cases.h"

namespace {

namespace fs = std::filesystem;
using folv::fixtures::MetafileCase;

// Where the expected picture came from, and how far ours may stray from it: the mean of all
// channel differences (0 to 255), and the share of pixels off by more than 96 in a channel
// (edges antialiased differently, glyphs of another hinting).
struct Reference {
    const char* program;
    double meanTolerance;
    double offShare;
    PLPoint fit{};  // drawn for this box, when not at its own size
    int block = 1;  // compared as means of blocks this wide (hatches of another spacing)
};

// The picture as the means of `block` x `block` squares.
QImage Blocks(const QImage& image, int block) {
    if (block <= 1)
        return image;
    QImage out((image.width() + block - 1) / block, (image.height() + block - 1) / block,
               QImage::Format_RGB32);
    for (int by = 0; by < out.height(); ++by) {
        for (int bx = 0; bx < out.width(); ++bx) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int y = by * block; y < std::min(image.height(), (by + 1) * block); ++y) {
                for (int x = bx * block; x < std::min(image.width(), (bx + 1) * block); ++x) {
                    const QRgb p = image.pixel(x, y);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                    ++n;
                }
            }
            out.setPixel(bx, by, qRgb(r / n, g / n, b / n));
        }
    }
    return out;
}

const std::map<std::string, Reference>& References() {
    static const std::map<std::string, Reference> table = {
#include "tests/imaging/metafiles/references.inc"
    };
    return table;
}

QImage Render(const MetafileCase& c, const fs::path& dir, PLPoint fit) {
    const fs::path path = dir / c.name;
    folv::testing::WriteFileBytes(path, c.bytes);
    PLAnyPicDecoder decoder;
    decoder.SetFitBox(fit);
    CWinBmpEx bmp;
    decoder.DecodeFile(path.c_str(), bmp);
    QImage image(bmp.GetWidth(), bmp.GetHeight(), QImage::Format_RGB32);
    for (int y = 0; y < bmp.GetHeight(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bmp.GetWidth(); ++x) {
            const Pixel32 p = bmp.GetPixel(x, y);
            row[x] = qRgb(p.red, p.green, p.blue);
        }
    }
    return image;
}

class MetafilePlayer : public ::testing::TestWithParam<MetafileCase> {};

}  // namespace

namespace folv::fixtures {
void PrintTo(const MetafileCase& c, std::ostream* os) {
    *os << c.name;
}
}  // namespace folv::fixtures

namespace {

// What GDI's own definitions make of the files no reference program draws right: the colour
// a pixel must have, or text that must be there.
struct Probe {
    int x, y;
    QRgb colour;       // within kProbeTolerance a channel
    int inkWidth = 0;  // instead: a box of this size from (x, y) holds dark pixels
    int inkHeight = 0;
    const char* why = "";
};
constexpr int kProbeTolerance = 48;

const std::map<std::string, std::vector<Probe>>& Rules() {
    static const std::map<std::string, std::vector<Probe>> table = {
#include "tests/imaging/metafiles/rules.inc"
    };
    return table;
}

TEST_P(MetafilePlayer, LooksLikeTheReference) {
    const MetafileCase& c = GetParam();
    folv::testing::TempDir dir;
    QImage ours;
    const auto reference = References().find(c.name);
    const PLPoint fit = reference != References().end() ? reference->second.fit : PLPoint{};
    try {
        ours = Render(c, dir.Path(), fit);
    } catch (const PLTextException& e) {
        FAIL() << c.name << " did not decode: " << e.what();
    }
    if (const char* out = std::getenv("FOLV_METAFILE_WRITE")) {
        folv::testing::WriteFileBytes(fs::path(out) / c.name, c.bytes);
        ours.save(QString::fromStdString((fs::path(out) / (c.name + ".ours.png")).string()));
        GTEST_SKIP() << "written to " << out;
    }
    if (const auto rules = Rules().find(c.name); rules != Rules().end()) {
        for (const Probe& p : rules->second) {
            if (p.inkWidth > 0) {
                int dark = 0;
                for (int y = p.y; y < p.y + p.inkHeight && y < ours.height(); ++y)
                    for (int x = p.x; x < p.x + p.inkWidth && x < ours.width(); ++x)
                        dark += qGray(ours.pixel(x, y)) < 96;
                EXPECT_GE(dark, 3)
                    << c.name << ": no text at " << p.x << "," << p.y << " (" << p.why << ")";
                continue;
            }
            ASSERT_TRUE(ours.valid(p.x, p.y)) << c.name << " " << p.x << "," << p.y;
            const QRgb got = ours.pixel(p.x, p.y);
            const bool near = std::abs(qRed(got) - qRed(p.colour)) <= kProbeTolerance &&
                              std::abs(qGreen(got) - qGreen(p.colour)) <= kProbeTolerance &&
                              std::abs(qBlue(got) - qBlue(p.colour)) <= kProbeTolerance;
            EXPECT_TRUE(near) << c.name << " at " << p.x << "," << p.y << ": "
                              << QColor(got).name().toStdString() << " for "
                              << QColor(p.colour).name().toStdString() << " (" << p.why << ")";
        }
        return;
    }
    ASSERT_NE(reference, References().end()) << "no reference for " << c.name;
    const fs::path expectedPath = fs::path(FOLV_METAFILE_EXPECTED) / (c.name + ".png");
    const QImage expected =
        QImage(QString::fromStdString(expectedPath.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << expectedPath;
    ASSERT_EQ(ours.size(), expected.size()) << "the size our decoder gives " << c.name;
    ours = Blocks(ours, reference->second.block);
    const QImage theirs = Blocks(expected, reference->second.block);
    double sum = 0;
    int off = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
        for (int x = 0; x < ours.width(); ++x) {
            const int dr = std::abs(qRed(a[x]) - qRed(b[x]));
            const int dg = std::abs(qGreen(a[x]) - qGreen(b[x]));
            const int db = std::abs(qBlue(a[x]) - qBlue(b[x]));
            sum += dr + dg + db;
            off += std::max({dr, dg, db}) > 96;
        }
    }
    const double pixels = static_cast<double>(ours.width()) * ours.height();
    const double mean = sum / (3 * pixels);
    const double share = off / pixels;
    RecordProperty("mean", std::to_string(mean));
    RecordProperty("off", std::to_string(share));
    std::printf("%s mean %.2f off %.4f\n", c.name.c_str(), mean, share);
    EXPECT_LE(mean, reference->second.meanTolerance)
        << c.name << " (" << c.shows << ") against " << reference->second.program;
    EXPECT_LE(share, reference->second.offShare)
        << c.name << " (" << c.shows << ") against " << reference->second.program;
}

std::string CaseName(const ::testing::TestParamInfo<MetafileCase>& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MetafilePlayer,
                         ::testing::ValuesIn(folv::fixtures::MetafileCases()), CaseName);

// Players on several threads at once (as the screen loader's workers run them) draw exactly
// what one thread draws.
TEST(MetafilePlayerThreads, SeveralAtOnceDrawWhatOneDraws) {
    const std::vector<MetafileCase> cases = folv::fixtures::MetafileCases();
    folv::testing::TempDir dir;
    std::vector<QImage> alone;
    for (const MetafileCase& c : cases)
        alone.push_back(Render(c, dir.Path(), {87, 65}));
    constexpr int kThreads = 4;
    std::vector<std::vector<QImage>> together(kThreads);
    {
        std::vector<std::jthread> pool;
        for (int t = 0; t < kThreads; ++t) {
            pool.emplace_back([&, t] {
                folv::testing::TempDir own;
                for (const MetafileCase& c : cases)
                    together[static_cast<std::size_t>(t)].push_back(
                        Render(c, own.Path(), {87, 65}));
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(together[static_cast<std::size_t>(t)][i], alone[i])
                << cases[i].name << " on thread " << t;
    }
}

// Inputs fuzzing found, kept as regressions (the sanitizer build checks them): each decodes or
// fails with the decoder's error, at its own size and for a cell.
//   clip-path-region.emf: a clip path whose polygon Qt's own region code leaked memory on.
//   stretched-font.emf: text in a font forty times its face's width; FreeType could not
//   render its glyphs and Qt crashed copying them.
TEST(MetafileFuzzFindings, DecodeOrFailCleanly) {
    const fs::path found = fs::path(FOLV_METAFILE_EXPECTED) / "found";
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(found)) {
        ++files;
        const std::string name = entry.path().filename().string();
        for (PLPoint fit : {PLPoint{}, PLPoint{87, 65}}) {
            PLAnyPicDecoder decoder;
            decoder.SetFitBox(fit);
            CWinBmpEx bmp;
            try {
                decoder.DecodeFile(entry.path().c_str(), bmp);
            } catch (const PLTextException& e) {
                EXPECT_EQ(e.GetCode(), 6) << name;
            }
        }
    }
    EXPECT_GT(files, 0);
}

// Metafiles written by LibreOffice and Inkscape (from drawing.svg beside them), each compared
// with the other program's rendering of it.
std::vector<MetafileCase> WrittenByOthers() {
    std::vector<MetafileCase> cases;
    for (const char* name : {"libreoffice-drawing.wmf", "libreoffice-drawing.emf",
                             "inkscape-drawing.wmf", "inkscape-drawing.emf"}) {
        cases.push_back({name, "drawing.svg as that program writes it",
                         folv::testing::ReadFileBytes(fs::path(FOLV_METAFILE_EXPECTED) / name)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WrittenByOthers, MetafilePlayer, ::testing::ValuesIn(WrittenByOthers()),
                         CaseName);

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new folv::testing::GuiEnvironment);

}  // namespace
