// The application object: the process-level facts (executable folder, maker and product), the
// main window and the game object; it guards against a second running instance, runs the message
// loop whose idle step is one game frame, turns the fatal error types into message boxes and
// tears everything down in a fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window.h"

class TWindow;


// What the application asks of its game object (the top of the game-object chain).
class TApplicationGame {
 public:
  virtual ~TApplicationGame() = default;
  virtual bool Init(TWindow* mainWindow) = 0;
  // One frame; false when the game has ended.
  virtual bool RunFrame() = 0;
  // The shutdown of the chain, once after the loop.
  virtual void DeleteAllTasks() = 0;
};

class TApplication {
 public:
  TApplication(std::string maker, std::string product);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  virtual std::string GetMaker() const { return maker_; }
  virtual void SetMaker(const std::string& maker) { maker_ = maker; }
  virtual std::string GetProduct() const { return product_; }
  virtual void SetProduct(const std::string& product) { product_ = product; }
  // Takes the executable's folder (the game folder of the player) and file name; true.
  virtual bool Init();
  virtual void SetMainWindow(TWindow* window) { mainWindow_ = window; }
  virtual TWindow* GetMainWindow() const { return mainWindow_; }
  // The module path: the folder given by SetExeDir, else the platform's executable folder.
  virtual std::string GetModulePath() const;
  virtual std::string GetExeName() const { return exeName_; }
  virtual std::string GetExeDir() const { return exeDir_; }
  virtual std::string MakeExePath(const std::string& name) const;
  // Runs until WM_QUIT; its code.
  virtual int32_t MessageLoop();
  // Dispatches waiting messages; false once WM_QUIT came.
  virtual bool PumpMessages();
  // The main window's hooks get MsgIdle.
  virtual bool OnIdle();
  virtual int32_t MessageBoxText(const std::string& text, int32_t type);
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type);

  // The folder the program runs on in place of the executable's own (the player's game folder).
  void SetModuleFolder(const std::string& folder) { moduleFolder_ = folder; }
  bool QuitSeen() const { return quit_; }
  int32_t ExitCode() const { return exitCode_; }

 protected:
  bool quit_ = false;
  int32_t exitCode_ = 0;
  TWindow* mainWindow_ = nullptr;
  std::string maker_, product_, exeName_, exeDir_, moduleFolder_;
};

// The application in force (the last constructed), or null.
extern TApplication* gApplication;

// The single-instance guard: held from Create until the object goes.
class TNamedMutex {
 public:
  TNamedMutex() = default;
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;
  // True when this process now holds the name.
  bool Create(const std::string& name);
  bool IsHeld() const { return held_; }

 private:
  platform::FlockInstanceLock lock_;
  bool held_ = false;
};

class TGameApplication : public TApplication {
 public:
  // The game object is owned.
  TGameApplication(std::string appName, std::unique_ptr<TApplicationGame> game,
                   std::string maker, std::string product);
  ~TGameApplication() override;

  virtual std::unique_ptr<TWindow> CreateMainWindow();
  // The whole run: single instance, window, game start, loop, teardown; the exit code.
  virtual int32_t Run();
  bool OnIdle() override;

  TApplicationGame* GetGame() const { return game_.get(); }
  const std::string& GetAppName() const { return appName_; }
  // True when the last Run ended because another instance was running.
  bool FoundOtherInstance() const { return otherInstance_; }

 protected:
  std::string appName_;
  TNamedMutex mutex_;
  std::unique_ptr<TApplicationGame> game_;
  std::unique_ptr<TWindow> window_;
  bool otherInstance_ = false;
};
