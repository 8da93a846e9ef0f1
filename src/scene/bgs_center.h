// The composite background gBgsCenter: the front pictures of its 256 parts composed into one
// scene-size picture, shown as the lowest layer of the scene. Scripts prepare the back states of
// the parts; CommitParts makes them the front states, Compose builds the new picture, and
// ComposeSplitFrame draws one frame of the animated change from the old placement to the new.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "scene/graphic.h"

// The picture of a composition: an image sprite that owns the image it shows (a composed image
// belongs to no bank). Kind, drawing and saved form are those of SprObjEx.
class TBgsPicture : public SprObjEx {
 public:
  TBgsPicture() = default;
  ~TBgsPicture() override;
  // A copy with an image of its own holding the same pixels.
  std::unique_ptr<TDisplayObject> Clone() const override;

  // The owned image, made on first use at the size (opaque black, no alpha channel); an image of
  // another size is made again. Null for an empty size.
  TArgbImage* PrepareImage(int32_t width, int32_t height);

 private:
  std::unique_ptr<TArgbImage> owned_;
};

class gBgsCenter : public TSceneBackground {
 public:
  gBgsCenter() = default;
  ~gBgsCenter() override;

  // A sprite showing the composition of the front states at (0, 0): the given picture or, for
  // null, a new one. Its image is covered with opaque black first; then every part draws its
  // front state into the list of its Depth at opacity 255, and the lists are drawn in order.
  // Null when the scene has no size.
  TBgsPicture* Compose(TBgsPicture* sprite);
  // Every part whose front picture is not its back picture lets the front one go; then every
  // front state takes the back state's picture and placement (the two share the picture).
  void CommitParts() override;
  // One frame of the change from the front states to the back states at progress 0..8192 (a
  // value outside is taken at the nearer end): pictures shared by front and back stay as they
  // are, equal pictures move, resize and fade between the placements, different pictures
  // cross-fade (or are both drawn, when either is not an image), pictures only in front fade
  // out and pictures only in back fade in. Every picture has its position, opacity and size back
  // afterwards. The sprite as Compose.
  TBgsPicture* ComposeSplitFrame(int32_t progress, TBgsPicture* sprite);

  // The shown picture becomes the split frame at the progress (drawn into it when it is a
  // composition, else a new composition replaces it).
  void ShowSplitFrame(int32_t progress) override;
  // The shown picture replaced by a fresh composition of the parts.
  void RebuildPicture() override;

 private:
  // Covers the sprite's image (made when missing) with opaque black, sets up the group.
  TBgsPicture* PrepareTarget(TBgsPicture* sprite);
  // Draws the group into the sprite's image (unless nothing was added to it) and empties it.
  void Finish(TBgsPicture* sprite, bool drawn = true);

  TDisplayGroup group_;
};
