// FOLVANE.INI: any bytes through the reader in both of its encodings, whole and in pieces,
// through the file door the explorer's start-up uses, then through the writer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "model/pages.h"

namespace {

folv::PageList Read(std::string_view bytes, folv::SettingsEncoding encoding, std::size_t step) {
    folv::SettingsReader reader(encoding);
    for (std::size_t at = 0; at < bytes.size(); at += step)
        reader.Feed(bytes.substr(at, step));
    folv::PageList pages;
    reader.Finish(pages);
    return pages;
}

bool SamePages(const folv::PageList& a, const folv::PageList& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const folv::InIData& x = *a[i];
        const folv::InIData& y = *b[i];
        if (x.Name != y.Name || x.Application != y.Application || x.WorkingDir != y.WorkingDir ||
            x.Extension != y.Extension || x.Status != y.Status || x.Layer != y.Layer ||
            x.Colour != y.Colour)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t step = size > 0 ? 1 + data[size - 1] % 61 : 1;

    for (folv::SettingsEncoding encoding :
         {folv::SettingsEncoding::Bytes, folv::SettingsEncoding::Utf8}) {
        // However reads cut the file, the pages are the same.
        const folv::PageList whole = Read(bytes, encoding, size + 1);
        if (!SamePages(whole, Read(bytes, encoding, step)))
            __builtin_trap();

        // Whatever was read can be written back, and is read in the encoding the writer chose.
        const std::string written = folv::FormatSettings(whole);
        const bool writtenUtf8 = folv::IsUtf8Settings(written);
        if (written.substr(0, 3) == "\xEF\xBB\xBF" && !writtenUtf8)
            __builtin_trap();
        const folv::PageList again = Read(
            written, writtenUtf8 ? folv::SettingsEncoding::Utf8 : folv::SettingsEncoding::Bytes,
            written.size() + 1);
        // From then on every page reads back as it was written: the file written from what
        // was read is the same bytes again.
        const std::string rewritten = folv::FormatSettings(again);
        const bool rewrittenUtf8 = folv::IsUtf8Settings(rewritten);
        const folv::PageList third = Read(
            rewritten, rewrittenUtf8 ? folv::SettingsEncoding::Utf8 : folv::SettingsEncoding::Bytes,
            step);
        if (folv::FormatSettings(third) != rewritten)
            __builtin_trap();
    }

    static FuzzFile file;
    folv::PageList read;
    folv::ReadSettingsFile(file.Hold(data, size), read);
    return 0;
}
