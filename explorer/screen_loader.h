#pragma once

// Filling the screens without making the window wait: the files a screen shows are read on
// worker threads, and each cell shows its picture when its file has been read, in any order.
// A screen the user has left gets nothing more: its queued reads are dropped and its running
// ones stopped. The screens next to the shown one are read ahead at low priority, and the
// fitted pictures of the last few screens are kept, so that paging back and forth shows them
// at once.

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/cell_read.h"
#include "explorer/read_pool.h"

class CDIBStatic;
class QObject;
class QTimer;

namespace folv {

class CellReaders;
class CListF;

// One LoadPicture the screen code is about to make.
struct CellLoad {
    CDIBStatic* cell;
    std::u16string path;
};

class ScreenLoader {
  public:
    // Past this a read is given up and its cells show no picture: far beyond what the
    // largest pictures we know take (a 100-megapixel PNG scan, 8 s on a 2-core machine),
    // short enough that a file on a stalled network share does not keep its cell waiting
    // without end.
    static constexpr std::chrono::milliseconds kReadBudget{30000};
    // The fitted pictures kept for screens not shown: three screens of a maximised window
    // on a full-HD screen take less than half of it.
    static constexpr std::size_t kKeptBytes = std::size_t{32} * 1024 * 1024;

    // Worker threads: one per core, at most four.
    static int DefaultWorkers();
    explicit ScreenLoader(int workers = DefaultWorkers());
    ~ScreenLoader();
    ScreenLoader(const ScreenLoader&) = delete;
    ScreenLoader& operator=(const ScreenLoader&) = delete;

    // A new screen: `shown` is what its cells will load, `ahead` what the screens next to it
    // would. Reads for anything else are dropped or stopped; cells that wait for a file the
    // screen does not show stop waiting. Cells that show the same file share one read.
    void ShowScreen(std::span<const CellLoad> shown, std::span<const CellLoad> ahead);
    // More loads on the same screen: cells read again for a new size.
    void Request(std::span<const CellLoad> loads);
    // A cell's LoadPicture: a picture read before for exactly this file and box is shown at
    // once; otherwise the cell waits (drawn empty) for its read. True when the cell shows a
    // picture or waits for one.
    bool Load(CDIBStatic& cell, std::u16string_view path);
    // The cell shows something else now: whatever it waited for no longer goes to it.
    void Forget(CDIBStatic& cell);
    // The window ends: nothing more is read or shown.
    void StopAll();

    int CellsWaiting() const;
    // Reads queued or running that a cell or a screen still wants.
    int ReadsLeft() const { return static_cast<int>(jobs_.size()); }
    bool Idle() const;
    void SetBudget(std::chrono::milliseconds budget) { budget_ = budget; }

  private:
    struct Key {
        std::u16string path;
        CellReaders* readers = nullptr;
        PLPoint box;
        bool operator==(const Key& other) const {
            return path == other.path && readers == other.readers && box == other.box;
        }
    };
    struct Job {
        std::u16string path;
        CellReaders* readers = nullptr;
        std::vector<PLPoint> boxes;
        ReadPool::Priority priority = ReadPool::Priority::Screen;
    };
    struct Kept {
        Key key;
        CellPicture picture;
        std::size_t bytes = 0;
    };
    struct Waiting {
        QPointer<CDIBStatic> cell;
        Key key;
    };
    struct Done {
        std::uint64_t id = 0;
        std::vector<CellPicture> results;
        bool stopped = false;
    };

    void Group(std::span<const CellLoad> loads, ReadPool::Priority priority);
    void Ensure(const std::u16string& path, CellReaders& readers, std::vector<PLPoint> boxes,
                ReadPool::Priority priority);
    // Whether a read already gives this; a read ahead is promoted when the screen needs it.
    bool Covered(const Key& key, ReadPool::Priority priority);
    const CellPicture* KeptFor(const Key& key);
    void Keep(const Key& key, const CellPicture& picture);
    // Drops or stops the reads nothing wants; `screenLeft`: the reads ahead not started yet
    // are taken out of the queue too, to be queued again in the new screen's order.
    void DropUnwanted(bool screenLeft = false);
    void Drain();
    void Finished(std::uint64_t id, std::vector<CellPicture> results, bool stopped);
    void Deliver(const Key& key, const CellPicture& picture);
    void CheckTime();
    void StartTimer();

    std::chrono::milliseconds budget_ = kReadBudget;
    std::unique_ptr<QObject> context_;  // the timer and the notifier live in it
    int wakeFd_ = -1;                   // the workers knock here when a read ended
    std::mutex doneMutex_;
    std::vector<Done> done_;  // ended reads not yet taken by the window thread
    QTimer* timer_ = nullptr;
    std::map<std::uint64_t, Job> jobs_;
    std::set<std::uint64_t> stopping_;  // stopped, not yet returned
    std::map<CDIBStatic*, Waiting> waiting_;
    std::vector<Key> screenKeys_;
    std::vector<Key> aheadKeys_;
    std::list<Kept> kept_;  // the most recent first
    std::size_t keptBytes_ = 0;
    std::unique_ptr<ReadPool> pool_;  // last: its workers end before the rest goes
};

// The loads of the screen from record `from` on: the large preview takes record `from`,
// cell k record from + k.
std::vector<CellLoad> ScreenLoads(const CListF& files, std::int64_t from, CDIBStatic* large,
                                  std::span<CDIBStatic* const> cells);

}  // namespace folv
