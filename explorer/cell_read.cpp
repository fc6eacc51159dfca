#include "explorer/cell_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "explorer/dib_static.h"
#include "imaging/any_pic_decoder.h"
#include "imaging/filter.h"
#include "imaging/text_exception.h"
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

}  // namespace folv
