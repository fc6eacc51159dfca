// File names from a folder are any bytes but '/' and NUL: each must come back unchanged
// from the program's UTF-16 text, and two different names must never meet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = folv::FromUtf8(bytes);
    if (folv::ToUtf8(text) != bytes)
        std::abort();
    // And the other way: text made up by the program converts and comes back as far as
    // its bytes allow, without reading past either end.
    std::u16string wide(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2)
        wide[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const std::string back = folv::ToUtf8(wide);
    if (folv::ToUtf8(folv::FromUtf8(back)) != back)
        std::abort();
    return 0;
}
