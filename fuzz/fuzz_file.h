#pragma once

// The drawing and settings readers take a path, not bytes: each input is put into one
// in-memory file that they open by its /proc path, so a run costs no disk writes.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class FuzzFile {
  public:
    FuzzFile() {
        fd_ = ::memfd_create("folv-fuzz", MFD_CLOEXEC);
        if (fd_ < 0)
            std::abort();
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        path_.assign(path.begin(), path.end());
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Replaces the content with the input; the path as the readers take it.
    const std::u16string& Hold(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0)
            std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        // A time of its own for each input: readers that cache a file by size and time (Qt's
        // settings) would otherwise take an input written in the same millisecond for the last.
        ++inputs_;
        const timespec times[2] = {{inputs_, 0}, {inputs_, 0}};
        if (::futimens(fd_, times) != 0)
            std::abort();
        return path_;
    }

  private:
    int fd_ = -1;
    time_t inputs_ = 0;
    std::u16string path_;
};
