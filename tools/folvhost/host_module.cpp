// The host module folvhost loads before FOLVANE.DLL. It exports every bridge function the
// explorer looks up by name, prints each call with its arguments as one line on standard
// output, and answers the start folder, filter and mask folvhost hands it.

#include <cstdio>
#include <string>
#include <type_traits>

#include "model/host_api.h"

// extern "C" keeps the exported names unmangled so they can be looked up by plain name. Default
// visibility exports them even when the build hides symbols by default.
#define FOLVHOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace api = folv::host_api;

// Holds what folvhost hands over in FolvHostConfigure. Until that call the texts are empty and the
// mask is 0, so the getters answer nothing.
struct Answers {
    std::u16string startDir;
    std::u16string startExt;
    int mask = 0;
    std::u16string libraryPath;
};

// A function-local static built on first use, so the answers exist whichever export the library
// calls first.
Answers& A() {
    static Answers answers;
    return answers;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(const char16_t* text) {
    std::string out;
    // A null argument prints as (null), so a call with a null pointer still shows in the log.
    if (text == nullptr)
        return "(null)";
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        // A surrogate pair is joined before encoding. U+D83D U+DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written as four bytes. A high surrogate followed by the terminator
        // fails the pair test, so the loop stops at that terminator.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void Print(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintCall(const char* name, const char16_t* arg) {
    const std::string line = std::string(name) + "(\"" + Utf8(arg) + "\")";
    Print(line.c_str());
}

// The explorer's buffers hold kHostBufferLength characters: longer answers are cut.
int Fill(char16_t* buffer, const std::u16string& text) {
    // n leaves room for the terminator. A text of kHostBufferLength or more characters is cut to
    // kHostBufferLength - 1 characters plus the NUL; a shorter one is copied whole. The result is
    // 1 for any non-empty text, cut or not, and 0 only for an empty one.
    const std::size_t n =
        text.size() < api::kHostBufferLength ? text.size() : api::kHostBufferLength - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return text.empty() ? 0 : 1;
}

}  // namespace

// Called by folvhost before the library runs.
FOLVHOST_EXPORT void FolvHostConfigure(const char16_t* startDir, const char16_t* startExt, int mask,
                                       const char16_t* libraryPath) {
    // Null pointers are stored as empty texts. The texts are copied into std::u16string, so the
    // caller's strings need not outlive the call.
    A().startDir = startDir ? startDir : u"";
    A().startExt = startExt ? startExt : u"";
    A().mask = mask;
    A().libraryPath = libraryPath ? libraryPath : u"";
}

FOLVHOST_EXPORT int GetStartDir(char16_t* buffer) {
    // The logged text is read back from the buffer, so the log shows what the explorer receives,
    // cut if Fill cut it.
    const int result = Fill(buffer, A().startDir);
    const std::string line =
        "GetStartDir() -> " + std::to_string(result) + " \"" + Utf8(buffer) + "\"";
    Print(line.c_str());
    return result;
}

FOLVHOST_EXPORT int GetStartExt(char16_t* buffer) {
    const int result = Fill(buffer, A().startExt);
    const std::string line =
        "GetStartExt() -> " + std::to_string(result) + " \"" + Utf8(buffer) + "\"";
    Print(line.c_str());
    return result;
}

FOLVHOST_EXPORT int GetWhatToGrayOut(void) {
    // The mask is answered exactly as configured, with no range check.
    const std::string line = "GetWhatToGrayOut() -> " + std::to_string(A().mask);
    Print(line.c_str());
    return A().mask;
}

FOLVHOST_EXPORT void SetDefLayer(const char16_t* layer) {
    // Each of these exports only logs its argument, as name("text"), with the name taken from
    // host_api's constants.
    PrintCall(api::kSetDefLayer, layer);
}
FOLVHOST_EXPORT void SetDefColour(const char16_t* colour) {
    PrintCall(api::kSetDefColour, colour);
}
FOLVHOST_EXPORT void SetSelectedFile(const char16_t* name) {
    PrintCall(api::kSetSelectedFile, name);
}
FOLVHOST_EXPORT void SetWorkingDirPath(const char16_t* folder) {
    PrintCall(api::kSetWorkingDirPath, folder);
}
FOLVHOST_EXPORT void SetAcadCommandToExec(const char16_t* command) {
    PrintCall(api::kSetAcadCommandToExec, command);
}

FOLVHOST_EXPORT void AcadParameter(const char16_t* name, char16_t* buffer) {
    // Only the exact name GETPATH is answered, with the library path folvhost passed in. Any other
    // name, getpath included, and a null name all get an empty buffer.
    const bool path = name != nullptr && std::u16string(name) == u"GETPATH";
    Fill(buffer, path ? A().libraryPath : u"");
    const std::string line = "AcadParameter(\"" + Utf8(name) + "\") -> \"" + Utf8(buffer) + "\"";
    Print(line.c_str());
}

FOLVHOST_EXPORT void AcadOpen(const char16_t* path) {
    PrintCall(api::kAcadOpen, path);
}
FOLVHOST_EXPORT void AcadInsert(const char16_t* path) {
    PrintCall(api::kAcadInsert, path);
}
FOLVHOST_EXPORT void AcadXRef(const char16_t* path) {
    PrintCall(api::kAcadXRef, path);
}
FOLVHOST_EXPORT void AcadRecover(const char16_t* path) {
    PrintCall(api::kAcadRecover, path);
}

// Each assertion stops the build if an export's signature drifts from the pointer type host_api
// declares for it. A by-name lookup of an extern "C" symbol carries no type, so it could not catch
// such a drift.
static_assert(std::is_same_v<decltype(&GetStartDir), api::GetStartDirFn*>);
static_assert(std::is_same_v<decltype(&GetStartExt), api::GetStartExtFn*>);
static_assert(std::is_same_v<decltype(&GetWhatToGrayOut), api::GetWhatToGrayOutFn*>);
static_assert(std::is_same_v<decltype(&SetDefLayer), api::SetDefLayerFn*>);
static_assert(std::is_same_v<decltype(&SetDefColour), api::SetDefColourFn*>);
static_assert(std::is_same_v<decltype(&SetSelectedFile), api::SetSelectedFileFn*>);
static_assert(std::is_same_v<decltype(&SetWorkingDirPath), api::SetWorkingDirPathFn*>);
static_assert(std::is_same_v<decltype(&SetAcadCommandToExec), api::SetAcadCommandToExecFn*>);
static_assert(std::is_same_v<decltype(&AcadParameter), api::AcadParameterFn*>);
static_assert(std::is_same_v<decltype(&AcadOpen), api::AcadOpenFn*>);
static_assert(std::is_same_v<decltype(&AcadInsert), api::AcadInsertFn*>);
static_assert(std::is_same_v<decltype(&AcadXRef), api::AcadXRefFn*>);
static_assert(std::is_same_v<decltype(&AcadRecover), api::AcadRecoverFn*>);
