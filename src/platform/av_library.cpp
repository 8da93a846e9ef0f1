#include "platform/av_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

#define VN_AV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// In dependency order; each library's own dependencies come with it.
const char* const kLibraries[] = {
    VN_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    VN_AV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    VN_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
    VN_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    VN_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};
constexpr int kLibraryCount = static_cast<int>(sizeof kLibraries / sizeof kLibraries[0]);

// Libraries of their dependency tree that allocate when they are loaded and do not free it when
// they are unloaded (so each load would lose that memory): loaded once and kept for the life of
// the process. Those not present on a system are skipped.
const char* const kKeptLibraries[] = {"libpixman-1.so.0", "libgomp.so.1", "libgcrypt.so.20"};

struct State {
  std::mutex mutex;
  int users = 0;
  bool loaded = false;
  bool failed = false;  // a load failed: not tried again (the message is shown once)
  void* handles[kLibraryCount] = {};
  AvFunctions functions;
};

State& Shared() {
  static State* state = new State();  // never destroyed: users may outlive static objects
  return *state;
}

void Unload(State& state) {
  for (int i = kLibraryCount - 1; i >= 0; --i) {
    if (state.handles[i] != nullptr) dlclose(state.handles[i]);
    state.handles[i] = nullptr;
  }
  state.functions = AvFunctions();
  state.loaded = false;
}

void* Find(const State& state, const char* name) {
  for (int i = kLibraryCount - 1; i >= 0; --i) {
    if (void* symbol = dlsym(state.handles[i], name)) return symbol;
  }
  return nullptr;
}

bool Load(State& state) {
  static const bool kept = [] {
    for (const char* name : kKeptLibraries) dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return true;
  }();
  (void)kept;
  for (int i = 0; i < kLibraryCount; ++i) {
    state.handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (state.handles[i] == nullptr) {
      const char* why = dlerror();
      std::fprintf(stderr, "movies and compressed sounds are off: %s\n",
                   why != nullptr ? why : kLibraries[i]);
      Unload(state);
      return false;
    }
  }
  bool complete = true;
#define VN_AV_LOOKUP(name)                                                          \
  state.functions.name = reinterpret_cast<decltype(&::name)>(Find(state, #name));   \
  if (state.functions.name == nullptr) {                                            \
    std::fprintf(stderr, "movies and compressed sounds are off: no %s\n", #name);   \
    complete = false;                                                               \
  }
  VN_AV_FUNCTIONS(VN_AV_LOOKUP)
#undef VN_AV_LOOKUP
  if (!complete) {
    Unload(state);
    return false;
  }
  // Damaged movies and sounds are missing ones, not messages on the console.
  state.functions.av_log_set_level(AV_LOG_QUIET);
  state.loaded = true;
  return true;
}

}  // namespace

const AvFunctions& Av() { return Shared().functions; }

AvUse::AvUse() {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.loaded && !state.failed && !Load(state)) state.failed = true;
  ready_ = state.loaded;
  if (ready_) ++state.users;
}

AvUse::~AvUse() {
  if (!ready_) return;
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (--state.users == 0) Unload(state);
}

bool AvLoaded() {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.loaded;
}

}  // namespace platform
