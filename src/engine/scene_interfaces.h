// What the engine hub and the script core ask of the scene subsystem: the scene graphic manager,
// the document set with its message frames, and the text output job. The scene library lies above
// the engine, so the engine knows these objects only through the abstract classes below; the
// scene's classes derive from them, and a hub subclass in the scene creates them through the
// hub's factories. The engine's own hub makes none of them: without a scene it cannot start
// (no scene graphic), and its core has no text output, click wait or message-window jobs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/job.h"
#include "graphics/display_group.h"

class TMoviePlayer;
class TScreenFader;
class TArchive;
class Thread;

// The scene graphic manager, a display group of 256 depth lists. The core empties the lists
// (ClearLayers) before every pass, steps the scene (Update) and has it fill the lists for a shown
// frame (BuildDrawList); the hub draws it as a group.
class TSceneGraphicsBase : public TDisplayGroup {
 public:
  static constexpr int32_t kLayerCount = 256;

  // The group size and its 256 depth lists; false when the scene cannot be set up.
  virtual bool Init(int32_t width, int32_t height) = 0;
  // Back to the state of a new game.
  virtual void Reset() = 0;
  // Releases every picture the scene holds (teardown).
  virtual void ClearAll() = 0;
  // Steps the scene's animations and fader on the script clock.
  virtual void Update() = 0;
  // Whether Update would change nothing now; false unless the scene knows.
  virtual bool IsUpdateIdle() { return false; }
  // Fills the depth lists for one frame, with or without the message frames; true.
  virtual bool BuildDrawList(bool withText) = 0;
  // The scene's saved form, both directions.
  virtual void Serialize(TArchive* archive) = 0;
  // Reads a saved scene as Serialize loads it into a reset scene, but into objects of its own,
  // so that the scene is not touched; damage throws as the load would. False when this scene
  // cannot read its saved form so (nothing is then read).
  virtual bool CheckSaved(TArchive* /*archive*/) { return false; }
  // The scene's movie player; never null.
  virtual TMoviePlayer* GetMoviePlayer() = 0;
  // The scene's colour fader; null when it has none.
  virtual TScreenFader* GetScreenFader() { return nullptr; }
};

// One message frame as the core's show and hide requests and the system variables see it.
class TDocFrameBase {
 public:
  TDocFrameBase() = default;
  TDocFrameBase(const TDocFrameBase&) = delete;
  TDocFrameBase& operator=(const TDocFrameBase&) = delete;
  virtual ~TDocFrameBase() = default;

  // Which show and hide requests apply to the frame (a bit set).
  virtual int32_t GetVisibleMode() const = 0;
  // The frame's opacity while text is visible (0: hidden).
  virtual int32_t GetBlend() const = 0;
  virtual void SetBlend(int32_t blend) = 0;
  // The pen, relative to the frame's area, and the font size in force.
  virtual int32_t GetPenX() const = 0;
  virtual int32_t GetPenY() const = 0;
  virtual int32_t GetFontSize() const = 0;
};

// The document set: the eight message frames (made through the hub's frame factories by
// CreateFrames), the backlog, the current frame number and the text-visible switch.
class TDocumentSetBase {
 public:
  static constexpr int32_t kFrameCount = 8;

  TDocumentSetBase() = default;
  TDocumentSetBase(const TDocumentSetBase&) = delete;
  TDocumentSetBase& operator=(const TDocumentSetBase&) = delete;
  virtual ~TDocumentSetBase() = default;

  // Makes every missing frame and the backlog through the hub's factories, then resets; false
  // when a factory gave nothing.
  virtual bool CreateFrames() = 0;
  // Deletes the frames and the backlog (teardown).
  virtual void Clear() = 0;
  // Back to the state of a new game: frame 0 current, text visible.
  virtual void Reset() = 0;
  // The documents' saved form, both directions.
  virtual void Serialize(TArchive* archive) = 0;
  // Reads saved documents as Serialize loads them, taking nothing over; damage throws as the
  // load would. False when these documents cannot read their saved form so (nothing is then
  // read).
  virtual bool CheckSaved(TArchive* /*archive*/) { return false; }
  // Frame 0..7; null for any other number or a frame not made.
  virtual TDocFrameBase* GetFrame(int32_t index) = 0;
  // The number of the frame text goes to (0..7).
  virtual int32_t GetFrameNo() const = 0;
  virtual void SetTextVisible(bool visible) = 0;
};

// The text output job, a singleton of the core: the text instruction arms it with the thread
// and the text (Begin), and the core lists it; it holds the thread while it types. The core
// resets it with every reset.
class TTextOutJobBase : public Dwarf {
 public:
  // Idle: finished, not holding, without an owner thread.
  virtual void Reset() = 0;
  // Arms the job to type the text for the thread.
  virtual void Begin(Thread* thread, const std::string& text) = 0;
};

// The click wait, a singleton of the core: the line-end and page-end commands arm it (Begin) and
// the core lists it; it holds the thread until a click, skipping or a timeout ends it. The
// commands also set its timeouts and cursor placement. The core resets it with every reset.
class TClickJobBase : public Dwarf {
 public:
  // Idle, timeouts and placements back to their defaults, cursors unloaded.
  virtual void Reset() = 0;
  // Kind: 0 nothing, 1 a line feed, 2 a new page at the end; cursor: 0 none, 1 line, 2 page.
  virtual void Begin(Thread* thread, int32_t kind, int32_t cursor) = 0;
  // Type: 0 no timeout, 1 auto mode, 2 auto mode and the wait's own timeout.
  virtual void SetTimeouts(int32_t type, int32_t timeout, int32_t voiceTimeout) = 0;
  // Which: 0 the line cursor, 1 the page cursor of the current frame.
  virtual void SetCursorPlacement(int32_t which, int32_t align, int32_t x, int32_t y) = 0;
  // Whether the voice is stopped when the wait ends.
  virtual void SetVoiceTimeoutEnabled(bool on) = 0;
  // The cursor animations from the system folder; nothing where there are none.
  virtual void LoadCursors() {}
  // Every cursor's program cleared.
  virtual void RewindCursors() {}
};

// A resident job of the message window (the mode jobs and the backlog viewer): listed for the
// core's whole life, its images loaded at the core's Init and given back at its Clear, reset with
// every reset. Scripts place its buttons through the scene's commands.
class TResidentJobBase : public Dwarf {
 public:
  // Listed without an owner, every flag clear; placements back to their defaults.
  virtual void Reset() = 0;
  // Its button images from the system folder; nothing where there are none.
  virtual void LoadImages() {}
  // Every image's program cleared.
  virtual void RewindImages() {}
  // The skip job only: an advance button was pressed while skip mode is on. Returns whether a
  // stop was pending already.
  virtual bool TakeSkipStart() { return false; }
};

class Menu;

// The choice menu job, a singleton of the core: the core's RunMenu arms it with the thread, the
// pending choice list, the return landing's number and the flags (Begin), and lists it. It holds
// the thread until a choice is made unless a flag leaves the script running. The core resets it
// with every reset. A hub without a scene has none (the core then runs no menu).
class TMenuJobBase : public Dwarf {
 public:
  // Idle, every look setting back to its default.
  virtual void Reset() = 0;
  // Flags: bit 0 the thread goes on; bit 1 the menu is only shown (no input, the thread goes on).
  virtual void Begin(Thread* thread, Menu* menu, int32_t landing, int32_t flags) = 0;
  // "$SELECT" = -1, then Finish.
  virtual void Cancel() = 0;
  // The menu's sounds from the file locator.
  virtual void LoadSounds() {}
};
