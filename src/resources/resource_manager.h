// The game's file locator with the loads the banks and the graphic loader use: an image (with an
// optional separate alpha file, the letter "a" before the extension), an image with colour-key
// or palette-index transparency, a grey-level mask, and a sound by name through the sound
// factory the game installs (the resources name the factory's interface only, see
// sound_factory_base.h).
#pragma once

#include <string>

#include "resources/file_locator.h"
#include "resources/sound_factory_base.h"

class TAlphaChannelEx;
class TArgbImage;
struct TTransparency;

// The loads over any locator; null for a null locator or a file that does not load. The caller
// owns the result.
TArgbImage* LoadImageFrom(TFileLocator* locator, const std::string& name, bool withAlphaFile);
TArgbImage* LoadImageKeyedFrom(TFileLocator* locator, const std::string& name,
                               const TTransparency& options, bool withAlphaFile);
TAlphaChannelEx* LoadAlphaChannelFrom(TFileLocator* locator, const std::string& name);
// The alpha file's name: "a" inserted before the last "." (appended without one).
std::string AlphaFileName(const std::string& name);

class TResourceManager : public TFileLocator {
 public:
  TResourceManager() = default;
  // Deletes the sound factory when it is owned.
  ~TResourceManager() override;
  TResourceManager(const TResourceManager&) = delete;
  TResourceManager& operator=(const TResourceManager&) = delete;

  virtual TArgbImage* LoadImage(const std::string& name, bool withAlphaFile) {
    return LoadImageFrom(this, name, withAlphaFile);
  }
  virtual TArgbImage* LoadImageKeyed(const std::string& name, const TTransparency& options,
                                     bool withAlphaFile) {
    return LoadImageKeyedFrom(this, name, options, withAlphaFile);
  }
  virtual TAlphaChannelEx* LoadAlphaChannel(const std::string& name) {
    return LoadAlphaChannelFrom(this, name);
  }

  // The factory CreateSound makes its sounds with (null: none); an owned one is deleted with
  // the manager or when another replaces it.
  virtual void SetSoundFactory(TSoundFactoryBase* factory, bool owned);
  TSoundFactoryBase* GetSoundFactory() const { return soundFactory_; }
  // A new sound of the name, owned by the caller (the factory decides the voices; the count
  // given is not used). The name is located: an archive member is made from its bytes, a disk
  // file from its path. Null without a factory, for a name found nowhere, or when no sound
  // loads from the data (an unknown kind of file is a missing sound; its caller warns).
  virtual TSoundBuffer* CreateSound(const std::string& name, int32_t voices);

 private:
  TSoundFactoryBase* soundFactory_ = nullptr;
  bool ownsSoundFactory_ = false;
};
