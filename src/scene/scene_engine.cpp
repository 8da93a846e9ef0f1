#include "scene/scene_engine.h"

#include <string>
#include <utility>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "graphics/display_object.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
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
  uint32_t GetClock() override {
    return hub_.GetCore() != nullptr ? static_cast<uint32_t>(hub_.GetCore()->GetClock()) : 0;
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
  bool IsScreenEffectOn() override {
    return hub_.GetSettings() == nullptr || hub_.GetSettings()->Status.ScreenEffect;
  }
  gGraphic* GetScene() override { return hub_.GetSceneGraphic(); }
  TJobList* GetJobList() override {
    return hub_.GetCore() != nullptr ? hub_.GetCore()->GetJobList() : nullptr;
  }
  TGraphicDocuments* GetDocuments() override { return hub_.GetDocuments(); }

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

 private:
  // The frame as the documents hold it; null (the frame deleted) when it is of another class.
  static std::unique_ptr<gDocFrame> Take(std::unique_ptr<TDocFrameBase> frame) {
    if (dynamic_cast<gDocFrame*>(frame.get()) == nullptr) return nullptr;
    return std::unique_ptr<gDocFrame>(static_cast<gDocFrame*>(frame.release()));
  }

  TSceneEngine& hub_;
};

// ---- the hub --------------------------------------------------------------------------------

TSceneEngine::TSceneEngine()
    : sceneHost_(std::make_unique<SceneHost>(*this)),
      documentsHost_(std::make_unique<DocumentsHost>(*this)) {
  previousHost_ = TGraphicHost::Install(sceneHost_.get());
}

TSceneEngine::~TSceneEngine() {
  Shutdown();
  // Only while this hub is still the one installed: a host installed after it stays.
  if (TGraphicHost::Installed() == sceneHost_.get()) TGraphicHost::Install(previousHost_);
}

std::unique_ptr<TSceneGraphicsBase> TSceneEngine::CreateGraphic() {
  return std::make_unique<gGraphic>();
}

std::unique_ptr<TDocumentSetBase> TSceneEngine::CreateDoc() {
  return std::make_unique<gDoc>(documentsHost_.get());
}

std::unique_ptr<TDocFrameBase> TSceneEngine::CreateDocFrame(int32_t index) {
  return std::make_unique<gDocFrame>(index);
}

std::unique_ptr<TDocFrameBase> TSceneEngine::CreateDocLog() {
  return std::make_unique<gDocFrame>(0);
}

std::unique_ptr<TTextOutJobBase> TSceneEngine::CreateTextOutJob() {
  return std::make_unique<TextOutDwarf>();
}

gGraphic* TSceneEngine::GetSceneGraphic() const { return dynamic_cast<gGraphic*>(GetGraphic()); }

gDoc* TSceneEngine::GetDocuments() const { return dynamic_cast<gDoc*>(GetDoc()); }
