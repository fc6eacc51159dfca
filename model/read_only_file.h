#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folv {

// A regular file opened read-only at exactly the path given (the listing found it); every read
// is at an explicit offset. Anything else (folders, pipes, devices) does not open, so a reader
// can neither block nor read an endless stream. With a counter, the bytes delivered are added
// to it (what a benchmark reports).
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(std::u16string_view path, std::uint64_t* counter = nullptr);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    std::int64_t Size() const { return size_; }

    // Up to `count` bytes from `offset`; how many arrived.
    std::size_t ReadSome(std::int64_t offset, void* out, std::size_t count) const;
    // All `count` bytes from `offset`, or false.
    bool ReadAt(std::int64_t offset, void* out, std::size_t count) const {
        return ReadSome(offset, out, count) == count;
    }

  private:
    std::uint64_t* counter_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

}  // namespace folv
