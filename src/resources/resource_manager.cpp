/*
 * Turns names into images, masks and sounds through a file locator. Both image loads share one
 * helper, which reads a DIB, converts it and may then take the alpha from a second file. A sound
 * is located first, and whether a memory block comes back decides which factory method builds it.
 */
#include "resources/resource_manager.h"

#include <algorithm>
#include <memory>

#include "base/sjis.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "graphics/transparency.h"

namespace {

TArgbImage* Load(TFileLocator* locator, const std::string& name, const TTransparency* options,
                 bool withAlphaFile) {
  if (locator == nullptr) return nullptr;
  std::unique_ptr<TDib> dib(locator->LoadDib(name));
  if (!dib) return nullptr;
  auto image = std::make_unique<TArgbImage>();
  const bool made = options != nullptr ? image->CreateFromDibKeyed(*dib, *options)
                                       : image->CreateFromDib(*dib);
  if (!made) return nullptr;
  // The source DIB is freed before the alpha file is read, so the two are not held in memory
  // together.
  dib.reset();
  // An image that already has alpha keeps it, and a missing alpha file still leaves a successful
  // load.
  if (withAlphaFile && !image->HasAlphaChannel()) {
    std::unique_ptr<TDib> alpha(locator->LoadDib(AlphaFileName(name)));
    if (alpha) image->ImportAlphaFromDib(*alpha);
  }
  return image.release();
}

}  // namespace

std::string AlphaFileName(const std::string& name) {
  const int dot = FindLastSjisChar(name.c_str(), '.');
  if (dot < 0) return name + "a";
  // For "face.bmp" the dot is at 4, which gives "facea.bmp"; "face" gives "facea".
  const size_t at = static_cast<size_t>(dot);
  return name.substr(0, at) + "a" + name.substr(at);
}

TArgbImage* LoadImageFrom(TFileLocator* locator, const std::string& name, bool withAlphaFile) {
  return Load(locator, name, nullptr, withAlphaFile);
}

TArgbImage* LoadImageKeyedFrom(TFileLocator* locator, const std::string& name,
                               const TTransparency& options, bool withAlphaFile) {
  return Load(locator, name, &options, withAlphaFile);
}

TAlphaChannelEx* LoadAlphaChannelFrom(TFileLocator* locator, const std::string& name) {
  if (locator == nullptr) return nullptr;
  std::unique_ptr<TDib> dib(locator->LoadDib(name));
  if (!dib) return nullptr;
  auto mask = std::make_unique<TAlphaChannelEx>();
  if (!mask->LoadFromDib(*dib, false) || mask->IsEmpty()) return nullptr;
  return mask.release();
}

TResourceManager::~TResourceManager() {
  if (ownsSoundFactory_) delete soundFactory_;
}

void TResourceManager::SetSoundFactory(TSoundFactoryBase* factory, bool owned) {
  // Setting the same factory again must not delete it; only the ownership flag changes then.
  if (ownsSoundFactory_ && soundFactory_ != factory) delete soundFactory_;
  soundFactory_ = factory;
  ownsSoundFactory_ = factory != nullptr && owned;
}

TSoundBuffer* TResourceManager::CreateSound(const std::string& name, int32_t /*voices*/) {
  if (soundFactory_ == nullptr || name.empty()) return nullptr;
  std::string path = name;
  HLOCAL block = nullptr;
  TFilterFileRecord record{};
  // A name found nowhere is not opened any other way (never relative to the working folder).
  if (!Locate(path, &block, &record)) return nullptr;
  if (block == nullptr) return soundFactory_->CreateFromFile(path);
  // The smaller size wins, so a record that claims 5000 bytes over a block of 4096 reads 4096.
  const uint32_t size = std::min(record.size, LocalSize(block));
  const uint8_t* data = LocalLock(block);
  TSoundBuffer* sound = data != nullptr && size > 0 ? soundFactory_->CreateFromMemory(data, size)
                                                    : nullptr;
  // The factory copies the bytes, so the block can go before the sound is used.
  LocalUnlock(block);
  LocalFree(block);
  return sound;
}
