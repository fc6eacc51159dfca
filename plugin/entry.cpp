// The plug-in's exports: the host sends its application messages through the entry point.

#include "plugin/application.h"
#include "plugin/arx_api.h"

extern "C" {

__attribute__((visibility("default"))) int acrxEntryPoint(int message, void* packet) {
    try {
        return folx::TheApp().OnMessage(message, packet);
    } catch (...) {
        // Nothing may unwind into the host.
        return arx::kRetError;
    }
}

// The version of the programming interface the module was built for (release 18.1).
__attribute__((visibility("default"))) int acrxGetApiVersion() {
    return 18;
}
}
