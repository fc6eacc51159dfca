#include "model/pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/resolve.h"
#include "platform/unique_fd.h"

namespace folv {

std::u16string DefaultPageName(long long index) {
    std::u16string name = u"Page ";
    for (char c : std::to_string(index))
        name.push_back(static_cast<char16_t>(c));
    return name;
}

// --- reading ---

void SettingsReader::Feed(std::string_view bytes) {
    if (encoding_ == SettingsEncoding::Utf8) {
        FeedUtf8(bytes);
        return;
    }
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // A mark an editor put before a file that is not UTF-8 is no part of the first line.
        if (markHeld_ >= 0) {
            if (b == static_cast<unsigned char>(kUtf8Mark[static_cast<std::size_t>(markHeld_)])) {
                if (++markHeld_ == static_cast<int>(kUtf8Mark.size()))
                    markHeld_ = -1;
                continue;
            }
            ReleaseMark();
        }
        Put(b);
    }
}

void SettingsReader::ReleaseMark() {
    const int held = markHeld_;
    markHeld_ = -1;
    for (int k = 0; k < held; ++k)
        Put(static_cast<unsigned char>(kUtf8Mark[static_cast<std::size_t>(k)]));
}

void SettingsReader::FeedUtf8(std::string_view bytes) {
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (due_ > 0) {
            if ((b & 0xC0) == 0x80) {
                sequence_ = (sequence_ << 6) | (b & 0x3F);
                if (--due_ == 0) {
                    const bool valid = sequence_ >= least_ && sequence_ <= 0x10FFFF &&
                                       (sequence_ < 0xD800 || sequence_ > 0xDFFF);
                    Put(valid ? sequence_ : 0xFFFD);
                }
                continue;
            }
            // Cut short: the byte starts afresh.
            due_ = 0;
            Put(0xFFFD);
        }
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

void SettingsReader::Put(char32_t c) {
    const bool first = !started_;
    started_ = true;
    if (first && encoding_ == SettingsEncoding::Utf8 && c == 0xFEFF)
        return;
    if (pendingCr_) {
        pendingCr_ = false;
        if (c == u'\n') {
            EndLine();
            return;
        }
        Emit(u'\r');
    }
    if (c == u'\r') {
        pendingCr_ = true;
        return;
    }
    if (c == u'\n') {
        EndLine();
        return;
    }
    if (c <= 0xFFFF) {
        Emit(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    Emit(static_cast<char16_t>(0xD800 + (c >> 10)));
    Emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void SettingsReader::Emit(char16_t c) {
    if (line_.size() < kSettingsLineLength) {
        line_.push_back(c);
    } else {
        overlong_ = true;
    }
}

void SettingsReader::EndLine() {
    ProcessLine(line_, overlong_);
    line_.clear();
    overlong_ = false;
}

void SettingsReader::CloseOpenPage() {
    if (!open_)
        return;
    if (open_->Status.empty())
        open_->Status = u"0";
    pages_.push_back(std::move(open_));
}

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view SkipBlanks(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.substr(i);
}

bool StartsWith(std::u16string_view text, std::u16string_view head) {
    return text.substr(0, head.size()) == head;
}

// The value of a line that begins with `key`: what follows "key=" to the end of the line, as
// the writer put it there. Blanks around the '=' of a hand-written "key = value" are not
// part of it. None when the line is not one of that key.
std::optional<std::u16string_view> KeyValue(std::u16string_view line, std::u16string_view key) {
    if (!StartsWith(line, key))
        return std::nullopt;
    const std::u16string_view rest = line.substr(key.size());
    const std::u16string_view afterBlanks = SkipBlanks(rest);
    if (afterBlanks.empty())
        return std::u16string_view();  // a key without '=' has an empty value
    if (afterBlanks.front() != u'=')
        return std::nullopt;
    const std::u16string_view value = afterBlanks.substr(1);
    return afterBlanks.size() == rest.size() ? value : SkipBlanks(value);
}

// The name of a header line "[Folvane=NAME]" or "[Folvane = NAME]": everything between the
// '=' and the ']' that ends the line, so that a name may hold ']', '=' and key words. None
// when the whole line is no header.
std::optional<std::u16string_view> HeaderName(std::u16string_view line) {
    constexpr std::u16string_view kHeader = u"[Folvane";
    if (!StartsWith(line, kHeader))
        return std::nullopt;
    if (line.back() != u']') {
        // Blanks a hand edit left behind the closing bracket, or a CR of a line end doubled.
        while (!line.empty() && (IsBlank(line.back()) || line.back() == u'\r'))
            line.remove_suffix(1);
        if (line.size() <= kHeader.size() || line.back() != u']')
            return std::nullopt;
    }
    const std::u16string_view body = line.substr(kHeader.size(), line.size() - kHeader.size() - 1);
    if (SkipBlanks(body).empty())
        return std::u16string_view();  // "[Folvane]"
    return KeyValue(body, u"");
}

}  // namespace

void SettingsReader::ProcessLine(std::u16string_view line, bool overlong) {
    // A NUL ends the text of a line, as it did for the C strings the file was made for.
    line = line.substr(0, line.find(u'\0'));
    if (line.empty())
        return;
    // A line longer than any value the writer makes keeps its key, never a cut value.
    auto refused = [overlong](std::u16string_view value) {
        return overlong || value.size() > kSettingsValueLength;
    };
    auto valueOf = [&refused](std::u16string_view value) {
        return refused(value) ? std::u16string() : std::u16string(value);
    };

    if (const auto name = HeaderName(line)) {
        CloseOpenPage();
        open_ = std::make_unique<InIData>();
        if (headerSeen_)
            ++sectionIndex_;
        open_->Name = valueOf(*name);
        headerSeen_ = true;
        keyLine_ = false;
        return;
    }
    if (const auto v = KeyValue(line, u"Status")) {
        // Only a flag: the blanks of a hand edit do not count.
        std::u16string value = valueOf(*v);
        while (!value.empty() && IsBlank(value.back()))
            value.pop_back();
        if (open_ && !value.empty())
            open_->Status = value;
    } else if (const auto w = KeyValue(line, u"WorkingDir")) {
        if (open_ && !w->empty() && !refused(*w))
            open_->WorkingDir = valueOf(*w);
    } else if (const auto e = KeyValue(line, u"Extension")) {
        if (open_ && !e->empty() && !refused(*e))
            open_->Extension = valueOf(*e);
    } else if (const auto l = KeyValue(line, u"Layer")) {
        if (open_)
            open_->Layer =
                (l->empty() || refused(*l)) ? std::u16string(kCurrentLayer) : valueOf(*l);
    } else if (const auto c = KeyValue(line, u"Colour")) {
        if (open_ && !c->empty() && !refused(*c))
            open_->Colour = valueOf(*c);
    } else if (const auto a = KeyValue(line, u"Application")) {
        // A folder or a drive is no program.
        if (open_ && !a->empty() && !refused(*a) && a->back() != u'\\' && a->back() != u'/' &&
            a->back() != u':') {
            open_->Application = valueOf(*a);
        }
    } else {
        return;
    }
    keyLine_ = true;
}

void SettingsReader::Finish(PageList& pages) {
    if (due_ > 0) {
        due_ = 0;
        Put(0xFFFD);
    }
    if (markHeld_ > 0)
        ReleaseMark();
    if (pendingCr_) {
        pendingCr_ = false;
        Emit(u'\r');
    }
    if (!line_.empty() || overlong_)
        EndLine();
    if (open_ && keyLine_) {
        if (open_->Status.empty())
            open_->Status = sectionIndex_ > 0 ? u"1" : u"0";
        pages_.push_back(std::move(open_));
    }
    open_.reset();
    for (auto& page : pages_)
        pages.push_back(std::move(page));
    pages_.clear();
    sectionIndex_ = 0;
    headerSeen_ = false;
    keyLine_ = false;
    started_ = false;
    markHeld_ = encoding_ == SettingsEncoding::Bytes ? 0 : -1;
}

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
    explicit LineWriter(SettingsEncoding encoding) : encoding_(encoding) {
        if (encoding_ == SettingsEncoding::Utf8)
            out_.append(kUtf8Mark);
    }
    void Line(std::string_view head, std::u16string_view value, std::string_view tail = {}) {
        out_.append(head);
        value = UpToLineFeed(value);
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
        out.Line("Extension=", page->Extension == u"*." ? u"*.*" : page->Extension);
        std::u16string_view status = page->Status;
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

std::string FormatNewSettings(std::u16string_view startFolder, PageList& pages) {
    LineWriter out(FitsOneByte(startFolder) ? SettingsEncoding::Bytes : SettingsEncoding::Utf8);
    for (int n = 0; n < kNewFilePages; ++n) {
        auto page = std::make_unique<InIData>();
        page->Name = DefaultPageName(n);
        page->Status = u"0";
        page->Layer = std::u16string(kCurrentLayer);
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

bool HasWriteBit(const struct stat& st) {
    return (st.st_mode & 0222) != 0;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The length of the bytes without a last sequence that the next chunk may still finish.
std::size_t EndOfWholeSequences(std::string_view bytes) {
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
    while (head.size() < kUtf8Mark.size()) {
        const ssize_t n = readChunk();
        if (n <= 0)
            break;
        head.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (head.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        bool valid = true;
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
        if (valid && IsUtf8Settings(std::string(kUtf8Mark).append(rest)))
            encoding = SettingsEncoding::Utf8;
    }

    SettingsReader reader(encoding);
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
    auto writeWhole = [&](std::string_view content) {
        return ::lseek(fd.get(), 0, SEEK_SET) == 0 && WriteAll(fd.get(), content) &&
               ::ftruncate(fd.get(), static_cast<off_t>(content.size())) == 0 &&
               ::fsync(fd.get()) == 0;
    };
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
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool exists = ::stat(target.c_str(), &st) == 0;
    mode_t mode = 0666;
    if (exists) {
        // The old file must be one we may write, as opening it for writing would demand.
        if (!S_ISREG(st.st_mode) || !HasWriteBit(st) || ::access(target.c_str(), W_OK) != 0) {
            return false;
        }
        mode = st.st_mode & 07777;
    }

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
        return false;
    }
    bool ok = true;
    if (exists) {
        // Keep the old file's owner and modes; either may fail for a plain user.
        (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
        (void)!::fchmod(fd.get(), mode);
    }
    ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = fd.Close() && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());
    return true;
}

}  // namespace folv
