#include "library/exports.h"

#include <exception>
#include <string>

#include "explorer/run_mode.h"
#include "library/folvane_app.h"

extern "C" {

FOLV_EXPORT int thumb(void) {
    return folv::RunExplorer();
}

FOLV_EXPORT void SetArxAppName(const char16_t* name) {
    try {
        folv::ArxAppName() = name ? std::u16string(name) : std::u16string();
    } catch (...) {
        // Out of memory: the old name stays.
    }
}

FOLV_EXPORT void SetMDI(void) {
    folv::SetMdiMode(true);
}

FOLV_EXPORT void SetSINGLE(void) {
    folv::SetMdiMode(false);
}

FOLV_EXPORT void SetStartPath(const char16_t* path) {
    try {
        folv::StartPath() = path ? std::u16string(path) : std::u16string();
    } catch (...) {
        // Out of memory: the run starts as it would without it.
        folv::StartPath().clear();
    }
}
}
