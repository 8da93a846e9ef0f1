// Turns an image name (with options) into a display object: an image sprite (SprObjEx), an
// animation-script sprite (AnisObjEx) or a WSD sprite, chosen by the name's extension. Besides
// the image options it reads three of its own, "A" (animation), "C" (character) and "T"
// (texture), each a number in C form (decimal, 0x hexadecimal, 0 octal). Images come from the
// hub's image bank, so they are shared and cached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "resources/image_reference.h"

class gEngine;
class TDisplayObject;
class TSpdData;

class TGraphicLoader : public TImageReference {
 public:
  explicit TGraphicLoader(gEngine& hub) : hub_(hub) {}

  // The three numbers back to -1, then the name and its options.
  bool Parse(const std::string& text) override;
  // "A", "C" and "T" take the text up to the next ";" as a number; the others are the image
  // options.
  size_t ParseOption(size_t position) override;
  // The image from the hub's image bank (one reference, handed back through the bank).
  TArgbImage* OpenImage(const std::string& name, const TTransparency& transparency) override;

  // The display object for the text, owned by the caller; null when nothing loads. A name whose
  // extension is not one the loader knows is tried as every kind in turn.
  virtual std::unique_ptr<TDisplayObject> CreateGraphic(const std::string& text);
  // Makes the image resident in the image bank without a reference.
  virtual bool ReloadSurface(const std::string& text);

  int32_t TextureNo = -1;
  int32_t CharacterNo = -1;
  int32_t AnimationNo = -1;

 protected:
  std::unique_ptr<TDisplayObject> CreateImageSprite();
  std::unique_ptr<TDisplayObject> CreateAnimSprite();
  std::unique_ptr<TDisplayObject> CreateSpdSprite();
  // The WSD sprite (SpdObjEx) over a definition of the sprite-definition bank: the first option
  // given of animation, character and texture selects what it shows (none: Select(0)), then it
  // restarts. Its release (gEngine::ReleaseImageObject) gives the definition back.
  virtual std::unique_ptr<TDisplayObject> MakeSpdSprite(TSpdData* data);
  void MarkShown();

  gEngine& hub_;
};
