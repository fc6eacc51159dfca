// The browser's two slow steps, in milliseconds: the first screen of a folder (listing, twelve
// cells and the large preview read, fitted and painted) and one ">>". Over folders of
// 12-megapixel JPEG photographs and of drawings with embedded previews. A step ends when no
// cell of the screen is still being read and the window has been painted.
//
// `bench_browser --folder DIR [--filter *.jpg] [--no-read-ahead]` times the same steps over
// any folder instead: the first screen, then ">>" through every screen and "<<" back to the
// first, each pressed once the screen before is complete and nothing is being read (the next
// screen read ahead, unless turned off), in milliseconds per screen, and the peak resident
// memory of the process.
// `bench_browser --make-photos DIR COUNT` writes COUNT 12-megapixel JPEGs into DIR, the
// pictures of the made-up folders, for --folder.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
// jpeglib needs size_t and FILE declared first.
#include <jpeglib.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/qt_prompts.h"
#include "explorer/thumb_dlg.h"
#include "platform/prompts.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"

namespace {

constexpr int kFiles = 24;  // two full screens

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_browser";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool WriteJpeg(const std::filesystem::path& path, int width, int height, int seed) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3] =
                static_cast<JSAMPLE>((x * 255 / width + seed) & 255);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<JSAMPLE>(y * 255 / height);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<JSAMPLE>(((x ^ y) >> 4) & 255);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
    return true;
}

// A folder of kFiles pictures, made once, with its settings file and the marker library the
// settings search finds in the current folder.
class Folder {
  public:
    enum class Kind { photos, drawings };
    explicit Folder(Kind kind) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "folv-bench-browser-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir_ = pattern;
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            if (kind == Kind::photos) {
                std::snprintf(name, sizeof name, "photo%02d.jpg", i);
                if (!WriteJpeg(dir_ / name, 4000, 3000, i * 9))
                    std::abort();
            } else {
                std::snprintf(name, sizeof name, "plan%02d.dwg", i);
                folv::fixtures::DibImage image;
                image.width = 180;
                image.height = 120;
                image.bitsPerPixel = 8;
                image.palette = folv::fixtures::DrawingPalette(8);
                image.pixels.resize(180 * 120);
                for (std::size_t p = 0; p < image.pixels.size(); ++p) {
                    image.pixels[p] = static_cast<std::uint32_t>((p / 7 + i) % 8);
                }
                folv::fixtures::WriteFileBytes(dir_ / name,
                                               folv::fixtures::DrawingWithPreview("AC1015", image));
            }
        }
        std::ofstream(dir_ / "FOLVBENCH.DLL") << "marker";
        std::ofstream(dir_ / "FOLVANE.INI", std::ios::binary)
            << "[Folvane=Bench]\r\nWorkingDir=" << dir_.string()
            << "/\r\nExtension=" << (kind == Kind::photos ? "*.jpg" : "*.dwg")
            << "\r\nStatus=1\r\n";
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& Dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

Folder& FolderOf(Folder::Kind kind) {
    static Folder photos(Folder::Kind::photos);
    static Folder drawings(Folder::Kind::drawings);
    return kind == Folder::Kind::photos ? photos : drawings;
}

using Clock = std::chrono::steady_clock;

// Runs the event loop until `done()`; false when a minute went by first.
template <class Done>
bool ProcessEventsUntil(Done done) {
    // Wakes the wait now and then, so that the clock is looked at even when nothing comes.
    QTimer tick;
    tick.start(20);
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The shown screen complete: every cell and the large preview read, then painted.
bool WaitPainted(CThumbDlg& dialog) {
    const bool complete = ProcessEventsUntil([&] { return dialog.CellsPending() == 0; });
    benchmark::DoNotOptimize(dialog.grab());
    return complete;
}

// Nothing left to read or refit: the screen complete, the next one read ahead when it is.
bool WaitIdle(CThumbDlg& dialog) {
    return ProcessEventsUntil(
        [&] { return dialog.CellsPending() == 0 && dialog.ReadsIdle() && !dialog.RefitPending(); });
}

std::unique_ptr<CThumbDlg> Open(folv::Prompts& prompts) {
    auto dialog = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVBENCH"),
                                              std::u16string(), prompts);
    return dialog;
}

void FirstScreen(benchmark::State& state, Folder::Kind kind) {
    App();
    std::filesystem::current_path(FolderOf(kind).Dir());
    folv::ScriptedPrompts prompts;
    for (auto _ : state) {
        auto dialog = Open(prompts);
        dialog->OnInitDialog();
        if (!WaitPainted(*dialog))
            state.SkipWithError("the first screen never completed");
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}

void NextScreen(benchmark::State& state, Folder::Kind kind) {
    App();
    std::filesystem::current_path(FolderOf(kind).Dir());
    folv::ScriptedPrompts prompts;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = Open(prompts);
        dialog->SetReadNextScreen(false);
        dialog->OnInitDialog();
        WaitIdle(*dialog);
        dialog->grab();
        state.ResumeTiming();
        dialog->OnCommand(1019);
        if (!WaitPainted(*dialog))
            state.SkipWithError("the next screen never completed");
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}

// ">>" on the window as the user has it (shown, the first screen complete), with the next
// screen read ahead beforehand or not: from the press until its twelve cells are painted.
// "pending" is how many cells of the new screen were still being read when ">>" returned.
void NextScreenShown(benchmark::State& state, Folder::Kind kind, bool readAhead) {
    App();
    std::filesystem::current_path(FolderOf(kind).Dir());
    folv::ScriptedPrompts prompts;
    double pending = 0;
    for (auto _ : state) {
        auto dialog = Open(prompts);
        dialog->SetReadNextScreen(readAhead);
        dialog->OnInitDialog();
        dialog->show();
        if (!WaitIdle(*dialog)) {
            state.SkipWithError("the first screen never completed");
            break;
        }
        dialog->grab();
        const auto start = Clock::now();
        dialog->OnCommand(1019);
        pending += dialog->CellsPending();
        const bool complete = WaitPainted(*dialog);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!complete) {
            state.SkipWithError("the next screen never completed");
            break;
        }
    }
    state.counters["pending"] = benchmark::Counter(pending, benchmark::Counter::kAvgIterations);
}

// The window maximised on a full-HD screen: the twelve cells and the large preview read again
// for their new size once the resize settles, and painted.
void RefitAfterResize(benchmark::State& state, Folder::Kind kind) {
    App();
    std::filesystem::current_path(FolderOf(kind).Dir());
    folv::ScriptedPrompts prompts;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = Open(prompts);
        dialog->OnInitDialog();
        dialog->show();
        dialog->resize(1920, 1040);
        QApplication::processEvents();
        if (dialog->Cell(0)->FittedBox() == dialog->Cell(0)->FitBox())
            state.SkipWithError("the resize did not reach the cells");
        state.ResumeTiming();
        dialog->RefitCells();
        if (!WaitPainted(*dialog))
            state.SkipWithError("the refit never completed");
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(FirstScreen, photos_12mp, Folder::Kind::photos)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(NextScreen, photos_12mp, Folder::Kind::photos)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(NextScreenShown, photos_12mp_read_ahead, Folder::Kind::photos, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(NextScreenShown, photos_12mp_not_read_ahead, Folder::Kind::photos, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstScreen, drawings, Folder::Kind::drawings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(NextScreen, drawings, Folder::Kind::drawings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(RefitAfterResize, photos_12mp, Folder::Kind::photos)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(RefitAfterResize, drawings, Folder::Kind::drawings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Timings {
    std::vector<double> ms;
    void Print(const char* what) const {
        if (ms.empty())
            return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        std::printf("%s: %zu screens, mean %.1f ms, median %.1f ms, max %.1f ms\n", what, ms.size(),
                    sum / static_cast<double>(ms.size()), sorted[sorted.size() / 2], sorted.back());
    }
};

// Presses `command` until the screen stops changing or the button is disabled, each press once
// the screen before is complete and nothing is being read; times each until it is painted.
// False when a screen never completed.
bool PageThrough(CThumbDlg& dialog, int command, Timings& timings) {
    for (;;) {
        const QWidget* button = dialog.GetDlgItem(command);
        if (button == nullptr || !button->isEnabled())
            return true;
        if (!WaitIdle(dialog))
            return false;
        const QWidget* firstLabel = dialog.GetDlgItem(1025);
        const QString before = firstLabel ? firstLabel->property("text").toString() : QString();
        const auto t = Clock::now();
        dialog.OnCommand(command);
        if (!WaitPainted(dialog))
            return false;
        const double ms = Milliseconds(Clock::now() - t);
        // With exactly a full last screen ">>" stays enabled and changes nothing.
        if (firstLabel == nullptr || firstLabel->property("text").toString() == before)
            return true;
        timings.ms.push_back(ms);
    }
}

// Returns the process's exit status.
int BenchFolder(const std::string& folder, const std::string& filter, bool readAhead) {
    App();
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "bench_browser: %s is not a folder\n", folder.c_str());
        return 1;
    }
    // The settings and the marker library live in a scratch folder, never in the user's.
    std::string scratch =
        (std::filesystem::temp_directory_path() / "folv-bench-folder-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr)
        return 1;
    std::ofstream(std::filesystem::path(scratch) / "FOLVBENCH.DLL") << "marker";
    std::ofstream(std::filesystem::path(scratch) / "FOLVANE.INI", std::ios::binary)
        << "[Folvane=Bench]\r\nWorkingDir=" << dir.string() << "/\r\nExtension=" << filter
        << "\r\nStatus=1\r\n";
    std::filesystem::current_path(scratch);

    folv::ScriptedPrompts prompts;
    auto dialog = Open(prompts);
    dialog->SetReadNextScreen(readAhead);
    const auto start = Clock::now();
    dialog->OnInitDialog();
    bool complete = WaitPainted(*dialog);
    const double first = Milliseconds(Clock::now() - start);
    Timings forward;
    Timings back;
    complete = complete && PageThrough(*dialog, 1019, forward) && PageThrough(*dialog, 1020, back);
    dialog.reset();
    std::filesystem::remove_all(scratch, error);
    if (!complete) {
        std::fprintf(stderr, "bench_browser: a screen was still being read after a minute\n");
        return 1;
    }

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // CPU time too: on a shared machine the wall clock says more about the neighbours.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    std::printf("folder: %s (%s), next screen %s\n", dir.c_str(), filter.c_str(),
                readAhead ? "read ahead" : "not read ahead");
    std::printf("first screen: %.1f ms (listing included)\n", first);
    forward.Print(">>");
    back.Print("<<");
    std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    std::printf("processor time of the whole run: %.0f ms\n", cpu);
    return 0;
}

int MakePhotos(const std::string& folder, const std::string& count) {
    const int n = std::atoi(count.c_str());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (n <= 0 || n > 1000 || error) {
        std::fputs("usage: bench_browser --make-photos DIR COUNT (1 to 1000)\n", stderr);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.jpg", i);
        if (!WriteJpeg(std::filesystem::path(folder) / name, 4000, 3000, i * 9)) {
            std::fprintf(stderr, "bench_browser: cannot write into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--make-photos") == 0) {
            if (i + 2 >= argc) {
                std::fputs("usage: bench_browser --make-photos DIR COUNT\n", stderr);
                return 1;
            }
            return MakePhotos(argv[i + 1], argv[i + 2]);
        }
        if (std::strcmp(argv[i], "--folder") == 0) {
            if (i + 1 >= argc) {
                std::fputs(
                    "usage: bench_browser --folder DIR [--filter PATTERN] [--no-read-ahead]\n",
                    stderr);
                return 1;
            }
            std::string filter = "*.*";
            bool readAhead = true;
            for (int j = 1; j < argc; ++j) {
                if (std::strcmp(argv[j], "--filter") == 0 && j + 1 < argc)
                    filter = argv[j + 1];
                if (std::strcmp(argv[j], "--no-read-ahead") == 0)
                    readAhead = false;
            }
            return BenchFolder(argv[i + 1], filter, readAhead);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
