/*
 * Shows a 32-bit picture in an SDL window: the caller writes pixels into a streaming texture
 * between Lock and Unlock, and Present scales it to the window. The texture stands for "open", so
 * most calls fail or do nothing without it. Window and renderer are made on the first Open and
 * outlive Close, which lets a change of mode reuse them. The window may also come from outside
 * through UseWindow and is then not destroyed here.
 */
#include "platform/sdl/display_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform {

SdlDisplay::SdlDisplay(std::string title) : title_(std::move(title)) {}

// The renderer belongs to the window, so it goes first; the video subsystem goes last, and only if
// this object started it.
SdlDisplay::~SdlDisplay() {
  Close();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr && ownsWindow_) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlDisplay::EnsureVideo() {
  if (videoStarted_) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  videoStarted_ = true;
  return true;
}

std::vector<DisplayMode> SdlDisplay::ListModes() {
  std::vector<DisplayMode> modes;
  if (!EnsureVideo()) return modes;
  // The back buffer is always 32-bit and full screen scales it, so every size the display
  // offers is listed in 32 bits, and the logical size is always among them.
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    const DisplayMode entry{mode.w, mode.h, 32};
    // SDL lists a size once for each refresh rate; the search keeps one entry per size.
    if (std::find(modes.begin(), modes.end(), entry) == modes.end()) modes.push_back(entry);
  }
  const DisplayMode logical{800, 600, 32};
  if (std::find(modes.begin(), modes.end(), logical) == modes.end()) modes.push_back(logical);
  return modes;
}

DisplayOpenResult SdlDisplay::Open(bool fullScreen, int32_t width, int32_t height, int32_t,
                                   int32_t) {
  // Drops the old texture first, so a failed Open leaves the display closed even if it was open
  // before.
  Close();
  if (!EnsureVideo()) return {DisplayOpenStep::Primary, DisplayStatus::NoHardware};
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return {DisplayOpenStep::Offscreen, DisplayStatus::UnsupportedMode};
  }
  if (window_ == nullptr) {
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) return {DisplayOpenStep::Primary, DisplayStatus::Failed};
    ownsWindow_ = true;
  }
  if (renderer_ == nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    // Falls back to SDL's software renderer when no default one can be made.
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return {DisplayOpenStep::Primary, DisplayStatus::Failed};
  }
  if (fullScreen) {
    // The desktop's full screen through the window manager, and the same by hand (a borderless
    // window over the whole display) for X servers without one.
    SDL_Rect bounds;
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) {
      return {DisplayOpenStep::SetMode, DisplayStatus::UnsupportedMode};
    }
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      return {DisplayOpenStep::SetMode, DisplayStatus::UnsupportedMode};
    }
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, width, height);
    // Full screen moved the window to the display's corner, so it is centred again; a window that
    // was not full screen keeps its place.
    if (fullScreen_) {
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  }
  fullScreen_ = fullScreen;
  // From here SDL scales the picture to the window and keeps its proportions, with borders where
  // they differ.
  SDL_RenderSetLogicalSize(renderer_, width, height);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (texture_ == nullptr) {
    return {fullScreen ? DisplayOpenStep::BackBuffer : DisplayOpenStep::Offscreen,
            DisplayStatus::OutOfVideoMemory};
  }
  width_ = width;
  height_ = height;
  return {};
}

// The caller keeps ownership of window. The old renderer is tied to the old window and goes before
// it; the next Open makes a new one.
void SdlDisplay::UseWindow(SDL_Window* window) {
  if (window == window_) return;
  Close();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_ != nullptr && ownsWindow_) SDL_DestroyWindow(window_);
  window_ = window;
  ownsWindow_ = false;
}

void SdlDisplay::Close() {
  if (texture_ == nullptr) return;
  SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  // A lock ends with its texture; left set, this would make Lock fail after the next Open.
  locked_ = false;
}

bool SdlDisplay::GetPixelFormat(DisplayPixelFormat* format) {
  if (texture_ == nullptr) return false;
  *format = {32, 0xFF0000, 0xFF00, 0xFF};
  return true;
}

DisplayStatus SdlDisplay::Lock(LockedBuffer* buffer) {
  if (texture_ == nullptr || locked_) return DisplayStatus::Failed;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return DisplayStatus::Failed;
  locked_ = true;
  *buffer = {static_cast<uint8_t*>(pixels), pitch, width_, height_};
  return DisplayStatus::Ok;
}

void SdlDisplay::Unlock() {
  if (!locked_) return;
  SDL_UnlockTexture(texture_);
  locked_ = false;
}

DisplayStatus SdlDisplay::Present(bool) {
  // A locked texture must be unlocked before it can be drawn.
  if (texture_ == nullptr || locked_) return DisplayStatus::Failed;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return DisplayStatus::Failed;
  SDL_RenderPresent(renderer_);
  return DisplayStatus::Ok;
}

// Clips the rectangle to the picture: x = -10 with width 30 fills columns 0 to 19. The sums are
// made in 64 bits so that a large width cannot overflow, and a rectangle wholly outside writes
// nothing.
DisplayStatus SdlDisplay::Fill(int32_t x, int32_t y, int32_t width, int32_t height,
                               uint32_t value) {
  LockedBuffer buffer;
  const DisplayStatus status = Lock(&buffer);
  if (status != DisplayStatus::Ok) return status;
  const int32_t left = std::max(x, 0), top = std::max(y, 0);
  const auto right =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(x) + width, width_));
  const auto bottom =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) + height, height_));
  for (int32_t row = top; row < bottom; ++row) {
    // Rows are pitch bytes apart, which may be more than width * 4.
    uint8_t* line = buffer.bits + static_cast<size_t>(row) * buffer.pitch;
    for (int32_t col = left; col < right; ++col) std::memcpy(line + col * 4, &value, 4);
  }
  Unlock();
  return DisplayStatus::Ok;
}

// Turns window coordinates into picture coordinates. Points on the borders are pulled to the
// nearest edge: at width 800, 805 becomes 799. The inner maximum keeps the upper limit from
// falling below 0 when the width is 0.
void SdlDisplay::MapPointer(int32_t* x, int32_t* y) {
  if (renderer_ == nullptr) return;
  float lx = 0, ly = 0;
  SDL_RenderWindowToLogical(renderer_, *x, *y, &lx, &ly);
  *x = std::clamp(static_cast<int32_t>(lx), 0, std::max(width_ - 1, 0));
  *y = std::clamp(static_cast<int32_t>(ly), 0, std::max(height_ - 1, 0));
}

}  // namespace platform
