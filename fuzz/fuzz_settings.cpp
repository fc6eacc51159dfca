// FOLVANE.INI: any bytes through the reader, whole and in pieces, then through the writer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "model/pages.h"

namespace {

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

    folv::PageList whole;
    folv::SettingsReader reader;
    reader.Feed(bytes);
    reader.Finish(whole);

    // However reads cut the file, the pages are the same.
    const std::size_t step = size > 0 ? 1 + data[size - 1] % 61 : 1;
    folv::PageList pieces;
    folv::SettingsReader pieceReader;
    for (std::size_t at = 0; at < size; at += step)
        pieceReader.Feed(bytes.substr(at, step));
    pieceReader.Finish(pieces);
    if (!SamePages(whole, pieces))
        __builtin_trap();

    // The file door the explorer's start-up goes through.
    static FuzzFile file;
    folv::PageList read;
    folv::ReadSettingsFile(file.Hold(data, size), read);

    // Whatever was read can be written back.
    const std::string written = folv::FormatSettings(whole);
    folv::PageList again;
    folv::SettingsReader writtenReader;
    writtenReader.Feed(written);
    writtenReader.Finish(again);
    return 0;
}
