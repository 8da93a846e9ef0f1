/*
 * Hands each warning to one process-wide sink, guarded by a mutex, or to standard error.
 */
#include "base/data_warning.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

TDataWarningSink& Sink() {
  static TDataWarningSink sink;
  return sink;
}

}  // namespace

TDataWarningSink SetDataWarningSink(TDataWarningSink sink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  return std::exchange(Sink(), std::move(sink));
}

void DataWarning(const std::string& text) {
  // Copied under the lock but called after its release, so a sink may itself warn or install
  // another sink without deadlock.
  TDataWarningSink sink;
  {
    std::lock_guard<std::mutex> guard(SinkLock());
    sink = Sink();
  }
  if (sink) {
    sink(text);
  } else {
    std::fprintf(stderr, "warning: %s\n", text.c_str());
  }
}
