/*
 * Runs the cells' file reads on a fixed set of worker threads that share one mutex. Queue records
 * a Read and wakes one worker. Work takes the first Screen read, or else the oldest one, moves it
 * to running_, and decodes outside the lock. It then removes the read and passes the results to
 * finished_. AddBox, Promote and Unqueue only act on reads still queued. Cancel, CancelAll,
 * StopOverdue and the destructor stop running reads through each read's stop flag.
 */
#include "explorer/read_pool.h"

#include <algorithm>

#include "imaging/any_pic_decoder.h"

namespace folv {

// A count of zero or less still starts one thread.
ReadPool::ReadPool(int workers, Finished finished) : finished_(std::move(finished)) {
    threads_.reserve(static_cast<std::size_t>(std::max(workers, 1)));
    for (int i = 0; i < std::max(workers, 1); ++i)
        threads_.emplace_back([this] { Work(); });
}

// Workers still decoding finish their read as stopped and call finished_ before they see
// quitting_, so whatever finished_ uses must outlive this destructor.
ReadPool::~ReadPool() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        queue_.clear();
        for (const auto& read : running_)
            read->stop.Stop();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

// Ids start at 1 and only grow. readers is held by pointer, so it must outlive the read.
std::uint64_t ReadPool::Queue(std::u16string path, CellReaders& readers, std::vector<PLPoint> boxes,
                              Priority priority) {
    auto read = std::make_shared<Read>();
    read->path = std::move(path);
    read->readers = &readers;
    read->boxes = std::move(boxes);
    read->priority = priority;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = read->id = nextId_++;
        queue_.push_back(std::move(read));
    }
    wake_.notify_one();
    return id;
}

// A running read's boxes are used by its worker without the lock, so only queued reads may grow.
bool ReadPool::AddBox(std::uint64_t id, PLPoint box) {
    std::lock_guard lock(mutex_);
    for (const auto& read : queue_) {
        if (read->id == id) {
            read->boxes.push_back(box);
            return true;
        }
    }
    return false;
}

// A promoted read is picked before Ahead reads but after Screen reads queued earlier. An unknown
// id changes nothing.
void ReadPool::Promote(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (const auto& read : queue_) {
        if (read->id == id)
            read->priority = Priority::Screen;
    }
}

bool ReadPool::Unqueue(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(queue_, [id](const auto& read) { return read->id == id; }) > 0;
}

// Returns false when the read was only queued, since it then never reports, or when the id is
// unknown.
bool ReadPool::Cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [id](const auto& read) { return read->id == id; });
    for (const auto& read : running_) {
        if (read->id == id) {
            read->stop.Stop();
            return true;
        }
    }
    return false;
}

void ReadPool::CancelAll() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    for (const auto& read : running_)
        read->stop.Stop();
}

// The overdue flag makes each read reported at most once. With a 30 s budget, a read started 31 s
// ago is stopped and returned, and later calls skip it.
std::vector<std::uint64_t> ReadPool::StopOverdue(Clock::duration budget) {
    std::vector<std::uint64_t> ids;
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    for (const auto& read : running_) {
        if (!read->overdue && now - read->started > budget) {
            read->overdue = true;
            read->stop.Stop();
            ids.push_back(read->id);
        }
    }
    return ids;
}

void ReadPool::Work() {
    // Each worker has its own decoder: decoders keep state between the steps of a read.
    PLAnyPicDecoder decoder;
    for (;;) {
        std::shared_ptr<Read> read;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
            if (quitting_)
                return;
            // For a queue of Ahead 3, Screen 5, Ahead 6, read 5 is taken.
            auto next = std::find_if(queue_.begin(), queue_.end(), [](const auto& queued) {
                return queued->priority == Priority::Screen;
            });
            if (next == queue_.end())
                next = queue_.begin();
            read = *next;
            queue_.erase(next);
            // The start time is stamped when the read is taken, so time spent waiting in the queue
            // does not count toward the budget.
            read->started = Clock::now();
            running_.push_back(read);
        }
        std::vector<CellPicture> results;
        try {
            const ReadStopScope scope(&read->stop);
            results = ReadCellPicture(*read->readers, decoder, read->path, read->boxes);
        } catch (...) {
            // Out of memory for the results themselves: shown as no picture.
            results.assign(read->boxes.size(),
                           CellPicture{CellPicture::Outcome::NoPicture, {}, {}, {}});
        }
        bool stopped = false;
        {
            std::lock_guard lock(mutex_);
            std::erase(running_, read);
            // Once the read is out of running_, no call can stop it any more, so this value is
            // final.
            stopped = read->stop.Stopped();
        }
        try {
            // The lock is not held here, so the callback may call into the pool.
            finished_(read->id, std::move(results), stopped);
        } catch (...) {
            // The window side could not take it: the cells stay as they are.
        }
    }
}

}  // namespace folv
