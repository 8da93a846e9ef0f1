// Named resources built into the program, and TResourceStream, which reads one.
#include <mutex>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "base/stream.h"

namespace {

struct ResourceEntry {
  std::string name;
  std::string type;
  const void* data;
  uint32_t size;
};

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Built on first call, so resources can be registered during static initialisation. Hold
// RegistryLock while using the returned list.
std::vector<ResourceEntry>& Registry() {
  static std::vector<ResourceEntry> entries;
  return entries;
}

}  // namespace

// Copies the name and type but keeps only the pointer to the data, which must stay valid while
// streams read it. Registering the same name and type again, in whatever ASCII case, replaces the
// entry; null data makes a later Open fail.
void RegisterResource(const char* name, const char* type, const void* data, uint32_t size) {
  if (name == nullptr || type == nullptr) return;
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (ResourceEntry& e : Registry()) {
    if (EqualsAsciiNoCase(e.name, name) && EqualsAsciiNoCase(e.type, type)) {
      e.data = data;
      e.size = data != nullptr ? size : 0;
      return;
    }
  }
  Registry().push_back({name, type, data, data != nullptr ? size : 0});
}

TResourceStream::TResourceStream() : TMemoryStream(EncDefault) {}

TResourceStream::~TResourceStream() { Close(); }

bool TResourceStream::Open(const void* /*module*/, const char* name, const char* type) {
  if (name == nullptr || type == nullptr) return false;
  // Done before the look-up, so a resource that is not found leaves the stream closed and empty.
  Close();
  const void* data = nullptr;
  uint32_t size = 0;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const ResourceEntry& e : Registry()) {
      if (EqualsAsciiNoCase(e.name, name) && EqualsAsciiNoCase(e.type, type)) {
        data = e.data;
        size = e.size;
        break;
      }
    }
  }
  if (data == nullptr) return false;
  Attach(const_cast<void*>(data), size, false);
  // Must follow Attach, which resets the flag.
  readOnly_ = true;  // the bytes belong to the program
  resource_ = data;
  return true;
}

void TResourceStream::Close() {
  // Drops the borrowed pointer and lifts the write ban only if a resource is open; otherwise the
  // base's own buffer is kept and just emptied.
  if (resource_ != nullptr) {
    resource_ = nullptr;
    buffer_ = nullptr;
    capacity_ = 0;
    readOnly_ = false;
  }
  TMemoryStream::Clear();
}

void TResourceStream::Clear() { Close(); }
