#include "model/dxf_preview.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "model/dwg_preview.h"
#include "model/read_only_file.h"
#include "platform/text.h"

namespace folv {

namespace {

constexpr char kBinarySentinel[] = "AutoCAD Binary DXF\r\n\x1A";  // and its zero byte
constexpr std::size_t kSentinelSize = sizeof kBinarySentinel;     // 22
constexpr std::size_t kBlock = 64u << 10;
// Lines of these files hold at most 2049 characters; far longer ones mean another file.
constexpr std::size_t kMaxLine = 4096;
// $ACADVER is the header's first variable; a file that has not named it by here never will.
constexpr std::int64_t kHeaderBudget = 4 << 20;
// How far a look from the end walks through a section that cannot be the preview's, looking
// for one the preview may precede: past this the section is taken for geometry.
constexpr std::int64_t kTrailingSectionBudget = 1 << 20;
// A preview section at the byte cap: two digits a byte, more for short lines and their codes.
constexpr std::int64_t kPreviewSectionBudget =
    static_cast<std::int64_t>(kMaxPreviewRecordBytes) * 4 + (64 << 10);

constexpr std::string_view kThumbnailName = "THUMBNAILIMAGE";

// Bytes from a start offset on, a block at a time.
class ForwardReader {
  public:
    ForwardReader(ReadOnlyFile& file, std::int64_t start) : file_(file), blockOffset_(start) {}

    std::int64_t Offset() const { return blockOffset_ + static_cast<std::int64_t>(pos_); }

    int Get() {
        if (pos_ == block_.size() && !Fill())
            return -1;
        return block_[pos_++];
    }

    bool Skip(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (Get() < 0)
                return false;
        }
        return true;
    }

  private:
    // Blocks grow from 4 KB, so that a look at a file's head reads little.
    bool Fill() {
        blockOffset_ += static_cast<std::int64_t>(block_.size());
        pos_ = 0;
        block_.resize(blockSize_);
        block_.resize(file_.ReadSome(blockOffset_, block_.data(), blockSize_));
        blockSize_ = std::min(blockSize_ * 2, kBlock);
        return !block_.empty();
    }

    ReadOnlyFile& file_;
    std::size_t blockSize_ = 4096;
    std::vector<std::uint8_t> block_;
    std::size_t pos_ = 0;
    std::int64_t blockOffset_;
};

enum class Step { Ok, End, Bad };

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBoth(std::string_view text) {
    while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

void TrimTrailing(std::string& text) {
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
        text.pop_back();
}

std::optional<int> ParseCode(std::string_view line) {
    line = TrimBoth(line);
    int code = 0;
    if (line.empty() || line.size() > 6)
        return std::nullopt;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), code);
    if (error != std::errc{} || end != line.data() + line.size() || code < 0)
        return std::nullopt;
    return code;
}

// One group: its code, its value as text (or, for binary chunks, as bytes) and, for binary
// integers, the number.
struct Group {
    int code = -1;
    std::string value;
    std::int64_t number = 0;
    std::int64_t offset = 0;  // where the group's code starts
};

Step NextLine(ForwardReader& in, std::string& line) {
    line.clear();
    int c = in.Get();
    if (c < 0)
        return Step::End;
    while (c >= 0 && c != '\n') {
        if (line.size() >= kMaxLine)
            return Step::Bad;
        line.push_back(static_cast<char>(c));
        c = in.Get();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return Step::Ok;
}

enum class BinaryType { String, Double, Int16, Int32, Int64, Bool, Chunk, Unknown };

// Value types of binary files by group code range.
BinaryType TypeOfCode(int code) {
    struct Range {
        int first;
        int last;
        BinaryType type;
    };
    static constexpr Range kRanges[] = {
        {0, 9, BinaryType::String},       {10, 59, BinaryType::Double},
        {60, 79, BinaryType::Int16},      {90, 99, BinaryType::Int32},
        {100, 102, BinaryType::String},   {105, 105, BinaryType::String},
        {110, 149, BinaryType::Double},   {160, 169, BinaryType::Int64},
        {170, 179, BinaryType::Int16},    {210, 239, BinaryType::Double},
        {270, 289, BinaryType::Int16},    {290, 299, BinaryType::Bool},
        {300, 309, BinaryType::String},   {310, 319, BinaryType::Chunk},
        {320, 369, BinaryType::String},   {370, 389, BinaryType::Int16},
        {390, 399, BinaryType::String},   {400, 409, BinaryType::Int16},
        {410, 419, BinaryType::String},   {420, 429, BinaryType::Int32},
        {430, 439, BinaryType::String},   {440, 459, BinaryType::Int32},
        {460, 469, BinaryType::Double},   {470, 481, BinaryType::String},
        {999, 1003, BinaryType::String},  {1004, 1004, BinaryType::Chunk},
        {1005, 1009, BinaryType::String}, {1010, 1059, BinaryType::Double},
        {1060, 1070, BinaryType::Int16},  {1071, 1071, BinaryType::Int32},
    };
    for (const Range& range : kRanges) {
        if (code >= range.first && code <= range.last)
            return range.type;
    }
    return BinaryType::Unknown;
}

// Groups in order from a start offset, in either encoding.
class GroupReader {
  public:
    GroupReader(ReadOnlyFile& file, std::int64_t start, DxfEncoding encoding, bool wideCodes)
        : in_(file, start), encoding_(encoding), wideCodes_(wideCodes) {}

    std::int64_t Offset() const { return in_.Offset(); }

    Step Next(Group& group) {
        group.offset = in_.Offset();
        group.number = 0;
        return encoding_ == DxfEncoding::Binary ? NextBinary(group) : NextAscii(group);
    }

  private:
    Step NextAscii(Group& group) {
        std::string line;
        const Step step = NextLine(in_, line);
        if (step != Step::Ok)
            return step;
        // Blank lines after the last group end the file as well as its end does.
        if (TrimBoth(line).empty())
            return Step::End;
        const std::optional<int> code = ParseCode(line);
        if (!code)
            return Step::Bad;
        group.code = *code;
        if (NextLine(in_, group.value) != Step::Ok)
            return Step::Bad;
        TrimTrailing(group.value);
        return Step::Ok;
    }

    std::optional<std::uint64_t> Little(std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const int c = in_.Get();
            if (c < 0)
                return std::nullopt;
            value |= static_cast<std::uint64_t>(c) << (8 * i);
        }
        return value;
    }

    Step NextBinary(Group& group) {
        const int first = in_.Get();
        if (first < 0)
            return Step::End;
        int code = first;
        if (wideCodes_) {
            const int second = in_.Get();
            if (second < 0)
                return Step::Bad;
            code = first | (second << 8);
        } else if (first == 255) {
            // Files before release 13: codes above 254 follow an escape byte.
            const std::optional<std::uint64_t> wide = Little(2);
            if (!wide)
                return Step::Bad;
            code = static_cast<int>(*wide);
        }
        group.code = code;
        group.value.clear();
        switch (TypeOfCode(code)) {
            case BinaryType::String:
                for (int c = in_.Get(); c != 0; c = in_.Get()) {
                    if (c < 0 || group.value.size() >= kMaxLine)
                        return Step::Bad;
                    group.value.push_back(static_cast<char>(c));
                }
                return Step::Ok;
            case BinaryType::Double:
                return in_.Skip(8) ? Step::Ok : Step::Bad;
            case BinaryType::Int64:
                return in_.Skip(8) ? Step::Ok : Step::Bad;
            case BinaryType::Bool:
                return in_.Skip(1) ? Step::Ok : Step::Bad;
            case BinaryType::Int16:
            case BinaryType::Int32: {
                const std::size_t width = TypeOfCode(code) == BinaryType::Int16 ? 2 : 4;
                const std::optional<std::uint64_t> value = Little(width);
                if (!value)
                    return Step::Bad;
                group.number = width == 2 ? static_cast<std::int16_t>(*value)
                                          : static_cast<std::int32_t>(*value);
                return Step::Ok;
            }
            case BinaryType::Chunk: {
                const int length = in_.Get();
                if (length < 0)
                    return Step::Bad;
                for (int i = 0; i < length; ++i) {
                    const int c = in_.Get();
                    if (c < 0)
                        return Step::Bad;
                    group.value.push_back(static_cast<char>(c));
                }
                return Step::Ok;
            }
            case BinaryType::Unknown:
                break;
        }
        return Step::Bad;
    }

    ForwardReader in_;
    DxfEncoding encoding_;
    bool wideCodes_;
};

bool IsGroup(const Group& group, int code, std::string_view value) {
    return group.code == code && group.value == value;
}

// Where the groups of an opened file begin and how they are written.
struct Layout {
    DxfEncoding encoding = DxfEncoding::None;
    bool wideCodes = true;
    std::int64_t bodyStart = 0;
};

// The first group other than a comment must open a section.
bool OpensSection(ReadOnlyFile& file, const Layout& layout) {
    GroupReader groups(file, layout.bodyStart, layout.encoding, layout.wideCodes);
    Group group;
    for (int comments = 0; comments < 64; ++comments) {
        if (groups.Next(group) != Step::Ok)
            return false;
        if (group.code != 999)
            return IsGroup(group, 0, "SECTION");
        // Comments at the head are short; a long run of anything else is not this format.
        if (groups.Offset() > static_cast<std::int64_t>(kBlock))
            return false;
    }
    return false;
}

Layout Identify(ReadOnlyFile& file) {
    std::uint8_t head[kSentinelSize + 2] = {};
    const std::size_t got = file.ReadSome(0, head, sizeof head);
    Layout layout;
    if (got >= kSentinelSize && std::memcmp(head, kBinarySentinel, kSentinelSize) == 0) {
        layout.encoding = DxfEncoding::Binary;
        layout.bodyStart = kSentinelSize;
        // Release 13 on writes two-byte codes; earlier files one byte, so a first code 0
        // is followed by its value at once.
        for (const bool wide : {true, false}) {
            layout.wideCodes = wide;
            if (OpensSection(file, layout))
                return layout;
        }
        return {};
    }
    layout.encoding = DxfEncoding::Ascii;
    // A byte-order mark some editors leave in front.
    if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        layout.bodyStart = 3;
    // The first line is a group code: pictures and most other files end here, having cost
    // one small read.
    const std::string_view first(reinterpret_cast<const char*>(head) + layout.bodyStart,
                                 got - static_cast<std::size_t>(layout.bodyStart));
    const std::size_t lineEnd = first.find('\n');
    if (lineEnd == std::string_view::npos || !ParseCode(first.substr(0, lineEnd)))
        return {};
    if (OpensSection(file, layout))
        return layout;
    return {};
}

bool IsStandardSection(std::string_view name) {
    for (const std::string_view standard :
         {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}) {
        if (name == standard)
            return true;
    }
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::uint64_t> ByteCount(const Group& group, DxfEncoding encoding) {
    if (encoding == DxfEncoding::Binary)
        return group.number > 0 ? std::optional<std::uint64_t>(group.number) : std::nullopt;
    const std::string_view text = TrimBoth(group.value);
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return count;
}

// The groups of a preview section after its name: the byte count, then the data, then the
// section's end. Anything else, a count that is missing, zero, above the cap or not the
// number of bytes that follow, and digits that are not hexadecimal refuse the section.
bool ReadThumbnailGroups(GroupReader& groups, DxfEncoding encoding,
                         std::vector<std::uint8_t>& dib) {
    std::optional<std::uint64_t> count;
    Group group;
    while (groups.Next(group) == Step::Ok) {
        if (group.code == 999)
            continue;
        if (group.code == 90) {
            if (count)
                return false;
            count = ByteCount(group, encoding);
            if (!count || *count == 0 || *count > kMaxPreviewRecordBytes)
                return false;
            dib.reserve(static_cast<std::size_t>(*count));
        } else if (group.code == 310) {
            if (!count)
                return false;
            if (encoding == DxfEncoding::Binary) {
                if (group.value.size() > *count - dib.size())
                    return false;
                dib.insert(dib.end(), group.value.begin(), group.value.end());
                continue;
            }
            const std::string_view digits = TrimBoth(group.value);
            if (digits.size() % 2 != 0 || digits.size() / 2 > *count - dib.size())
                return false;
            for (std::size_t i = 0; i < digits.size(); i += 2) {
                const int high = HexValue(digits[i]);
                const int low = HexValue(digits[i + 1]);
                if (high < 0 || low < 0)
                    return false;
                dib.push_back(static_cast<std::uint8_t>(high << 4 | low));
            }
        } else if (IsGroup(group, 0, "ENDSEC")) {
            return count && dib.size() == *count;
        } else {
            return false;
        }
    }
    return false;
}

// The preview section that opens at `start` (its "0 SECTION" group).
bool ReadThumbnailAt(ReadOnlyFile& file, const Layout& layout, std::int64_t start,
                     std::vector<std::uint8_t>& dib) {
    GroupReader groups(file, start, layout.encoding, layout.wideCodes);
    Group group;
    if (groups.Next(group) != Step::Ok || !IsGroup(group, 0, "SECTION"))
        return false;
    if (groups.Next(group) != Step::Ok || !IsGroup(group, 2, kThumbnailName))
        return false;
    return ReadThumbnailGroups(groups, layout.encoding, dib);
}

// Every group from the start, for files whose end is not what it should be.
bool ScanForward(ReadOnlyFile& file, const Layout& layout, std::vector<std::uint8_t>& dib) {
    GroupReader groups(file, layout.bodyStart, layout.encoding, layout.wideCodes);
    Group group;
    bool sectionOpened = false;
    while (groups.Next(group) == Step::Ok) {
        if (sectionOpened && IsGroup(group, 2, kThumbnailName))
            return ReadThumbnailGroups(groups, layout.encoding, dib);
        sectionOpened = IsGroup(group, 0, "SECTION");
        if (IsGroup(group, 0, "EOF"))
            break;
    }
    return false;
}

enum class FromEnd { Found, None, Unsure };

// Lines from the end of a file towards its start.
class ReverseLines {
  public:
    explicit ReverseLines(ReadOnlyFile& file) : file_(file), cursor_(file.Size()) {}

    // The line before the one given last, without its line end, and the offset of its first
    // byte.
    Step Previous(std::string& line, std::int64_t& start) {
        if (cursor_ <= 0)
            return Step::End;
        std::int64_t end = cursor_;
        // The line end in front of the line given last, or the file's final one.
        if (!first_ || ByteAt(end - 1) == '\n')
            --end;
        first_ = false;
        std::int64_t from = end;
        line.clear();
        while (from > 0) {
            const int c = ByteAt(from - 1);
            if (c < 0)
                return Step::Bad;
            if (c == '\n')
                break;
            if (line.size() >= kMaxLine)
                return Step::Bad;
            line.push_back(static_cast<char>(c));
            --from;
        }
        std::reverse(line.begin(), line.end());
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = from;
        cursor_ = from;
        return Step::Ok;
    }

  private:
    int ByteAt(std::int64_t offset) {
        if (offset < blockStart_ ||
            offset >= blockStart_ + static_cast<std::int64_t>(block_.size())) {
            // Blocks end just past the byte asked for, the walk going backwards; they grow
            // from 4 KB, as most ends tell at once whether a preview is there.
            blockStart_ =
                std::max<std::int64_t>(0, offset + 1 - static_cast<std::int64_t>(blockSize_));
            blockSize_ = std::min(blockSize_ * 2, kBlock);
            block_.resize(static_cast<std::size_t>(offset + 1 - blockStart_));
            block_.resize(file_.ReadSome(blockStart_, block_.data(), block_.size()));
            if (offset >= blockStart_ + static_cast<std::int64_t>(block_.size()))
                return -1;
        }
        return block_[static_cast<std::size_t>(offset - blockStart_)];
    }

    ReadOnlyFile& file_;
    std::size_t blockSize_ = 4096;
    std::int64_t cursor_;
    bool first_ = true;
    std::vector<std::uint8_t> block_;
    std::int64_t blockStart_ = 0;
};

// Walks a text file's groups back from "0 EOF", section by section, to the start of the
// preview section. Lines alternate code and value from the end as from the start, so the
// walk knows which is which. It gives up (None) on a section that cannot be the preview's
// once it has walked far into it, and is Unsure when the end is not a proper one.
FromEnd FindAsciiFromEnd(ReadOnlyFile& file, std::int64_t& sectionStart) {
    ReverseLines lines(file);
    std::string value;
    std::string codeLine;
    std::int64_t valueStart = 0;
    std::int64_t codeStart = 0;

    // Blank lines after the last group, and the end-of-file character of old editors, are
    // left behind.
    do {
        if (lines.Previous(value, valueStart) != Step::Ok)
            return FromEnd::Unsure;
    } while (TrimBoth(value).empty() || value == "\x1A");

    auto previousGroup = [&](Group& group, bool haveValue) {
        if (!haveValue && lines.Previous(value, valueStart) != Step::Ok)
            return false;
        if (lines.Previous(codeLine, codeStart) != Step::Ok)
            return false;
        const std::optional<int> code = ParseCode(codeLine);
        if (!code)
            return false;
        group.code = *code;
        group.value = value;
        TrimTrailing(group.value);
        group.offset = codeStart;
        return true;
    };

    Group group;
    if (!previousGroup(group, true) || !IsGroup(group, 0, "EOF"))
        return FromEnd::Unsure;

    bool expectEnd = true;
    bool previewLike = true;
    std::int64_t sectionEnd = 0;
    Group after;  // the group that follows the current one in the file
    bool haveAfter = false;
    for (;;) {
        if (!previousGroup(group, false))
            return FromEnd::Unsure;
        if (expectEnd) {
            if (!IsGroup(group, 0, "ENDSEC"))
                return FromEnd::Unsure;
            expectEnd = false;
            previewLike = true;
            sectionEnd = group.offset;
            haveAfter = false;
            continue;
        }
        if (IsGroup(group, 0, "SECTION") && haveAfter && after.code == 2) {
            if (after.value == kThumbnailName) {
                sectionStart = group.offset;
                return FromEnd::Found;
            }
            if (IsStandardSection(after.value))
                return FromEnd::None;
            // A section written after the preview: the walk goes on to the one before.
            expectEnd = true;
            continue;
        }
        if (group.code != 90 && group.code != 310 && group.code != 2 && group.code != 999)
            previewLike = false;
        const std::int64_t walked = sectionEnd - group.offset;
        if (walked > (previewLike ? kPreviewSectionBudget : kTrailingSectionBudget))
            return FromEnd::None;
        after = group;
        haveAfter = true;
    }
}

std::string CodeBytes(int code, bool wide) {
    std::string bytes(1, static_cast<char>(code & 0xFF));
    if (wide)
        bytes.push_back(static_cast<char>(code >> 8));
    return bytes;
}

// The same for binary files: their values cannot be told apart walking backwards, so the
// walk looks for the bytes of a section's first two groups. A preview whose last data chunk
// ends the file's last section is looked for over as many bytes as the largest preview
// takes; otherwise only a short way back, to pass a small section written after it.
FromEnd FindBinaryFromEnd(ReadOnlyFile& file, const Layout& layout, std::int64_t& sectionStart) {
    const std::string eof = CodeBytes(0, layout.wideCodes) + std::string("EOF", 4);
    const std::string endsec = CodeBytes(0, layout.wideCodes) + std::string("ENDSEC", 7);
    const std::int64_t size = file.Size();
    const std::int64_t tailSize = static_cast<std::int64_t>(eof.size() + endsec.size());
    if (size < layout.bodyStart + tailSize)
        return FromEnd::Unsure;
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    if (!file.ReadAt(size - tailSize, reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()) ||
        tail != endsec + eof) {
        return FromEnd::Unsure;
    }
    const std::int64_t lastGroupEnd = size - tailSize;

    bool previewLike = false;
    if (layout.wideCodes) {
        // A chunk of L bytes ends here when the three bytes before them are 310 and L.
        std::uint8_t before[258] = {};
        const std::int64_t from = std::max(layout.bodyStart, lastGroupEnd - 258);
        const std::size_t got = static_cast<std::size_t>(lastGroupEnd - from);
        if (file.ReadAt(from, before, got)) {
            for (std::size_t length = 1; length <= 255 && length + 3 <= got; ++length) {
                const std::uint8_t* chunk = before + got - length - 3;
                if (chunk[0] == 0x36 && chunk[1] == 0x01 && chunk[2] == length) {
                    previewLike = true;
                    break;
                }
            }
        }
    }
    const std::int64_t budget = previewLike ? kPreviewSectionBudget : kTrailingSectionBudget;
    const std::int64_t low = std::max(layout.bodyStart, lastGroupEnd - budget);

    const std::string opening =
        CodeBytes(0, layout.wideCodes) + std::string("SECTION", 8) + CodeBytes(2, layout.wideCodes);
    std::vector<std::uint8_t> block;
    std::int64_t high = lastGroupEnd;  // matches start below this
    while (high > low) {
        const std::int64_t blockStart = std::max(low, high - static_cast<std::int64_t>(kBlock));
        const std::int64_t blockEnd =
            std::min(lastGroupEnd, high + static_cast<std::int64_t>(opening.size()) - 1);
        block.resize(static_cast<std::size_t>(blockEnd - blockStart));
        if (!file.ReadAt(blockStart, block.data(), block.size()))
            return FromEnd::None;
        for (std::int64_t at = high - 1; at >= blockStart; --at) {
            const std::size_t index = static_cast<std::size_t>(at - blockStart);
            if (index + opening.size() > block.size() ||
                std::memcmp(block.data() + index, opening.data(), opening.size()) != 0) {
                continue;
            }
            char name[32] = {};
            file.ReadSome(at + static_cast<std::int64_t>(opening.size()),
                          reinterpret_cast<std::uint8_t*>(name), sizeof name - 1);
            if (std::string_view(name) == kThumbnailName) {
                sectionStart = at;
                return FromEnd::Found;
            }
            if (IsStandardSection(name))
                return FromEnd::None;
        }
        high = blockStart;
    }
    return FromEnd::None;
}

bool ReadPreview(ReadOnlyFile& file, const Layout& layout, std::vector<std::uint8_t>& dib) {
    std::int64_t start = 0;
    const FromEnd found = layout.encoding == DxfEncoding::Binary
                              ? FindBinaryFromEnd(file, layout, start)
                              : FindAsciiFromEnd(file, start);
    switch (found) {
        case FromEnd::Found:
            return ReadThumbnailAt(file, layout, start, dib);
        case FromEnd::None:
            return false;
        case FromEnd::Unsure:
            break;
    }
    return ScanForward(file, layout, dib);
}

std::int32_t ReadVersion(ReadOnlyFile& file, const Layout& layout, BuildKind build) {
    GroupReader groups(file, layout.bodyStart, layout.encoding, layout.wideCodes);
    Group group;
    bool sectionOpened = false;
    bool variableNamed = false;
    while (groups.Offset() < kHeaderBudget && groups.Next(group) == Step::Ok) {
        if (variableNamed) {
            if (group.code != 1)
                return 0;
            return VersionNumber(TrimBoth(group.value), build);
        }
        // The variable lives in the header, the first section when there is one.
        if (sectionOpened && group.code == 2 && group.value != "HEADER")
            return 0;
        if (IsGroup(group, 0, "ENDSEC") || IsGroup(group, 0, "EOF"))
            return 0;
        sectionOpened = IsGroup(group, 0, "SECTION");
        variableNamed = group.code == 9 && TrimBoth(group.value) == "$ACADVER";
    }
    return 0;
}

}  // namespace

DxfEncoding CDxfPreview::GetEncoding(std::u16string_view path) const {
    ReadOnlyFile file(path, &bytesRead_);
    if (!file.IsOpen())
        return DxfEncoding::None;
    return Identify(file).encoding;
}

std::int32_t CDxfPreview::GetVersion(std::u16string_view path) const {
    ReadOnlyFile file(path, &bytesRead_);
    if (!file.IsOpen())
        return 0;
    const Layout layout = Identify(file);
    if (layout.encoding == DxfEncoding::None)
        return 0;
    return ReadVersion(file, layout, build_);
}

bool CDxfPreview::ReadPreviewBitmap(std::u16string_view path,
                                    std::vector<std::uint8_t>& dib) const {
    dib.clear();
    ReadOnlyFile file(path, &bytesRead_);
    if (!file.IsOpen())
        return false;
    const Layout layout = Identify(file);
    if (layout.encoding == DxfEncoding::None)
        return false;
    try {
        if (ReadPreview(file, layout, dib))
            return true;
    } catch (const std::bad_alloc&) {
    }
    dib.clear();
    dib.shrink_to_fit();
    return false;
}

bool LoadDxfPreview(std::u16string_view path, CWinBmpEx& bitmap, BuildKind build) {
    std::vector<std::uint8_t> dib;
    if (!CDxfPreview(build).ReadPreviewBitmap(path, dib))
        return false;
    std::span<const std::uint8_t> bytes = dib;
    // A writer that kept the bitmap file's header in front; a bitmap without one starts
    // with its header's size, never with these letters.
    constexpr std::size_t kFileHeaderSize = 14;
    if (bytes.size() > kFileHeaderSize && bytes[0] == 'B' && bytes[1] == 'M')
        bytes = bytes.subspan(kFileHeaderSize);
    return LoadDibAsStored(bytes, bitmap, true);
}

}  // namespace folv
