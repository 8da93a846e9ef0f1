// A sprite definition (a WSD/SPD file) as the sprite-definition bank holds it: the bank only
// needs its texture bytes, counted against its budget, and its deleting destructor.
#pragma once

#include <cstdint>

class TSpdData {
 public:
  TSpdData() = default;
  TSpdData(const TSpdData&) = delete;
  TSpdData& operator=(const TSpdData&) = delete;
  virtual ~TSpdData() = default;

  // The bytes of the textures the definition holds.
  virtual int64_t GetTextureBytes() const { return 0; }
};
