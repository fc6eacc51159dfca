#pragma once

// Reading the pictures of a screen: each file is read once, fitted at once into every cell
// that shows it, and only the fitted pictures are kept. The twelve files of a screen are read
// on a few worker threads while the window thread waits; the cells take the results in their
// own order at their next LoadPicture, so the screen code runs as before.

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"

class CDIBStatic;
class PLAnyPicDecoder;

namespace folv {

class CellReaders;
class CListF;

// What identifies the content at a path: a file renamed or copied over it changes one of
// these, so a cell showing the path knows to read it again.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at exactly this path; the default stamp when there is none.
FileStamp StampOf(std::u16string_view path);

// What reading one file gave one cell.
struct CellPicture {
    enum class Outcome {
        NotAFile,   // missing, or a folder: nothing was read
        Picture,    // `fitted` holds the picture fitted to the cell
        NoPicture,  // no reader understood the file (or its picture could not be fitted)
        Failed,     // another exception, kept in `error` for the window thread to rethrow
    };
    Outcome outcome = Outcome::NotAFile;
    std::unique_ptr<CWinBmpEx> fitted;
    std::exception_ptr error;
    FileStamp stamp;  // of the file as it was before it was read
};

// Reads `path` once through `readers` (pictures through `decoder`) and fits the picture into
// each box, in order; the picture as read is freed before this returns. Safe to run on
// several threads at once when the readers are and each thread has its own decoder.
std::vector<CellPicture> ReadCellPicture(CellReaders& readers, PLAnyPicDecoder& decoder,
                                         std::u16string_view path, std::span<const PLPoint> boxes);

// Fits `source` into a box the way a cell does: a 32-bit result, sharp resize.
void FitPicture(const PLBmp& source, PLPoint box, CWinBmpEx& fitted);

// One LoadPicture the screen code is about to make.
struct CellLoad {
    CDIBStatic* cell;
    std::u16string path;
};

class ScreenLoader {
  public:
    // Worker threads: one per core, at most four. 0 or 1 reads on the calling thread.
    static int DefaultWorkers();
    explicit ScreenLoader(int workers = DefaultWorkers());
    ~ScreenLoader();
    ScreenLoader(const ScreenLoader&) = delete;
    ScreenLoader& operator=(const ScreenLoader&) = delete;

    // Drops the results the cells did not take when the screen step ends.
    class Batch {
      public:
        Batch() = default;
        Batch(Batch&&) noexcept = default;
        Batch& operator=(Batch&&) noexcept = default;
        ~Batch();

      private:
        friend class ScreenLoader;
        std::vector<CDIBStatic*> cells_;
    };

    // Reads what the loads will ask for and hands each cell its result. A cell that already
    // shows its path, unchanged since, reads nothing; cells that show the same path share one read,
    // decoded for the largest of them. Returns when every read is done.
    [[nodiscard]] Batch ReadAhead(std::span<const CellLoad> loads);

    int Workers() const { return workers_; }

  private:
    struct Job;
    void RunJob(Job& job, PLAnyPicDecoder& decoder);

    int workers_;
    std::vector<std::unique_ptr<PLAnyPicDecoder>> decoders_;  // one per worker
};

// The loads of the screen from record `from` on: the large preview takes record `from`,
// cell k record from + k.
std::vector<CellLoad> ScreenLoads(const CListF& files, std::int64_t from, CDIBStatic* large,
                                  std::span<CDIBStatic* const> cells);

}  // namespace folv
