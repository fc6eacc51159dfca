/*
 * Provides byte sources with a read position, plus a checked view for parsing multi-byte values.
 * PLDataSource walks a contiguous block whose first `loaded` bytes are in memory; Need calls the
 * virtual LoadRest the first time a read reaches past them, and every read that hands out bytes
 * throws end-of-file instead of going past `size`. PLFileSource fills that block from a file: a
 * small file is read into reserved memory, with only its head read at Open and the descriptor kept
 * until LoadRest, while a large file is mapped directly. PLMemSource points the block at caller
 * memory. Progress goes to the optional DecodeProgress whenever a read crosses a 1024-byte
 * boundary, and 1.0 is reported at Close.
 */
#include "imaging/data_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "imaging/read_stop.h"
#include "imaging/text_exception.h"

namespace {

[[noreturn]] void ThrowEndOfFile() {
    throw PLTextException(PL_ERREND_OF_FILE, "End of file reached while decoding.\n");
}

}  // namespace

DecodeProgress::~DecodeProgress() = default;

// ---- PLBytes

void PLBytes::Need(std::size_t offset, std::size_t count) const {
    // The test is written so that offset + count is never computed and cannot wrap. With 10 bytes,
    // offset 8 and count 4, 4 > 10 - 8, so it throws.
    if (offset > bytes_.size() || count > bytes_.size() - offset)
        ThrowEndOfFile();
}

std::uint8_t PLBytes::operator[](std::size_t i) const {
    Need(i, 1);
    return bytes_[i];
}

std::uint16_t PLBytes::LE16(std::size_t o) const {
    Need(o, 2);
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(bytes_[o] | bytes_[o + 1] << 8);
}

std::uint32_t PLBytes::LE32(std::size_t o) const {
    Need(o, 4);
    return std::uint32_t{bytes_[o]} | std::uint32_t{bytes_[o + 1]} << 8 |
           std::uint32_t{bytes_[o + 2]} << 16 | std::uint32_t{bytes_[o + 3]} << 24;
}

std::uint16_t PLBytes::BE16(std::size_t o) const {
    Need(o, 2);
    return static_cast<std::uint16_t>(bytes_[o] << 8 | bytes_[o + 1]);
}

std::uint32_t PLBytes::BE32(std::size_t o) const {
    Need(o, 4);
    return std::uint32_t{bytes_[o]} << 24 | std::uint32_t{bytes_[o + 1]} << 16 |
           std::uint32_t{bytes_[o + 2]} << 8 | std::uint32_t{bytes_[o + 3]};
}

// The result views the same bytes without copying, and it keeps the bounds check.
PLBytes PLBytes::Sub(std::size_t offset, std::size_t count) const {
    Need(offset, count);
    return PLBytes(bytes_.subspan(offset, count));
}

// ---- PLDataSource

PLDataSource::PLDataSource(DecodeProgress* progressObject) : progress(progressObject) {}
PLDataSource::~PLDataSource() = default;

void PLDataSource::Open(std::string_view sourceName, const std::uint8_t* bytes,
                        std::size_t byteCount, std::size_t inMemory) {
    name.assign(sourceName);
    start = bytes;
    size = byteCount;
    // The default SIZE_MAX clamps to byteCount, which means every byte is already in memory.
    loaded = std::min(inMemory, byteCount);
    bytesRead = 0;
}

// The base kind holds every byte from Open on, so nothing is left to bring in.
std::size_t PLDataSource::LoadRest() const {
    return size;
}

std::size_t PLDataSource::ReadUnloaded(std::size_t, void*, std::size_t) const {
    return 0;
}

// One call brings in the whole rest, not just up to `end`. Afterwards loaded equals size, so later
// calls return at once; size can only shrink here.
void PLDataSource::Need(std::size_t end) const {
    if (end <= loaded)
        return;
    size = std::min(size, LoadRest());
    loaded = size;
}

void PLDataSource::Close() {
    if (progress)
        progress->OnProgress(1.0);
    name.clear();
    start = nullptr;
    size = 0;
    loaded = 0;
    bytesRead = 0;
}

std::span<const std::uint8_t> PLDataSource::PeekBytes(std::size_t count) const {
    // The length is worked out again after Need because loading may shrink size. With size 100,
    // position 90 and count 24, 10 bytes come back.
    Need(bytesRead + std::min(count, size - bytesRead));
    return {start + bytesRead, std::min(count, size - bytesRead)};
}

std::vector<std::uint8_t> PLDataSource::PeekPadded(std::size_t count) const {
    std::vector<std::uint8_t> out(count, 0);
    std::span<const std::uint8_t> have = PeekBytes(count);
    std::copy(have.begin(), have.end(), out.begin());
    return out;
}

const std::uint8_t* PLDataSource::ReadBytes(std::size_t count) {
    // A stop request is checked before any bounds test, so a stopped read fails even when bytes
    // remain.
    folv::ThrowIfReadStopped();
    // This first test avoids loading the rest of the file for a read that cannot succeed.
    if (count > size - bytesRead)
        ThrowEndOfFile();
    Need(bytesRead + count);
    // The file may have turned out shorter than it was.
    if (count > size - bytesRead)
        ThrowEndOfFile();
    const std::uint8_t* at = start + bytesRead;
    std::size_t before = bytesRead;
    bytesRead += count;
    // Progress is reported only when the position crosses a 1024-byte boundary: moving from 1000
    // to 1030 reports, moving from 1030 to 1040 does not.
    if (progress && bytesRead / 1024 != before / 1024) {
        progress->OnProgress(static_cast<double>(bytesRead) / static_cast<double>(size));
    }
    return at;
}

bool PLDataSource::CopyBytes(std::uint8_t* out, std::size_t count) noexcept {
    try {
        // Any exception from ReadBytes, whether end-of-file or a stop, becomes false, because the
        // noexcept callback must not let it through.
        std::memcpy(out, ReadBytes(count), count);
        return true;
    } catch (...) {
        // Too few bytes left, or the read was stopped: the library fails in its own way.
        return false;
    }
}

// ReadChecked has already checked the length, so reading at offset 0 cannot fail.
std::uint16_t PLDataSource::ReadLE16() {
    return ReadChecked(2).LE16(0);
}
std::uint32_t PLDataSource::ReadLE32() {
    return ReadChecked(4).LE32(0);
}
std::uint16_t PLDataSource::ReadBE16() {
    return ReadChecked(2).BE16(0);
}
std::uint32_t PLDataSource::ReadBE32() {
    return ReadChecked(4).BE32(0);
}

// Forces the whole rest into memory, unlike ReadAt.
std::span<const std::uint8_t> PLDataSource::RemainingBytes() const {
    Need(size);
    return {start + bytesRead, size - bytesRead};
}

const std::uint8_t* PLDataSource::GetBufferPtr() const {
    // Callers read on from here as they please.
    Need(size);
    return start + bytesRead;
}

// The offset counts from the current position. Bytes already in memory are copied; anything else
// goes to ReadUnloaded, so the rest is never loaded here. With size 100, position 40, offset 50
// and count 20, position becomes 90 and count is clamped to 10.
std::size_t PLDataSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    const std::size_t remaining = size - bytesRead;
    if (offset >= remaining)
        return 0;
    const std::size_t position = bytesRead + static_cast<std::size_t>(offset);
    count = std::min(count, size - position);
    if (position + count <= loaded) {
        std::memcpy(buffer, start + position, count);
        return count;
    }
    return ReadUnloaded(position, buffer, count);
}

// ---- PLFileSource

PLFileSource::PLFileSource(DecodeProgress* progressObject) : PLDataSource(progressObject) {}

PLFileSource::~PLFileSource() {
    PLFileSource::Close();
}

namespace {

// Reads until `count` bytes are in or the file ends; -1 on a read error.
ssize_t ReadFully(int fd, std::uint8_t* buffer, std::size_t count, off_t position) {
    // Loops because pread may return fewer bytes than asked.
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(fd, buffer + got, count - got, position + static_cast<off_t>(got));
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        // Once some bytes have arrived, an error still reports them, so the caller can keep a
        // partial head.
        if (n < 0)
            return got > 0 ? static_cast<ssize_t>(got) : -1;
        // A return of 0 means end of file: the file is shorter than expected.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

std::int32_t PLFileSource::Open(const char* path) {
    // Closing first releases anything held from an earlier Open.
    Close();
    if (!path || !*path)
        return PL_ERRFILE_NOT_FOUND;
    // Non-blocking, so that a named pipe cannot stall the open; only plain files are read.
    int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) {
        // The OS error is mapped to the library's codes.
        int err = errno;
        if (err == EACCES || err == EPERM)
            return PL_ERRACCESS_DENIED;
        if (err == ENOTDIR)
            return PL_ERRPATH_NOT_FOUND;
        if (err == ENOENT) {
            // The folder missing is "path not found"; only the file missing is "file not found".
            std::error_code ec;
            std::filesystem::path parent = std::filesystem::path(path).parent_path();
            if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
                return PL_ERRPATH_NOT_FOUND;
            }
        }
        return PL_ERRFILE_NOT_FOUND;
    }
    struct stat st {};
    // Pipes, devices, folders and empty files are all refused with the same code.
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(file);
        return PL_ERRACCESS_DENIED;
    }
    auto length = static_cast<std::size_t>(st.st_size);
    // Reserves room for the whole file but reads only the head now; the rest of the room fills on
    // demand through LoadRest.
    if (length <= kReadWholeLimit) {
        void* room =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED) {
            ::close(file);
            return PL_ERRACCESS_DENIED;
        }
        const ssize_t got =
            ReadFully(file, static_cast<std::uint8_t*>(room), std::min(length, kHeadBytes), 0);
        // Reading nothing at all means failure, and the reserved room is released.
        if (got <= 0) {
            ::munmap(room, length);
            ::close(file);
            return PL_ERRACCESS_DENIED;
        }
        mapping = room;
        mappedSize = length;
        const auto head = static_cast<std::size_t>(got);
        if (head < std::min(length, kHeadBytes)) {
            // Shortened meanwhile: keep what is there.
            length = head;
        }
        // The descriptor is kept only while bytes remain to be read. A 100 KiB file reads 64 KiB
        // now and keeps fd; a 10 KiB file is complete and closes it.
        if (head < length) {
            fd = file;
        } else {
            ::close(file);
        }
        // head is passed as the in-memory count, so the first access past it triggers LoadRest.
        PLDataSource::Open(path, static_cast<const std::uint8_t*>(room), length, head);
        return 0;
    }
    // The mapping stays valid after its descriptor is closed.
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file);
    if (view == MAP_FAILED)
        return PL_ERRACCESS_DENIED;
    ::madvise(view, length, MADV_SEQUENTIAL);
    mapping = view;
    mappedSize = length;
    // No in-memory count is given, so all bytes count as loaded and the OS pages them in when they
    // are touched.
    PLDataSource::Open(path, static_cast<const std::uint8_t*>(view), length);
    return 0;
}

// Reads the remainder into the reserved room right after the head. If the file has shrunk, the
// total is smaller than the size, and Need lowers size to match: with 100 KiB expected and 80 KiB
// now on disk, it returns 80 KiB.
std::size_t PLFileSource::LoadRest() const {
    const std::size_t head = std::min(GetSize(), kHeadBytes);
    if (fd < 0)
        return GetSize();
    const ssize_t got = ReadFully(fd, static_cast<std::uint8_t*>(mapping) + head, GetSize() - head,
                                  static_cast<off_t>(head));
    // Once in memory, a file another program shortens cannot pull the bytes away.
    ::close(fd);
    fd = -1;
    return head + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
}

std::size_t PLFileSource::ReadUnloaded(std::size_t position, void* buffer,
                                       std::size_t count) const {
    // Without a descriptor there is nothing to read from; after LoadRest, loaded equals size, so
    // ReadAt never comes here.
    if (fd < 0)
        return 0;
    // Reads straight from the file into the caller's buffer without keeping anything in the
    // source's memory.
    const ssize_t got =
        ReadFully(fd, static_cast<std::uint8_t*>(buffer), count, static_cast<off_t>(position));
    return static_cast<std::size_t>(std::max<ssize_t>(got, 0));
}

void PLFileSource::Close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    // Without a mapping nothing was opened, so the base Close, and with it the 1.0 report, is
    // skipped.
    if (!mapping)
        return;
    // The base is reset before the memory its start pointer refers to is unmapped.
    PLDataSource::Close();
    ::munmap(mapping, mappedSize);
    mapping = nullptr;
    mappedSize = 0;
}

// ---- PLMemSource

PLMemSource::PLMemSource() = default;
PLMemSource::~PLMemSource() = default;

std::int32_t PLMemSource::Open(const std::uint8_t* bytes, std::size_t byteCount) {
    static const std::uint8_t kNothing = 0;
    // A null pointer becomes an empty source with a non-null start.
    PLDataSource::Open("Mem", bytes ? bytes : &kNothing, bytes ? byteCount : 0);
    return 0;
}
