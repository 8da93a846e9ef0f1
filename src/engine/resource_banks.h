// The image, sprite-definition and mask banks and the bank set that holds them with the script
// bank. Every bank shares its objects by reference count: an entry whose count falls to 0 stays
// in the bank, moved to the end of the list, so the front holds the entries released longest
// ago. When a bank's total size exceeds its budget, unreferenced entries are evicted from the
// front. The banks own their objects.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "engine/bank_entry.h"
#include "engine/script_bank.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "resources/spd_data.h"
#include "graphics/transparency.h"

class TArchive;

// Reports a script warning (ScriptWarningCode) about a name; re-acquisitions that fail while a
// save loads go through it.
using TBankWarning = std::function<void(int32_t code, const std::string& name)>;

struct TSurfaceEntry {
  int32_t Number = 0;
  int32_t RefCount = 0;
  std::string Name;  // empty for fill and registered surfaces
  int32_t Size = 0;
  TTransparency Transparency;
  int32_t Alpha = -1;
  uint32_t FillColor = 0;
  int32_t FillWidth = 0;
  int32_t FillHeight = 0;
  std::unique_ptr<TArgbImage> Surface;
};

class SurfaceBank {
 public:
  static constexpr uint32_t kBudget = 0x2000000;
  // Loads an image file with transparency options; the caller owns the result.
  using Loader = std::function<TArgbImage*(const std::string&, const TTransparency&)>;

  SurfaceBank();
  SurfaceBank(const SurfaceBank&) = delete;
  SurfaceBank& operator=(const SurfaceBank&) = delete;
  virtual ~SurfaceBank() = default;

  // The image of that name and transparency, loaded on a miss; one reference more. Null when
  // it does not load.
  TArgbImage* Acquire(const std::string& name, const TTransparency& transparency);
  // A width x height image filled with the colour (alpha >= 0 turns on its alpha channel).
  TArgbImage* AcquireFill(uint32_t colour, int32_t width, int32_t height, int32_t alpha);
  // One more reference to a surface of the bank; another surface is taken into the bank.
  TArgbImage* AcquireObject(TArgbImage* surface);
  // Loads without a reference (a hit becomes the most recently used); false when it fails.
  bool Preload(const std::string& name, const TTransparency& transparency);
  // One reference less (never below 0); at 0 the entry moves to the end. A surface that is not
  // in the bank is deleted.
  void Release(TArgbImage* surface);
  void ReleaseName(const std::string& name, const TTransparency& transparency);
  void Clear();
  // Evicts unreferenced entries from the front until the total is at most bytes.
  void Trim(uint32_t bytes);
  // Section "SurfaceBank": the surface's key, re-acquired when loading.
  void SerializeRef(TArchive* archive, TArgbImage** field);

  TSurfaceEntry* Find(const TArgbImage* surface);
  TSurfaceEntry* Find(const std::string& name, const TTransparency& transparency);
  const std::list<std::unique_ptr<TSurfaceEntry>>& GetEntries() const { return entries_; }
  uint32_t GetTotalSize() const { return totalSize_; }
  int32_t GetNextNumber() const { return nextNumber_; }
  uint32_t Budget = kBudget;

  void SetLoader(Loader loader) { loader_ = std::move(loader); }
  void SetWarning(TBankWarning warning) { warning_ = std::move(warning); }

 private:
  TSurfaceEntry* Add(std::unique_ptr<TArgbImage> surface, int32_t refs);
  void MoveToEnd(TSurfaceEntry* entry);
  void Warn(int32_t code, const std::string& name);

  std::list<std::unique_ptr<TSurfaceEntry>> entries_;
  int32_t nextNumber_ = 0;
  uint32_t totalSize_ = 0;
  Loader loader_;
  TBankWarning warning_;
};

class SpdBank {
 public:
  static constexpr uint32_t kBudget = 0x2000000;
  using Entry = TBankEntry<TSpdData>;
  // Loads a definition file; null when it does not load.
  using Loader = std::function<std::unique_ptr<TSpdData>(const std::string&)>;

  SpdBank() = default;
  SpdBank(const SpdBank&) = delete;
  SpdBank& operator=(const SpdBank&) = delete;
  virtual ~SpdBank() = default;

  // By name, or "<SPD:n>" by number n; one reference more; a miss loads (numbered names never
  // load).
  TSpdData* Acquire(const std::string& name);
  // Entry number with that name, loaded; an entry holding the number under another name is
  // renumbered.
  TSpdData* Register(int32_t number, const std::string& name);
  void ReleaseObject(const TSpdData* data);
  void ReleaseNumber(int32_t number);
  Entry* FindNumber(int32_t number);
  Entry* FindObject(const TSpdData* data);
  void Clear();
  void Trim(uint32_t bytes);
  // Section "SpdBank": "Enable" and the entry's "Name".
  void SerializeRef(TArchive* archive, TSpdData** field);

  const std::list<std::unique_ptr<Entry>>& GetEntries() const { return entries_; }
  uint32_t GetTotalSize() const { return totalSize_; }
  int32_t GetNextNumber() const { return nextNumber_; }
  uint32_t Budget = kBudget;

  void SetLoader(Loader loader) { loader_ = std::move(loader); }
  void SetWarning(TBankWarning warning) { warning_ = std::move(warning); }

 private:
  TSpdData* Load(int32_t number, const std::string& name);
  void Release(Entry* entry);

  std::list<std::unique_ptr<Entry>> entries_;
  int32_t nextNumber_ = 1000;
  uint32_t totalSize_ = 0;
  Loader loader_;
  TBankWarning warning_;
};

class AlphaChBank {
 public:
  static constexpr uint32_t kBudget = 0x400000;
  using Entry = TBankEntry<TAlphaChannel>;
  using Loader = std::function<TAlphaChannel*(const std::string&)>;

  AlphaChBank() = default;
  AlphaChBank(const AlphaChBank&) = delete;
  AlphaChBank& operator=(const AlphaChBank&) = delete;
  virtual ~AlphaChBank() = default;

  TAlphaChannel* Acquire(const std::string& name);
  // As SurfaceBank::Release; a mask not in the bank is deleted.
  void Release(TAlphaChannel* mask);
  void Clear();
  void Trim(uint32_t bytes);
  // Section "AlphaChBank": "Enable" and the entry's "Name".
  void SerializeRef(TArchive* archive, TAlphaChannel** field);

  Entry* FindObject(const TAlphaChannel* mask);
  const std::list<std::unique_ptr<Entry>>& GetEntries() const { return entries_; }
  uint32_t GetTotalSize() const { return totalSize_; }
  uint32_t Budget = kBudget;

  void SetLoader(Loader loader) { loader_ = std::move(loader); }
  void SetWarning(TBankWarning warning) { warning_ = std::move(warning); }

 private:
  std::list<std::unique_ptr<Entry>> entries_;
  int32_t nextNumber_ = 0;
  uint32_t totalSize_ = 0;
  Loader loader_;
  TBankWarning warning_;
};

// The script bank, the image bank, the sprite-definition bank and the mask bank. The image and
// mask banks load through gFileLocator unless given other loaders.
class TSpdBankRefs;

class TBankSet {
 public:
  TBankSet();
  TBankSet(const TBankSet&) = delete;
  TBankSet& operator=(const TBankSet&) = delete;
  virtual ~TBankSet();

  // The script, image, mask and sprite-definition banks, in that order.
  virtual void ClearAll();
  // The image and mask banks down to bytes.
  virtual void Trim(uint32_t bytes);
  // The warning every bank reports failed re-acquisitions through.
  void SetWarning(const TBankWarning& warning);

  ScriptBank* GetScriptBank() { return &script_; }
  SurfaceBank* GetSurfaceBank() { return &surface_; }
  SpdBank* GetSpdBank() { return &spd_; }
  AlphaChBank* GetAlphaChBank() { return &alpha_; }

 private:
  ScriptBank script_;
  SurfaceBank surface_;
  SpdBank spd_;
  AlphaChBank alpha_;
  // The definition bank as the WSD sprites' saved reference, while the set lives.
  std::unique_ptr<TSpdBankRefs> spdRefs_;
};
