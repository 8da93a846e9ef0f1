// The engine hub of a program that has the scene: its factories make the scene graphic manager
// gGraphic, the document set gDoc with its message frames gDocFrame, the text output job
// TextOutDwarf and the click wait ClickDwarf, which the engine's own hub does not have. It also
// installs the host of the animation-script sprites (files through the file locator, images from
// the hub's image bank, the script clock) and steps those sprites with the scene. It also
// connects them with the engine: for as long as it lives it is the scene's host (TGraphicHost: the graphic loader, the
// image bank, warnings, the script clock, the job list and the documents go through this hub),
// and the document set it makes takes its frames from this hub's frame factories, so a game's
// hub that overrides them gets its own frame class into the documents.
//
// The game's own hub derives from it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine.h"

class gDoc;
class gGraphic;
class TAnimScriptHost;
class TGraphicHost;
class TImageRefArchiver;

class TSceneEngine : public gEngine {
 public:
  // Installs itself as the scene's host.
  TSceneEngine();
  // Shutdown (the scene and the documents still reach their host while they go), then the host
  // installed before comes back.
  ~TSceneEngine() override;

  std::unique_ptr<TSceneGraphicsBase> CreateGraphic() override;
  // The documents, with frames from CreateDocFrame and CreateDocLog; a frame that is not a
  // gDocFrame cannot be held by them and counts as a failed factory.
  std::unique_ptr<TDocumentSetBase> CreateDoc() override;
  std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index) override;
  // The backlog frame gDocLog.
  std::unique_ptr<TDocFrameBase> CreateDocLog() override;
  std::unique_ptr<TTextOutJobBase> CreateTextOutJob() override;
  std::unique_ptr<TClickJobBase> CreateClickJob() override;
  // The backlog viewer and the mode jobs of the message window.
  std::unique_ptr<TResidentJobBase> CreateResidentJob(int32_t code) override;
  std::unique_ptr<TMenuJobBase> CreateMenuJob() override;

  // The scene's objects as their own classes; null before Init, after Shutdown, or when a
  // factory made something else.
  gGraphic* GetSceneGraphic() const;
  gDoc* GetDocuments() const;

 private:
  class SceneHost;
  class DocumentsHost;
  class AnimationHost;
  class ImageRefs;

  std::unique_ptr<SceneHost> sceneHost_;
  std::unique_ptr<DocumentsHost> documentsHost_;
  std::unique_ptr<AnimationHost> animationHost_;
  TGraphicHost* previousHost_ = nullptr;
  TAnimScriptHost* previousAnimationHost_ = nullptr;
  std::unique_ptr<ImageRefs> imageRefs_;
  TImageRefArchiver* previousImageRefs_ = nullptr;
};
