/*
 * Parses one line of LISP notation into a LispValue tree, and writes text back in the same quoted
 * form. ReadLisp builds a Reader over the text. Its recursive Read walks the text with one cursor,
 * pos_, descends into lists, and hands strings and bare atoms to ReadString and ReadAtom. Every
 * failure goes through Fail, which keeps only the first reason in error_. ReadAll then turns any
 * recorded reason into an empty result. QuoteLisp escapes exactly what ReadString unescapes, so a
 * quoted text reads back unchanged.
 */
#include "tools/folvcad/lisp_reader.h"

#include <cerrno>
#include <cstdlib>

#include "platform/text.h"

namespace folvcad {

namespace {

// Deeper nesting than any command line needs is refused, so a hostile line cannot exhaust
// the stack.
constexpr int kMaxDepth = 64;

class Reader {
  public:
    explicit Reader(std::u16string_view text) : text_(text) {}

    // Reads one value and then allows only whitespace to remain, so "(a) b" fails as extra text.
    // An empty or blank line fails inside Read as a malformed list. error_ is tested rather than
    // value, so a reason recorded at any depth makes the whole read fail.
    std::optional<LispValue> ReadAll(std::string* error) {
        auto value = Read(0);
        SkipSpace();
        if (value && pos_ != text_.size())
            error_ = "extra text after the expression";
        if (!error_.empty()) {
            if (error)
                *error = error_;
            return std::nullopt;
        }
        return value;
    }

  private:
    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t' ||
                                       text_[pos_] == u'\r' || text_[pos_] == u'\n'))
            ++pos_;
    }

    // Later reasons are ignored, so the reported reason is the first one met, which is the
    // innermost. Callers pass the returned nullopt straight up.
    std::optional<LispValue> Fail(const char* reason) {
        if (error_.empty())
            error_ = reason;
        return std::nullopt;
    }

    // depth counts the enclosing lists, and the outer list is read at depth 0. So "()" nested 65
    // deep reads, while 66 deep fails at depth 65. When an item fails, the list returns at once
    // without recording a second reason.
    std::optional<LispValue> Read(int depth) {
        if (depth > kMaxDepth)
            return Fail("lists nested too deeply");
        SkipSpace();
        if (pos_ >= text_.size())
            return Fail("malformed list on input");
        const char16_t c = text_[pos_];
        if (c == u'(') {
            ++pos_;
            LispValue list;
            for (;;) {
                SkipSpace();
                if (pos_ >= text_.size())
                    return Fail("malformed list on input");
                if (text_[pos_] == u')') {
                    ++pos_;
                    return list;
                }
                auto item = Read(depth + 1);
                if (!item)
                    return std::nullopt;
                list.items.push_back(std::move(*item));
            }
        }
        if (c == u')')
            return Fail("extra right paren on input");
        if (c == u'"')
            return ReadString();
        return ReadAtom();
    }

    // Entered on the opening quote. A backslash followed by n, t or r gives that control
    // character; any other escaped character, a quote or backslash included, is kept as itself, so
    // "a\"b" holds a"b. If the text ends before the closing quote, even right after a backslash,
    // the read fails.
    std::optional<LispValue> ReadString() {
        ++pos_;
        LispValue value;
        value.kind = LispValue::Kind::String;
        while (pos_ < text_.size()) {
            char16_t c = text_[pos_++];
            if (c == u'"')
                return value;
            if (c == u'\\') {
                if (pos_ >= text_.size())
                    break;
                c = text_[pos_++];
                if (c == u'n')
                    c = u'\n';
                else if (c == u't')
                    c = u'\t';
                else if (c == u'r')
                    c = u'\r';
            }
            value.text.push_back(c);
        }
        return Fail("malformed string on input");
    }

    // The atom runs up to whitespace, a paren or a quote. It is never empty, since Read has
    // already handled those characters. It is tried as a decimal integer, then as a real, and
    // otherwise kept as an upper-cased symbol.
    std::optional<LispValue> ReadAtom() {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const char16_t c = text_[pos_];
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'(' || c == u')' ||
                c == u'"')
                break;
            ++pos_;
        }
        const std::u16string atom(text_.substr(start, pos_ - start));
        LispValue value;
        const std::string narrow = folv::ToUtf8(atom);
        char* end = nullptr;
        errno = 0;
        const long long integer = std::strtoll(narrow.c_str(), &end, 10);
        // The whole atom must be consumed and the value must be in range. "12" is an Integer.
        // "12x" and "1e5" stop early, and a value beyond long long sets ERANGE, so all of these go
        // on to the real test.
        if (!narrow.empty() && end == narrow.c_str() + narrow.size() && errno == 0) {
            value.kind = LispValue::Kind::Integer;
            value.integer = integer;
            return value;
        }
        errno = 0;
        const double real = std::strtod(narrow.c_str(), &end);
        // The first-character test keeps words that strtod would accept, such as inf or nan, as
        // symbols. "1e5" becomes Real 100000. A lone "-" fails strtod and becomes the symbol "-".
        if (!narrow.empty() && end == narrow.c_str() + narrow.size() && errno == 0 &&
            (narrow[0] == '-' || narrow[0] == '+' || narrow[0] == '.' ||
             (narrow[0] >= '0' && narrow[0] <= '9'))) {
            value.kind = LispValue::Kind::Real;
            value.real = real;
            return value;
        }
        value.kind = LispValue::Kind::Symbol;
        value.text = folv::UpperAZ(atom);
        return value;
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::optional<LispValue> ReadLisp(std::u16string_view text, std::string* error) {
    return Reader(text).ReadAll(error);
}

std::u16string QuoteLisp(std::u16string_view text) {
    std::u16string quoted = u"\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\')
            quoted.push_back(u'\\');
        if (c == u'\n') {
            quoted += u"\\n";
            continue;
        }
        quoted.push_back(c);
    }
    quoted.push_back(u'"');
    return quoted;
}

}  // namespace folvcad
