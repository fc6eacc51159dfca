// Reading screens on worker threads: every cell gets the pixels the single-threaded road gives
// it, each file is read once, a failure stays in its own cell, the next screen is read ahead,
// a left screen's reads are stopped, and a read past its time is given up.

#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "explorer/dib_static.h"
#include "explorer/screen_loader.h"
#include "model/dwg_preview.h"
#include "platform/text.h"
#include "tests/explorer/explorer_test_support.h"
#include "tools/fixtures/compound.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/fixtures/encoders.h"
#include "tools/fixtures/pictures.h"

namespace {

using folv::fixtures::Argb;
using folv::fixtures::RgbaImage;

RgbaImage Scene(int w, int h, int seed) {
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double wave = std::sin((x + seed * 17) * 0.05) * 50 + std::cos(y * 0.03) * 40;
            image.At(x, y) = Argb(static_cast<int>(120 + wave) & 255, (x * 255 / w + seed) & 255,
                                  (y * 255 / h) & 255, 255);
            if ((x + y + seed) % 61 == 0)
                image.At(x, y) = Argb(255, 255, 255);
        }
    }
    return image;
}

folv::fixtures::DibImage Drawing(int seed) {
    folv::fixtures::DibImage image;
    image.width = 180;
    image.height = 120;
    image.bitsPerPixel = 8;
    image.palette = folv::fixtures::DrawingPalette(8);
    image.pixels.resize(180 * 120);
    for (std::size_t p = 0; p < image.pixels.size(); ++p)
        image.pixels[p] = static_cast<std::uint32_t>((p / 7 + static_cast<std::size_t>(seed)) % 8);
    return image;
}

// Twelve files of the formats a folder holds, pictures the readers understand and some they
// do not, and a folder.
class Folder {
  public:
    Folder() {
        dir_ = std::filesystem::temp_directory_path() /
               ("folv-screen-loader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        namespace fx = folv::fixtures;
        Add("a.jpg", fx::WriteJpeg(dir_ / "a.jpg", Scene(1600, 1200, 1), 90));
        Add("b.png", fx::WritePng(dir_ / "b.png", Scene(640, 480, 2), true));
        Add("c.tif", fx::WriteTiff(dir_ / "c.tif", Scene(500, 700, 3)));
        fx::IndexedImage indexed(300, 200);
        indexed.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (std::size_t i = 0; i < indexed.indices.size(); ++i)
            indexed.indices[i] = static_cast<std::uint8_t>(i / 37 % 4);
        Add("d.gif", fx::WriteGif(dir_ / "d.gif", indexed));
        Add("e.tga",
            fx::WriteFileBytes(dir_ / "e.tga", fx::BuildTga(Scene(90, 60, 5), false, true)));
        Add("f.pcx", fx::WriteFileBytes(dir_ / "f.pcx", fx::BuildPcx(indexed)));
        Add("g.ppm", fx::WriteFileBytes(dir_ / "g.ppm", fx::BuildPpm(Scene(40, 30, 7))));
        Add("h.bmp", fx::WriteFileBytes(dir_ / "h.bmp", fx::BuildBmpFile(Drawing(8))));
        Add("i.dwg",
            fx::WriteFileBytes(dir_ / "i.dwg", fx::DrawingWithPreview("AC1015", Drawing(9))));
        Add("j.jpg", fx::WriteJpeg(dir_ / "j.jpg", Scene(3000, 400, 10), 80));
        std::ofstream(dir_ / "k.txt") << "no picture";
        paths_.push_back(Path("k.txt"));
        std::filesystem::create_directory(dir_ / "l.dir");
        paths_.push_back(Path("l.dir"));
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::vector<std::u16string>& Paths() const { return paths_; }
    std::u16string Path(const char* name) const { return folv::FromUtf8((dir_ / name).string()); }
    // A screen of small text files PREFIX0.txt to PREFIX11.txt, each holding its own name.
    std::vector<std::u16string> TextScreen(const std::string& prefix) const {
        std::vector<std::u16string> paths;
        for (int i = 0; i < 12; ++i) {
            const std::string name = prefix + std::to_string(i) + ".txt";
            std::ofstream(dir_ / name) << name;
            paths.push_back(folv::FromUtf8((dir_ / name).string()));
        }
        return paths;
    }

  private:
    void Add(const char* name, bool written) {
        ASSERT_TRUE(written) << name;
        paths_.push_back(Path(name));
    }
    std::filesystem::path dir_;
    std::vector<std::u16string> paths_;
};

// The large preview and twelve grid cells at the dialog's sizes.
struct Screen {
    Screen() {
        large.resize(225, 164);
        for (auto& cell : cells)
            cell.resize(87, 65);
    }
    void Attach(folv::ScreenLoader& loader) {
        large.SetLoader(&loader);
        for (auto& cell : cells)
            cell.SetLoader(&loader);
    }
    void SetReaders(folv::CellReaders& readers) {
        large.SetReaders(&readers);
        for (auto& cell : cells)
            cell.SetReaders(&readers);
    }
    std::vector<folv::CellLoad> Loads(const std::vector<std::u16string>& paths) {
        std::vector<folv::CellLoad> loads{{&large, paths.front()}};
        for (std::size_t k = 0; k < paths.size(); ++k)
            loads.push_back({&cells[k], paths[k]});
        return loads;
    }
    CDIBStatic large;
    std::array<CDIBStatic, 12> cells;
};

void LoadAll(const std::vector<folv::CellLoad>& loads) {
    for (const folv::CellLoad& load : loads)
        load.cell->LoadPicture(load.path);
}

bool SamePixels(const CWinBmpEx& a, const CWinBmpEx& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetBitsPerPixel() != b.GetBitsPerPixel())
        return false;
    const std::size_t row = static_cast<std::size_t>(a.GetWidth()) * a.GetBitsPerPixel() / 8;
    for (int y = 0; y < a.GetHeight(); ++y) {
        if (std::memcmp(a.GetLineArray()[y], b.GetLineArray()[y], row) != 0)
            return false;
    }
    return true;
}

class ScreenLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override { folv::testing::App(); }
};

// First in this program on purpose: the compound-file library registers its types on first
// use, and two workers that get there together must not both register them.
TEST_F(ScreenLoaderTest, StorageReaderIsSafeOnFirstUseFromManyThreads) {
    Folder folder;
    const std::u16string text = folder.Path("k.txt");
    const std::u16string compound = folder.Path("m.ole");
    ASSERT_TRUE(folv::fixtures::WriteCompoundFile(
        folv::ToFsPath(compound),
        {{"Preview", folv::fixtures::PreviewStream(folv::fixtures::PackDib(Drawing(3)))}}));
    std::latch start(8);
    std::atomic<int> pictures{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                CWinBmpEx bitmap;
                start.arrive_and_wait();
                if (folv::LoadStoragePreview(t % 2 ? compound : text, bitmap))
                    ++pictures;
            });
        }
    }
    EXPECT_EQ(pictures, 4);
}

TEST_F(ScreenLoaderTest, WorkersGiveEveryCellThePixelsOfTheSingleThreadedRoad) {
    Folder folder;
    Screen alone;
    Screen pooled;
    Screen plain;  // no loader at all: each cell reads for itself, at once
    folv::ScreenLoader one(1);
    folv::ScreenLoader two(2);
    for (auto [screen, loader] : {std::pair{&alone, &one}, std::pair{&pooled, &two}}) {
        screen->Attach(*loader);
        const auto loads = screen->Loads(folder.Paths());
        loader->ShowScreen(loads, {});
        LoadAll(loads);
    }
    LoadAll(plain.Loads(folder.Paths()));
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return one.Idle() && two.Idle(); }));
    EXPECT_EQ(one.CellsWaiting() + two.CellsWaiting(), 0);

    for (std::size_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(folv::ToUtf8(folder.Paths()[k]));
        const CDIBStatic& a = alone.cells[k];
        const CDIBStatic& b = pooled.cells[k];
        // Pictures for the ten readable files; none for the text file and the folder.
        EXPECT_EQ(a.HasPicture(), k < 10);
        EXPECT_EQ(b.HasPicture(), a.HasPicture());
        EXPECT_EQ(plain.cells[k].HasPicture(), a.HasPicture());
        if (!a.HasPicture())
            continue;
        EXPECT_TRUE(SamePixels(a.Bitmap(), b.Bitmap()));
        // Fitted at load, to the cell.
        EXPECT_TRUE(b.Fitted());
        EXPECT_LE(b.Bitmap().GetWidth(), 85);
        EXPECT_LE(b.Bitmap().GetHeight(), 63);
        // Cell 0 shares the large preview's read, decoded for the larger of the two.
        if (k > 0) {
            EXPECT_TRUE(SamePixels(plain.cells[k].Bitmap(), b.Bitmap()));
        }
    }
    EXPECT_TRUE(SamePixels(alone.large.Bitmap(), pooled.large.Bitmap()));
    EXPECT_TRUE(SamePixels(plain.large.Bitmap(), pooled.large.Bitmap()));
}

// Counts reads from any thread; one path makes the drawing reader throw.
class ConcurrentReaders final : public folv::CellReaders {
  public:
    bool DwgPreview(std::u16string_view path, CWinBmpEx& bitmap) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            paths.emplace(path);
        }
        ++reads;
        if (path.ends_with(u"k.txt"))
            throw std::runtime_error("reader failed");
        bitmap.Create(40, 30, 32, false, false);
        return true;
    }
    bool StoragePreview(std::u16string_view, CWinBmpEx&) override { return false; }
    void DecodeFile(const std::string&, CWinBmpEx&) override {}
    bool Concurrent() const override { return true; }

    std::atomic<int> reads{0};
    std::mutex mutex;
    std::multiset<std::u16string> paths;
};

TEST_F(ScreenLoaderTest, EachFileIsReadOnceAndAFailureLeavesOnlyItsOwnCellEmpty) {
    Folder folder;
    Screen screen;
    ConcurrentReaders readers;
    screen.SetReaders(readers);
    folv::ScreenLoader loader(2);
    screen.Attach(loader);
    const auto loads = screen.Loads(folder.Paths());
    loader.ShowScreen(loads, {});
    for (const folv::CellLoad& load : loads)
        EXPECT_NO_THROW(load.cell->LoadPicture(load.path));
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.Idle(); }));
    // Eleven files (the folder reads nothing), the large preview sharing cell 0's read.
    EXPECT_EQ(readers.reads, 11);
    for (const std::u16string& path : readers.paths)
        EXPECT_EQ(readers.paths.count(path), 1u) << folv::ToUtf8(path);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(screen.cells[k].HasPicture(), k < 10) << k;

    // Cells that show their path read nothing; the failed one tries again.
    loader.ShowScreen(loads, {});
    LoadAll(loads);
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.Idle(); }));
    EXPECT_EQ(readers.reads, 12);
}

// Paging: the screens next to the shown one are read ahead and shown at once when asked for;
// a screen left before its reads ended gets nothing more, and its held read is stopped.
TEST_F(ScreenLoaderTest, ReadAheadShowsAtOnceAndALeftScreenIsStopped) {
    Folder folder;
    const std::vector<std::u16string> first = folder.TextScreen("one");
    const std::vector<std::u16string> second = folder.TextScreen("two");
    folv::testing::HeldReaders readers(u"one5.txt");
    Screen screen;
    screen.SetReaders(readers);
    folv::ScreenLoader loader(2);
    screen.Attach(loader);

    // The first screen: eleven cells fill while cell 5 waits; the second is read behind them.
    const auto shown = screen.Loads(first);
    loader.ShowScreen(shown, screen.Loads(second));
    LoadAll(shown);
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.CellsWaiting() == 1; }));
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(screen.cells[k].HasPicture(), k != 5) << k;
    EXPECT_TRUE(screen.cells[5].Waiting());
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.ReadsLeft() == 1; }));
    EXPECT_EQ(readers.reads, 24);

    // ">>" (and nothing of the first screen wanted any more): every cell shows its picture
    // before any event is processed, nothing is read again, and the held read of the left
    // screen is stopped and its result dropped.
    const auto next = screen.Loads(second);
    loader.ShowScreen(next, {});
    LoadAll(next);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_TRUE(screen.cells[k].HasPicture()) << k;
        EXPECT_EQ(screen.cells[k].Path(), second[k]) << k;
    }
    EXPECT_EQ(loader.CellsWaiting(), 0);
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return readers.stopsSeen == 1; }));
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.Idle(); }));
    EXPECT_EQ(screen.cells[5].Path(), second[5]);

    // "<<": the kept pictures come back at once; the held file, never read, is read again
    // and fills its cell when released. A file changed since it was kept is read again.
    std::ofstream(folv::ToFsPath(first[3]), std::ios::app) << "changed";
    const int before = readers.reads;
    loader.ShowScreen(shown, screen.Loads(second));
    LoadAll(shown);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(screen.cells[k].HasPicture(), k != 5 && k != 3) << k;
    readers.Release();
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.Idle(); }));
    EXPECT_EQ(readers.reads - before, 2);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_TRUE(screen.cells[k].HasPicture()) << k;
}

// A read that outlives its time leaves its cell without a picture and is stopped; the other
// cells are not held back.
TEST_F(ScreenLoaderTest, AReadPastItsTimeShowsNoPictureAndIsStopped) {
    Folder folder;
    folv::testing::HeldReaders readers(u"b.png");
    Screen screen;
    screen.SetReaders(readers);
    folv::ScreenLoader loader(2);
    loader.SetBudget(std::chrono::milliseconds(300));
    screen.Attach(loader);
    const auto loads = screen.Loads(folder.Paths());
    loader.ShowScreen(loads, {});
    LoadAll(loads);
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.CellsWaiting() == 0; }));
    EXPECT_FALSE(screen.cells[1].HasPicture());
    EXPECT_FALSE(screen.cells[1].Waiting());
    EXPECT_TRUE(screen.cells[0].HasPicture());
    EXPECT_TRUE(screen.cells[2].HasPicture());
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.Idle(); }));
    EXPECT_EQ(readers.stopsSeen, 1);
}

// ">>" before a screen is complete: the new screen is read first, the old one's reads that
// had not started come after it, and the one read that was running goes on.
TEST_F(ScreenLoaderTest, TheNewScreenIsReadBeforeTheRestOfTheOldOne) {
    Folder folder;
    const std::vector<std::u16string> first = folder.TextScreen("one");
    const std::vector<std::u16string> second = folder.TextScreen("two");
    const std::vector<std::u16string> third = folder.TextScreen("three");
    folv::testing::HeldReaders readers(u"one0.txt");
    Screen screen;
    screen.SetReaders(readers);
    folv::ScreenLoader loader(1);
    screen.Attach(loader);

    const auto shown = screen.Loads(first);
    loader.ShowScreen(shown, screen.Loads(second));
    LoadAll(shown);
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return readers.heldReads == 1; }));
    const auto next = screen.Loads(second);
    std::vector<folv::CellLoad> around = screen.Loads(third);
    for (const folv::CellLoad& load : shown)
        around.push_back(load);
    loader.ShowScreen(next, around);
    LoadAll(next);
    readers.Release();
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return loader.Idle(); }));

    const std::vector<std::u16string> order = readers.Order();
    ASSERT_EQ(order.size(), 36u);
    EXPECT_EQ(order[0], first[0]);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(order[1 + k], second[k]) << k;
        EXPECT_EQ(order[13 + k], third[k]) << k;
    }
    EXPECT_EQ(order[25], first[1]);
    // The held read was not stopped: the first screen's pictures are all kept.
    EXPECT_EQ(readers.stopsSeen, 0);
    loader.ShowScreen(shown, {});
    LoadAll(shown);
    EXPECT_EQ(loader.CellsWaiting(), 0);
}

}  // namespace
