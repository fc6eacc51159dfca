/*
 * Loads and saves a settings file of pages: a line holding "[Folvane" opens a section, and key
 * lines such as Application, WorkingDir, Extension, Status, Layer and Colour fill one InIData
 * record for it. ReadSettingsFile first decides whether the file is UTF-8 or one byte per
 * character, then streams it through SettingsReader. Feed or FeedUtf8 turn bytes into UTF-16, Emit
 * gathers them into pieces of at most kSettingsPieceLength that end at a line feed, and
 * ProcessPiece applies each piece to the open page. Finish must follow the last Feed to flush the
 * last piece and hand the pages over. FormatSettings and FormatNewSettings build file bytes from
 * pages, and ReplaceSettingsFile writes given bytes through a temporary file and a rename, or in
 * place when the folder refuses a new file.
 */
#include "model/pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/resolve.h"
#include "platform/unique_fd.h"

namespace folv {

// Widens the ASCII digits of the number, so 3 gives "Page 3" and -1 gives "Page -1".
std::u16string DefaultPageName(long long index) {
    std::u16string name = u"Page ";
    for (char c : std::to_string(index))
        name.push_back(static_cast<char16_t>(c));
    return name;
}

// Skips from position to the first '=' on the line, then past any tabs, spaces and further '='
// signs, and copies up to the line feed, a ']' or a NUL, dropping every '=' inside. Example: at
// the 'S' of "Status = 1\n" the value is "1"; at the '[' of "[Folvane=Main]" it is "Main". A line
// with no '=' gives an empty value.
void ParseValue(std::u16string_view text, std::size_t position, PathBuffer& value) {
    value.Clear();
    std::size_t i = position < text.size() ? position : text.size();
    while (i < text.size() && text[i] != u'=' && text[i] != u'\n' && text[i] != 0)
        ++i;
    std::u16string copied;
    bool started = false;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\n' || c == u']' || c == 0)
            break;
        if (!started) {
            if (c == u'\t' || c == u' ' || c == u'=')
                continue;
            started = true;
        }
        if (c != u'=')
            copied.push_back(c);
    }
    // A value longer than the buffer is refused rather than cut.
    value.Assign(copied);
}

// --- reading ---

void SettingsReader::Feed(std::string_view bytes) {
    // UTF-8 input goes through FeedUtf8 and Put; the byte path below handles CR itself and never
    // looks for a byte order mark.
    if (encoding_ == SettingsEncoding::Utf8) {
        FeedUtf8(bytes);
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
        // A CR at the end of one chunk waits here for the next byte, so CR LF split across two
        // Feed calls still becomes one line feed; a lone CR is kept as a character.
        if (pendingCr_) {
            pendingCr_ = false;
            if (c == u'\n') {
                Emit(u'\n');
                ++i;
                continue;
            }
            Emit(u'\r');
        }
        if (c == u'\r') {
            pendingCr_ = true;
            ++i;
            continue;
        }
        if (c == u'\n') {
            Emit(u'\n');
            ++i;
            continue;
        }
        // A run of plain characters, at most up to the end of the piece.
        const std::size_t room = kSettingsPieceLength - piece_.size();
        // Room is at least 1 because every path that fills the piece to kSettingsPieceLength also
        // empties it, so each pass consumes at least one byte. The run stops at that room, a CR or
        // an LF; each byte becomes the UTF-16 unit of the same value.
        const char* from = bytes.data() + i;
        const char* stop = from + std::min(room, bytes.size() - i);
        const char* to = from;
        while (to != stop && *to != '\r' && *to != '\n')
            ++to;
        const std::size_t old = piece_.size();
        piece_.resize(old + static_cast<std::size_t>(to - from));
        char16_t* out = piece_.data() + old;
        for (const char* p = from; p != to; ++p) {
            *out++ = static_cast<char16_t>(static_cast<unsigned char>(*p));
        }
        const std::size_t end = i + static_cast<std::size_t>(to - from);
        i = end;
        // A full piece is processed even in the middle of a line: a line longer than
        // kSettingsPieceLength is handled as several pieces, each searched for keys on its own.
        if (piece_.size() == kSettingsPieceLength) {
            ProcessPiece(piece_);
            piece_.clear();
        }
    }
}

void SettingsReader::FeedUtf8(std::string_view bytes) {
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // due_, sequence_ and least_ persist between calls, so a sequence split across two chunks
        // is finished by the next Feed.
        if (due_ > 0) {
            if ((b & 0xC0) == 0x80) {
                sequence_ = (sequence_ << 6) | (b & 0x3F);
                if (--due_ == 0) {
                    // least_ turns overlong forms into U+FFFD, such as E0 80 80, which gives 0,
                    // below 0x800; surrogate code points and values above 0x10FFFF are refused
                    // too. Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
                    const bool valid = sequence_ >= least_ && sequence_ <= 0x10FFFF &&
                                       (sequence_ < 0xD800 || sequence_ > 0xDFFF);
                    Put(valid ? sequence_ : 0xFFFD);
                }
                continue;
            }
            // Cut short: the byte starts afresh.
            due_ = 0;
            // The byte that broke the sequence is not lost: after this U+FFFD it falls through and
            // is decoded as a new start.
            Put(0xFFFD);
        }
        // Continuation bytes without a lead and the bytes C0, C1 and F5 to FF each give one
        // U+FFFD.
        if (b < 0x80) {
            Put(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            sequence_ = b & 0x1F;
            due_ = 1;
            least_ = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            sequence_ = b & 0x0F;
            due_ = 2;
            least_ = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            sequence_ = b & 0x07;
            due_ = 3;
            least_ = 0x10000;
        } else {
            Put(0xFFFD);
        }
    }
}

// Applies the UTF-8 path's byte order mark and CR handling, then emits the character as one UTF-16
// unit or a surrogate pair.
void SettingsReader::Put(char32_t c) {
    const bool first = !started_;
    started_ = true;
    // Only the very first character is checked for the mark U+FEFF; one later in the text is kept.
    if (first && c == 0xFEFF)
        return;
    if (pendingCr_) {
        pendingCr_ = false;
        if (c == u'\n') {
            Emit(u'\n');
            return;
        }
        Emit(u'\r');
    }
    if (c == u'\r') {
        pendingCr_ = true;
        return;
    }
    if (c <= 0xFFFF) {
        Emit(static_cast<char16_t>(c));
        return;
    }
    // Both halves of a pair go into the same piece.
    if (piece_.size() + 2 > kSettingsPieceLength) {
        ProcessPiece(piece_);
        piece_.clear();
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, giving high half 0xD800 + 0x3D = 0xD83D and low
    // half 0xDC00 + 0x200 = 0xDE00. The high half is pushed without Emit so no flush can fall
    // between the halves.
    c -= 0x10000;
    piece_.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    Emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Every piece therefore ends at a line feed or holds exactly kSettingsPieceLength units.
void SettingsReader::Emit(char16_t c) {
    piece_.push_back(c);
    if (c == u'\n' || piece_.size() == kSettingsPieceLength) {
        ProcessPiece(piece_);
        piece_.clear();
    }
}

// Status defaults to "0" for any page closed by a later header; Finish gives the last page its own
// default.
void SettingsReader::CloseOpenPage() {
    if (!open_)
        return;
    if (open_->Status.empty())
        open_->Status = u"0";
    pages_.push_back(std::move(open_));
}

namespace {

constexpr auto npos = std::u16string_view::npos;

// Where each key text first occurs in a piece, found in one pass over it.
struct KeyPositions {
    // npos means the key text does not occur in the piece.
    std::size_t status = npos;
    std::size_t workingDir = npos;
    std::size_t extension = npos;
    std::size_t layer = npos;
    std::size_t colour = npos;
    std::size_t application = npos;
    std::size_t header = npos;
};

void Mark(std::u16string_view piece, std::size_t i, std::u16string_view key, std::size_t& at) {
    if (at == npos && piece.substr(i, key.size()) == key)
        at = i;
}

// One pass marks the first place each key text appears anywhere in the piece, not only at its
// start, matching case exactly; the header's text includes the bracket.
KeyPositions FindKeys(std::u16string_view piece) {
    KeyPositions k;
    const char16_t* text = piece.data();
    for (std::size_t i = 0; i < piece.size(); ++i) {
        switch (text[i]) {
            case u'S':
                Mark(piece, i, u"Status", k.status);
                break;
            case u'W':
                Mark(piece, i, u"WorkingDir", k.workingDir);
                break;
            case u'E':
                Mark(piece, i, u"Extension", k.extension);
                break;
            case u'L':
                Mark(piece, i, u"Layer", k.layer);
                break;
            case u'C':
                Mark(piece, i, u"Colour", k.colour);
                break;
            case u'A':
                Mark(piece, i, u"Application", k.application);
                break;
            case u'[':
                Mark(piece, i, u"[Folvane", k.header);
                break;
            default:
                break;
        }
    }
    return k;
}

}  // namespace

void SettingsReader::ProcessPiece(std::u16string_view piece) {
    // A NUL ends the text of a line, as it did for the C strings the file was made for.
    piece = piece.substr(0, piece.find(u'\0'));
    // The value is parsed from where the key text was found, so text before the key on the line is
    // ignored.
    PathBuffer value;
    const KeyPositions keys = FindKeys(piece);

    // Status is checked apart from the chain below, so a piece holding both Status and another key
    // sets both.
    std::size_t at = keys.status;
    if (at != npos) {
        ParseValue(piece, at, value);
        if (open_ && !value.empty())
            open_->Status = value.Str();
        keyLine_ = true;
    }

    // Of the other keys only the first found in this order counts: WorkingDir, Extension, Layer,
    // Colour, Application, then the header. Key lines before any header set keyLine_ but change no
    // page, since none is open yet.
    if ((at = keys.workingDir) != npos) {
        ParseValue(piece, at, value);
        if (open_ && !value.empty())
            open_->WorkingDir = value.Str();
        keyLine_ = true;
    } else if ((at = keys.extension) != npos) {
        ParseValue(piece, at, value);
        if (open_ && !value.empty())
            open_->Extension = value.Str();
        keyLine_ = true;
    } else if ((at = keys.layer) != npos) {
        ParseValue(piece, at, value);
        // Unlike the other keys, an empty Layer value still overwrites, with kCurrentLayer.
        if (open_)
            open_->Layer = value.empty() ? std::u16string(kCurrentLayer) : value.Str();
        keyLine_ = true;
    } else if ((at = keys.colour) != npos) {
        ParseValue(piece, at, value);
        if (open_ && !value.empty())
            open_->Colour = value.Str();
        keyLine_ = true;
    } else if ((at = keys.application) != npos) {
        ParseValue(piece, at, value);
        // A folder or a drive is no program.
        std::u16string_view v = value.View();
        if (open_ && !v.empty() && v.back() != u'\\' && v.back() != u'/' && v.back() != u':') {
            open_->Application = value.Str();
        }
        keyLine_ = true;
    } else if ((at = keys.header) != npos) {
        // The previous page is stored before the new one opens; sectionIndex_ counts headers after
        // the first, so it stays 0 while only one section has been seen.
        CloseOpenPage();
        open_ = std::make_unique<InIData>();
        if (headerSeen_)
            ++sectionIndex_;
        ParseValue(piece, at, value);
        if (!value.empty())
            open_->Name = value.Str();
        headerSeen_ = true;
        // Cleared so that Finish can tell whether the last section got any key line after its
        // header.
        keyLine_ = false;
    }
}

// Flushes what Feed held back and moves the collected pages to the end of pages, keeping what the
// caller already had there.
void SettingsReader::Finish(PageList& pages) {
    // A sequence still waiting at the end of the input counts as one U+FFFD.
    if (due_ > 0) {
        due_ = 0;
        Put(0xFFFD);
    }
    if (pendingCr_) {
        pendingCr_ = false;
        Emit(u'\r');
    }
    if (!piece_.empty()) {
        ProcessPiece(piece_);
        piece_.clear();
    }
    // The last section is kept only when a key line followed its header, unlike sections closed by
    // a later header. Its missing Status becomes "1" when the file had more than one section, else
    // "0".
    if (open_ && keyLine_) {
        if (open_->Status.empty())
            open_->Status = sectionIndex_ > 0 ? u"1" : u"0";
        pages_.push_back(std::move(open_));
    }
    open_.reset();
    for (auto& page : pages_)
        pages.push_back(std::move(page));
    pages_.clear();
    // Resetting these lets the same reader take another file; the encoding stays as constructed.
    sectionIndex_ = 0;
    headerSeen_ = false;
    keyLine_ = false;
    started_ = false;
}

// True only when the bytes begin with kUtf8Mark and every sequence after it is complete, not
// overlong, not a surrogate and not above U+10FFFF; a sequence cut by the end of the bytes fails.
bool IsUtf8Settings(std::string_view bytes) {
    if (bytes.substr(0, kUtf8Mark.size()) != kUtf8Mark)
        return false;
    std::size_t i = kUtf8Mark.size();
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int due = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            due = 1, c = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            due = 2, c = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            due = 3, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap; it counts the bytes after the
        // lead.
        if (bytes.size() - i - 1 < static_cast<std::size_t>(due))
            return false;
        for (int k = 1; k <= due; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(due) + 1;
    }
    return true;
}

// --- writing ---

namespace {

// A line feed ends the value (a folder name may hold one): it would start a line of its
// own, read back as a key line or a header. The line is still finished so that the next
// one keeps its own line.
std::u16string_view UpToLineFeed(std::u16string_view value) {
    return value.substr(0, value.find(u'\n'));
}

// Checks only the part up to a line feed, since LineWriter writes no more than that.
bool FitsOneByte(std::u16string_view value) {
    value = UpToLineFeed(value);
    return std::all_of(value.begin(), value.end(), [](char16_t c) { return c <= 0xFF; });
}

bool PageFitsOneByte(const InIData& page) {
    for (const std::u16string* field : {&page.Name, &page.Application, &page.WorkingDir,
                                        &page.Extension, &page.Status, &page.Layer, &page.Colour}) {
        if (!FitsOneByte(*field))
            return false;
    }
    return true;
}

// Lines ended by CR LF, one byte per character or UTF-8 for the whole file.
class LineWriter {
  public:
    // The mark opens a UTF-8 file so that ReadSettingsFile recognizes it; one-byte files have
    // none.
    explicit LineWriter(SettingsEncoding encoding) : encoding_(encoding) {
        if (encoding_ == SettingsEncoding::Utf8)
            out_.append(kUtf8Mark);
    }
    void Line(std::string_view head, std::u16string_view value, std::string_view tail = {}) {
        out_.append(head);
        value = UpToLineFeed(value);
        // In byte mode each unit is narrowed to its low byte, which keeps it whole only because
        // the caller chose that mode after FitsOneByte held for every value.
        if (encoding_ == SettingsEncoding::Utf8) {
            out_.append(ToUtf8(value));
        } else {
            for (char16_t c : value)
                out_.push_back(static_cast<char>(static_cast<unsigned char>(c)));
        }
        out_.append(tail);
        out_ += "\r\n";
    }
    std::string Take() { return std::move(out_); }

  private:
    SettingsEncoding encoding_;
    std::string out_;
};

}  // namespace

// One file holds one encoding: bytes when every field of every page fits one byte, otherwise UTF-8
// for all of it. Null pages are skipped here as in the check.
std::string FormatSettings(const PageList& pages) {
    const bool oneByte = std::all_of(pages.begin(), pages.end(), [](const auto& page) {
        return !page || PageFitsOneByte(*page);
    });
    LineWriter out(oneByte ? SettingsEncoding::Bytes : SettingsEncoding::Utf8);
    bool currentWritten = false;
    for (const auto& page : pages) {
        if (!page)
            continue;
        out.Line("[Folvane=", page->Name, "]");
        out.Line("Application=", page->Application);
        out.Line("WorkingDir=", page->WorkingDir);
        // "*." is written out as "*.*".
        out.Line("Extension=", page->Extension == u"*." ? u"*.*" : page->Extension);
        std::u16string_view status = page->Status;
        // Only the first page whose Status is "1" keeps it; later ones are written as "0", so the
        // file names at most one such page.
        if (status == u"1") {
            if (currentWritten)
                status = u"0";
            currentWritten = true;
        }
        out.Line("Status=", status);
        out.Line("Layer=", page->Layer);
        out.Line("Colour=", page->Colour);
    }
    return out.Take();
}

// Writes kNewFilePages sections named Page 0 up to kNewFilePages - 1 and appends matching records
// to pages. Only startFolder can need UTF-8, since the rest of the text is ASCII. Layer is set in
// the records but not written.
std::string FormatNewSettings(std::u16string_view startFolder, PageList& pages) {
    LineWriter out(FitsOneByte(startFolder) ? SettingsEncoding::Bytes : SettingsEncoding::Utf8);
    for (int n = 0; n < kNewFilePages; ++n) {
        auto page = std::make_unique<InIData>();
        page->Name = DefaultPageName(n);
        page->Status = u"0";
        page->Layer = std::u16string(kCurrentLayer);
        // The spaces around '=' are harmless: ParseValue skips them when reading back.
        out.Line("[Folvane = ", page->Name, "]");
        out.Line("Application=", {});
        out.Line("WorkingDir=", startFolder);
        out.Line("Extension=", {});
        out.Line("Status=0", {});
        pages.push_back(std::move(page));
    }
    return out.Take();
}

// --- the file ---

namespace {

// True when any of the owner, group or other write bits is set.
bool HasWriteBit(const struct stat& st) {
    return (st.st_mode & 0222) != 0;
}

// Keeps the trailing slash, so "/a/b.ini" gives "/a/"; a bare name gives ".".
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The length of the bytes without a last sequence that the next chunk may still finish.
std::size_t EndOfWholeSequences(std::string_view bytes) {
    // Example: bytes ending E2 82 give n - 2, since the lead E2 starts a three-byte sequence with
    // only one byte after it; bytes ending in ASCII give n. Up to three trailing continuation
    // bytes are passed over; a complete or invalid sequence is left for IsUtf8Settings to judge.
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b >= 0xC0) {
            const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            if (length > back)
                return n - back;
        }
        return n;
    }
    return n;
}

}  // namespace

// Missing when the path resolves to nothing or stat fails, Unreadable when it is no regular file
// or cannot be opened; otherwise Read, even if a read error ends the file early.
SettingsFileState ReadSettingsFile(std::u16string_view path, PageList& pages) {
    std::string file = ToFsPath(ResolveExistingPath(path)).string();
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0)
        return SettingsFileState::Missing;
    if (!S_ISREG(st.st_mode))
        return SettingsFileState::Unreadable;
    // Read only: a file the user may not write (an administrator's, a read-only one) is still
    // read; only writing it back fails.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return SettingsFileState::Unreadable;
    // O_NONBLOCK keeps the open itself from waiting on a pipe at the path; the type is checked
    // again on the opened descriptor, since the path may by then name another file than the one
    // stat saw.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return SettingsFileState::Unreadable;

    // A file behind the UTF-8 mark is UTF-8 only when all of it is valid; a first pass
    // checks, without holding more than a chunk and a sequence's tail.
    std::string chunk(1 << 16, '\0');
    auto readChunk = [&]() -> ssize_t {
        for (;;) {
            ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            return n;  // a read error keeps what was read before it
        }
    };
    SettingsEncoding encoding = SettingsEncoding::Bytes;
    std::string head;
    // Reads until the first kUtf8Mark.size() bytes are in, or the file ends.
    while (head.size() < kUtf8Mark.size()) {
        const ssize_t n = readChunk();
        if (n <= 0)
            break;
        head.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (head.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        bool valid = true;
        // rest holds only bytes not yet checked: each round checks the whole sequences with the
        // mark put before them, as IsUtf8Settings needs, and keeps only a trailing part sequence
        // for the next chunk.
        std::string rest = head.substr(kUtf8Mark.size());
        for (;;) {
            const ssize_t n = readChunk();
            if (n <= 0)
                break;
            rest.append(chunk.data(), static_cast<std::size_t>(n));
            const std::size_t cut = EndOfWholeSequences(rest);
            if (!IsUtf8Settings(std::string(kUtf8Mark).append(rest, 0, cut))) {
                valid = false;
                break;
            }
            rest.erase(0, cut);
        }
        // The final check covers what the loop left, including the first chunk when it was the
        // only one; a sequence still cut at the end of the file makes the file one byte per
        // character.
        if (valid && IsUtf8Settings(std::string(kUtf8Mark).append(rest)))
            encoding = SettingsEncoding::Utf8;
    }

    SettingsReader reader(encoding);
    // The second pass decodes from the start; when the file cannot be rewound, only the bytes
    // already in head are read.
    if (::lseek(fd.get(), 0, SEEK_SET) == 0) {
        for (;;) {
            const ssize_t n = readChunk();
            if (n <= 0)
                break;
            reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
    } else {
        reader.Feed(head);
    }
    reader.Finish(pages);
    return SettingsFileState::Read;
}

// Writes over the old content; when that fails part way (a full disk), the old content is
// put back, so the file is never left cut short.
bool RewriteInPlace(const std::string& target, std::string_view bytes) {
    // Opened read-write without creating, so only an existing file is rewritten. The whole old
    // content is read first so that it can be put back.
    UniqueFd fd(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return false;
    std::string old;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        old.append(chunk, static_cast<std::size_t>(n));
    }
    // Each attempt rewinds, writes all of content, cuts the file to its length and syncs; the
    // chain stops at the first failing step.
    auto writeWhole = [&](std::string_view content) {
        return ::lseek(fd.get(), 0, SEEK_SET) == 0 && WriteAll(fd.get(), content) &&
               ::ftruncate(fd.get(), static_cast<off_t>(content.size())) == 0 &&
               ::fsync(fd.get()) == 0;
    };
    // Success is reported only when closing also succeeds. If the rewrite failed, the old bytes
    // are written back and false is returned either way.
    if (writeWhole(bytes))
        return fd.Close();
    (void)writeWhole(old);
    return false;
}

bool ReplaceSettingsFile(std::u16string_view path, std::string_view bytes) {
    std::string target = ToFsPath(ResolveExistingPath(path)).string();
    if (target.empty())
        return false;

    // Replace what a link points to, not the link.
    struct stat st {};
    // If realpath fails, the link's own path stays the target.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // An existing target must be a regular file with a write bit that access also grants; its
    // permission bits, set-id and sticky bits included, become the new file's mode. A new file
    // asks for 0666, which the process umask narrows.
    bool exists = ::stat(target.c_str(), &st) == 0;
    mode_t mode = 0666;
    if (exists) {
        // The old file must be one we may write, as opening it for writing would demand.
        if (!S_ISREG(st.st_mode) || !HasWriteBit(st) || ::access(target.c_str(), W_OK) != 0) {
            return false;
        }
        mode = st.st_mode & 07777;
    }

    // The counter makes the temporary name differ between calls of one process, and O_EXCL below
    // refuses any file already there; /a/b.ini gives /a/.b.ini.new-<pid>-0. Sitting in the
    // target's folder lets rename replace the target in one step on the same file system.
    static std::atomic<unsigned> counter{0};
    std::string folder = FolderOf(target);
    std::string name =
        target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string temp = (folder == "." ? std::string() : folder) + "." + name + ".new-" +
                       std::to_string(::getpid()) + "-" + std::to_string(counter++);

    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd.get() < 0) {
        // A writable file in a folder we may not add to (beside a library installed for all
        // users) is still written, in place.
        if (exists && (errno == EACCES || errno == EPERM))
            return RewriteInPlace(target, bytes);
        // With no target yet there is nothing to rewrite in place, so the failure is final.
        return false;
    }
    bool ok = true;
    if (exists) {
        // Keep the old file's owner and modes; either may fail for a plain user.
        (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
        (void)!::fchmod(fd.get(), mode);
    }
    // ok turns false at the first failing write, sync, close or rename; the temporary file is then
    // removed and the target is left as it was.
    ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = fd.Close() && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here no longer changes the
    // result.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());
    return true;
}

}  // namespace folv
