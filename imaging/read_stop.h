#pragma once

// Stopping a read that runs on another thread: the screen it was for was left, or its time
// ran out. A thread's reads check the stop made current for it; the decoders check at the
// places they pass often (every read through a data source, every band of rows, every
// metafile record), so a stopped read ends soon and frees its worker.

#include <atomic>

namespace folv {

class ReadStop {
  public:
    void Stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> stopped_{false};
};

// Makes `stop` the one the calling thread's reads check while the scope lives.
class ReadStopScope {
  public:
    explicit ReadStopScope(const ReadStop* stop);
    ~ReadStopScope();
    ReadStopScope(const ReadStopScope&) = delete;
    ReadStopScope& operator=(const ReadStopScope&) = delete;

  private:
    const ReadStop* previous_;
};

// Whether the calling thread's read was stopped: for code under a C library, which must not
// be unwound through.
bool ReadStopRequested();
// Throws PLTextException(PL_ERRSTOPPED) when the calling thread's read was stopped.
void ThrowIfReadStopped();

}  // namespace folv
