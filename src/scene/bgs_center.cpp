/*
 * Draws the parts of a background center into one picture, normally of the scene's size. Every
 * composition runs through PrepareTarget, which readies a black image and empties the depth lists,
 * then fills those lists, and ends in Finish, which draws and empties them again. Compose takes
 * the parts as they stand; ComposeSplitFrame mixes each part with its Back state for a progress of
 * 0 to 8192, changing the real display objects while it draws and restoring them afterwards.
 * RebuildPicture and ShowSplitFrame install the result as the center's own sprite.
 */
#include "scene/bgs_center.h"

#include <algorithm>
#include <vector>

#include "graphics/display_object.h"
#include "graphics/image_view.h"
#include "scene/graphic_host.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

bool IsImageKind(const TDisplayObject* object) {
  const DisplayKind kind = object->GetKind();
  return kind == KindImage || kind == KindAnimScript;
}

// a + (b - a) x p / 8192, truncating toward zero.
int32_t Lerp(int32_t a, int32_t b, int32_t p) {
  // The difference and the product are taken in 64 bits, as either could overflow 32. From 10 to
  // -5 at 4096 the step is -7.5, cut to -7, which gives 3.
  const int64_t d = static_cast<int64_t>(b) - a;
  return static_cast<int32_t>(a + d * p / 8192);
}

// What a split frame changes in a picture, to be put back afterwards.
struct TSavedPicture {
  TDisplayObject* Object = nullptr;
  TPoint Pos{};
  bool HasBlend = false;
  int32_t Blend = 255;
  bool HasView = false;
  int32_t DstWidth = 0;
  int32_t DstHeight = 0;
  uint32_t ViewFlag = 0;

  // Must be built before the object is changed, since it records the current values. The object is
  // not owned and has to live until Restore.
  explicit TSavedPicture(TDisplayObject* object) : Object(object), Pos(object->GetPos()) {
    if (TSubBlendObject* sub = AsSubBlend(object)) {
      HasBlend = true;
      Blend = sub->GetBlend();
    }
    if (TImageView* view = object->GetImageView()) {
      HasView = true;
      DstWidth = view->DstWidth;
      DstHeight = view->DstHeight;
      ViewFlag = view->Flag;
    }
  }

  void Restore() const {
    Object->SetPos(Pos.x, Pos.y);
    if (HasBlend) AsSubBlend(Object)->SetBlend(Blend);
    if (HasView) {
      TImageView* view = Object->GetImageView();
      view->DstWidth = DstWidth;
      view->DstHeight = DstHeight;
      view->Flag = ViewFlag;
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBgsPicture

TBgsPicture::~TBgsPicture() {
  // The image goes with the sprite; nothing may draw it afterwards.
  if (GetImage() == owned_.get()) SetImage(nullptr);
}

std::unique_ptr<TDisplayObject> TBgsPicture::Clone() const {
  auto copy = std::make_unique<TBgsPicture>();
  static_cast<SprObjEx&>(*copy) = static_cast<const SprObjEx&>(*this);
  copy->owned_.reset();
  // Only an image the picture owns is duplicated, so that original and copy never draw into or
  // free the same one.
  if (owned_ != nullptr && GetImage() == owned_.get()) {
    copy->owned_ = owned_->Clone();
    // Source and size are read before SetImage and applied after it, so the copy keeps them
    // whatever SetImage does to them.
    const TRect source = GetSrcRect();
    const TSize size = GetDstSize();
    copy->SetImage(copy->owned_.get());
    copy->SetSrcRect(source);
    copy->SetDstSize(size.cx, size.cy);
  }
  return copy;
}

TArgbImage* TBgsPicture::PrepareImage(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (owned_ != nullptr && owned_->Width == width && owned_->Height == height &&
      owned_->HasPixels()) {
    // The clip is reset first so that the fill reaches the whole image and nothing of the last
    // frame remains.
    owned_->ResetClip();
    owned_->Fill(kOpaqueBlack);
  } else {
    auto image = std::make_unique<TArgbImage>();
    // The new image is made before the old one is let go, so a failure here leaves the present
    // picture intact.
    if (!image->CreateFilled(width, height, kOpaqueBlack)) return nullptr;
    image->SetAlphaChannel(false);
    // The sprite lets go of the old image before the next line destroys it.
    SetImage(nullptr);
    owned_ = std::move(image);
  }
  if (GetImage() != owned_.get()) SetImage(owned_.get());
  return owned_.get();
}

// ---------------------------------------------------------------------------------------------
// gBgsCenter

gBgsCenter::~gBgsCenter() = default;

TBgsPicture* gBgsCenter::PrepareTarget(TBgsPicture* sprite) {
  TSize size = SceneSize;
  // The installed scene's size counts only when this center belongs to that scene; otherwise
  // SceneSize is used.
  if (gGraphic* scene = TGraphicHost::Installed()->GetScene();
      scene != nullptr && scene->GetBgsCenter() == this) {
    size = scene->GetSize();
  }
  std::unique_ptr<TBgsPicture> made;
  if (sprite == nullptr) {
    made = std::make_unique<TBgsPicture>();
    sprite = made.get();
  }
  if (sprite->PrepareImage(size.cx, size.cy) == nullptr) return nullptr;
  sprite->SetPos(0, 0);
  group_.SetSizeAndLayers(size.cx, size.cy, kPartCount);
  group_.ClearLayers();
  // Until here a failure frees a newly made picture; from now on the caller owns it.
  made.release();
  return sprite;
}

void gBgsCenter::Finish(TBgsPicture* sprite, bool drawn) {
  // Empty lists draw nothing.
  if (TArgbImage* image = sprite->GetImage(); image != nullptr && drawn) group_.Draw(*image);
  group_.ClearLayers();
  sprite->Invalidate();
}

TBgsPicture* gBgsCenter::Compose(TBgsPicture* sprite) {
  TBgsPicture* target = PrepareTarget(sprite);
  if (target == nullptr) return nullptr;
  // Parts not marked are in their reset state, without an object.
  bool drawn = false;
  ChangedParts.ForEach([&](size_t i) {
    gBgSprite& part = *Parts[i];
    // A part without a shown object adds nothing, and its depth list is left alone.
    if (part.SpriteObject == nullptr || !part.Visible) return;
    part.Draw(group_.GetLayer(part.Depth), 255);
    drawn = true;
  });
  Finish(target, drawn);
  return target;
}

void gBgsCenter::CommitParts() {
  // All comparisons and releases come before the first placement is copied. A part with the same
  // object on both sides is not released, so the shared object survives.
  for (auto& part : Parts) {
    if (part->SpriteObject != part->Back.SpriteObject) part->ReleaseSprite();
  }
  for (auto& part : Parts) part->CopyPlacement(part->Back);
}

TBgsPicture* gBgsCenter::ComposeSplitFrame(int32_t progress, TBgsPicture* sprite) {
  const int32_t p = std::clamp(progress, 0, 8192);
  TBgsPicture* target = PrepareTarget(sprite);
  if (target == nullptr) return nullptr;
  std::vector<TSavedPicture> saved;
  // The depth lists hold plain pointers, so these temporary blends must live until Finish has
  // drawn and emptied the lists.
  std::vector<std::unique_ptr<BlendObjEx>> fades;
  auto keep = [&saved](TDisplayObject* object) { saved.emplace_back(object); };
  for (auto& part : Parts) {
    TDisplayObject* front = part->Visible ? part->SpriteObject : nullptr;
    TDisplayObject* back = part->Back.Visible ? part->Back.SpriteObject : nullptr;
    TDisplayGroup::TLayer* list = group_.GetLayer(part->Depth);
    if (list == nullptr) continue;
    // The same object on both sides is drawn as it stands, without moving; two empty sides add
    // nothing.
    if (front == back) {
      if (front != nullptr) list->push_back(front);
    } else if (front != nullptr && back != nullptr && front->Equals(*back)) {
      // Equal pictures need no cross-fade: the front one alone glides to the position, blend and,
      // for image kinds, size of the back one.
      keep(front);
      const TPoint a = front->GetPos();
      const TPoint b = back->GetPos();
      front->SetPos(Lerp(a.x, b.x, p), Lerp(a.y, b.y, p));
      TSubBlendObject* fs = AsSubBlend(front);
      TSubBlendObject* bs = AsSubBlend(back);
      if (fs != nullptr && bs != nullptr) fs->SetBlend(Lerp(fs->GetBlend(), bs->GetBlend(), p));
      if (IsImageKind(front)) {
        const TSize fa = front->GetSize();
        const TSize fb = back->GetSize();
        if (TImageView* view = front->GetImageView()) {
          view->SetDstSize(Lerp(fa.cx, fb.cx, p), Lerp(fa.cy, fb.cy, p));
        }
      }
      list->push_back(front);
    } else if (front != nullptr && back != nullptr) {
      keep(front);
      keep(back);
      // Each picture works out its own end points for the old and the new anchor, so both travel
      // the same way while keeping their own alignment.
      const TPoint fa = front->AlignPoint(part->X, part->Y);
      const TPoint fb = front->AlignPoint(part->Back.X, part->Back.Y);
      front->SetPos(Lerp(fa.x, fb.x, p), Lerp(fa.y, fb.y, p));
      const TPoint ba = back->AlignPoint(part->X, part->Y);
      const TPoint bb = back->AlignPoint(part->Back.X, part->Back.Y);
      back->SetPos(Lerp(ba.x, bb.x, p), Lerp(ba.y, bb.y, p));
      auto* fi = IsImageKind(front) ? dynamic_cast<TSurfaceSprite*>(front) : nullptr;
      auto* bi = IsImageKind(back) ? dynamic_cast<TSurfaceSprite*>(back) : nullptr;
      if (fi != nullptr && bi != nullptr) {
        auto fade = std::make_unique<BlendObjEx>();
        fade->SetObjects(fi, bi, BlendNormal);
        // Scales progress to 0..255: 4096 gives 127 and 8192 gives 255.
        fade->SetFadeLevel(p * 255 / 8192);
        list->push_back(fade.get());
        fades.push_back(std::move(fade));
      } else {
        // Without two surface sprites there is no blend object to join them, so both are drawn at
        // their own blend values.
        list->push_back(front);
        list->push_back(back);
      }
    } else if (front != nullptr) {
      keep(front);
      if (TSubBlendObject* fs = AsSubBlend(front)) {
        const int32_t b = fs->GetBlend();
        // Fades out a part that has no back picture: a blend of 200 at progress 2048 loses 50 and
        // becomes 150, and at 8192 it reaches 0.
        fs->SetBlend(b - static_cast<int32_t>(static_cast<int64_t>(b) * p / 8192));
      }
      list->push_back(front);
    } else {
      keep(back);
      if (TSubBlendObject* bs = AsSubBlend(back)) {
        const int32_t b = bs->GetBlend();
        // The reverse for a part that only the back state has: 200 at progress 2048 gives 50, and
        // the full 200 at 8192.
        bs->SetBlend(static_cast<int32_t>(static_cast<int64_t>(b) * p / 8192));
      }
      list->push_back(back);
    }
  }
  Finish(target);
  // Only after the drawing, because the lists refer to the changed objects themselves; the next
  // frame must interpolate from the original values again.
  for (const TSavedPicture& picture : saved) picture.Restore();
  return target;
}

void gBgsCenter::RebuildPicture() {
  // The old sprite goes first, so a failed composition leaves the center without a picture.
  ReleaseSprite();
  TBgsPicture* picture = Compose(nullptr);
  if (picture != nullptr) SetSpriteObject(picture);
}

void gBgsCenter::ShowSplitFrame(int32_t progress) {
  // A picture already shown is drawn into again, so successive frames reuse it. Any other sprite,
  // or none, gives null here and makes ComposeSplitFrame create a new picture.
  auto* shown = dynamic_cast<TBgsPicture*>(SpriteObject);
  TBgsPicture* frame = ComposeSplitFrame(progress, shown);
  if (frame != nullptr && frame != shown) {
    // Not the dwarf sprite's release: that would end the job drawing this frame.
    gSpriteState::ReleaseSprite();
    SetSpriteObject(frame);
  }
}
