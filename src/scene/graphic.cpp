#include "scene/graphic.h"
#include "scene/bgs_center.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/archive.h"
#include "base/error.h"
#include "engine/job.h"
#include "engine/job_list.h"
#include "scene/effect.h"
#include "scene/doc_frame.h"
#include "scene/graphic_host.h"
#include "scene/scene_fader.h"

namespace {

TGraphicHost& Host() { return *TGraphicHost::Installed(); }

// A 16-bit list id: stored as given, or loaded (sign-extended) and returned.
int32_t SerializeListId(TArchive* archive, const char* key, int32_t id) {
  archive->SerializeIntAsInt16(key, &id);
  return id;
}

// A list of numbered elements saved by id. Storing writes, for each element `stored` accepts,
// its index (16 bits) and its section, then the end mark -1. Loading reads ids until a negative
// one and loads the element of each; an id past the elements, or an element whose loaded number
// is not its id (`numbered`), is damage.
// The loading half of SerializeNumberedList, element `id` (0..count-1) being elementFor(id).
template <typename ElementFor, typename Numbered>
void LoadNumberedList(TArchive* archive, const char* key, int32_t count, ElementFor elementFor,
                      Numbered numbered) {
  for (;;) {
    const int32_t id = SerializeListId(archive, key, 0);
    if (id < 0) return;
    if (id >= count) ThrowError(ErrExchangeCode);
    auto& element = elementFor(id);
    element.Serialize(archive);
    if (!numbered(element, id)) ThrowError(ErrExchangeCode);
  }
}

// Storing visits the marked elements alone (the others are in their reset state, which `stored`
// never accepts); loading marks every element it loads.
template <typename T, size_t N, typename Stored, typename Numbered>
void SerializeNumberedList(TArchive* archive, const char* key,
                           std::vector<std::unique_ptr<T>>& elements, TChangedSet<N>& changed,
                           Stored stored, Numbered numbered) {
  const int32_t count = static_cast<int32_t>(elements.size());
  if (archive->IsStoring()) {
    changed.ForEach([&](size_t i) {
      if (i >= elements.size()) return;
      T& element = *elements[i];
      if (!stored(element)) return;
      SerializeListId(archive, key, static_cast<int32_t>(i));
      element.Serialize(archive);
    });
    SerializeListId(archive, key, -1);
    return;
  }
  LoadNumberedList(
      archive, key, count,
      [&](int32_t id) -> T& {
        changed.Mark(static_cast<size_t>(id));
        return *elements[static_cast<size_t>(id)];
      },
      numbered);
}

// Elements of their own for a checking read of a numbered list: element `id` is made the first
// time the list names it, numbered and reset as a reset leaves the scene's element `id`, and a
// list that names it again reads into it again, as a load does.
template <typename T>
class FreshElements {
 public:
  explicit FreshElements(int32_t count) : elements_(static_cast<size_t>(count)) {}
  T& operator()(int32_t id) {
    std::unique_ptr<T>& element = elements_[static_cast<size_t>(id)];
    if (element == nullptr) {
      element = std::make_unique<T>();
      element->SetNo(id);
      element->Reset();
    }
    return *element;
  }

 private:
  std::vector<std::unique_ptr<T>> elements_;
};

// The entries of a saved style table (inside its section) in a table of their own; an id read
// twice is damage, and damage hands back every mask read.
GdeStyleMap LoadStyleEntries(TArchive* archive) {
  GdeStyleMap loaded;
  try {
    for (;;) {
      const int32_t id = SerializeListId(archive, "ID", 0);
      if (id < 0) break;
      if (loaded.count(id) != 0) ThrowError(ErrExchangeCode);
      TStyleEntry& entry = loaded[id];
      archive->SerializeCompactInt("Type", &entry.Type);
      archive->SerializeCompactInt("Time", &entry.Time);
      Host().SerializeMaskRef(archive, &entry.Mask);
    }
  } catch (...) {
    for (auto& [id, entry] : loaded) Host().ReleaseMask(entry.Mask);
    throw;
  }
  return loaded;
}

// Frame j of a Connect value with a bit among 8..15: the lowest such bit.
int32_t ConnectedFrame(uint16_t connect) {
  for (int32_t j = 0; j < 8; ++j) {
    if ((connect & (0x100u << j)) != 0) return j;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSceneBackground

TSceneBackground::TSceneBackground() {
  Parts.reserve(kPartCount);
  for (int32_t i = 0; i < kPartCount; ++i) Parts.push_back(std::make_unique<gBgSprite>());
}

TSceneBackground::~TSceneBackground() = default;

void TSceneBackground::SetNo(int32_t no) {
  No = no;
  for (int32_t i = 0; i < kPartCount; ++i) Parts[static_cast<size_t>(i)]->SetNo(i);
}

void TSceneBackground::Reset() {
  gDwarfSprite::Reset();
  OffsetX = 0;
  OffsetY = 0;
  ChangedParts.ForEach([&](size_t i) { Parts[i]->Reset(); });
  ChangedParts.Clear();
  RebuildPicture();
}

void TSceneBackground::RebuildPicture() { ReleaseSprite(); }

gBgSprite* TSceneBackground::GetPart(int32_t index) {
  if (index < 0 || index >= kPartCount) return nullptr;
  ChangedParts.Mark(static_cast<size_t>(index));
  return Parts[static_cast<size_t>(index)].get();
}

void TSceneBackground::SerializeSection(TArchive* archive) {
  TArchiveSection section(archive, "gBgsCenter");
  gDwarfSprite::Serialize(archive);
  archive->SerializeIntAsInt16("Offset X", &OffsetX);
  archive->SerializeIntAsInt16("Offset Y", &OffsetY);
  SerializeNumberedList(
      archive, "ID", Parts, ChangedParts,
      [](const gBgSprite& part) { return part.IsAnyModified(); },
      [](const gBgSprite& part, int32_t id) { return part.No == id && part.Back.No == id; });
}

void TSceneBackground::Serialize(TArchive* archive) {
  if (archive->IsStoring()) {
    SerializeSection(archive);
    return;
  }
  // Read into a background of its own: a damaged section leaves this one as it was. Its parts
  // start reset, as a load follows a reset; parts the section does not name stay so.
  TSceneBackground loaded;
  loaded.SetNo(No);
  loaded.Reset();
  loaded.SerializeSection(archive);
  ReleaseSprite();
  No = loaded.No;
  Depth = loaded.Depth;
  Visible = loaded.Visible;
  Name = loaded.Name;
  Color = loaded.Color;
  W = loaded.W;
  H = loaded.H;
  ZoomX = loaded.ZoomX;
  ZoomY = loaded.ZoomY;
  Flag = loaded.Flag;
  X = loaded.X;
  Y = loaded.Y;
  BlendType = loaded.BlendType;
  Blend = loaded.Blend;
  EStyle = loaded.EStyle;
  OffsetX = loaded.OffsetX;
  OffsetY = loaded.OffsetY;
  Parts.swap(loaded.Parts);
  // Marks of both: the parts the section named, and any the old marks name (a superset is safe).
  ChangedParts.Merge(loaded.ChangedParts);
  // The shown picture is made again from the parts; the saved one goes with `loaded`.
  RebuildPicture();
}

void TSceneBackground::CheckSaved(TArchive* archive) const {
  // The section as Serialize reads it into a reset background of this number, with the
  // background's own state in a sprite of its own and each part made, as a reset leaves it, the
  // first time the list names it.
  TArchiveSection section(archive, "gBgsCenter");
  gDwarfSprite own;
  own.SetNo(No);
  own.Reset();
  own.gDwarfSprite::Serialize(archive);
  int32_t offset = 0;
  archive->SerializeIntAsInt16("Offset X", &offset);
  archive->SerializeIntAsInt16("Offset Y", &offset);
  LoadNumberedList(
      archive, "ID", kPartCount, FreshElements<gBgSprite>(kPartCount),
      [](const gBgSprite& part, int32_t id) { return part.No == id && part.Back.No == id; });
}

// ---------------------------------------------------------------------------------------------
// gGraphic: construction and accessors

gGraphic::gGraphic(std::unique_ptr<TSceneBackground> background)
    : background_(std::move(background)) {
  if (background_ == nullptr) background_ = std::make_unique<gBgsCenter>();
  InstallSceneGraphicJobs();
  layers_.reserve(kLayerCount);
  for (int32_t i = 0; i < kLayerCount; ++i) layers_.push_back(std::make_unique<gSprite>());
}

gGraphic::~gGraphic() { gGraphic::ClearAll(); }

gSprite* gGraphic::GetSprite(int32_t index) {
  if (index < 0 || index >= kLayerCount) return nullptr;
  changedLayers_.Mark(static_cast<size_t>(index));
  return layers_[static_cast<size_t>(index)].get();
}

gBgSprite* gGraphic::GetBgPart(int32_t index) { return background_->GetPart(index); }

void gGraphic::SetBaseLayer(int32_t layer) {
  if (layer >= 0 && layer < kLayerCount) baseLayer_ = layer;
}

void gGraphic::SetOffset(int32_t x, int32_t y) {
  offsetX_ = x;
  offsetY_ = y;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

bool gGraphic::Init(int32_t width, int32_t height) {
  if (!SetSizeAndLayers(width, height, kLayerCount)) return false;
  for (int32_t i = 0; i < kLayerCount; ++i) layers_[static_cast<size_t>(i)]->SetNo(i);
  background_->SetSceneSize(width, height);
  background_->SetNo(kBackgroundNo);
  return true;
}

void gGraphic::ClearAll() {
  for (auto& layer : layers_) layer->Clear();
  background_->Clear();
}

void gGraphic::Reset() {
  offsetX_ = 0;
  offsetY_ = 0;
  changedLayers_.ForEach([&](size_t i) { layers_[i]->Reset(); });
  changedLayers_.Clear();
  background_->Reset();
  ClearLayers();
  // As ClearStyles and a new table of styles 0..17, in place: every mask handed back in id
  // order, the other ids dropped, the installed ones set or added.
  for (auto it = styles_.begin(); it != styles_.end();) {
    Host().ReleaseMask(it->second.Mask);
    if (it->first >= 0 && it->first < kEffectTypeCount) {
      it->second = TStyleEntry{it->first, -1, nullptr};
      ++it;
    } else {
      it = styles_.erase(it);
    }
  }
  for (int32_t id = 0; id < kEffectTypeCount; ++id) {
    styles_.try_emplace(id, TStyleEntry{id, -1, nullptr});
  }
  baseLayer_ = 0;
}

TScreenFader* gGraphic::GetScreenFader() {
  auto* fader = dynamic_cast<TSceneScreenFader*>(fader_.get());
  return fader != nullptr ? &fader->GetScreenFader() : nullptr;
}

void gGraphic::Update() {
  TGraphicHost& host = Host();
  const uint32_t clock = host.GetClock();
  host.StepAnimations(clock);
  if (fader_ != nullptr) fader_->Step(clock);
}

bool gGraphic::IsUpdateIdle() {
  TGraphicHost& host = Host();
  return (fader_ == nullptr || fader_->IsIdle()) &&
         host.AnimationsIdleAt(host.GetClock());
}

// ---------------------------------------------------------------------------------------------
// The draw list

bool gGraphic::BuildDrawList(bool withText) {
  background_->Draw(GetLayer(0), 255);
  TGraphicDocuments* docs = Host().GetDocuments();
  const bool logShown = docs != nullptr && docs->IsLogShown();
  // Layers not marked are in their reset state: Connect 0, no job, no object.
  changedLayers_.ForEach([&](size_t index) {
    const int32_t i = static_cast<int32_t>(index);
    gSprite& layer = *layers_[index];
    if (layer.Connect == 0) {
      // A layer with neither a job nor a shown object adds nothing, and its depth list is not
      // touched (so the next clear has fewer lists to empty).
      if (layer.RunningEffect == nullptr && (layer.SpriteObject == nullptr || !layer.Visible)) {
        return;
      }
      layer.Draw(GetLayer(layer.Depth), 255);
    } else if (withText) {
      DrawConnectedLayer(i, docs, logShown);
    }
  });
  if (withText && docs != nullptr) docs->AddFramesToDrawList(*this);
  return true;
}

void gGraphic::DrawConnectedLayer(int32_t index, TGraphicDocuments* docs, bool logShown) {
  gSprite& layer = *layers_[static_cast<size_t>(index)];
  int32_t alpha = 255;
  bool dirty = false;
  if (layer.Connect >= 0x100) {
    if (logShown) return;
    gDocFrame* frame = docs != nullptr ? docs->GetFrame(ConnectedFrame(layer.Connect)) : nullptr;
    if (frame == nullptr) return;
    alpha = std::max(frame->GetEffectiveBlend(), 0);
    dirty = frame->Dirty != 0;
  } else {
    const uint16_t shownBit = logShown ? 2 : 1;
    if ((layer.Connect & shownBit) == 0) return;
    if (docs != nullptr) {
      alpha = docs->IsTextVisible() ? 255 : 0;
      dirty = docs->IsAnyFrameDirty();
    }
  }
  layer.Draw(GetLayer(index), alpha);
  if (dirty) layer.InvalidateSprite();
}

void gGraphic::CollapseLayers(int32_t layer) {
  const int32_t base = baseLayer_;
  if (layer <= base || layer >= kLayerCount || base < 0) return;
  for (int32_t i = base; i <= layer; ++i) changedLayers_.Mark(static_cast<size_t>(i));
  gSprite& top = *layers_[static_cast<size_t>(layer)];
  TDisplayObject* taken = top.SpriteObject;
  top.SetSpriteObject(nullptr);
  for (int32_t i = base; i < layer; ++i) layers_[static_cast<size_t>(i)]->ReleaseSprite();
  layers_[static_cast<size_t>(base)]->SetSpriteObject(taken);
}

// ---------------------------------------------------------------------------------------------
// Transition styles

bool gGraphic::SetStyle(int32_t id, int32_t type, int32_t time, TAlphaChannel* mask) {
  if (id < 0 || id > kMaxStyleId) {
    Host().ReleaseMask(mask);
    return false;
  }
  TStyleEntry& entry = styles_[id];
  Host().ReleaseMask(entry.Mask);
  entry.Type = type;
  entry.Time = time;
  entry.Mask = mask;
  return true;
}

const TStyleEntry& gGraphic::FindStyle(int32_t id) const {
  static const TStyleEntry kEmpty{};
  auto it = styles_.find(id);
  return it != styles_.end() ? it->second : kEmpty;
}

GrDwarfEffect* gGraphic::CreateEffect(Thread* thread, int32_t id) {
  const TStyleEntry& entry = FindStyle(id);
  if (entry.Type < 0 || entry.Type >= kEffectTypeCount) return nullptr;
  TJobList* jobs = Host().GetJobList();
  if (jobs == nullptr) return nullptr;
  Dwarf* job = jobs->CreateEffect(JobEffect | entry.Type, thread);
  auto* effect = dynamic_cast<GrDwarfEffect*>(job);
  if (effect == nullptr) {
    delete job;
    return nullptr;
  }
  effect->SetTime(entry.Time);
  effect->SetMask(entry.Mask);
  return effect;
}

void gGraphic::ClearStyles() {
  for (auto& [id, entry] : styles_) Host().ReleaseMask(entry.Mask);
  styles_.clear();
}

void gGraphic::SerializeStyles(TArchive* archive) {
  TArchiveSection section(archive, "GdeStyleMap");
  if (archive->IsStoring()) {
    for (auto& [id, entry] : styles_) {
      SerializeListId(archive, "ID", id);
      archive->SerializeCompactInt("Type", &entry.Type);
      archive->SerializeCompactInt("Time", &entry.Time);
      Host().SerializeMaskRef(archive, &entry.Mask);
    }
    SerializeListId(archive, "ID", -1);
    return;
  }
  // Read into a table of its own: a damaged one changes nothing.
  GdeStyleMap loaded = LoadStyleEntries(archive);
  ClearStyles();
  styles_ = std::move(loaded);
}

// ---------------------------------------------------------------------------------------------
// Saving and loading

void gGraphic::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "gGraphic");
  archive->SerializeIntAsInt16("Offset X", &offsetX_);
  archive->SerializeIntAsInt16("Offset Y", &offsetY_);
  SerializeNumberedList(
      archive, "SpriteID", layers_, changedLayers_,
      [](const gSprite& layer) { return layer.IsModified(); },
      [](const gSprite& layer, int32_t id) { return layer.No == id; });
  background_->Serialize(archive);
  SerializeStyles(archive);
  archive->SerializeFlags("ToneMode", &toneMode_);
  if (!archive->IsStoring()) {
    // The depth lists may still hold pictures the load has replaced; the next pass builds
    // them anew from the loaded scene.
    ClearLayers();
  }
}

bool gGraphic::CheckSaved(TArchive* archive) {
  TArchiveSection section(archive, "gGraphic");
  int32_t offset = 0;
  archive->SerializeIntAsInt16("Offset X", &offset);
  archive->SerializeIntAsInt16("Offset Y", &offset);
  LoadNumberedList(archive, "SpriteID", kLayerCount, FreshElements<gSprite>(kLayerCount),
                   [](const gSprite& layer, int32_t id) { return layer.No == id; });
  background_->CheckSaved(archive);
  {
    TArchiveSection styles(archive, "GdeStyleMap");
    for (auto& [id, entry] : LoadStyleEntries(archive)) Host().ReleaseMask(entry.Mask);
  }
  bool toneMode = false;
  archive->SerializeFlags("ToneMode", &toneMode);
  return true;
}
