#include "model/read_only_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/read_stop.h"
#include "platform/text.h"

namespace folv {

ReadOnlyFile::ReadOnlyFile(std::u16string_view path, std::uint64_t* counter) : counter_(counter) {
    const std::filesystem::path fsPath = ToFsPath(path);
    fd_ = ::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        return;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::int64_t>(info.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t ReadOnlyFile::ReadSome(std::int64_t offset, void* out, std::size_t count) const {
    if (fd_ < 0 || offset < 0 || offset >= size_)
        return 0;
    count = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(size_ - offset)));
    auto* dest = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < count && !ReadStopRequested()) {
        const ssize_t got =
            ::pread(fd_, dest + done, count - done, static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (counter_ != nullptr)
        *counter_ += done;
    return done;
}

}  // namespace folv
