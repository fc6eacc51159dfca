// A stand-in for the host plug-in: exports the bridge functions by name, answers with
// what the test configured and records every call. Built several times with different
// sets of bridge functions (FOLV_FIXTURE_START, FOLV_FIXTURE_REST).

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/host_api.h"

// Gives each function C linkage and default visibility, so the built module exports it under its
// plain name and a loader can find it by that name.
#define FOLV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace api = folv::host_api;

// What one getter writes into the host's buffer (text) and what it then returns (result).
struct Answer {
    std::u16string text;
    int result = 0;
};

// The one state shared by every exported function: the answers the test configured, and the log of
// bridge calls in the order they came. FolvFixtureReset brings all of it back to these defaults.
struct State {
    Answer startDir;
    Answer startExt;
    int mask = 0;
    std::u16string parameter;
    bool overfill = false;
    // One entry per bridge call: the function's name and its text argument, which is empty for the
    // getters that take none.
    std::vector<std::pair<std::string, std::u16string>> calls;
    // Told of every call as it happens, so a test can look at its own state then.
    void (*observer)(const char* name, void* context) = nullptr;
    void* observerContext = nullptr;
    // The pointer AcadInsert received, to read again after the caller has moved on.
    const char16_t* insertPath = nullptr;
};

// The function-local static is built on first use, so it is ready whichever exported function runs
// first.
State& S() {
    static State state;
    return state;
}

// A null pointer becomes the text "(null)", so the log tells a null argument apart from an empty
// string.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : u"(null)";
}

// The call is logged before the observer runs, so the observer already sees it in the count and
// the names.
void Record(const char* name, std::u16string arg = {}) {
    S().calls.emplace_back(name, arg);
    if (S().observer != nullptr)
        S().observer(name, S().observerContext);
}

// Writes the answer into a host buffer; in overfill mode all of it, with no terminator.
void Fill(char16_t* buffer, const std::u16string& text) {
    // Writes kHostBufferLength copies of 'X' and no terminator, so a reader that stops only at a
    // terminator finds none inside the buffer.
    if (S().overfill) {
        for (std::size_t i = 0; i < api::kHostBufferLength; ++i)
            buffer[i] = u'X';
        return;
    }
    // n is at most kHostBufferLength - 1, so the terminator always fits. With a length of 260, a
    // 300-character answer keeps 259 characters and sets buffer[259] to 0.
    std::size_t n = text.size() < api::kHostBufferLength ? text.size() : api::kHostBufferLength - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
}

}  // namespace

// --- control, for the tests ---

FOLV_EXPORT void FolvFixtureReset(void) {
    // Clears the answers, the mask, overfill, the observer, the kept insert pointer and the call
    // log all at once.
    S() = State();
}
FOLV_EXPORT void FolvFixtureSetStartDir(const char16_t* text, int result) {
    S().startDir = {Text(text), result};
}
FOLV_EXPORT void FolvFixtureSetStartExt(const char16_t* text, int result) {
    S().startExt = {Text(text), result};
}
FOLV_EXPORT void FolvFixtureSetMask(int mask) {
    S().mask = mask;
}
FOLV_EXPORT void FolvFixtureSetParameter(const char16_t* answer) {
    S().parameter = Text(answer);
}
FOLV_EXPORT void FolvFixtureSetOverfill(int on) {
    S().overfill = on != 0;
}
FOLV_EXPORT void FolvFixtureSetObserver(void (*observer)(const char*, void*), void* context) {
    S().observer = observer;
    S().observerContext = context;
}
FOLV_EXPORT const char16_t* FolvFixtureInsertPath(void) {
    return S().insertPath;
}
FOLV_EXPORT int FolvFixtureCallCount(void) {
    return static_cast<int>(S().calls.size());
}
FOLV_EXPORT const char* FolvFixtureCallName(int index) {
    // An index outside the log gives an empty string rather than null.
    if (index < 0 || index >= FolvFixtureCallCount())
        return "";
    // The pointer lives inside the log, so it is only good until the next call is logged or the
    // state is reset.
    return S().calls[static_cast<std::size_t>(index)].first.c_str();
}
FOLV_EXPORT const char16_t* FolvFixtureCallArg(int index) {
    if (index < 0 || index >= FolvFixtureCallCount())
        return u"";
    return S().calls[static_cast<std::size_t>(index)].second.c_str();
}

// --- the bridge ---

#ifdef FOLV_FIXTURE_START
FOLV_EXPORT int GetStartDir(char16_t* buffer) {
    // Logs first and fills second, so an observer runs before the buffer is written.
    Record(api::kGetStartDir);
    Fill(buffer, S().startDir.text);
    return S().startDir.result;
}
FOLV_EXPORT int GetStartExt(char16_t* buffer) {
    Record(api::kGetStartExt);
    Fill(buffer, S().startExt.text);
    return S().startExt.result;
}
FOLV_EXPORT int GetWhatToGrayOut(void) {
    Record(api::kGetWhatToGrayOut);
    return S().mask;
}
// The build fails here if host_api changes a bridge signature and this definition is not changed
// with it.
static_assert(std::is_same_v<decltype(&GetStartDir), api::GetStartDirFn*>);
static_assert(std::is_same_v<decltype(&GetStartExt), api::GetStartExtFn*>);
static_assert(std::is_same_v<decltype(&GetWhatToGrayOut), api::GetWhatToGrayOutFn*>);
#endif

#ifdef FOLV_FIXTURE_REST
FOLV_EXPORT void SetDefLayer(const char16_t* text) {
    Record(api::kSetDefLayer, Text(text));
}
FOLV_EXPORT void SetDefColour(const char16_t* text) {
    Record(api::kSetDefColour, Text(text));
}
FOLV_EXPORT void SetSelectedFile(const char16_t* text) {
    Record(api::kSetSelectedFile, Text(text));
}
FOLV_EXPORT void SetWorkingDirPath(const char16_t* text) {
    Record(api::kSetWorkingDirPath, Text(text));
}
FOLV_EXPORT void SetAcadCommandToExec(const char16_t* text) {
    Record(api::kSetAcadCommandToExec, Text(text));
}
FOLV_EXPORT void AcadParameter(const char16_t* name, char16_t* buffer) {
    Record(api::kAcadParameter, Text(name));
    // Only the name "GETPATH" gets the configured answer. Any other name, null included, gets an
    // empty string, which still goes through Fill and so still obeys overfill.
    Fill(buffer, std::u16string(name ? name : u"") == u"GETPATH" ? S().parameter : u"");
}
FOLV_EXPORT void AcadOpen(const char16_t* path) {
    Record(api::kAcadOpen, Text(path));
}
FOLV_EXPORT void AcadInsert(const char16_t* path) {
    // Keeps the caller's pointer itself, not a copy. It is stored before Record, so an observer
    // can already read it.
    S().insertPath = path;
    Record(api::kAcadInsert, Text(path));
}
FOLV_EXPORT void AcadXRef(const char16_t* path) {
    Record(api::kAcadXRef, Text(path));
}
FOLV_EXPORT void AcadRecover(const char16_t* path) {
    Record(api::kAcadRecover, Text(path));
}
static_assert(std::is_same_v<decltype(&SetDefLayer), api::SetDefLayerFn*>);
static_assert(std::is_same_v<decltype(&AcadParameter), api::AcadParameterFn*>);
static_assert(std::is_same_v<decltype(&AcadInsert), api::AcadInsertFn*>);
#endif
