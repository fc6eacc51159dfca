#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace folv {

// One user page.
struct InIData {
    std::u16string Name;
    std::u16string Application;
    std::u16string WorkingDir;
    std::u16string Extension;
    std::u16string Status;
    std::u16string Layer;
    std::u16string Colour;
    // Made for one run (a file opened from the desktop): never written unless the user keeps
    // the page by renaming or configuring it.
    bool forThisRun = false;
};

// The pages in file order, each record owned by the list.
using PageList = std::vector<std::unique_ptr<InIData>>;

inline constexpr std::u16string_view kSettingsFileName = u"FOLVANE.INI";
inline constexpr std::u16string_view kCurrentLayer = u"Current_layer";
inline constexpr int kNewFilePages = 20;
// The longest value a line may hold: a longer line keeps its key but not its value (a value
// is refused rather than cut). Paths here go to 4096 bytes.
inline constexpr std::size_t kSettingsValueLength = 8192;
inline constexpr std::size_t kSettingsLineLength = kSettingsValueLength + 16;

// "Page %d".
std::u16string DefaultPageName(long long index);

// How the bytes of a settings file stand for characters: one byte each (every file the
// program ever wrote while all its values fit), or UTF-8 behind a byte-order mark.
enum class SettingsEncoding { Bytes, Utf8 };

inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// True when the bytes begin with the UTF-8 mark and are valid UTF-8 throughout: only
// such a file is read as UTF-8.
bool IsUtf8Settings(std::string_view bytes);

// Turns the bytes of a settings file into pages, line by line: a header is a whole line
// "[Folvane=NAME]" or "[Folvane = NAME]", a key counts only at the start of a line and its
// value runs to the end of the line, so names and folders may hold ']', '=' and key words.
// CR LF is a line feed; a lone CR is a character. Fed in chunks of any size, it works in one
// pass and keeps no more than one line, so a file of any size or content costs linear time.
// A leading UTF-8 mark is skipped; in UTF-8 a broken sequence reads as U+FFFD.
class SettingsReader {
  public:
    explicit SettingsReader(SettingsEncoding encoding = SettingsEncoding::Bytes)
        : encoding_(encoding) {}
    void Feed(std::string_view bytes);
    // Ends the file: the last section is kept when it had a key line. Moves the pages
    // read into `pages` (appended).
    void Finish(PageList& pages);

  private:
    void Emit(char16_t c);
    void EndLine();
    void FeedUtf8(std::string_view bytes);
    void ReleaseMark();
    void Put(char32_t c);
    void ProcessLine(std::u16string_view line, bool overlong);
    void CloseOpenPage();

    PageList pages_;
    std::unique_ptr<InIData> open_;
    long long sectionIndex_ = 0;
    bool headerSeen_ = false;
    bool keyLine_ = false;
    bool pendingCr_ = false;
    std::u16string line_;
    bool overlong_ = false;
    SettingsEncoding encoding_;
    // Bytes of a leading UTF-8 mark held back (bytes mode); -1 once the file has begun.
    int markHeld_ = encoding_ == SettingsEncoding::Bytes ? 0 : -1;
    // A UTF-8 sequence under way: the code point so far, continuation bytes still due,
    // the smallest value its length may encode.
    char32_t sequence_ = 0;
    int due_ = 0;
    char32_t least_ = 0;
    bool started_ = false;
};

// The file as the writer lays it out: seven lines a page, CR LF line ends. "*." is written
// as "*.*"; only the first Status "1" stays "1". A value with a line feed is cut before it,
// the rest of its line is kept. While every character fits in one byte the file holds one
// byte per character; otherwise the whole file is UTF-8 behind the mark.
std::string FormatSettings(const PageList& pages);

// A new file of twenty five-line sections; `pages` receives the matching records. Encoded
// as FormatSettings decides.
std::string FormatNewSettings(std::u16string_view startFolder, PageList& pages);

enum class SettingsFileState {
    Missing,     // no file at the path (or its folder does not exist)
    Unreadable,  // exists but cannot be opened for reading (or is no file)
    Read,
};

// Reads the file at `path` (resolved without regard to A-Z case) into `pages`. A file the
// user may not write is read all the same.
SettingsFileState ReadSettingsFile(std::u16string_view path, PageList& pages);

// Replaces the file at `path` with `bytes` so that a crash or a full disk never leaves a
// cut file behind: written to a new file in the same folder, flushed to disk and renamed
// over the old one. False (and the old file untouched) when that cannot be done, also when
// the old file is read-only.
bool ReplaceSettingsFile(std::u16string_view path, std::string_view bytes);

}  // namespace folv
