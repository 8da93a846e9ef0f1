#include <mutex>

#include "platform/clock.h"
#include "platform/platform.h"

namespace platform {

namespace {
ServiceSet g_services;
std::once_flag g_default_once;

struct RealComposition {
  RealClock clock;
};
struct HeadlessComposition {
  VirtualClock clock;
};

RealComposition& Real() {
  static RealComposition composition;
  return composition;
}
HeadlessComposition& Headless() {
  static HeadlessComposition composition;
  return composition;
}
}  // namespace

ServiceSet& Services() {
  std::call_once(g_default_once, [] {
    if (g_services.clock == nullptr) g_services.clock = &Headless().clock;
  });
  return g_services;
}

void InstallReal() {
  Services();
  g_services.clock = &Real().clock;
}

void InstallHeadless() {
  Services();
  g_services.clock = &Headless().clock;
}

}  // namespace platform
