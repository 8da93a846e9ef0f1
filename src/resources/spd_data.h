// WSD animation definitions (files "*.wsd", "*.spd"): an ini-style text that lists texture
// images, builds characters (combinations) out of rectangular chips cut from the textures, and
// describes animations as numbered steps. TSpdData parses a definition and owns its textures
// (through its texture loader), characters and step programs; the sprite-definition bank shares
// one definition between sprites, and the WSD sprite (spd_sprite.h) plays it.
//
//   [FileInfo]     kind=WSD, numTexture, numCharactor, numAnimation
//   [Texture]      File0 .. File<numTexture - 1>: image names (with options)
//   [Charactor_i]  numChip, Chip0 .. : texture, dx, dy, sx, sy, w, h
//   [Animation_i]  comment, Step0, Step1 ... up to the first missing one: keyword, operands
//
// Every count is taken at most kMaxCount and at most the number of lines of the file (an item
// beyond the lines could only be empty), and the chips of all characters together at most
// kMaxCount, so no file makes a large allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TArgbImage;
class TImageCache;
class TImageSet;
class TIniReader;
class TStream;

enum SpdStepOp : int32_t {
  SpdOpEnd = 0,
  SpdOpPause = 1,
  SpdOpTime = 2,     // a frames showing combination b
  SpdOpMark = 3,
  SpdOpUntil = 4,
  SpdOpFor = 5,      // b repetitions
  SpdOpNext = 6,
  SpdOpHide = 7,
  SpdOpShow = 8,
  SpdOpFlagOn = 9,   // user flag b
  SpdOpFlagOff = 10,
  SpdOpBlend = 11,   // to alpha b over a frames
  SpdOpZoom = 14,    // to zooms c, d over a frames
};

struct TSpdStep {
  int32_t op = SpdOpEnd;
  int32_t a = 0;
  int32_t b = 0;
  float c = 0.0f;
  float d = 0.0f;
  bool operator==(const TSpdStep&) const = default;
};

class TSpdData {
 public:
  static constexpr int32_t kMaxCount = 65536;

  TSpdData();
  TSpdData(const TSpdData&) = delete;
  TSpdData& operator=(const TSpdData&) = delete;
  // Clear.
  virtual ~TSpdData();

  // A texture by name: the loader's directory set to the folder, then its LoadByText; null
  // without a loader or when nothing loads.
  virtual TArgbImage* LoadTexture(const std::string& folder, const std::string& name);
  // Nothing here: the image cache keeps its images.
  virtual void ReleaseTexture(TArgbImage* image);
  // Reads the definition; false (and nothing kept) when "kind" of "FileInfo" is not exactly
  // "WSD". A texture that does not load stays null; a chip line with fewer than seven values
  // ends the chips of its character; steps are read from Step0 until one is missing.
  virtual bool Parse(TStream& stream, const std::string& folder);
  // Name = name; the file opened through the file locator and parsed with an empty folder;
  // false when it does not open or does not parse.
  virtual bool LoadFile(const std::string& name);
  // The texture loader set, then LoadFile.
  virtual bool LoadWith(const std::string& name, TImageCache* cache);
  // Every texture released through ReleaseTexture; characters and steps destroyed; the name
  // cleared.
  virtual void Clear();
  // The byte size of every texture held.
  virtual int64_t GetTextureBytes() const;

  int32_t GetAnimationCount() const { return static_cast<int32_t>(Animations.size()); }
  int32_t GetCharacterCount() const { return static_cast<int32_t>(Characters.size()); }
  int32_t GetTextureCount() const { return static_cast<int32_t>(Textures.size()); }

  std::string Name;
  std::vector<TArgbImage*> Textures;                 // through the loader; null: did not load
  std::vector<std::unique_ptr<TImageSet>> Characters;
  std::vector<std::vector<TSpdStep>> Animations;
  TImageCache* TextureLoader = nullptr;              // not owned

 protected:
  // Clear's work without the virtual release (the destructor of a class that releases
  // textures its own way clears first).
  void ReleaseAll();

 private:
  // The character's chips, at most *budget of them (which they use up).
  void ReadCharacter(const TIniReader& ini, int32_t* budget, TImageSet& character) const;
  void ReadAnimation(TIniReader& ini, int32_t index, std::vector<TSpdStep>& steps) const;
};

// The step of a "Step%d" value split at ","; false for a keyword that makes no step.
bool ParseSpdStep(const std::vector<std::string>& pieces, TSpdStep* step);
