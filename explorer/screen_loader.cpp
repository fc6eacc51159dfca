#include "explorer/screen_loader.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "explorer/dib_static.h"
#include "model/file_list.h"
#include "model/paging.h"

namespace folv {
namespace {

// Often enough that an overdue read is given up within a fraction of a second.
constexpr int kTimeCheckMs = 250;

std::size_t BytesOf(const CellPicture& picture) {
    if (!picture.fitted)
        return 64;
    return static_cast<std::size_t>(picture.fitted->GetWidth()) *
               static_cast<std::size_t>(picture.fitted->GetHeight()) * 4 +
           64;
}

}  // namespace

int ScreenLoader::DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

ScreenLoader::ScreenLoader(int workers) : context_(std::make_unique<QObject>()) {
    timer_ = new QTimer(context_.get());
    timer_->setInterval(kTimeCheckMs);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { CheckTime(); });
    QObject* context = context_.get();
    pool_ = std::make_unique<ReadPool>(
        std::clamp(workers, 1, 4),
        [this, context](std::uint64_t id, std::vector<CellPicture> results, bool stopped) {
            auto shared = std::make_shared<std::vector<CellPicture>>(std::move(results));
            // Runs on the window thread; dropped with the context when the loader goes.
            QMetaObject::invokeMethod(
                context, [this, id, shared, stopped] { Finished(id, std::move(*shared), stopped); },
                Qt::QueuedConnection);
        });
}

ScreenLoader::~ScreenLoader() {
    // The workers end first: nothing is posted to the context after this.
    pool_.reset();
}

int ScreenLoader::Workers() const {
    return pool_->Workers();
}

void ScreenLoader::ShowScreen(std::span<const CellLoad> shown, std::span<const CellLoad> ahead) {
    // A cell keeps waiting only for what the new screen shows in it.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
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
    DropUnwanted();
    Group(shown, ReadPool::Priority::Screen);
    Group(ahead, ReadPool::Priority::Ahead);
}

void ScreenLoader::Request(std::span<const CellLoad> loads) {
    Group(loads, ReadPool::Priority::Screen);
}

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
    for (const Job& read : reads) {
        // The first box makes the job, the others join it before it starts.
        for (const PLPoint& box : read.boxes)
            Ensure({read.path, read.readers, box}, priority);
    }
}

void ScreenLoader::Ensure(const Key& key, ReadPool::Priority priority) {
    for (auto& [id, job] : jobs_) {
        if (job.path != key.path || job.readers != key.readers)
            continue;
        if (std::find(job.boxes.begin(), job.boxes.end(), key.box) != job.boxes.end()) {
            if (priority == ReadPool::Priority::Screen &&
                job.priority == ReadPool::Priority::Ahead) {
                pool_->Promote(id);
                job.priority = priority;
            }
            return;
        }
    }
    for (auto& [id, job] : jobs_) {
        if (job.path == key.path && job.readers == key.readers && job.priority == priority &&
            pool_->AddBox(id, key.box)) {
            job.boxes.push_back(key.box);
            return;
        }
    }
    const std::uint64_t id = pool_->Queue(key.path, *key.readers, {key.box}, priority);
    jobs_[id] = Job{key.path, key.readers, {key.box}, priority};
    StartTimer();
}

bool ScreenLoader::Load(CDIBStatic& cell, std::u16string_view path) {
    const Key key{std::u16string(path), &cell.Readers(), cell.FitBox()};
    if (const CellPicture* kept = KeptFor(key)) {
        const CellPicture picture = *kept;
        Forget(cell);
        return cell.ShowResult(path, picture, key.box);
    }
    auto found = waiting_.find(&cell);
    if (found != waiting_.end() && found->second.key == key && found->second.cell)
        return true;
    waiting_[&cell] = Waiting{&cell, key};
    cell.StartWaiting();
    Ensure(key, ReadPool::Priority::Screen);
    // What the cell waited for before may now be wanted by nobody.
    DropUnwanted();
    return true;
}

void ScreenLoader::Forget(CDIBStatic& cell) {
    if (waiting_.erase(&cell) > 0)
        DropUnwanted();
}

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

int ScreenLoader::CellsWaiting() const {
    return static_cast<int>(std::count_if(waiting_.begin(), waiting_.end(), [](const auto& entry) {
        return !entry.second.cell.isNull();
    }));
}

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
    kept_.splice(kept_.begin(), kept_, found);
    return &kept_.front().picture;
}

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

void ScreenLoader::DropUnwanted() {
    auto wanted = [this](const Key& key) {
        auto in = [&key](const std::vector<Key>& keys) {
            return std::find(keys.begin(), keys.end(), key) != keys.end();
        };
        if (in(screenKeys_) || in(aheadKeys_))
            return true;
        return std::any_of(waiting_.begin(), waiting_.end(),
                           [&](const auto& entry) { return entry.second.key == key; });
    };
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        const Job& job = it->second;
        const bool keep = std::any_of(job.boxes.begin(), job.boxes.end(), [&](PLPoint box) {
            return wanted({job.path, job.readers, box});
        });
        if (keep) {
            ++it;
            continue;
        }
        if (pool_->Cancel(it->first))
            stopping_.insert(it->first);
        it = jobs_.erase(it);
    }
}

void ScreenLoader::Finished(std::uint64_t id, std::vector<CellPicture> results, bool stopped) {
    stopping_.erase(id);
    auto found = jobs_.find(id);
    if (found == jobs_.end())
        return;  // dropped, or given up when its time ran out
    const Job job = std::move(found->second);
    jobs_.erase(found);
    if (stopped)
        return;
    for (std::size_t i = 0; i < job.boxes.size() && i < results.size(); ++i) {
        const Key key{job.path, job.readers, job.boxes[i]};
        Keep(key, results[i]);
        Deliver(key, results[i]);
    }
}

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
    if (jobs_.empty() && stopping_.empty()) {
        timer_->stop();
        return;
    }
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
