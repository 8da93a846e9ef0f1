// Animation-script sprites: an image sprite driven by a compiled ".as" program (as_script.h).
// Every frame the sprite is stepped with the clock and runs the statements whose time has come,
// changing its image, offset, position and opacity and reporting what changed to the screen.
//
// TAnimScriptSprite runs a program; AnisObjEx is the form scripts create and save slots store,
// taking its files and images through the installed TAnimScriptHost (the scene installs one over
// its file locator and image source; the default host has no files and no images).
//
// A program that loops without ever reaching a later time would keep a step running for ever:
// each step runs at most StepLimit statements; past that the program stops, and the host is told
// which file and line looped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "graphics/as_script.h"
#include "graphics/sprite.h"

class TArchive;
class TArgbImage;
class TStream;

// The generator of the "r" value of "f" statements; seeded with the time when the first sprite
// is made.
extern TRandom gRandom;

// What the sprites need from the engine: their files, their images, the clock their saved run
// state is measured on, and where warnings go. Every operation has a default that does the least.
class TAnimScriptHost {
 public:
  virtual ~TAnimScriptHost() = default;
  // The named file (an engine name), or null.
  virtual std::unique_ptr<TStream> OpenFile(const std::string& name);
  // The image for an image name with options, one reference per call; null when there is none.
  virtual TArgbImage* AcquireImage(const std::string& name);
  virtual void ReleaseImage(TArgbImage* image);
  // Makes an image resident ahead of use; nothing by default.
  virtual void PreloadImage(const std::string& name);
  // The game clock (ms) of saved run states.
  virtual uint32_t GetClock();
  // A problem with a program (a file that does not load, a step that had to be cut off).
  virtual void Warning(const std::string& text);

  static TAnimScriptHost* Installed();
  // Installs a host (null: the default) and returns the one installed before (null: default).
  static TAnimScriptHost* Install(TAnimScriptHost* host);
};

class TAnimScriptSprite : public TAnimScript, public TSurfaceSprite {
 public:
  TAnimScriptSprite();
  TAnimScriptSprite(const TAnimScriptSprite& other);
  TAnimScriptSprite& operator=(const TAnimScriptSprite&) = delete;
  ~TAnimScriptSprite() override;

  // The program of the other sprite (path, size, names, statements); then stopped.
  virtual void CopyProgramFrom(const TAnimScriptSprite& other);
  // Compiles the stream; with at least one statement the folder becomes Path and the result is
  // true. Stopped afterwards. `name` names the file in messages.
  virtual bool LoadFromStream(TStream* stream, const std::string& folder,
                              const std::string& name = std::string());
  // Opens the file through the host; its folder is the directory part of the name.
  virtual bool LoadFile(const std::string& name);

  virtual TPoint GetScriptPos() const { return TPoint{ScriptX, ScriptY}; }
  virtual TPoint GetOffset() const { return TPoint{OffsetX, OffsetY}; }
  // From time 0 with offset (0, 0) and no image; nothing without a program.
  virtual void Restart();
  // Stopped, image released.
  virtual void StopProgram();
  virtual void Step(uint32_t now);
  // Applies the image name (relative to Path) to the view; the base class has no images.
  virtual void SetImageByName(const std::string& name);
  virtual void ReleaseImage();
  // Program, view and display fields and the run state.
  virtual void CopyStateFrom(const TAnimScriptSprite& other);

  void SetVisible(bool visible) override;
  void SetX(int32_t x) override;
  void SetY(int32_t y) override;
  void SetPos(int32_t x, int32_t y) override;
  void MoveBy(int32_t dx, int32_t dy) override;
  TSize GetSize() const override;
  int32_t GetWidth() const override { return GetSize().cx; }
  int32_t GetHeight() const override { return GetSize().cy; }
  DisplayKind GetKind() const override { return KindAnimScript; }

  // Step(now) on every sprite of the type. A sprite whose step can only record the clock (its
  // program stopped and its time base set) is left out of the walk until something may start it
  // again; the clock it would have recorded is kept aside (GetLastNow), so every field reads as
  // if the sprite had been stepped.
  static void StepAllOfType(int32_t type, uint32_t now);
  // Whether StepAllOfType (type, now) would change nothing: no sprite of the type in the walk,
  // and the last step of the type was at now (a step at another clock records that clock for
  // the sprites out of the walk).
  static bool StepOfTypeIdleAt(int32_t type, uint32_t now);
  // LastNow as it stands after the steps of the sprite's type (see StepAllOfType).
  uint32_t GetLastNow() const;
  // Statements one step may run before the program is cut off.
  int32_t StepLimit() const;
  bool IsStopped() const { return Stop; }

  int32_t Type = 0;
  int32_t ScriptX = 0;
  int32_t ScriptY = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  bool Stop = true;
  uint32_t TimeBase = 0;
  uint32_t LastNow = 0;
  int32_t NextTime = 0;
  int32_t CurLine = 0;

 protected:
  // The display position from the script position and the offset.
  void FollowPosition();
  TRect ScreenRect() const;
  // Whether the run state (CurLine, NextTime) fits the program; a loaded state that does not is
  // stopped.
  bool RunStateFits() const;
  // Back in the walk of StepAllOfType, with LastNow brought up to date; every operation that may
  // start the program or change Type or TimeBase calls it first.
  void MarkLive();

 private:
  friend struct TAnimSpriteSet;
  uint64_t registerSerial_ = 0;  // order of construction: the order of the walk
  uint64_t quietSince_ = 0;      // the step after which the sprite left the walk
  bool live_ = false;            // in the walk
};

class AnisObjEx : public TAnimScriptSprite {
 public:
  AnisObjEx() = default;
  AnisObjEx(const AnisObjEx& other) : TAnimScriptSprite(other) {}
  // The image goes back to the host.
  ~AnisObjEx() override;

  // Script = name; LoadFile; on success every image name is preloaded. False when the file did
  // not load (the host hears why).
  virtual bool LoadScript(const std::string& name);
  void SetImageByName(const std::string& name) override;
  void ReleaseImage() override;
  // Script, then the program.
  using TImageView::CopyFrom;
  virtual void CopyFrom(const AnisObjEx& other);
  // When visible: invalidated and hidden; then stopped and the image released.
  virtual void Unload();
  // Section "AnisObjEx" (see the .cpp for the fields). Loading clears the program and loads the
  // script again by name; a run state that no longer fits the program (the file is missing or
  // changed) is stopped as at its end.
  virtual void Serialize(TArchive* archive);
  // A new sprite with the program, view, display fields and run state, and no Script.
  std::unique_ptr<TDisplayObject> Clone() const override;

  std::string Script;
};
