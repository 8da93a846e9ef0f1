// The game's file locator with the loads the banks and the graphic loader use: an image (with an
// optional separate alpha file, the letter "a" before the extension), an image with colour-key
// or palette-index transparency, and a grey-level mask.
#pragma once

#include <string>

#include "resources/file_locator.h"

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
  ~TResourceManager() override = default;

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
};
