// The real display: an SDL window with a streaming texture as the back buffer (32-bit XRGB);
// a lock hands out the texture's own memory, so an upload is one pass of conversion.
// Full screen is the desktop's full screen with the logical size letterboxed into it; the
// pointer is mapped back to the logical size. The window is made on the first Open and kept
// until the object goes.
#pragma once

#include <string>

#include "platform/display.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

class SdlDisplay final : public Display {
public:
  explicit SdlDisplay(std::string title = std::string());
  ~SdlDisplay() override;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  std::vector<DisplayMode> ListModes() override;
  int32_t DesktopDepth() override { return 32; }
  DisplayOpenResult Open(bool fullScreen, int32_t width, int32_t height, int32_t depth,
                         int32_t backBuffers) override;
  void Close() override;
  bool IsOpen() const override { return texture_ != nullptr; }
  bool GetPixelFormat(DisplayPixelFormat* format) override;
  DisplayStatus Lock(LockedBuffer* buffer) override;
  void Unlock() override;
  DisplayStatus Present(bool blit) override;
  DisplayStatus Restore() override { return IsOpen() ? DisplayStatus::Ok : DisplayStatus::Failed; }
  DisplayStatus Fill(int32_t x, int32_t y, int32_t width, int32_t height,
                     uint32_t value) override;
  DisplayStatus SetBlackPalette() override { return DisplayStatus::Ok; }
  void MapPointer(int32_t* x, int32_t* y) override;

  // The window (null before the first Open), for the window layer and the tests.
  SDL_Window* Window() const { return window_; }
  // Draws into a window made by the window service (not owned) in place of a window of its own;
  // null gives it back (the renderer made for it goes).
  void UseWindow(SDL_Window* window);
  bool IsFullScreen() const { return fullScreen_; }

private:
  bool EnsureVideo();

  std::string title_;
  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  bool ownsWindow_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool fullScreen_ = false;
  bool locked_ = false;
  int32_t width_ = 0, height_ = 0;
};

}  // namespace platform
