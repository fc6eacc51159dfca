// The stand-in CAD program's command line: one line read as LISP, and the same bytes as the
// options of a layer command (NUL-separated) run against a layer table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "tools/folvcad/layer_table.h"
#include "tools/folvcad/lisp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string line = folv::FromUtf8(bytes);
    std::string error;
    if (auto value = folvcad::ReadLisp(line, &error))
        (void)folvcad::QuoteLisp(value->text);

    std::vector<std::u16string> options;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == 0) {
            options.emplace_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    folvcad::LayerTable table;
    table.Apply(options, [](std::u16string_view) {});
    return 0;
}
