// A stand-in explorer library for the launcher's tests: thumb counts its calls; the other
// exports exist only when FOLV_FAKE_ALL is defined.

#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int thumbCalls = 0;
}

FAKE_EXPORT int thumb() {
    return ++thumbCalls;
}
FAKE_EXPORT int FakeThumbCalls() {
    return thumbCalls;
}

#ifdef FOLV_FAKE_ALL
namespace {
std::u16string startPath;
int startPathCallsBeforeThumb = -1;
}  // namespace
FAKE_EXPORT void SetStartPath(const char16_t* path) {
    startPath = path ? path : u"";
    startPathCallsBeforeThumb = thumbCalls;
}
FAKE_EXPORT const char16_t* FakeStartPath() {
    return startPath.c_str();
}
// How many thumb calls had run when SetStartPath was last called; -1: never called.
FAKE_EXPORT int FakeStartPathAt() {
    return startPathCallsBeforeThumb;
}
FAKE_EXPORT void SetArxAppName(const char16_t*) {}
FAKE_EXPORT void SetMDI() {}
FAKE_EXPORT void SetSINGLE() {}
#endif
