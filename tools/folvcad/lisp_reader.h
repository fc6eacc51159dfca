#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvcad {

// One value of a line typed at the command line in LISP notation.
struct LispValue {
    enum class Kind { List, String, Integer, Real, Symbol };
    Kind kind = Kind::List;
    std::u16string text;  // String, Symbol (upper case)
    long long integer = 0;
    double real = 0;
    std::vector<LispValue> items;  // List

    bool IsSymbol(std::u16string_view name) const { return kind == Kind::Symbol && text == name; }
};

// Reads exactly one expression; none (with the reason in `error`) when the text is not one.
std::optional<LispValue> ReadLisp(std::u16string_view text, std::string* error);

// The LISP notation of a text: quoted, with backslash and quote escaped.
std::u16string QuoteLisp(std::u16string_view text);

}  // namespace folvcad
