// The hook through which the resource manager makes sounds by name. The sound library builds
// the sounds (TSoundBuffer and its factory); the resources know only this interface, and the
// game installs its factory in the resource manager at start-up (TResourceManager::
// SetSoundFactory), so that the resources never depend on the sound library.
#pragma once

#include <cstdint>
#include <string>

class TSoundBuffer;

class TSoundFactoryBase {
 public:
  virtual ~TSoundFactoryBase() = default;
  // A new sound of the file (a path the file layer opens), owned by the caller; null when no
  // kind of sound loads from it.
  virtual TSoundBuffer* CreateFromFile(const std::string& name) = 0;
  // A new sound of the bytes (copied), owned by the caller; null when none loads.
  virtual TSoundBuffer* CreateFromMemory(const void* block, uint32_t size) = 0;
};
