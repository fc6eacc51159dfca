#pragma once

// The four functions of FOLVANE.DLL that a host finds by name.

#define FOLV_EXPORT __attribute__((visibility("default")))

extern "C" {
// Runs the explorer once; returns 1 when its dialog has closed.
FOLV_EXPORT int thumb(void);
// The host module whose bridge functions the next runs may call; null stores an empty name.
FOLV_EXPORT void SetArxAppName(const char16_t* name);
FOLV_EXPORT void SetMDI(void);
FOLV_EXPORT void SetSINGLE(void);
// A file or folder (absolute path) for the next run to show, in a page made for that run;
// hosts that never call it see no change. Null clears it.
FOLV_EXPORT void SetStartPath(const char16_t* path);
}
