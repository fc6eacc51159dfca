#include "explorer/screen_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "explorer/dib_static.h"
#include "explorer/wait_cursor.h"
#include "imaging/any_pic_decoder.h"
#include "imaging/filter.h"
#include "imaging/text_exception.h"
#include "model/file_list.h"
#include "model/paging.h"
#include "platform/text.h"

namespace folv {
namespace {

// The smallest box that holds all of them: a picture fitted into it is at least as large as
// one fitted into any of them.
PLPoint UnionBox(std::span<const PLPoint> boxes) {
    PLPoint box;
    for (const PLPoint& b : boxes) {
        box.x = std::max(box.x, b.x);
        box.y = std::max(box.y, b.y);
    }
    return box;
}

}  // namespace

FileStamp StampOf(std::u16string_view path) {
    struct stat st {};
    if (::stat(ToUtf8(path).c_str(), &st) != 0)
        return {};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino)};
}

void FitPicture(const PLBmp& source, PLPoint box, CWinBmpEx& fitted) {
    const PLFilterResizeSharp filter(box.x, box.y);
    if (source.GetBitsPerPixel() == 32) {
        fitted.CreateFilteredCopy(source, filter);
    } else {
        PLAnyBmp wide;
        wide.CreateCopy(source, 32);
        fitted.CreateFilteredCopy(wide, filter);
    }
    // A scale of exactly 1 copies at the source's depth; cells draw 32 bits.
    if (fitted.GetBitsPerPixel() != 32) {
        PLAnyBmp copy;
        copy.CreateCopy(fitted, 32);
        fitted.CreateCopy(copy);
    }
}

std::vector<CellPicture> ReadCellPicture(CellReaders& readers, PLAnyPicDecoder& decoder,
                                         std::u16string_view path, std::span<const PLPoint> boxes) {
    std::vector<CellPicture> results(boxes.size());
    auto all = [&](CellPicture::Outcome outcome, std::exception_ptr error = nullptr) {
        for (CellPicture& result : results) {
            result.outcome = outcome;
            result.error = error;
        }
        return std::move(results);
    };
    try {
        // Exactly the file the listing found: never another spelling of its name.
        const FileStamp stamp = StampOf(path);
        for (CellPicture& result : results)
            result.stamp = stamp;
        std::error_code error;
        const auto status = std::filesystem::status(ToFsPath(path), error);
        // A missing path reads like a folder.
        if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
            return all(CellPicture::Outcome::NotAFile);

        CWinBmpEx picture;
        try {
            if (!readers.DwgPreview(path, picture) && !readers.StoragePreview(path, picture))
                readers.DecodeFitting(ToUtf8(path), picture, decoder, UnionBox(boxes));
        } catch (const PLTextException&) {
            return all(CellPicture::Outcome::NoPicture);
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            auto fitted = std::make_unique<CWinBmpEx>();
            try {
                FitPicture(picture, boxes[i], *fitted);
            } catch (const std::exception&) {
                // A picture too large to fit (the library's error or the allocator's) shows
                // as no picture.
                results[i].outcome = CellPicture::Outcome::NoPicture;
                continue;
            }
            results[i].outcome = CellPicture::Outcome::Picture;
            results[i].fitted = std::move(fitted);
        }
        return results;
    } catch (...) {
        return all(CellPicture::Outcome::Failed, std::current_exception());
    }
}

struct ScreenLoader::Job {
    std::u16string path;
    CellReaders* readers = nullptr;
    std::vector<CDIBStatic*> cells;
    std::vector<PLPoint> boxes;
    std::vector<CellPicture> results;
};

int ScreenLoader::DefaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

ScreenLoader::ScreenLoader(int workers) : workers_(std::clamp(workers, 0, 4)) {}

ScreenLoader::~ScreenLoader() = default;

ScreenLoader::Batch::~Batch() {
    for (CDIBStatic* cell : cells_)
        cell->DropReadAhead();
}

void ScreenLoader::RunJob(Job& job, PLAnyPicDecoder& decoder) {
    try {
        job.results = ReadCellPicture(*job.readers, decoder, job.path, job.boxes);
    } catch (...) {
        // Out of memory for the results themselves: the cells read for themselves.
        job.results.clear();
    }
}

ScreenLoader::Batch ScreenLoader::ReadAhead(std::span<const CellLoad> loads) {
    Batch batch;
    std::vector<Job> jobs;
    for (const CellLoad& load : loads) {
        CDIBStatic* cell = load.cell;
        cell->DropReadAhead();
        if (cell->ShowsCurrent(load.path))
            continue;
        CellReaders* readers = &cell->Readers();
        auto same = std::find_if(jobs.begin(), jobs.end(), [&](const Job& job) {
            return job.path == load.path && job.readers == readers;
        });
        if (same == jobs.end()) {
            jobs.push_back(Job{load.path, readers, {}, {}, {}});
            same = std::prev(jobs.end());
        }
        same->cells.push_back(cell);
        same->boxes.push_back(cell->FitBox());
    }
    if (jobs.empty())
        return batch;
    WaitCursor wait;

    // Jobs for the workers first, by index; the rest on this thread.
    std::vector<Job*> shared;
    std::vector<Job*> local;
    for (Job& job : jobs) {
        const bool pool = workers_ > 1 && job.readers->Concurrent();
        (pool ? shared : local).push_back(&job);
    }
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(workers_), shared.size());
    while (decoders_.size() < std::max<std::size_t>(threads, 1))
        decoders_.push_back(std::make_unique<PLAnyPicDecoder>());
    if (threads > 1) {
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([this, t, &next, &shared] {
                for (std::size_t i = next++; i < shared.size(); i = next++)
                    RunJob(*shared[i], *decoders_[t]);
            });
        }
        // The jthreads join here: the screen is complete when this returns.
    } else {
        local.insert(local.begin(), shared.begin(), shared.end());
    }
    for (Job* job : local)
        RunJob(*job, *decoders_[0]);

    for (Job& job : jobs) {
        for (std::size_t i = 0; i < job.cells.size() && i < job.results.size(); ++i) {
            job.cells[i]->SetReadAhead(job.path, std::move(job.results[i]));
            batch.cells_.push_back(job.cells[i]);
        }
    }
    return batch;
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
