/*
 * Wraps one record's bytes in a reader whose accessors decode little-endian integers and floats at
 * byte offsets. An access that does not fit returns zero and sets a sticky flag that Short
 * reports, so a caller can read every field first and test the flag once. The reader only views
 * the span, so the bytes must outlive it.
 */
#pragma once

// Little-endian reads inside one record: a read past the record's end yields zero and marks
// the reader, so a short record is noticed once instead of being checked field by field.

#include <cstddef>
#include <cstdint>
#include <span>

namespace folv::metafile {

class RecordReader {
  public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }
    bool Short() const { return short_; }
    bool Has(std::size_t at, std::size_t count) const {
        // The bound is tested before the subtraction, so at + count is never formed and cannot
        // overflow; with a size of 6, at 4 and count 4, the test gives 4 <= 6 but 4 > 2, so false.
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    std::span<const std::uint8_t> Bytes(std::size_t at, std::size_t count) const {
        if (!Has(at, count))
            return {};
        return bytes_.subspan(at, count);
    }
    std::span<const std::uint8_t> All() const { return bytes_; }

    std::uint8_t U8(std::size_t at) {
        if (!Has(at, 1))
            return Miss();
        return bytes_[at];
    }
    std::uint16_t U16(std::size_t at) {
        if (!Has(at, 2))
            return Miss();
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::int16_t S16(std::size_t at) { return static_cast<std::int16_t>(U16(at)); }
    std::uint32_t U32(std::size_t at) {
        if (!Has(at, 4))
            return Miss();
        return std::uint32_t{bytes_[at]} | std::uint32_t{bytes_[at + 1]} << 8 |
               std::uint32_t{bytes_[at + 2]} << 16 | std::uint32_t{bytes_[at + 3]} << 24;
    }
    std::int32_t S32(std::size_t at) { return static_cast<std::int32_t>(U32(at)); }
    // The four bytes are copied bit for bit into the float; a short read gives zero bits, which is
    // 0.0f.
    float F32(std::size_t at) {
        const std::uint32_t bits = U32(at);
        float value;
        static_assert(sizeof value == sizeof bits);
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    std::uint8_t Miss() {
        short_ = true;
        return 0;
    }

    std::span<const std::uint8_t> bytes_;
    bool short_ = false;
};

}  // namespace folv::metafile
