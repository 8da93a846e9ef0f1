// The document set gDoc: the eight message frames (numbers 0..7), the number of the current frame
// that message text goes to, the backlog frame, the two display switches (text visible, half-width
// full-width space) and the symbol characters, which are drawn from glyph images instead of the
// font. The engine knows it as its TDocumentSetBase; it is the host of its frames (TDocFrameHost)
// and the documents the scene's draw list follows (TGraphicDocuments). Its state is saved under
// the section "gDoc".
//
// What it needs from the engine around it comes through TDocSetHost: the frame factories, the
// scene size, suspending the script core while the backlog is shown, the screen, the user options,
// the text output job and the mask-image bank that holds the symbol images. The defaults go
// through the engine hub and the installed scene host where they exist.
//
// The backlog slot holds whatever frame the backlog factory makes. What only a backlog does
// (recording the frames' commands, being shown, scrolling) is asked through TDocBacklog; a frame
// in the slot without it is never shown and never records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "engine/scene_interfaces.h"
#include "scene/doc_frame.h"
#include "scene/graphic_host.h"

class TAlphaChannel;
class TArchive;
class TDisplayGroup;
class TextOutDwarf;
struct TSettingsStatus;

// What the document set asks of its backlog beyond the frame operations.
class TDocBacklog {
 public:
  // The message frames mirror their recorded commands into the backlog (its Mode has bit 0).
  virtual bool IsRecording() const = 0;
  virtual bool IsShown() const = 0;
  // Shown at the newest entry.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Scrolls by n entries (negative: back); whether the view changed.
  virtual bool Scroll(int32_t lines) = 0;

 protected:
  ~TDocBacklog() = default;
};

// The engine around the document set. Every operation has a default (see each).
class TDocSetHost {
 public:
  TDocSetHost() = default;
  TDocSetHost(const TDocSetHost&) = delete;
  TDocSetHost& operator=(const TDocSetHost&) = delete;
  virtual ~TDocSetHost() = default;

  // Message frame 0..7 and the backlog frame, as the hub's factories make them; null when they
  // cannot, or when what the hub makes is no message frame (a frame of another kind). Without a
  // hub the defaults make plain frames (the backlog with index 0).
  virtual std::unique_ptr<gDocFrame> CreateDocFrame(int32_t index);
  virtual std::unique_ptr<gDocFrame> CreateDocLog();
  // The scene's size, which places frame 0: the hub's (the scene's) size, 800 x 600 without a
  // hub or while the scene has none.
  virtual TSize GetSceneSize();
  // The script core's suspend reasons (the backlog's is 2); nothing without a core.
  virtual void Suspend(int32_t reason);
  virtual void Resume(int32_t reason);
  // The whole screen to be redrawn; nothing without a screen.
  virtual void InvalidateScreen();
  // The user options (face name, TextBold); the hub's, null without a hub.
  virtual const TSettingsStatus* GetSettingsStatus();
  // The script core's text output job; null without a core or when the core's is not this one.
  virtual TextOutDwarf* GetTextOutJob();
  // A symbol image by name from the mask-image bank, one reference each; null when it cannot be
  // had (the default host has no bank: always null; the scene's hub takes the hub's mask bank).
  virtual TAlphaChannel* AcquireSymbolImage(const std::string& name);
  // Hands one reference back (null: nothing); the default gives it to the scene host's mask bank.
  virtual void ReleaseSymbolImage(TAlphaChannel* image);
  // The bank's reference form of an image, both directions; the default is the scene host's
  // mask reference (section "AlphaChBank").
  virtual void SerializeSymbolImageRef(TArchive* archive, TAlphaChannel** image);

  // The host a document set made without one uses.
  static TDocSetHost* Default();
};

class gDoc : public TDocumentSetBase, public TDocFrameHost, public TGraphicDocuments {
 public:
  using TDocumentSetBase::kFrameCount;
  // The suspend reason of the script core while the backlog is shown.
  static constexpr int32_t kSuspendBacklog = 2;

  // Empty: no frames, no backlog (CreateFrames makes them). A null host is the default host.
  explicit gDoc(TDocSetHost* host = nullptr);
  gDoc(const gDoc&) = delete;
  gDoc& operator=(const gDoc&) = delete;
  // Clear.
  ~gDoc() override;

  // While the backlog is hidden: the core suspended for the backlog, the backlog opened, the whole
  // screen invalidated. HideLog undoes it while it is shown. ScrollLog scrolls the shown backlog;
  // false while it is hidden.
  virtual void ShowLog();
  virtual void HideLog();
  virtual bool ScrollLog(int32_t lines);
  // Makes every missing frame and the missing backlog through the host's factories, then Reset.
  // False (and no Reset) when a factory gave nothing.
  bool CreateFrames() override;
  // Deletes the frames and the backlog; the symbols go, their images back to the bank.
  void Clear() override;
  // Every frame reset; text visible; full-width spaces whole; frame 0 current, with the area
  // (24, H - 160, W - 40, H - 24) in the scene's W x H; the symbols emptied; the backlog reset.
  void Reset() override;
  // Section "gDoc": "FrameNo" (compact), "Flag" (bit 0 TextVisible, bit 1 HalfWidthSpace), the
  // eight frames' sections, the backlog's, "SymbolTable" (string), then per symbol "ch" (compact)
  // and its image reference. Loading expects a reset set. Damage throws TError ErrExchangeCode: a
  // frame number outside 0..7, a symbol table whose characters are not symbol characters or
  // repeat, or an entry whose character is not the table's.
  void Serialize(TArchive* archive) override;
  // The section read and checked as a load reads it, then dropped. True.
  bool CheckSaved(TArchive* archive) override;
  // The backlog while it is shown, else the eight frames in order.
  void AddFramesToDrawList(TDisplayGroup& group) override;

  // While the backlog is shown its dirty flag, else whether any frame is dirty.
  bool IsAnyFrameDirty() const override;
  // Sets the switch and invalidates what is drawn: the backlog while shown, else the frames.
  void SetTextVisible(bool visible) override;
  void SetHalfWidthSpace(bool on) { HalfWidthSpace = on; }
  // A symbol for the character code from the named image. False, changing nothing, when the
  // character is a symbol already or the code is no single whole character (0, a lead byte
  // alone, an invalid pair, anything above 0xFFFF). An image that cannot be had still makes the
  // character a symbol, drawn as nothing.
  bool AddSymbol(int32_t code, const std::string& imageName);

  // Frame 0..7, null for any other number or a frame not made.
  gDocFrame* GetFrame(int32_t index) override;
  gDocFrame* GetCurrentFrame() { return GetFrame(FrameNo); }
  int32_t GetFrameNo() const override { return FrameNo; }
  // Selects the current frame; a number outside 0..7 is ignored (false).
  bool SetFrameNo(int32_t number);
  gDocFrame* GetLogFrame() override { return Log.get(); }
  // The backlog operations of the frame in the backlog slot, null when it has none.
  TDocBacklog* GetBacklog() const { return backlog_; }
  bool IsLogShown() const override;
  const std::string& GetSymbolTable() const { return SymbolTable; }
  TDocSetHost* GetHost() const { return host_; }

  // TDocFrameHost.
  gDocFrame* GetRecordingLog() override;
  bool IsTextVisible() const override { return TextVisible; }
  bool IsHalfWidthSpace() const override { return HalfWidthSpace; }
  bool FindSymbol(int32_t code, const TAlphaChannel** image) const override;
  const TSettingsStatus* GetSettingsStatus() const override;
  // Forwarded to the text output job's "Interval" and "IntervalEnable".
  void SetTextInterval(int32_t interval) override;
  void SetIntervalEnable(bool enable) override;
  // The current frame's page-start attributes.
  const gDocAttr* GetCurrentPageAttr() override;

  struct TSymbol {
    int32_t Code = 0;
    TAlphaChannel* Image = nullptr;  // one bank reference; null: drawn as nothing
  };

 protected:
  // Releases every symbol image and empties the table and the list.
  void ClearSymbols();
  // Puts the backlog frame in its slot (null empties it) and finds its backlog operations.
  void SetLog(std::unique_ptr<gDocFrame> log);

  std::array<std::unique_ptr<gDocFrame>, kFrameCount> Frames;
  int32_t FrameNo = 0;         // "FrameNo": 0..7
  bool TextVisible = true;     // "Flag" bit 0
  bool HalfWidthSpace = false; // "Flag" bit 1
  std::unique_ptr<gDocFrame> Log;
  std::string SymbolTable;       // "SymbolTable": the symbol characters in the order added
  std::vector<TSymbol> Symbols;  // one per SymbolTable character, same order

 private:
  // The loading half of Serialize; what was read is taken over only when takeOver is set.
  void LoadSaved(TArchive* archive, bool takeOver);
  TDocSetHost* host_;
  TDocBacklog* backlog_ = nullptr;  // Log's backlog operations, or null
};

// True for a code that is one whole character: a single byte 1..0xFF that is no lead byte, or a
// lead byte and a trail byte.
bool IsSymbolCharacter(int32_t code);
