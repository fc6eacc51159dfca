/*
 * Turns a path given at start into what the explorer first shows, and builds the page for it.
 * PlanStart checks that the path exists and asks BrowserShows whether a file gets selected under a
 * filter of its own extension. MakeRunPage then names a page after the folder and marks it for
 * this run only.
 */
#include "model/start_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "imaging/any_pic_decoder.h"
#include "model/dxf_preview.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace folv {
namespace {

// As long as a page name may be typed.
constexpr std::size_t kMaxRunPageName = 20;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

bool BrowserShows(std::u16string_view path) {
    const std::u16string ext = UpperAZ(SplitPath(path).ext);
    if (ext == u".WMF" || ext == u".EMF")
        return true;
    // O_NONBLOCK keeps the open from waiting on a pipe or device; fstat on the open descriptor
    // then turns away anything that is not a regular file.
    UniqueFd fd(::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::array<std::uint8_t, PLAnyPicDecoder::kDetectBytes> header{};
    std::size_t got = 0;
    // Reads until the header is full; end of file or a read error stops early, leaving got below
    // the header size.
    while (got < header.size()) {
        const ssize_t n = ::read(fd.get(), header.data() + got, header.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const std::span<const std::uint8_t> bytes(header.data(), got);
    if (StartsWith(bytes, "AC1") || StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return true;
    if (CDxfPreview().GetEncoding(path) != DxfEncoding::None)
        return true;
    // The got > 0 test keeps an empty file from reaching the decoders' detection.
    return got > 0 && PLAnyPicDecoder::DetectFileType(
                          bytes, static_cast<std::size_t>(st.st_size)) != PLFileType::Unknown;
}

std::optional<StartRequest> PlanStart(std::u16string_view path) {
    if (path.empty() || !IsSeparator(path.front()))
        return std::nullopt;
    std::u16string given(path);
    // Trailing separators go but a lone root stays, so "/home/a/" is checked as "/home/a" and
    // gives folder "/home/a/".
    while (given.size() > 1 && IsSeparator(given.back()))
        given.pop_back();
    struct stat st {};
    if (::stat(ToFsPath(given).c_str(), &st) != 0)
        return std::nullopt;
    StartRequest request;
    request.filter = u"*.*";
    if (S_ISDIR(st.st_mode)) {
        request.folder = given == u"/" ? given : given + kSeparator;
        return request;
    }
    request.folder = FolderPart(given);
    if (!BrowserShows(given))
        return request;
    const std::u16string ext = SplitPath(given).ext;
    // A pattern with a wildcard character of its own would match other files too.
    if (ext.size() > 1 && ext.find_first_of(u"*?") == std::u16string::npos)
        request.filter = u"*" + UpperAZ(ext);
    request.file = given;
    return request;
}

std::unique_ptr<InIData> MakeRunPage(const StartRequest& request) {
    auto page = std::make_unique<InIData>();
    std::u16string_view folder = request.folder;
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.remove_suffix(1);
    std::u16string name(FileNamePart(folder));
    // The root folder has no last component, so its page is named "/".
    if (name.empty())
        name = request.folder;
    if (name.size() > kMaxRunPageName) {
        // A cut at 20 code units must not strand a high surrogate without its pair; the name then
        // keeps 19.
        const bool splitsPair =
            name[kMaxRunPageName - 1] >= 0xD800 && name[kMaxRunPageName - 1] < 0xDC00;
        name.resize(splitsPair ? kMaxRunPageName - 1 : kMaxRunPageName);
    }
    page->Name = name;
    page->WorkingDir = request.folder;
    page->Extension = request.filter;
    // With Status "0" FillPageList does not pick this page as currentPage, and forThisRun keeps it
    // out of PagesToKeep.
    page->Status = u"0";
    page->Layer = std::u16string(kCurrentLayer);
    page->forThisRun = true;
    return page;
}

}  // namespace folv
