/*
 * Builds the scene's side of the engine hub: its factories make the graphic, the documents and the
 * jobs, and small host objects lead requests from those parts back to the hub's banks, core, input
 * and settings. The hosts look these up at each call and have an answer ready for when one is
 * absent. The constructor installs the scene, animation and image reference hosts globally,
 * keeping what was there before, while the documents get theirs directly. The destructor shuts the
 * hub down first, then puts the earlier hosts back and mends the pointers other living hubs had
 * saved.
 */
#include "scene/scene_engine.h"
#include "scene/scene_fader.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "base/stream.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/display_object.h"
#include "graphics/sprite.h"
#include "resources/file_locator.h"
#include "scene/click_jobs.h"
#include "scene/log_view_job.h"
#include "scene/mode_jobs.h"
#include "scene/doc_frame.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/graphics_commands.h"
#include "resources/image_reference.h"
#include "scene/menu_commands.h"
#include "scene/bgs_commands.h"
#include "scene/spd_sprite_ref.h"
#include "scene/menu_job.h"
#include "scene/message_commands.h"
#include "scene/submenu_commands.h"
#include "scene/submenu_job.h"
#include "scene/sound_commands.h"
#include "scene/speaker_commands.h"
#include "scene/text_out.h"

// ---- the scene's host -----------------------------------------------------------------------

class TSceneEngine::SceneHost final : public TGraphicHost {
 public:
  explicit SceneHost(TSceneEngine& hub) : hub_(hub) {}

  std::unique_ptr<TDisplayObject> LoadGraphic(const std::string& name) override {
    return hub_.LoadGraphic(name);
  }
  void ReleaseImageObject(TDisplayObject* object) override { hub_.ReleaseImageObject(object); }
  void ScriptWarning(int32_t code, const std::string& name) override {
    hub_.ScriptWarning(code, name);
  }
  // Without a core the clock stands at 0, so time does not advance for the scene.
  uint32_t GetClock() override {
    const gCore* core = hub_.GetCore();
    return core != nullptr ? static_cast<uint32_t>(core->GetClock()) : 0;
  }
  uint32_t UpdateClock() override {
    return hub_.GetCore() != nullptr ? static_cast<uint32_t>(hub_.GetCore()->UpdateClock()) : 0;
  }
  void SetIdleRender(bool on) override {
    if (hub_.GetCore() != nullptr) hub_.GetCore()->SetIdleRender(on);
  }
  void ResetInput() override {
    if (hub_.GetInput() != nullptr) hub_.GetInput()->Reset();
  }
  bool IsSkipping() override { return hub_.GetCore() != nullptr && hub_.GetCore()->IsSkipping(); }
  // Without settings effects count as on, whereas a missing core above counts as not skipping.
  bool IsScreenEffectOn() override {
    return hub_.GetSettings() == nullptr || hub_.GetSettings()->Status.ScreenEffect;
  }
  gGraphic* GetScene() override { return hub_.GetSceneGraphic(); }
  TJobList* GetJobList() override {
    return hub_.GetCore() != nullptr ? hub_.GetCore()->GetJobList() : nullptr;
  }
  TGraphicDocuments* GetDocuments() override { return hub_.GetDocuments(); }
  // The style masks are the mask bank's.
  void ReleaseMask(TAlphaChannel* mask) override {
    // A null mask is ignored, and without a bank there is nothing to give the reference back to.
    if (AlphaChBank* bank = hub_.GetAlphaChBank(); bank != nullptr && mask != nullptr) {
      bank->Release(mask);
    }
  }
  void SerializeMaskRef(TArchive* archive, TAlphaChannel** mask) override {
    // Without a bank the base class's form of the reference is used instead.
    if (AlphaChBank* bank = hub_.GetAlphaChBank()) {
      bank->SerializeRef(archive, mask);
      return;
    }
    TGraphicHost::SerializeMaskRef(archive, mask);
  }
  void StepAnimations(uint32_t clock) override { TAnimScriptSprite::StepAllOfType(0, clock); }
  // Must ask about the same sprite type, 0, that StepAnimations advances; otherwise an idle answer
  // would speak for other sprites than the ones being stepped.
  bool AnimationsIdleAt(uint32_t clock) override {
    return TAnimScriptSprite::StepOfTypeIdleAt(0, clock);
  }

 private:
  TSceneEngine& hub_;
};

// ---- saved image references ----------------------------------------------------------------

// Saved sprites name their images as the hub's image bank knows them, and loading acquires them
// from the bank again.
class TSceneEngine::ImageRefs final : public TImageRefArchiver {
 public:
  explicit ImageRefs(TSceneEngine& hub) : hub_(hub) {}

  void SerializeImageRef(TArchive* archive, TArgbImage** image) override {
    if (SurfaceBank* bank = hub_.GetSurfaceBank()) {
      bank->SerializeRef(archive, image);
      return;
    }
    // Calls the built-in archiver directly. Going through gImageRefArchiver could lead straight
    // back here, since that is where this object gets installed, and would never end.
    BuiltInImageRefArchiver()->SerializeImageRef(archive, image);
  }

 private:
  TSceneEngine& hub_;
};

// ---- the animation-script sprites' host -----------------------------------------------------

class TSceneEngine::AnimationHost final : public TAnimScriptHost {
 public:
  explicit AnimationHost(TSceneEngine& hub) : hub_(hub) {}

  std::unique_ptr<TStream> OpenFile(const std::string& name) override {
    // Null when no file locator exists; a stream that is opened belongs to the caller.
    if (gFileLocator == nullptr) return nullptr;
    return std::unique_ptr<TStream>(gFileLocator->OpenStream(name));
  }
  // Images by name with their options, from the hub's image bank.
  TArgbImage* AcquireImage(const std::string& name) override {
    SurfaceBank* bank = hub_.GetSurfaceBank();
    if (bank == nullptr) return nullptr;
    // The name carries options, so it is split first: the bank is asked by the bare name and the
    // transparency together.
    TImageReference reference;
    reference.Parse(name);
    return bank->Acquire(reference.Name, reference.Transparency);
  }
  void ReleaseImage(TArgbImage* image) override {
    // Gives back what AcquireImage took from the bank; null is allowed, as AcquireImage itself
    // returns null without a bank.
    if (SurfaceBank* bank = hub_.GetSurfaceBank(); bank != nullptr && image != nullptr) {
      bank->Release(image);
    }
  }
  // Parses the name exactly as AcquireImage does, so that both ask the bank for the same name and
  // transparency. No image is handed out, so the caller has nothing to release.
  void PreloadImage(const std::string& name) override {
    if (SurfaceBank* bank = hub_.GetSurfaceBank()) {
      TImageReference reference;
      reference.Parse(name);
      bank->Preload(reference.Name, reference.Transparency);
    }
  }
  uint32_t GetClock() override {
    const gCore* core = hub_.GetCore();
    return core != nullptr ? static_cast<uint32_t>(core->GetClock()) : 0;
  }
  void Warning(const std::string& text) override {
    std::fprintf(stderr, "animation: %s\n", text.c_str());
  }

 private:
  TSceneEngine& hub_;
};

// ---- the documents' host --------------------------------------------------------------------

class TSceneEngine::DocumentsHost final : public TDocSetHost {
 public:
  explicit DocumentsHost(TSceneEngine& hub) : hub_(hub) {}

  std::unique_ptr<gDocFrame> CreateDocFrame(int32_t index) override {
    return Take(hub_.CreateDocFrame(index));
  }
  std::unique_ptr<gDocFrame> CreateDocLog() override { return Take(hub_.CreateDocLog()); }
  // Symbol images are masks of the hub's mask bank, one reference per symbol.
  TAlphaChannel* AcquireSymbolImage(const std::string& name) override {
    AlphaChBank* bank = hub_.GetAlphaChBank();
    // A symbol without a name gets null and never reaches the bank.
    return bank != nullptr && !name.empty() ? bank->Acquire(name) : nullptr;
  }
  void ReleaseSymbolImage(TAlphaChannel* image) override {
    if (AlphaChBank* bank = hub_.GetAlphaChBank(); bank != nullptr && image != nullptr) {
      bank->Release(image);
    }
  }
  void SerializeSymbolImageRef(TArchive* archive, TAlphaChannel** image) override {
    if (AlphaChBank* bank = hub_.GetAlphaChBank()) {
      bank->SerializeRef(archive, image);
    } else {
      TDocSetHost::SerializeSymbolImageRef(archive, image);
    }
  }

 private:
  // The frame as the documents hold it; null (the frame deleted) when it is of another class.
  static std::unique_ptr<gDocFrame> Take(std::unique_ptr<TDocFrameBase> frame) {
    // Tested before release(): on a mismatch the parameter still owns the frame and deletes it on
    // return. An empty pointer also ends here, as null.
    if (dynamic_cast<gDocFrame*>(frame.get()) == nullptr) return nullptr;
    return std::unique_ptr<gDocFrame>(static_cast<gDocFrame*>(frame.release()));
  }

  TSceneEngine& hub_;
};

// ---- the hub --------------------------------------------------------------------------------

namespace {

// Every hub alive, so that one that goes while a later one is installed can hand its saved
// hosts on to the hub that saved its own.
std::vector<TSceneEngine*>& LiveSceneEngines() {
  // Created on the first call, which is made by the first hub's constructor, and kept in order of
  // construction.
  static std::vector<TSceneEngine*> engines;
  return engines;
}

}  // namespace

// The hosts receive the hub while it is still being built, so their constructors may only store
// the reference and must not call it.
TSceneEngine::TSceneEngine()
    : sceneHost_(std::make_unique<SceneHost>(*this)),
      documentsHost_(std::make_unique<DocumentsHost>(*this)),
      animationHost_(std::make_unique<AnimationHost>(*this)),
      imageRefs_(std::make_unique<ImageRefs>(*this)) {
  // Install returns the host that was in force until now; it is kept as a plain pointer without
  // ownership, which is why the destructor has to mend it in other hubs.
  previousHost_ = TGraphicHost::Install(sceneHost_.get());
  // A form a caller installed on purpose (a test's own pictures) stays in force.
  if (gImageRefArchiver == BuiltInImageRefArchiver()) {
    // What is saved here is therefore the built-in archiver, and that is what the destructor puts
    // back.
    previousImageRefs_ = gImageRefArchiver;
    gImageRefArchiver = imageRefs_.get();
  }
  previousAnimationHost_ = TAnimScriptHost::Install(animationHost_.get());
  LiveSceneEngines().push_back(this);
  RegisterMessageCommands();
  RegisterMenuCommands();
  RegisterGraphicsCommands();
  RegisterBgsCommands();
  RegisterSpdSpriteRef();
  RegisterSubmenuCommands();
  RegisterSoundCommands();
  RegisterSpeakerCommands();
}

// Shutdown comes first, while this hub's hosts are still installed, so that whatever it takes down
// can still reach the banks through them. The hosts are members and are freed only after this
// body, when no global may point to them any more.
TSceneEngine::~TSceneEngine() {
  Shutdown();
  // Only while this hub is still the one installed: a host installed after it stays.
  if (TGraphicHost::Installed() == sceneHost_.get()) TGraphicHost::Install(previousHost_);
  if (TAnimScriptHost::Installed() == animationHost_.get()) {
    TAnimScriptHost::Install(previousAnimationHost_);
  }
  if (gImageRefArchiver == imageRefs_.get()) gImageRefArchiver = previousImageRefs_;
  // A hub made after this one and still alive saved this one's hosts to put back when it goes:
  // it puts back what this one saved instead, never a host that is gone.
  std::vector<TSceneEngine*>& live = LiveSceneEngines();
  // Removed before the loop, so that the loop sees only the other hubs.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Example: hub A saves the built-in host, then hub B saves A's. If A goes first, B's host is the
  // installed one and stays, and B's saved pointer changes from A's host to the one A had saved.
  // When B goes later, it puts that one back.
  for (TSceneEngine* other : live) {
    if (other->previousHost_ == sceneHost_.get()) other->previousHost_ = previousHost_;
    if (other->previousAnimationHost_ == animationHost_.get()) {
      other->previousAnimationHost_ = previousAnimationHost_;
    }
    if (other->previousImageRefs_ == imageRefs_.get()) {
      other->previousImageRefs_ = previousImageRefs_;
    }
  }
}

std::unique_ptr<TSceneGraphicsBase> TSceneEngine::CreateGraphic() {
  auto graphic = std::make_unique<gGraphic>();
  // The fader is set before the graphic is handed out, and the graphic owns it.
  graphic->SetFader(std::make_unique<TSceneScreenFader>());
  return graphic;
}

std::unique_ptr<TDocumentSetBase> TSceneEngine::CreateDoc() {
  // The document set gets a plain pointer to a host owned by this hub, so it must not use that
  // host after the hub is gone.
  return std::make_unique<gDoc>(documentsHost_.get());
}

std::unique_ptr<TDocFrameBase> TSceneEngine::CreateDocFrame(int32_t index) {
  return std::make_unique<gDocFrame>(index);
}

// The result passes through DocumentsHost::Take, so the class made here must derive from
// gDocFrame; otherwise the documents would get null instead of a log.
std::unique_ptr<TDocFrameBase> TSceneEngine::CreateDocLog() {
  return std::make_unique<gDocLog>();
}

std::unique_ptr<TTextOutJobBase> TSceneEngine::CreateTextOutJob() {
  return std::make_unique<TextOutDwarf>();
}

std::unique_ptr<TClickJobBase> TSceneEngine::CreateClickJob() {
  return std::make_unique<ClickDwarf>();
}

// A new resident job of the scene needs its own case here, since codes not listed go to the base
// engine. The mode jobs are made without a host argument, which leaves them on the default host
// that goes through the hub.
std::unique_ptr<TResidentJobBase> TSceneEngine::CreateResidentJob(int32_t code) {
  switch (code) {
    case JobLogView: return std::make_unique<LogViewDwarf>();
    case JobTextOff: return std::make_unique<TextOffDwarf>();
    case JobTextSkip: return std::make_unique<TextSkipDwarf>();
    case JobTextAuto: return std::make_unique<TextAutoDwarf>();
    case JobSubmenu: return std::make_unique<SubmenuDwarf>();
    default: return gEngine::CreateResidentJob(code);
  }
}

std::unique_ptr<TMenuJobBase> TSceneEngine::CreateMenuJob() { return std::make_unique<MenuDwarf>(); }

// Null both when there is no graphic and when it is of another class, so callers have to check;
// SceneHost::GetScene passes that null on.
gGraphic* TSceneEngine::GetSceneGraphic() const { return dynamic_cast<gGraphic*>(GetGraphic()); }

// The same for the documents: null when there are none or when they are not a gDoc.
gDoc* TSceneEngine::GetDocuments() const { return dynamic_cast<gDoc*>(GetDoc()); }
