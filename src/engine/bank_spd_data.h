// The WSD definitions the sprite-definition bank holds: definitions whose textures come from the
// image bank (one reference each, handed back when the definition goes), and the bank's saved
// reference form for the WSD sprites.
#pragma once

#include <memory>
#include <string>

#include "resources/spd_data.h"
#include "resources/spd_sprite.h"

class SpdBank;
class SurfaceBank;

class TBankSpdData : public TSpdData {
 public:
  explicit TBankSpdData(SurfaceBank* bank) : bank_(bank) {}
  // The textures go back to the image bank first.
  ~TBankSpdData() override;

  // The folder, a backslash and the name (the name alone without a folder), parsed as an image
  // name with options and acquired from the image bank; null when it does not load.
  TArgbImage* LoadTexture(const std::string& folder, const std::string& name) override;
  // One reference handed back, while the bank still holds the image (a cleared bank already let
  // it go).
  void ReleaseTexture(TArgbImage* image) override;

 private:
  SurfaceBank* bank_;  // not owned
};

// A definition of the file loaded with its textures from the bank; null when it does not load.
std::unique_ptr<TSpdData> NewBankSpdData(const std::string& name, SurfaceBank* bank);

// The sprite-definition bank as the WSD sprites' saved reference (SpdBank::SerializeRef);
// installed in gSpdRefArchiver for as long as it lives.
class TSpdBankRefs final : public TSpdRefArchiver {
 public:
  explicit TSpdBankRefs(SpdBank* bank);
  ~TSpdBankRefs();
  TSpdBankRefs(const TSpdBankRefs&) = delete;
  TSpdBankRefs& operator=(const TSpdBankRefs&) = delete;

  void SerializeSpdRef(TArchive* archive, TSpdData** data) override;

 private:
  SpdBank* bank_;
  TSpdRefArchiver* previous_;
};
