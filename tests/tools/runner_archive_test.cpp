// End to end through the headless runner with the data set in archives: the game folder's
// scripts and pictures are packed with the packer, and the game run from the archives gives the
// same PNG frames and variables as the same game run from the folders. No script command shows
// a picture yet, so the scene's layers load theirs from code through the image cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/sjis.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "packer/packer.h"
#include "resources/image_cache.h"
#include "runner/runner.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/sjis_escape.h"
#include "support/temp_disk.h"

namespace {

constexpr int32_t kFrames = 30;
// Types a line, calls a second script in the same data set, counts and idles.
std::string MainScript() {
  return ".label START\n"
         "    Text \"" + EscapedSjis("書庫から読んだ台本") + "\"\n"
         "    VarGInt 0\n"
         "    PushInt 7\n"
         "    Assign\n"
         "    Pop\n"
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The pictures of the data set: an opaque 800 x 600 background (PNG) and a sheet with straight
// alpha (ARGB), with patterns that do not compress to nothing.
std::vector<uint32_t> Background() {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < 600; ++y) {
    for (uint32_t x = 0; x < 800; ++x) {
      pixels.push_back(0xFF000000u | ((x * 3) & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF));
    }
  }
  return pixels;
}

std::vector<uint32_t> Sheet() {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t alpha = x < 16 ? 0xFF : x * 4;
      pixels.push_back(alpha << 24 | (y * 4) << 16 | 0x80 << 8 | ((x * 7 + y) & 0xFF));
    }
  }
  return pixels;
}

struct Shown {
  int32_t layer;
  const char* name;
  int32_t x, y;
};

constexpr Shown kShown[] = {
    {0, "pic.pak\\bg\\room.png", 0, 0},
    {1, "pic.pak\\chara.argb", 100, 80},
    {2, "pic.pak\\bg\\room.png;c(0,0,40,30)", 600, 20},
};

struct RunOutput {
  std::vector<std::string> frames;  // the PNG files' bytes
  std::vector<std::string> variables;
  std::vector<uint32_t> probes;  // screen pixels of the first frame
};

class RunnerFromArchives : public ::testing::TestWithParam<packer::PackOptions> {
 protected:
  RunnerFromArchives() {
    // The same data set twice: in folders, and as archives packed from those folders.
    disk_.Write("/folder/script.pak/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(MainScript())));
    disk_.Write("/folder/script.pak/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/folder/script.pak/imgdisp.ini", "1,bg\\a.png\r\n");
    disk_.Write("/folder/save/game.ini", "[Q9Status]\r\nTextInterval=3334\r\n");
    disk_.Write("/packed/save/game.ini", "[Q9Status]\r\nTextInterval=3334\r\n");
    disk_.Write("/folder/pic.pak/bg/room.png", picture_bytes::PngRgba(800, 600, background_));
    disk_.Write("/folder/pic.pak/chara.argb", picture_bytes::Argb(64, 64, sheet_));
  }

  // Packs the folder /folder/NAME into the archive /packed/NAME.
  void Pack(const std::string& name, size_t files, const packer::PackOptions& options) {
    std::vector<packer::Member> members;
    std::string error;
    ASSERT_TRUE(packer::ReadFolder(disk_.Host("/folder/" + name), &members, &error)) << error;
    ASSERT_EQ(members.size(), files) << name;
    std::vector<uint8_t> archive;
    ASSERT_TRUE(packer::BuildArchive(members, options, &archive, &error)) << error;
    disk_.MakeDir("/packed");
    ASSERT_TRUE(packer::WriteFileAtomically(disk_.Host("/packed/" + name), archive, &error)) << error;
  }

  RunOutput RunGame(const std::string& folder) {
    runner::Options options;
    options.gameFolder = folder;
    options.script = "script.pak\\main.q9";
    options.map = "script.pak\\main.q9m";
    options.frames = kFrames;
    for (int32_t f = 0; f < kFrames; f += 3) options.pngFrames.insert(f);
    options.pngFolder = disk_.Host(folder + "-out");
    options.variables = {"done", "$IMGDISP[0]"};
    options.configure = [](TSettings& settings) { settings.ImgDisp = "script.pak\\imgdisp.ini"; };
    // A cache of the run's own: the second run decodes its pictures again.
    TImageCache cache;
    options.prepare = [&](TSceneEngine& engine) {
      for (const Shown& p : kShown) {
        auto sprite = std::make_unique<SprObjEx>();
        ASSERT_TRUE(cache.LoadInto(sprite.get(), p.name)) << folder << ": " << p.name;
        sprite->SetPosAligned(p.x, p.y);
        gSprite* layer = engine.GetSceneGraphic()->GetSprite(p.layer);
        layer->SetSpriteObject(sprite.release());
        layer->InvalidateSprite();
      }
      engine.GetDocuments()->GetFrame(0)->SetBlend(255);
    };
    RunOutput run;
    options.onFrame = [&](int32_t frame, const TArgbImage& screen) {
      if (frame != 0) return;
      // The background at the top left, the sheet's opaque columns, the cut-out corner.
      run.probes = {screen.GetPixel(5, 7) & 0xFFFFFF, screen.GetPixel(105, 90) & 0xFFFFFF,
                    screen.GetPixel(610, 25) & 0xFFFFFF};
    };
    const runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << folder << ": " << result.error;
    for (const std::string& path : result.written) {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      std::string bytes;
      if (f != nullptr) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
      }
      run.frames.push_back(bytes);
    }
    for (const runner::VariableValue& v : result.variables) run.variables.push_back(v.name + "=" + v.text);
    return run;
  }

  TempDisk disk_;
  std::vector<uint32_t> background_ = Background();
  std::vector<uint32_t> sheet_ = Sheet();
};

TEST_P(RunnerFromArchives, FramesEqualThoseOfTheFolderRun) {
  Pack("script.pak", 3, GetParam());
  Pack("pic.pak", 2, GetParam());
  EXPECT_FALSE(disk_.IsDir("/packed/script.pak"));
  EXPECT_FALSE(disk_.IsDir("/packed/pic.pak"));
  const RunOutput fromFolder = RunGame("/folder");
  const RunOutput fromArchive = RunGame("/packed");
  ASSERT_EQ(fromFolder.frames.size(), static_cast<size_t>(kFrames / 3));
  ASSERT_EQ(fromArchive.frames.size(), fromFolder.frames.size());
  for (size_t k = 0; k < fromFolder.frames.size(); ++k) {
    EXPECT_FALSE(fromFolder.frames[k].empty());
    EXPECT_TRUE(fromArchive.frames[k] == fromFolder.frames[k]) << "frame " << 3 * k;
  }
  // The text was typed (the frames change over the run), and the script ran to its end.
  EXPECT_NE(fromFolder.frames.front(), fromFolder.frames.back());
  EXPECT_EQ(fromArchive.variables, fromFolder.variables);
  EXPECT_EQ(fromArchive.variables, (std::vector<std::string>{"done=7", "$IMGDISP[0]=0"}));
  // The pictures are on the screen: the same pixels in both runs, and the pictures' own.
  EXPECT_EQ(fromArchive.probes, fromFolder.probes);
  EXPECT_EQ(fromFolder.probes,
            (std::vector<uint32_t>{background_[7 * 800 + 5] & 0xFFFFFF, sheet_[10 * 64 + 5] & 0xFFFFFF,
                                   background_[5 * 800 + 10] & 0xFFFFFF}));
}

packer::PackOptions Layout(packer::DirectoryKind directory, bool compressDirectory, bool compressMembers,
                           packer::BlockKind blocks) {
  packer::PackOptions o;
  o.directory = directory;
  o.compressDirectory = compressDirectory;
  o.compressMembers = compressMembers;
  o.blocks = blocks;
  o.blockBytes = 512;  // several blocks per script
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RunnerFromArchives,
    ::testing::Values(Layout(packer::DirectoryKind::Vxa3, true, true, packer::BlockKind::Compressed),
                      Layout(packer::DirectoryKind::Vxa3, false, false, packer::BlockKind::Best),
                      Layout(packer::DirectoryKind::Vxa0, true, true, packer::BlockKind::Best)));

}  // namespace
