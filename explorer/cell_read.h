#pragma once

// Reading one file for the cells that show it: the picture is read once, fitted at once into
// every cell's box, and only the fitted pictures are kept. Runs on any thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"

class PLAnyPicDecoder;

namespace folv {

class CellReaders;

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
        Failed,     // another exception, kept in `error`
    };
    Outcome outcome = Outcome::NotAFile;
    // Shared by the cells that show it and the pictures kept for paging back and forth.
    std::shared_ptr<const CWinBmpEx> fitted;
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

}  // namespace folv
