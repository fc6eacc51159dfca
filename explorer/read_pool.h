#pragma once

// The worker threads that read files for the cells. Reads for the shown screen go before
// reads ahead; a queued read can be dropped or promoted, a running one stopped (it ends at
// its decoder's next check), and one that outlives its time is stopped and reported.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "explorer/cell_read.h"
#include "imaging/read_stop.h"

namespace folv {

class CellReaders;

class ReadPool {
  public:
    enum class Priority { Screen, Ahead };
    using Clock = std::chrono::steady_clock;
    // Called on the worker thread with the read's id and results; `stopped` when it was
    // stopped or its time ran out (the results are then not to be shown).
    using Finished =
        std::function<void(std::uint64_t id, std::vector<CellPicture> results, bool stopped)>;

    ReadPool(int workers, Finished finished);
    // Drops the queue, stops the running reads and waits for them to notice.
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    std::uint64_t Queue(std::u16string path, CellReaders& readers, std::vector<PLPoint> boxes,
                        Priority priority);
    // False when the read has started (or ended): its boxes are fixed then.
    bool AddBox(std::uint64_t id, PLPoint box);
    void Promote(std::uint64_t id);
    // Takes a read out of the queue if it has not started; whether it did.
    bool Unqueue(std::uint64_t id);
    // A queued read is dropped without a word; a running one is stopped, and true: it still
    // reports, stopped.
    bool Cancel(std::uint64_t id);
    void CancelAll();
    // Stops the running reads that started more than `budget` ago and have not been over it
    // before; their ids.
    std::vector<std::uint64_t> StopOverdue(Clock::duration budget);

  private:
    struct Read {
        std::uint64_t id = 0;
        std::u16string path;
        CellReaders* readers = nullptr;
        std::vector<PLPoint> boxes;
        Priority priority = Priority::Screen;
        ReadStop stop;
        Clock::time_point started;
        bool overdue = false;
    };
    void Work();

    Finished finished_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Read>> queue_;
    std::vector<std::shared_ptr<Read>> running_;
    std::uint64_t nextId_ = 1;
    bool quitting_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace folv
