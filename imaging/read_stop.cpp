/*
 * Keeps, per thread, the stop that the innermost live ReadStopScope made current; each scope
 * restores the previous one when it ends, so scopes nest.
 */
#include "imaging/read_stop.h"

#include "imaging/text_exception.h"

namespace folv {
namespace {

thread_local const ReadStop* current = nullptr;

}  // namespace

ReadStopScope::ReadStopScope(const ReadStop* stop) : previous_(current) {
    current = stop;
}

ReadStopScope::~ReadStopScope() {
    current = previous_;
}

bool ReadStopRequested() {
    return current != nullptr && current->Stopped();
}

void ThrowIfReadStopped() {
    if (ReadStopRequested())
        throw PLTextException(PL_ERRSTOPPED, "Decoder error: the read was stopped.\n");
}

}  // namespace folv
