// Metafiles into a grid cell (87 x 65): read, played at the cell's size and fitted, as a cell
// reads them; and a screen of twelve of them on one thread and on two. The files: a
// drawing-sized enhanced metafile of about 170 KB (a frame of 4096 x 2895 pixels: 6,000 line
// runs, 600 labels, filled shapes), a Windows metafile of the same drawing, and the files
// LibreOffice and Inkscape wrote that the tests compare (tests/imaging/metafiles/).

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/any_pic_decoder.h"
#include "imaging/bitmap.h"
#include "imaging/filter.h"
#include "tools/fixtures/metafiles.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t U(int v) {
    return static_cast<std::uint32_t>(v);
}

// A plan: grid lines, rooms as polylines, filled rectangles and ellipses, labels.
Bytes DrawingEmf() {
    folv::fixtures::EmfWriter e;
    std::uint32_t seed = 7;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    e.Record(38, {1, 0, 1, 0, 0x404040});  // pen
    e.Select(1);
    e.SolidBrush(2, 0xE0F0FF);
    e.Select(2);
    for (int i = 0; i < 6000; ++i) {
        // POLYLINE16 of four points.
        std::vector<std::uint32_t> p = {0, 0, 4096, 2895, 4};
        const int x = next(4000);
        const int y = next(2800);
        p.push_back(U(x) | U(y) << 16);
        p.push_back(U(x + next(90)) | U(y) << 16);
        p.push_back(U(x + next(90)) | U(y + next(90)) << 16);
        p.push_back(U(x) | U(y + next(90)) << 16);
        e.Record(87, p);
        if (i % 20 == 0) {
            const int l = next(3900), t = next(2700);
            e.Rectangle(l, t, l + next(200), t + next(200));
            e.Record(42, {U(l), U(t), U(l + 50), U(t + 30)});
        }
    }
    for (int i = 0; i < 600; ++i)
        e.TextOut(next(3900), next(2800), u"Room 101", 0x000000, 24);
    return e.Build({0, 0, 4095, 2894}, {0, 0, 4096 * 25, 2895 * 25});
}

// The same kind of plan as a placeable Windows metafile.
Bytes DrawingWmf() {
    folv::fixtures::WmfWriter w;
    w.WindowOrg(0, 0);
    w.WindowExt(4096, 2895);
    w.Pen(0, 1, 0x404040);
    w.Select(0);
    w.SolidBrush(0xE0F0FF);
    w.Select(1);
    w.Font(-24, "Arial");
    w.Select(2);
    std::uint32_t seed = 11;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < 6000; ++i) {
        const int x = next(4000);
        const int y = next(2800);
        w.Record(0x0325, {4, x, y, x + next(90), y, x + next(90), y + next(90), x, y + next(90)});
        if (i % 20 == 0)
            w.Rectangle(x, y, x + next(200), y + next(200));
    }
    for (int i = 0; i < 600; ++i)
        w.TextOut(next(3900), next(2800), "Room 101");
    const folv::fixtures::WmfBox box{0, 0, 4096, 2895};
    return w.Build(&box, 96);
}

fs::path Folder() {
    static const fs::path dir = [] {
        fs::path d =
            fs::temp_directory_path() / ("folv-bench-metafile-" + std::to_string(getpid()));
        fs::create_directories(d);
        const auto save = [&d](const char* name, const Bytes& bytes) {
            std::ofstream(d / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        };
        save("plan.emf", DrawingEmf());
        save("plan.wmf", DrawingWmf());
        for (const char* name : {"libreoffice-drawing.emf", "libreoffice-drawing.wmf",
                                 "inkscape-drawing.emf", "inkscape-drawing.wmf"})
            fs::copy_file(fs::path(FOLV_METAFILES) / name, d / name,
                          fs::copy_options::overwrite_existing);
        return d;
    }();
    return dir;
}

const char* const kFiles[] = {"plan.emf",
                              "plan.wmf",
                              "libreoffice-drawing.emf",
                              "libreoffice-drawing.wmf",
                              "inkscape-drawing.emf",
                              "inkscape-drawing.wmf"};

// One cell's work: the picture drawn for the cell, then fitted as the cell fits it.
void ReadCell(PLAnyPicDecoder& decoder, const fs::path& path, PLPoint box) {
    CWinBmpEx picture;
    decoder.SetFitBox(box);
    decoder.DecodeFile(path.c_str(), picture);
    CWinBmpEx fitted;
    fitted.CreateFilteredCopy(picture, PLFilterResizeSharp(box.x, box.y));
    benchmark::DoNotOptimize(fitted.GetWidth());
}

void BM_MetafileToCell(benchmark::State& state) {
    const fs::path path = Folder() / kFiles[state.range(0)];
    state.SetLabel(kFiles[state.range(0)]);
    PLAnyPicDecoder decoder;
    for (auto _ : state)
        ReadCell(decoder, path, {87, 65});
}
BENCHMARK(BM_MetafileToCell)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// At the size the header gives (the large preview of a big screen asks for about this much).
void BM_MetafileNatural(benchmark::State& state) {
    const fs::path path = Folder() / kFiles[state.range(0)];
    state.SetLabel(kFiles[state.range(0)]);
    PLAnyPicDecoder decoder;
    for (auto _ : state) {
        CWinBmpEx picture;
        decoder.SetFitBox({});
        decoder.DecodeFile(path.c_str(), picture);
        benchmark::DoNotOptimize(picture.GetWidth());
    }
}
BENCHMARK(BM_MetafileNatural)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twelve cells of metafiles on one or two threads, each with its own decoder, as the screen
// loader's workers read them.
void BM_ScreenOfTwelve(benchmark::State& state) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    std::vector<fs::path> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(Folder() / kFiles[i % 6]);
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([&files, t, threads] {
                PLAnyPicDecoder decoder;
                for (std::size_t i = t; i < files.size(); i += threads)
                    ReadCell(decoder, files[i], {87, 65});
            });
        }
        for (std::thread& thread : pool)
            thread.join();
    }
}
BENCHMARK(BM_ScreenOfTwelve)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Text needs Qt's font database: a GUI application, on the offscreen platform.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char name[] = "bench_metafile";
    char* qtArgv[] = {name, nullptr};
    const QGuiApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
    return 0;
}
