// The settings file reader in both of its encodings, fed in pieces as a file is read, and
// the writer over what it read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/pages.h"

namespace {

folv::PageList Read(std::string_view bytes, folv::SettingsEncoding encoding, std::size_t chunk) {
    folv::SettingsReader reader(encoding);
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        reader.Feed(bytes.substr(i, chunk));
    folv::PageList pages;
    reader.Finish(pages);
    return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 13;
    for (folv::SettingsEncoding encoding :
         {folv::SettingsEncoding::Bytes, folv::SettingsEncoding::Utf8}) {
        folv::PageList pages = Read(bytes, encoding, chunk);
        const std::string written = folv::FormatSettings(pages);
        const bool writtenUtf8 = folv::IsUtf8Settings(written);
        // What the writer makes is read in the encoding it chose.
        if (written.substr(0, 3) == "\xEF\xBB\xBF" && !writtenUtf8)
            __builtin_trap();
        (void)Read(written,
                   writtenUtf8 ? folv::SettingsEncoding::Utf8 : folv::SettingsEncoding::Bytes,
                   written.size() + 1);
    }
    return 0;
}
