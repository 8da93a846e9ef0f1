// Image names with options, as scripts and tables give them: parsed, then applied to an image
// view over a small image (grid cells and source rectangles of any values).
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/image_view.h"
#include "resources/image_reference.h"

namespace {

// Opens one small image for every name, so that every parsed option is applied.
class OneImage final : public TImageReference {
 public:
  OneImage() { image_.CreateFilled(7, 5, 0xFF102030); }
  TArgbImage* OpenImage(const std::string&, const TTransparency&) override { return &image_; }

 private:
  TArgbImage image_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OneImage ref;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TImageView view;
  ref.LoadInto(&view, text);
  TArgbImage target;
  if (target.Create(8, 8)) view.Draw(target, 1, 1);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"bg01",
          "chara;b(4,2,1,1)",
          "chara;c(0x10,-3,8,8);t0;t2",
          "chara;s(1,2,3,4);tx1A2B3C;tp255",
          "chara;t;q;t1",
          "chara;c(1,2",
          "a;b(0,0,0,0);b(2147483647,-2147483648,3,3)"};
}
