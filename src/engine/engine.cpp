/*
 * Builds the subsystems through overridable factories, resets and tears them down as a group, and
 * passes calls on to them or to the graphic loader. Control starts in Init, which creates the
 * variable store, scene, documents, sound and core in that order, resets them and then reads the
 * common data; scripts and frames afterwards run through the core. The subsystem pointers are
 * empty before Init and after Shutdown, so calls that may come at such times test for null. The
 * settings and banks live from the constructor to the destructor, since subsystems are made from
 * the settings and sprites hand resources back to the banks.
 */
#include "engine/engine.h"

#include "app/settings.h"
#include "app/window.h"
#include "base/error.h"
#include "engine/core.h"
#include "engine/host_commands.h"
#include "engine/screen_effect_commands.h"
#include "engine/speaker_record_commands.h"
#include "engine/string_commands.h"
#include "engine/memory.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/image_view.h"
#include "graphics/movie_player.h"
#include "graphics/screen.h"
#include "resources/spd_sprite.h"
#include "platform/message_box.h"

gEngine* gEngineHub = nullptr;

gEngine::gEngine() {
  Visible = 1;
  gEngineHub = this;
  RegisterScreenEffectCommands();
  RegisterStringCommands();
  RegisterHostCommands();
  RegisterSpeakerRecordCommands();
  banks_ = std::make_unique<TBankSet>();
  // The callback captures this hub, so the bank set must not outlive it. A warning raised before
  // the core exists is dropped, because ScriptWarning needs a core to show it.
  banks_->SetWarning([this](int32_t code, const std::string& name) { ScriptWarning(code, name); });
  settings_ = std::make_unique<TSettings>();
  // A plain copy of the bank set's pointer, valid only while banks_ keeps the same set; code that
  // replaces banks_ has to fetch it again.
  cachedSurfaceBank_ = banks_->GetSurfaceBank();
}

gEngine::~gEngine() {
  // The hub's own Shutdown: a game's hub has finished its own parts before this runs.
  gEngine::Shutdown();
  // Goes only after Shutdown, because the sound manager was made with a pointer to these settings.
  settings_.reset();
  banks_.reset();
  // A hub constructed later has taken the pointer over; destroying the older one must then leave
  // it alone.
  if (gEngineHub == this) gEngineHub = nullptr;
}

// ---- the display object ---------------------------------------------------------------------

TSize gEngine::GetSize() const { return graphic_ ? graphic_->GetSize() : TSize{}; }

void gEngine::SetSize(int32_t w, int32_t h) {
  if (graphic_) graphic_->SetSize(w, h);
}

void gEngine::Draw(TArgbImage& target) {
  if (IsVisible() && graphic_) graphic_->Draw(target);
}

// ---- factories ------------------------------------------------------------------------------

std::unique_ptr<gMemory> gEngine::CreateMemory() { return std::make_unique<gMemory>(); }

std::unique_ptr<TSceneGraphicsBase> gEngine::CreateGraphic() { return nullptr; }

std::unique_ptr<TDocumentSetBase> gEngine::CreateDoc() { return nullptr; }

std::unique_ptr<TDocFrameBase> gEngine::CreateDocFrame(int32_t /*index*/) { return nullptr; }

std::unique_ptr<TDocFrameBase> gEngine::CreateDocLog() { return nullptr; }

std::unique_ptr<gMusic> gEngine::CreateSound() {
  return std::make_unique<gMusic>(settings_.get());
}

std::unique_ptr<gCore> gEngine::CreateCore() { return std::make_unique<gCore>(); }

std::unique_ptr<TTextOutJobBase> gEngine::CreateTextOutJob() { return nullptr; }

std::unique_ptr<TClickJobBase> gEngine::CreateClickJob() { return nullptr; }

std::unique_ptr<TResidentJobBase> gEngine::CreateResidentJob(int32_t /*code*/) {
  return nullptr;
}

std::unique_ptr<TMenuJobBase> gEngine::CreateMenuJob() { return nullptr; }

// ---- life cycle -----------------------------------------------------------------------------

bool gEngine::Init(TWindow* window, TScreen* screen, TSoundMaster* soundMaster,
                   TInputManager* input) {
  // Stored before anything is created: CreateSubsystems hands the sound master and the window to
  // the sound manager, and a failure below is reported over this window.
  window_ = window;
  screen_ = screen;
  soundMaster_ = soundMaster;
  input_ = input;
  try {
    CreateSubsystems();
    InitDefaults();
    ResetAll();
    // Comes after ResetAll, so that reset cannot touch what is loaded here. The core needs no null
    // test, since CreateSubsystems throws when there is none.
    core_->LoadGlobal();
  } catch (TError& error) {
    ShowMessageBox(error.GetMessage(), settings_->Product, platform::MessageBoxOk);
    return false;
  }
  return true;
}

void gEngine::CreateSubsystems() {
  // Each object is stored in its member before its own set-up call runs, so code reached from that
  // call can already find it through the hub.
  memory_ = CreateMemory();
  if (!memory_ || !memory_->LoadMemoryMap(settings_->MemName)) {
    ThrowErrorArg(ErrMemoryMapFile, settings_->MemName);
  }

  graphic_ = CreateGraphic();
  if (!graphic_ || !graphic_->Init(settings_->ScreenSize.cx, settings_->ScreenSize.cy)) {
    ThrowError(ErrInitGraphics);
  }

  // No document set is a hub without documents; one that cannot make its frames is a failure.
  doc_ = CreateDoc();
  if (doc_ && !doc_->CreateFrames()) ThrowError(ErrInitDocument);

  sound_ = CreateSound();
  if (!sound_ || !sound_->Init(soundMaster_, window_)) ThrowError(ErrInitSound);
  if (soundMaster_ != nullptr) soundMaster_->SetLevel(settings_->Status.Volume);

  // The core comes last, so the variables, the scene, the sound and any documents are in place
  // when its Init asks the hub for jobs.
  core_ = CreateCore();
  if (!core_ || !core_->Init()) ThrowError(ErrInitCore);
}

void gEngine::SetHostCallback(HostCallback callback, uint32_t data) {
  hostCallback_ = callback;
  hostData_ = data;
}

void gEngine::InitDefaults() {}

// The null tests let it run before Init or after Shutdown too, when only the banks are left to
// clear.
void gEngine::ResetAll() {
  if (core_) core_->Reset();
  if (graphic_) graphic_->Reset();
  if (doc_) doc_->Reset();
  if (sound_) sound_->ResetAll();
  if (memory_) memory_->ResetAreaG();
  if (banks_) banks_->ClearAll();
}

bool gEngine::RunScript(const std::string& file, const std::string& label) {
  if (!core_) return false;
  // A failed start throws out of here, so no snapshot is taken of a script that never began.
  core_->StartScript(file, label);
  core_->TakeSnapshot();
  return true;
}

// May run more than once: each part is null after its turn, so the destructor's call does nothing
// after an explicit Shutdown.
void gEngine::Shutdown() {
  if (core_) {
    // The common data is written first, while the other subsystems still exist.
    core_->SaveGlobal();
    core_->Clear();
    // The member is already null while the core's destructor runs, so GetCore gives null to
    // anything called from there.
    core_.reset();
  }
  if (memory_) {
    memory_->Clear();
    memory_.reset();
  }
  if (sound_) {
    sound_->Release();
    sound_.reset();
  }
  if (doc_) {
    doc_->Clear();
    doc_.reset();
  }
  if (graphic_) {
    graphic_->ClearAll();
    graphic_.reset();
  }
}

bool gEngine::RunFrame() { return core_ ? core_->Run() : false; }

int32_t gEngine::CallHost(int32_t a, int32_t b, int32_t* c) {
  return hostCallback_ != nullptr ? hostCallback_(a, b, c, hostData_) : 0;
}

// A scene must supply a movie player whether or not a movie is open, as the result is used
// directly here and in Pause and Resume.
bool gEngine::IsMediaIdle() { return !graphic_ || !graphic_->GetMoviePlayer()->IsOpen(); }

void gEngine::Pause() {
  if (core_) core_->Suspend(SuspendInactive);
  if (graphic_ && graphic_->GetMoviePlayer()->IsOpen()) graphic_->GetMoviePlayer()->Pause();
}

// Undoes Pause in reverse order: the movie runs again before the core is released.
void gEngine::Resume() {
  if (graphic_ && graphic_->GetMoviePlayer()->IsOpen()) graphic_->GetMoviePlayer()->Resume();
  if (core_) core_->Resume(SuspendInactive);
}

// Uses a reason of its own, apart from the SuspendInactive of Pause, so that the core can tell the
// host's hold from an inactive application.
bool gEngine::SuspendScript() { return core_ ? core_->Suspend(SuspendHost) : false; }

void gEngine::ResumeScript() {
  if (core_) core_->Resume(SuspendHost);
}

bool gEngine::IsFullScreen() { return window_ != nullptr && window_->IsFullScreen(); }

// ---- accessors ------------------------------------------------------------------------------

ScriptBank* gEngine::GetScriptBank() const { return banks_ ? banks_->GetScriptBank() : nullptr; }

SpdBank* gEngine::GetSpdBank() const { return banks_ ? banks_->GetSpdBank() : nullptr; }

AlphaChBank* gEngine::GetAlphaChBank() const {
  return banks_ ? banks_->GetAlphaChBank() : nullptr;
}

TDocFrameBase* gEngine::GetCurrentDocFrame() const {
  return doc_ ? doc_->GetFrame(doc_->GetFrameNo()) : nullptr;
}

TDocFrameBase* gEngine::GetDocFrame(int32_t index) const {
  return doc_ ? doc_->GetFrame(index) : nullptr;
}

void gEngine::ScriptWarning(int32_t code, const std::string& name) {
  if (core_) core_->ShowScriptWarning(code, name);
}

bool gEngine::ApplyImage(TImageView* view, const std::string& name) {
  return loader_.LoadInto(view, name);
}

std::unique_ptr<TDisplayObject> gEngine::LoadGraphic(const std::string& name) {
  return loader_.CreateGraphic(name);
}

// Shares the one loader_ with LoadGraphic, and each call overwrites the parsed name and options,
// so nothing read from the loader outlasts the next call.
bool gEngine::PreloadImage(const std::string& name) { return loader_.ReloadSurface(name); }

void gEngine::ReleaseImageObject(TDisplayObject* object) {
  if (object == nullptr) return;
  switch (object->GetKind()) {
    case KindImage:
      // Only an image of the bank goes back to it: an image set on a sprite by its owner (the
      // image cache, a caller's own image) stays with that owner.
      if (TImageView* view = object->GetImageView();
          view != nullptr && cachedSurfaceBank_ && cachedSurfaceBank_->Find(view->GetImage())) {
        TArgbImage* image = view->GetImage();
        // Detached before the release, so the view never points at an image the bank may have
        // dropped.
        view->SetImage(nullptr);
        cachedSurfaceBank_->Release(image);
      }
      break;
    case KindAnimScript:
      // The sprite holds its image through the animation host and hands it back itself; done
      // here, its destructor finds nothing left to release.
      if (auto* sprite = dynamic_cast<AnisObjEx*>(object)) {
        sprite->ReleaseImage();
      } else if (TImageView* view = object->GetImageView();
                 view != nullptr && cachedSurfaceBank_ && cachedSurfaceBank_->Find(view->GetImage())) {
        // A sprite of this kind but of another class cannot release its own image, so it is
        // handled like an image sprite.
        TArgbImage* image = view->GetImage();
        view->SetImage(nullptr);
        cachedSurfaceBank_->Release(image);
      }
      break;
    case KindSpd:
      // The definition goes back to the sprite-definition bank; the sprite forgets it.
      if (auto* sprite = dynamic_cast<TSpdSprite*>(object); sprite != nullptr && banks_) {
        // Pairs with the Acquire in TGraphicLoader::CreateSpdSprite.
        if (TSpdData* data = sprite->GetData()) banks_->GetSpdBank()->ReleaseObject(data);
        sprite->SetData(nullptr);
      }
      break;
    default:
      break;
  }
}

int32_t gEngine::ShowMessageBox(const std::string& text, const std::string& caption,
                                int32_t type) {
  if (window_ != nullptr) return window_->MessageBox(text, caption, type);
  return platform::ShowMessageBox(text, caption, type);
}
