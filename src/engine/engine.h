// The engine hub: the one object that creates, owns and connects the engine's subsystems (the
// variable store, the scene, the document set, the sound manager and the script core) together
// with the settings record, the resource banks and the graphic loader. Everything in the engine
// finds the others through it, and it is found through gEngineHub, set by its constructor. The
// hub is itself a display object whose drawing is the scene.
//
// The subsystems are made by factory operations that a game's hub may override. The hub knows the
// scene, the documents, their frames and the text output job only through the engine-side
// interfaces of scene_interfaces.h: the scene's own hub subclass (scene/scene_engine.h) makes the
// real ones. This hub, without a scene, makes none of them: its scene factory gives null, so it
// cannot start (ErrInitGraphics), and its job factories give null, so a core made without the
// scene's hub has no text output, click wait, message-window or menu jobs and refuses their codes.
//
// Life cycle: construct; Init once at start-up (creates every subsystem, resets them, reads the
// common data); ResetAll before every new game or load; RunScript to start the main script;
// RunFrame once per frame; Shutdown at teardown (the destructor at the latest).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "engine/scene_interfaces.h"
#include "engine/graphic_loader.h"
#include "engine/resource_banks.h"
#include "sound/music.h"
#include "graphics/display_object.h"

class gCore;
class TWindow;
class gEngine;
class gMemory;
class ScriptBank;
class TArgbImage;
class TInputManager;
class TScreen;
class TSettings;

// The hub, while one exists.
extern gEngine* gEngineHub;

class gEngine : public TDisplayObject {
 public:
  // The host program's callback: (a, b, c, the data given with it) -> the host's answer.
  using HostCallback = int32_t (*)(int32_t a, int32_t b, int32_t* c, uint32_t data);

  // Visible, no subsystem yet; creates the bank set and the settings with the engine defaults,
  // and becomes gEngineHub.
  gEngine();
  gEngine(const gEngine&) = delete;
  gEngine& operator=(const gEngine&) = delete;
  // Shutdown, then the settings and the banks go; gEngineHub is cleared when it is this hub.
  ~gEngine() override;

  // The display object: the scene's size and drawing.
  TSize GetSize() const override;
  void SetSize(int32_t w, int32_t h) override;
  // When visible, draws the scene into the target.
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindSystem; }

  // Factories: each creates one object, null when it cannot.
  virtual std::unique_ptr<gMemory> CreateMemory();
  // The scene graphic manager; null here (the scene's hub makes it).
  virtual std::unique_ptr<TSceneGraphicsBase> CreateGraphic();
  // The document set; null here: a hub without a scene has no documents (no failure). A set
  // that cannot make its frames fails the start.
  virtual std::unique_ptr<TDocumentSetBase> CreateDoc();
  // Frame 0..7 of the document set, and the backlog; null here.
  virtual std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index);
  virtual std::unique_ptr<TDocFrameBase> CreateDocLog();
  // The sound manager, on the hub's settings.
  virtual std::unique_ptr<gMusic> CreateSound();
  virtual std::unique_ptr<gCore> CreateCore();
  // The core's text output singleton; the core asks for it while it initialises. Null here.
  virtual std::unique_ptr<TTextOutJobBase> CreateTextOutJob();
  // The core's click wait; the core asks for it while it initialises. Null here.
  virtual std::unique_ptr<TClickJobBase> CreateClickJob();
  // The resident message-window job of the code (JobLogView, JobTextOff, JobTextSkip,
  // JobTextAuto, JobSubmenu); null here.
  virtual std::unique_ptr<TResidentJobBase> CreateResidentJob(int32_t code);
  // The core's choice menu job; null (the engine's own): no menu runs.
  virtual std::unique_ptr<TMenuJobBase> CreateMenuJob();

  // Keeps the four references (the main window shows the hub's message boxes and the title, and
  // brings the CD player its completion notices; null: none), then creates and initialises in
  // this order the variable store (the settings' "MemName" map), the scene (the settings' screen
  // size), the documents, the sound manager (on the window; then the master level is set to the
  // settings' "Volume") and the script core;
  // then InitDefaults, ResetAll and the common data. A failure, or a TError thrown by any step,
  // shows the error's message in a message box (caption: the settings' "Product") and gives
  // false; what was created stays until Shutdown. Error codes: ErrMemoryMapFile (with the map's
  // name), ErrInitGraphics, ErrInitDocument, ErrInitSound, ErrInitCore.
  virtual bool Init(TWindow* window, TScreen* screen, TSoundMaster* soundMaster,
                    TInputManager* input);
  virtual void SetHostCallback(HostCallback callback, uint32_t data);
  // Called by Init once every subsystem exists; nothing in the engine (a game sets defaults).
  virtual void InitDefaults();
  // Core, scene, documents, sound, the variables of area G and the banks, each when it exists.
  virtual void ResetAll();
  // Starts thread 0 on the script at the label (empty: the settings' "Name", "START") and takes
  // the first snapshot. False without a core; a script that cannot be started throws TError
  // ErrThreadLoad with its name.
  virtual bool RunScript(const std::string& file, const std::string& label);
  // In this order, each only when it exists: the core (common data written, cleared, deleted),
  // the variables, the sound, the documents, the scene.
  virtual void Shutdown();
  // One frame of the script core: true when a frame is to be presented, false when the game
  // quits or the current thread ended (or there is no core).
  virtual bool RunFrame();
  // The host callback's answer for (a, b, c); 0 without a callback.
  virtual int32_t CallHost(int32_t a, int32_t b, int32_t* c);
  // True when there is no scene or its movie player is not open.
  virtual bool IsMediaIdle();
  // The application became inactive / active again: the core is suspended for (resumed from)
  // SuspendInactive, and an open movie is paused (resumed).
  virtual void Pause();
  virtual void Resume();
  // The host holds the script: the core is suspended for SuspendHost; the result is whether it
  // was suspended for it before (false without a core).
  virtual bool SuspendScript();
  virtual void ResumeScript();
  virtual bool IsFullScreen();

  // Accessors.
  ScriptBank* GetScriptBank() const;
  SurfaceBank* GetSurfaceBank() const { return cachedSurfaceBank_; }
  SpdBank* GetSpdBank() const;
  AlphaChBank* GetAlphaChBank() const;
  // The document set's current frame; null without documents or for a number outside 0..7.
  TDocFrameBase* GetCurrentDocFrame() const;
  // Frame 0..7; null without documents or for another number.
  TDocFrameBase* GetDocFrame(int32_t index) const;
  // A script warning about the name; forwarded to the core.
  void ScriptWarning(int32_t code, const std::string& name);
  // Image names through the loader.
  bool ApplyImage(TImageView* view, const std::string& name);
  std::unique_ptr<TDisplayObject> LoadGraphic(const std::string& name);
  bool PreloadImage(const std::string& name);
  // Hands a display object's bank resources back before the object is deleted: the image of an
  // image sprite goes back to the image bank; an animation-script sprite gives its image back
  // itself (once: its destructor then has nothing left to release). Anything else (a text
  // sprite, null) releases nothing.
  void ReleaseImageObject(TDisplayObject* object);

  // A message box over the main window (the platform's box when there is none). Text and caption
  // are Shift-JIS; the result is the answer.
  int32_t ShowMessageBox(const std::string& text, const std::string& caption, int32_t type);

  TSettings* GetSettings() const { return settings_.get(); }
  gMemory* GetMemory() const { return memory_.get(); }
  TSceneGraphicsBase* GetGraphic() const { return graphic_.get(); }
  TDocumentSetBase* GetDoc() const { return doc_.get(); }
  gMusic* GetSound() const { return sound_.get(); }
  gCore* GetCore() const { return core_.get(); }
  TBankSet* GetBanks() const { return banks_.get(); }
  TGraphicLoader* GetLoader() { return &loader_; }
  TScreen* GetScreen() const { return screen_; }
  TSoundMaster* GetSoundMaster() const { return soundMaster_; }
  TInputManager* GetInput() const { return input_; }
  TWindow* GetWindow() const { return window_; }

 protected:
  TScreen* screen_ = nullptr;                    // not owned
  TSoundMaster* soundMaster_ = nullptr;    // not owned
  TInputManager* input_ = nullptr;               // not owned
  HostCallback hostCallback_ = nullptr;
  uint32_t hostData_ = 0;
  TGraphicLoader loader_{*this};
  SurfaceBank* cachedSurfaceBank_ = nullptr;
  std::unique_ptr<TBankSet> banks_;
  TWindow* window_ = nullptr;                    // not owned
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<gMemory> memory_;
  std::unique_ptr<TSceneGraphicsBase> graphic_;
  std::unique_ptr<TDocumentSetBase> doc_;
  std::unique_ptr<gMusic> sound_;
  std::unique_ptr<gCore> core_;

 private:
  // The steps of Init that create the subsystems; a failure throws its TError.
  void CreateSubsystems();
};
