// Shared pieces of the message-frame tests: a double of the document set the frames ask about,
// a screen link that collects invalidated rectangles, and helpers to read a frame's stream and to
// save and load a frame through the archive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "base/geometry.h"
#include "base/stream.h"
#include "graphics/alpha_mask.h"
#include "graphics/display_object.h"
#include "scene/doc_frame.h"

namespace doc_test {

// The world around the frames, with every answer settable and the text-output calls recorded.
class FakeDocHost : public TDocFrameHost {
 public:
  virtual ~FakeDocHost() = default;
  gDocFrame* GetRecordingLog() override { return Log; }
  bool IsTextVisible() const override { return TextVisible; }
  bool IsHalfWidthSpace() const override { return HalfWidthSpace; }
  bool FindSymbol(int32_t code, const TAlphaChannel** image) const override {
    auto it = Symbols.find(code);
    if (it == Symbols.end()) return false;
    if (image != nullptr) *image = it->second;
    return true;
  }
  const TSettingsStatus* GetSettingsStatus() const override { return &Status; }
  void SetTextInterval(int32_t interval) override { Intervals.push_back(interval); }
  void SetIntervalEnable(bool enable) override { IntervalEnables.push_back(enable); }

  gDocFrame* Log = nullptr;  // the backlog to mirror into (recording on), or null
  bool TextVisible = true;
  bool HalfWidthSpace = false;
  std::map<int32_t, const TAlphaChannel*> Symbols;  // a null image: a symbol without image
  TSettingsStatus Status;
  std::vector<int32_t> Intervals;
  std::vector<bool> IntervalEnables;
};

// Collects the rectangles reported to the screen while it lives.
class CaptureScreenLink : public TScreenLink {
 public:
  CaptureScreenLink() : saved_(gScreenLink) { gScreenLink = this; }
  virtual ~CaptureScreenLink() { gScreenLink = saved_; }
  CaptureScreenLink(const CaptureScreenLink&) = delete;
  CaptureScreenLink& operator=(const CaptureScreenLink&) = delete;

  void AddDirtyRect(const TRect& rect) override { Rects.push_back(rect); }
  TSize GetScreenSize() const override { return TSize{800, 600}; }

  std::vector<TRect> Rects;

 private:
  TScreenLink* saved_;
};

// Bytes from a list of values (for hand-written expected streams).
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The frame's command stream as written so far.
inline std::string DocBytes(gDocFrame& frame) {
  const uint32_t n = frame.Doc.Tell();
  if (n == 0) return std::string();
  return std::string(reinterpret_cast<const char*>(frame.Doc.GetBuffer()), n);
}

// The frame's saved form.
inline std::string SaveFrame(gDocFrame& frame) {
  TMemoryStream stream(EncShiftJis);
  {
    TArchive archive(&stream, true);
    frame.Serialize(&archive);
  }
  const uint32_t n = stream.GetSize();
  return n == 0 ? std::string() : std::string(reinterpret_cast<const char*>(stream.GetBuffer()), n);
}

// Loads the frame from a saved form; TError propagates.
inline void LoadFrame(gDocFrame& frame, const std::string& bytes) {
  std::string copy = bytes;
  TMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()), 0, EncShiftJis);
  TArchive archive(&stream, false);
  frame.Serialize(&archive);
}

// The pixels of the frame's surface (empty without one).
inline std::vector<uint32_t> SurfacePixels(const gDocFrame& frame) {
  const TArgbImage* image = frame.GetSurfaceImage();
  std::vector<uint32_t> pixels;
  if (image == nullptr) return pixels;
  for (int32_t y = 0; y < image->Height; ++y) {
    for (int32_t x = 0; x < image->Width; ++x) pixels.push_back(image->GetPixel(x, y));
  }
  return pixels;
}

}  // namespace doc_test
