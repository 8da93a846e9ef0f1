// The lower levels of the game object: TGameBase binds the frame task manager to the main window,
// the screen size and the file locator; TDeviceGame adds the devices (input, the display in full
// screen or a window with the switch between them, the sound device), modal message boxes and
// the reaction to window messages. Each level's Init, RunFrame, DeleteAllTasks, LoadSettings and
// SaveSettings call the level below first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/input.h"
#include "app/window.h"
#include "base/task.h"
#include "graphics/display_device.h"

class TFileLocator;
class TSettingsStore;

class TGameBase : public TFrameTaskManager, public TApplicationGame {
 public:
  TGameBase();
  ~TGameBase() override;

  uint32_t GetTime() override;
  virtual TWindow* GetMainWindow() const { return mainWindow_; }
  virtual int32_t GetWidth() const { return width_; }
  virtual int32_t GetHeight() const { return height_; }
  virtual int32_t GetBitsPerPixel() const { return bitsPerPixel_; }
  virtual bool IsWindowed() const { return windowed_; }
  virtual bool IsFullScreen() const { return !windowed_; }
  // The frame clock restarts, the window is kept, the locator made, the settings read (null
  // store: the game opens its own file), the window sized to the screen.
  bool Init(TWindow* mainWindow) override;
  virtual void CreateFileLocator();
  virtual bool LoadSettings(TSettingsStore* store);
  virtual bool SaveSettings(TSettingsStore* store);
  void DeleteAllTasks() override;
  bool RunFrame() override { return TFrameTaskManager::RunFrame(); }

  TFileLocator* GetFileLocator() const { return locator_.get(); }

 protected:
  TWindow* mainWindow_ = nullptr;
  int32_t width_ = 640, height_ = 480;
  int32_t bitsPerPixel_ = 32;
  bool windowed_ = false;
  std::unique_ptr<TFileLocator> locator_;
};

class TDeviceGame : public TGameBase, public TGameWindowHost {
 public:
  TDeviceGame();
  ~TDeviceGame() override;

  // The input manager's per-frame update.
  virtual void PollInput();
  virtual void Render() {}
  // Counted; the first pauses the sound device (gSoundDevice), the last Resume resumes it.
  virtual void Suspend();
  virtual void Resume();
  // Full screen (falling back to a window) or a window of the size; false when not even the
  // window can be made.
  virtual bool SetDisplayMode(bool windowed, int32_t width, int32_t height, int32_t bpp);
  virtual bool SwitchDisplayMode(bool windowed);
  virtual void RestoreDisplay();
  void BeginModal() override;
  void EndModal() override;
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type);
  virtual void OnActivateApp(bool active);
  virtual void OnMoveOrSize();
  virtual void OnPaint();
  // The main window's hook.
  virtual intptr_t HandleWindowMessage(TWindow* window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam);

  bool Init(TWindow* mainWindow) override;
  bool RunFrame() override;
  void DeleteAllTasks() override;
  bool LoadSettings(TSettingsStore* store) override;
  bool SaveSettings(TSettingsStore* store) override;

  bool IsWindowed() const override { return TGameBase::IsWindowed(); }
  bool HasOwnCursor() const override { return false; }

  TInputManager& GetInput() { return input_; }
  TDisplayDevice& GetDisplay() { return display_; }
  int32_t GetSuspendCount() const { return suspendCount_; }
  bool IsModal() const { return modal_; }
  bool HasSavedPosition() const { return positionValid_; }
  int32_t SavedX() const { return savedX_; }
  int32_t SavedY() const { return savedY_; }

 protected:
  class DisplayWindowLink : public TDisplayWindow {
   public:
    explicit DisplayWindowLink(TDeviceGame* game) : game_(game) {}
    intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

   private:
    TDeviceGame* game_;
  };

  TInputManager input_;
  int32_t padCount_ = 2;
  int32_t sampleRate_ = 44100;
  int16_t sampleBits_ = 16;
  bool stereo_ = true;
  // Made before the display, which reports its release to it as it goes.
  DisplayWindowLink displayWindow_{this};
  TDisplayDevice display_;
  bool positionValid_ = false;
  int32_t savedX_ = 0, savedY_ = 0;
  bool modal_ = false;
  int32_t suspendCount_ = 0;
  bool hooked_ = false;
};

// The main window's hook that passes every message to the game object (data).
intptr_t ForwardWindowMessage(TWindow* window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam, void* data);
