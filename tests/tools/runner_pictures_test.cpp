// End to end through the headless runner: a game folder made here holds a PNG background with
// alpha parts, an ARGB character sheet with straight alpha, a JPEG photo and an 8-bit BMP icon.
// They are shown on scene layers through image references with options (a grid cell, source
// rectangles, a transparent colour) loaded through the image cache, and every pixel of the PNG
// frames is checked against the pictures composed by the blend formula. A second use of the
// background comes from the cache, and a preload queue runs within its budget per frame on the
// virtual clock, its pictures then shown from memory.
//
// No script command shows a picture yet (the graphics built-ins come later), so the layers are
// set up from code through the scene hub before the first frame and between frames.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "resources/image_cache.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/layer_sprite.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace pb = picture_bytes;

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kFrames = 6;

// A picture as 0x00RRGGBB words, rows from the top.
struct Rgb {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

bool ReadPngFile(const std::string& path, Rgb* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  out->width = static_cast<int32_t>(image.width);
  out->height = static_cast<int32_t>(image.height);
  out->pixels.clear();
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    out->pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
  }
  png_image_free(&image);
  return ok;
}

// The JPEG decoded by libjpeg itself (the filter must give the same samples).
Rgb DecodeJpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  Rgb out;
  out.width = static_cast<int32_t>(cinfo.output_width);
  out.height = static_cast<int32_t>(cinfo.output_height);
  std::vector<uint8_t> row(static_cast<size_t>(out.width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int32_t x = 0; x < out.width; ++x) {
      out.pixels.push_back(uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 |
                           row[3 * x + 2]);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// Straight alpha over an opaque pixel: each channel (d (255 - a) + s a) / 255, truncated.
uint32_t Over(uint32_t d, uint32_t s, uint32_t a) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xFF;
    const uint32_t sc = (s >> shift) & 0xFF;
    out |= ((dc * (255 - a) + sc * a) / 255) << shift;
  }
  return out;
}

// The pictures of the game folder, as the test makes them.
struct Pictures {
  std::vector<uint32_t> background;  // 0xAARRGGBB, 800 x 600
  std::vector<uint32_t> sheet;       // 0xAARRGGBB, 64 x 64: four 32 x 32 cells
  std::string jpeg;
  Rgb photo;                         // the JPEG decoded
  std::vector<uint8_t> icon;         // 16 x 16 palette indices: 0 red, 1 green (key), 2 blue
  std::vector<uint32_t> later;       // 0xAARRGGBB, 20 x 10
};

Pictures MakePictures() {
  Pictures p;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // Colour gradients; the alpha byte varies (zero in a band) and is dropped by the filter.
      const uint32_t alpha = (x / 100) % 2 == 0 ? 0xFF : (y % 3 == 0 ? 0x00 : 0x40);
      p.background.push_back(alpha << 24 | uint32_t(x * 255 / kWidth) << 16 |
                             uint32_t(y * 255 / kHeight) << 8 | uint32_t((x + y) & 0xFF));
    }
  }
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t cell = uint32_t(y / 32 * 2 + x / 32);
      // Alpha from 0 to 255 across each cell and opaque on its last column; four colours.
      const uint32_t alpha = (x % 32) == 31 ? 255 : uint32_t((x % 32) * 8 + (y % 32) / 4);
      const uint32_t colours[4] = {0xFF0000, 0x20E040, 0x3050F0, 0xFFFF80};
      p.sheet.push_back(alpha << 24 | colours[cell]);
    }
  }
  pb::JpegSpec spec;
  spec.width = 96;
  spec.height = 64;
  for (int32_t y = 0; y < spec.height; ++y) {
    for (int32_t x = 0; x < spec.width; ++x) {
      spec.samples.push_back(static_cast<uint8_t>(x * 2));
      spec.samples.push_back(static_cast<uint8_t>(y * 3));
      spec.samples.push_back(static_cast<uint8_t>((x * y) & 0xFF));
    }
  }
  p.jpeg = pb::Jpeg(spec);
  p.photo = DecodeJpeg(p.jpeg);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      p.icon.push_back(static_cast<uint8_t>((x + y) % 4 == 0 ? 1 : (x < 8 ? 0 : 2)));
    }
  }
  for (int32_t i = 0; i < 200; ++i) p.later.push_back(0xFF000000u | uint32_t(i * 0x010203));
  return p;
}

std::string IconBmp(const std::vector<uint8_t>& indices) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < 16; ++y) {
    rows.emplace_back(reinterpret_cast<const char*>(indices.data() + y * 16), 16);
  }
  return pb::Bmp(16, 16, 8, {0xFF0000, 0x00FF00, 0x0000FF}, rows);
}

std::string Script() {
  return ".label START\n"
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

// The cache of the test: loads take 6 ms of the runner's virtual clock each, and are counted.
class TimedCache : public TImageCache {
 public:
  TArgbImage* LoadPicture(const std::string& path, const TTransparency& transparency) override {
    ++loads;
    if (auto* clock = dynamic_cast<platform::VirtualClock*>(platform::Services().clock)) {
      clock->Advance(6);
    }
    return TImageCache::LoadPicture(path, transparency);
  }
  uint32_t GetClock() override { return platform::NowMs(); }
  int loads = 0;
};

struct Placement {
  int32_t layer;
  const char* name;
  int32_t x, y;
};

// The layers the scene shows, bottom to top.
constexpr Placement kLayers[] = {
    {0, "bg.png", 0, 0},
    {1, "chara.argb;b(2,2,1,0)", 100, 100},
    {2, "photo.jpg;c(16,8,40,30)", 300, 200},
    {3, "icon.bmp;tx00FF00", 500, 300},
    {4, "bg.png;c(0,0,50,50)", 600, 400},
};

class RunnerPictures : public ::testing::Test {
 protected:
  RunnerPictures() : pictures_(MakePictures()) {
    EnableMmx(false);  // the plain kernels: the formula is exact
    keepPath_.Create(1, 1);
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(Script())));
    disk_.Write("/game/pic/bg.png", pb::PngRgba(kWidth, kHeight, pictures_.background));
    disk_.Write("/game/pic/chara.argb", pb::Argb(64, 64, pictures_.sheet));
    disk_.Write("/game/pic/photo.jpg", pictures_.jpeg);
    disk_.Write("/game/pic/icon.bmp", IconBmp(pictures_.icon));
    for (const char* name : {"later0.png", "later1.png", "later2.png", "later3.png", "later4.png"}) {
      disk_.Write(std::string("/game/pic/") + name, pb::PngRgba(20, 10, pictures_.later));
    }
  }
  ~RunnerPictures() override { EnableMmx(true); }

  // Shows the named picture (with options) from the cache on a layer of the scene.
  bool Show(TSceneEngine& engine, int32_t layer, const std::string& name, int32_t x, int32_t y) {
    auto sprite = std::make_unique<SprObjEx>();
    if (!cache_.LoadInto(sprite.get(), name)) return false;
    sprite->SetPosAligned(x, y);
    gSprite* state = engine.GetSceneGraphic()->GetSprite(layer);
    state->ReleaseSprite();
    state->SetSpriteObject(sprite.release());
    state->InvalidateSprite();
    return true;
  }

  // The screen the formula gives for the layers of kLayers (plus `later` at (700, 20) when set).
  std::vector<uint32_t> Expected(bool later) const {
    std::vector<uint32_t> screen(static_cast<size_t>(kWidth) * kHeight);
    auto at = [&](int32_t x, int32_t y) -> uint32_t& {
      return screen[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
    };
    // The background: its alpha is dropped by the filter.
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = pictures_.background[i] & 0xFFFFFF;
    // Cell (1, 0) of the sheet's 2 x 2 grid: straight alpha over the background.
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const uint32_t s = pictures_.sheet[static_cast<size_t>(y) * 64 + 32 + x];
        uint32_t& d = at(100 + x, 100 + y);
        d = Over(d, s & 0xFFFFFF, s >> 24);
      }
    }
    // The photo's rectangle (16, 8) 40 x 30.
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) at(300 + x, 200 + y) = pictures_.photo.At(16 + x, 8 + y);
    }
    // The icon with green transparent.
    const uint32_t palette[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const uint8_t index = pictures_.icon[static_cast<size_t>(y) * 16 + x];
        if (index != 1) at(500 + x, 300 + y) = palette[index];
      }
    }
    // The background's corner again.
    for (int32_t y = 0; y < 50; ++y) {
      for (int32_t x = 0; x < 50; ++x) {
        at(600 + x, 400 + y) = pictures_.background[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF;
      }
    }
    if (later) {
      for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
          at(700 + x, 20 + y) = pictures_.later[static_cast<size_t>(y) * 20 + x] & 0xFFFFFF;
        }
      }
    }
    return screen;
  }

  TempDisk disk_;
  TArgbImage keepPath_;
  Pictures pictures_;
  TimedCache cache_;
};

TEST_F(RunnerPictures, LayersShowThePicturesComposedByTheFormula) {
  cache_.SetDirectory("pic");
  std::vector<int> loadsAfterFrame;
  bool laterShown = false;
  runner::Options options;
  options.gameFolder = "/game";
  runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
  options.prepare = [&](TSceneEngine& engine) {
    for (const Placement& p : kLayers) {
      EXPECT_TRUE(Show(engine, p.layer, p.name, p.x, p.y)) << p.name;
    }
    // Four pictures: bg.png once for both of its uses, whatever the rectangle.
    EXPECT_EQ(cache_.loads, 4);
    EXPECT_EQ(cache_.Entries.size(), 4u);
    EXPECT_EQ(engine.GetSceneGraphic()->GetSprite(0)->GetSpriteObject()->GetImageView()->GetImage(),
              engine.GetSceneGraphic()->GetSprite(4)->GetSpriteObject()->GetImageView()->GetImage());
    for (const char* name : {"later0.png", "later1.png", "later2.png", "later3.png", "later4.png"}) {
      cache_.QueueLoad(name);
    }
    // A missing picture is refused and nothing is kept for it.
    EXPECT_FALSE(Show(engine, 7, "none.png", 0, 0));
  };
  TSceneEngine* running = nullptr;
  options.configure = nullptr;
  options.onFrame = [&](int32_t frame, const TArgbImage&) {
    // 10 ms a frame at 6 ms a load: two loads per call, the last one alone.
    const int before = cache_.loads;
    cache_.ProcessQueue(10);
    loadsAfterFrame.push_back(cache_.loads - before);
    if (frame == 3 && running != nullptr) {
      const int loads = cache_.loads;
      laterShown = Show(*running, 5, "later4.png", 700, 20);
      EXPECT_EQ(cache_.loads, loads) << "the preloaded picture comes from memory";
    }
  };
  auto prepare = options.prepare;
  options.prepare = [&](TSceneEngine& engine) {
    running = &engine;
    prepare(engine);
  };
  const runner::Result result = runner::Run(options);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.written.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(loadsAfterFrame, (std::vector<int>{2, 2, 1, 0, 0, 0}));
  EXPECT_TRUE(laterShown);

  for (int32_t f = 0; f < kFrames; ++f) {
    Rgb frame;
    ASSERT_TRUE(ReadPngFile(result.written[static_cast<size_t>(f)], &frame));
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    const std::vector<uint32_t> expected = Expected(f > 3);
    int mismatches = 0;
    for (int32_t y = 0; y < kHeight && mismatches < 5; ++y) {
      for (int32_t x = 0; x < kWidth && mismatches < 5; ++x) {
        const uint32_t want = expected[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        if (frame.At(x, y) != want) {
          ++mismatches;
          ADD_FAILURE() << "frame " << f << " at (" << x << ", " << y << "): " << std::hex
                        << frame.At(x, y) << " instead of " << want;
        }
      }
    }
  }
}

}  // namespace
