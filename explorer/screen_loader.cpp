/*
 * Connects the window thread to the ReadPool. Cells' wishes become Keys (path, readers, fit box),
 * and Group and Ensure turn them into jobs_: one pool read per file and priority, covering several
 * boxes. DropUnwanted unqueues or cancels the jobs no screen or waiting cell still wants. Workers
 * append to done_ and write the eventfd, and the notifier runs Drain on the window thread.
 * Finished then keeps each result in the byte-bounded kept_ list, and Deliver hands it to the
 * waiting cells. A timer runs CheckTime while reads are outstanding.
 */
#include "explorer/screen_loader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "explorer/dib_static.h"
#include "model/file_list.h"
#include "model/paging.h"

namespace folv {
namespace {

// Often enough that an overdue read is given up within a fraction of a second.
constexpr int kTimeCheckMs = 250;

// Four bytes per pixel plus 64. For example, a 200 by 150 fitted picture counts 120064, and a
// result without a fitted picture counts 64.
std::size_t BytesOf(const CellPicture& picture) {
    if (!picture.fitted)
        return 64;
    return static_cast<std::size_t>(picture.fitted->GetWidth()) *
               static_cast<std::size_t>(picture.fitted->GetHeight()) * 4 +
           64;
}

}  // namespace

// hardware_concurrency may return 0; the clamp turns that into 1, and turns 8 cores into 4.
int ScreenLoader::DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

// The descriptor is non-blocking, so Drain's read returns at once when the counter is already
// zero.
ScreenLoader::ScreenLoader(int workers)
    : context_(std::make_unique<QObject>()), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    timer_ = new QTimer(context_.get());
    timer_->setInterval(kTimeCheckMs);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { CheckTime(); });
    // The workers hand their results over under our own lock and only knock on the window
    // thread's event loop: no data travels through the toolkit's queue.
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, context_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, context_.get(), [this] { Drain(); });
    // This callback runs on worker threads. It touches only done_, under doneMutex_, and the
    // descriptor.
    pool_ = std::make_unique<ReadPool>(
        std::clamp(workers, 1, 4),
        [this](std::uint64_t id, std::vector<CellPicture> results, bool stopped) {
            {
                std::lock_guard lock(doneMutex_);
                done_.push_back(Done{id, std::move(results), stopped});
            }
            const std::uint64_t one = 1;
            // A full counter still wakes the reader: a failed write loses nothing.
            [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        });
}

// Resetting the pool joins the workers, so no callback writes to the descriptor after it closes.
ScreenLoader::~ScreenLoader() {
    // The workers end first, then the notifier, then its descriptor.
    pool_.reset();
    context_.reset();
    ::close(wakeFd_);
}

// Reading the counter resets it. One wake may carry several results: if three workers write before
// Drain runs, one read empties the counter and three entries are handled.
void ScreenLoader::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    std::vector<Done> done;
    {
        std::lock_guard lock(doneMutex_);
        // The list is swapped out, so Finished runs without doneMutex_ held and workers are not
        // blocked meanwhile.
        done.swap(done_);
    }
    for (Done& each : done)
        Finished(each.id, std::move(each.results), each.stopped);
}

void ScreenLoader::ShowScreen(std::span<const CellLoad> shown, std::span<const CellLoad> ahead) {
    // A cell keeps waiting only for what the new screen shows in it.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // A wait stays when its cell and path are on the new screen, even if the box differs.
        const bool stays = std::any_of(shown.begin(), shown.end(), [&](const CellLoad& load) {
            return load.cell == it->first && load.path == it->second.key.path;
        });
        if (stays) {
            ++it;
            continue;
        }
        if (it->second.cell)
            it->second.cell->StopWaiting();
        it = waiting_.erase(it);
    }
    // Only cells whose readers are Concurrent get keys; other cells take no part in reads here.
    auto keys = [](std::span<const CellLoad> loads) {
        std::vector<Key> out;
        for (const CellLoad& load : loads) {
            if (load.cell != nullptr && load.cell->Readers().Concurrent())
                out.push_back({load.path, &load.cell->Readers(), load.cell->FitBox()});
        }
        return out;
    };
    screenKeys_ = keys(shown);
    aheadKeys_ = keys(ahead);
    // This runs before Group, so the old screen's queued ahead reads are taken out first and
    // queued again in the new order.
    DropUnwanted(true);
    Group(shown, ReadPool::Priority::Screen);
    Group(ahead, ReadPool::Priority::Ahead);
}

void ScreenLoader::Request(std::span<const CellLoad> loads) {
    Group(loads, ReadPool::Priority::Screen);
}

// Example: cells A and B both show x.jpg through the same readers, with boxes of 100 by 100 and
// 200 by 200. They make one Job with two boxes. Equal boxes make one box, and different readers
// make separate jobs.
void ScreenLoader::Group(std::span<const CellLoad> loads, ReadPool::Priority priority) {
    // One read per file, fitted for every box that wants it.
    std::vector<Job> reads;
    for (const CellLoad& load : loads) {
        CDIBStatic* cell = load.cell;
        if (cell == nullptr || !cell->Readers().Concurrent() || cell->ShowsCurrent(load.path))
            continue;
        const Key key{load.path, &cell->Readers(), cell->FitBox()};
        if (KeptFor(key) != nullptr)
            continue;
        auto same = std::find_if(reads.begin(), reads.end(), [&](const Job& read) {
            return read.path == key.path && read.readers == key.readers;
        });
        if (same == reads.end()) {
            reads.push_back(Job{key.path, key.readers, {}, priority});
            same = std::prev(reads.end());
        }
        if (std::find(same->boxes.begin(), same->boxes.end(), key.box) == same->boxes.end())
            same->boxes.push_back(key.box);
    }
    for (const Job& read : reads)
        Ensure(read.path, *read.readers, read.boxes, priority);
}

void ScreenLoader::Ensure(const std::u16string& path, CellReaders& readers,
                          std::vector<PLPoint> boxes, ReadPool::Priority priority) {
    // Boxes a read already covers need no other; a queued read of the file takes the rest,
    // or one new read takes them all (a read may start any moment: never one box at a time).
    std::erase_if(boxes, [&](PLPoint box) { return Covered({path, &readers, box}, priority); });
    if (boxes.empty())
        return;
    // Only a queued job of the same priority takes extra boxes. AddBox fails once the read has
    // started, and those boxes stay for a new read.
    for (auto& [id, job] : jobs_) {
        if (job.path != path || job.readers != &readers || job.priority != priority)
            continue;
        std::erase_if(boxes, [&, id = id, &job = job](PLPoint box) {
            if (!pool_->AddBox(id, box))
                return false;
            job.boxes.push_back(box);
            return true;
        });
        if (boxes.empty())
            return;
    }
    // The Job's boxes list the initial boxes first, then the ones AddBox accepted, in the pool
    // read's own order, so Finished can pair the results by index.
    const std::uint64_t id = pool_->Queue(path, readers, boxes, priority);
    jobs_[id] = Job{path, &readers, std::move(boxes), priority};
    StartTimer();
}

bool ScreenLoader::Covered(const Key& key, ReadPool::Priority priority) {
    for (auto& [id, job] : jobs_) {
        if (job.path != key.path || job.readers != key.readers)
            continue;
        if (std::find(job.boxes.begin(), job.boxes.end(), key.box) != job.boxes.end()) {
            if (priority == ReadPool::Priority::Screen &&
                job.priority == ReadPool::Priority::Ahead) {
                pool_->Promote(id);
                job.priority = priority;
            }
            return true;
        }
    }
    return false;
}

bool ScreenLoader::Load(CDIBStatic& cell, std::u16string_view path) {
    const Key key{std::u16string(path), &cell.Readers(), cell.FitBox()};
    // The picture is copied before Forget and ShowResult run, so what is shown does not depend on
    // the kept_ entry.
    if (const CellPicture* kept = KeptFor(key)) {
        const CellPicture picture = *kept;
        Forget(cell);
        return cell.ShowResult(path, picture, key.box);
    }
    auto found = waiting_.find(&cell);
    // The cell already waits for this exact key and still exists, so there is nothing to do.
    if (found != waiting_.end() && found->second.key == key && found->second.cell)
        return true;
    // This replaces any earlier wait of this cell for another key.
    waiting_[&cell] = Waiting{&cell, key};
    cell.StartWaiting();
    Ensure(key.path, cell.Readers(), {key.box}, ReadPool::Priority::Screen);
    // What the cell waited for before may now be wanted by nobody.
    DropUnwanted();
    return true;
}

void ScreenLoader::Forget(CDIBStatic& cell) {
    if (waiting_.erase(&cell) > 0)
        DropUnwanted();
}

// With no waits and no keys left, DropUnwanted cancels every job. Running ones move to stopping_
// until they report.
void ScreenLoader::StopAll() {
    for (auto& [cell, waiting] : waiting_) {
        if (waiting.cell)
            waiting.cell->StopWaiting();
    }
    waiting_.clear();
    screenKeys_.clear();
    aheadKeys_.clear();
    DropUnwanted();
}

// A QPointer becomes null when its cell is deleted, so deleted cells are not counted.
int ScreenLoader::CellsWaiting() const {
    return static_cast<int>(std::count_if(waiting_.begin(), waiting_.end(), [](const auto& entry) {
        return !entry.second.cell.isNull();
    }));
}

// stopping_ holds reads that were stopped but have not reported yet, so the workers may still be
// busy.
bool ScreenLoader::Idle() const {
    return jobs_.empty() && stopping_.empty();
}

const CellPicture* ScreenLoader::KeptFor(const Key& key) {
    auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.key == key; });
    if (found == kept_.end())
        return nullptr;
    // The file changed since: read it again.
    if (found->picture.stamp != StampOf(key.path)) {
        keptBytes_ -= found->bytes;
        kept_.erase(found);
        return nullptr;
    }
    // splice moves the entry to the front without copying, so the returned pointer is into the
    // list itself.
    kept_.splice(kept_.begin(), kept_, found);
    return &kept_.front().picture;
}

// The newest entry is never evicted, even when it alone is over kKeptBytes. A 6000 by 4000 picture
// counts 96000064 bytes, more than 32 MiB, and drops every other entry.
void ScreenLoader::Keep(const Key& key, const CellPicture& picture) {
    using Outcome = CellPicture::Outcome;
    // Only answers that stay true while the file is unchanged.
    if (picture.outcome != Outcome::Picture && picture.outcome != Outcome::NoPicture)
        return;
    std::erase_if(kept_, [&](const Kept& kept) {
        if (!(kept.key == key))
            return false;
        keptBytes_ -= kept.bytes;
        return true;
    });
    kept_.push_front(Kept{key, picture, BytesOf(picture)});
    keptBytes_ += kept_.front().bytes;
    while (keptBytes_ > kKeptBytes && kept_.size() > 1) {
        keptBytes_ -= kept_.back().bytes;
        kept_.pop_back();
    }
}

// Each job falls into one of three cases. If any box is shown or waited for, the job stays. If its
// boxes are only ahead, it stays unless screenLeft and it is still queued. If nothing wants it, it
// is cancelled.
void ScreenLoader::DropUnwanted(bool screenLeft) {
    auto in = [](const std::vector<Key>& keys, const Key& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    auto shown = [&](const Key& key) {
        return in(screenKeys_, key) ||
               std::any_of(waiting_.begin(), waiting_.end(),
                           [&](const auto& entry) { return entry.second.key == key; });
    };
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        const Job& job = it->second;
        auto any = [&](auto&& wanted) {
            return std::any_of(job.boxes.begin(), job.boxes.end(), [&](PLPoint box) {
                return wanted(Key{job.path, job.readers, box});
            });
        };
        if (any(shown)) {
            ++it;
            continue;
        }
        if (any([&](const Key& key) { return in(aheadKeys_, key); })) {
            // A read of a screen left that has not started goes back into the queue behind
            // the next screen's; one that runs goes on, its picture kept for coming back.
            if (screenLeft && pool_->Unqueue(it->first)) {
                it = jobs_.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        // Cancel is true only for a running read; a dropped queued read never reports, so it is
        // not tracked.
        if (pool_->Cancel(it->first))
            stopping_.insert(it->first);
        it = jobs_.erase(it);
    }
}

// stopping_ is cleared first, so reads that were dropped or timed out also end their stopping
// state.
void ScreenLoader::Finished(std::uint64_t id, std::vector<CellPicture> results, bool stopped) {
    stopping_.erase(id);
    auto found = jobs_.find(id);
    if (found == jobs_.end())
        return;  // dropped, or given up when its time ran out
    const Job job = std::move(found->second);
    jobs_.erase(found);
    if (stopped)
        return;
    // Results pair with boxes by index, in the order the pool read received them.
    for (std::size_t i = 0; i < job.boxes.size() && i < results.size(); ++i) {
        const Key key{job.path, job.readers, job.boxes[i]};
        Keep(key, results[i]);
        Deliver(key, results[i]);
    }
}

// Cells are collected and erased first, so ShowArrived may change waiting_ without disturbing this
// loop. Cells deleted meanwhile are skipped.
void ScreenLoader::Deliver(const Key& key, const CellPicture& picture) {
    std::vector<QPointer<CDIBStatic>> cells;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->second.key == key) {
            cells.push_back(it->second.cell);
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    for (const QPointer<CDIBStatic>& cell : cells) {
        if (cell)
            cell->ShowArrived(key.path, picture, key.box);
    }
}

void ScreenLoader::StartTimer() {
    if (!timer_->isActive())
        timer_->start();
}

void ScreenLoader::CheckTime() {
    // The timer runs only while reads are outstanding; StartTimer starts it again on the next new
    // read.
    if (jobs_.empty() && stopping_.empty()) {
        timer_->stop();
        return;
    }
    // A timed-out job leaves jobs_ but enters stopping_, because the pool still reports it as
    // stopped later, and Finished then finds no job.
    for (const std::uint64_t id : pool_->StopOverdue(budget_)) {
        auto found = jobs_.find(id);
        if (found == jobs_.end())
            continue;
        const Job job = std::move(found->second);
        jobs_.erase(found);
        stopping_.insert(id);
        // Shown as a file without a picture; not kept, so a later visit tries again.
        CellPicture failed;
        failed.outcome = CellPicture::Outcome::NoPicture;
        for (const PLPoint& box : job.boxes)
            Deliver({job.path, job.readers, box}, failed);
    }
}

// Records with no file and null cells are skipped, so there may be fewer loads than cells. Cells
// past kCellsPerScreen are ignored.
std::vector<CellLoad> ScreenLoads(const CListF& files, std::int64_t from, CDIBStatic* large,
                                  std::span<CDIBStatic* const> cells) {
    std::vector<CellLoad> loads;
    if (const FileData* first = files.FileAt(from); first != nullptr && large != nullptr)
        loads.push_back({large, first->exactPath});
    for (std::size_t k = 0; k < cells.size() && k < std::size_t{paging::kCellsPerScreen}; ++k) {
        const FileData* record = files.FileAt(paging::RecordForCell(from, static_cast<int>(k)));
        if (record != nullptr && cells[k] != nullptr)
            loads.push_back({cells[k], record->exactPath});
    }
    return loads;
}

}  // namespace folv
