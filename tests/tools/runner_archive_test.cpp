// End to end through the headless runner with the data set in archives: the game folder's
// scripts are packed with the packer, and the game run from the archive gives the same PNG
// frames and variables as the same game run from the folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/sjis.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "packer/packer.h"
#include "runner/runner.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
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

struct RunOutput {
  std::vector<std::string> frames;  // the PNG files' bytes
  std::vector<std::string> variables;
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
    picture_.CreateFilled(800, 600, 0xFF2060A0u);
  }

  void Pack(const packer::PackOptions& options) {
    std::vector<packer::Member> members;
    std::string error;
    ASSERT_TRUE(packer::ReadFolder(disk_.Host("/folder/script.pak"), &members, &error)) << error;
    ASSERT_EQ(members.size(), 3u);
    std::vector<uint8_t> archive;
    ASSERT_TRUE(packer::BuildArchive(members, options, &archive, &error)) << error;
    disk_.MakeDir("/packed");
    ASSERT_TRUE(packer::WriteFileAtomically(disk_.Host("/packed/script.pak"), archive, &error)) << error;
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
    options.prepare = [this](TSceneEngine& engine) {
      gSprite* layer = engine.GetSceneGraphic()->GetSprite(0);
      auto* sprite = new SprObjEx();
      sprite->SetImage(&picture_);
      layer->SetSpriteObject(sprite);
      layer->InvalidateSprite();
      engine.GetDocuments()->GetFrame(0)->SetBlend(255);
    };
    const runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << folder << ": " << result.error;
    RunOutput run;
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
  TArgbImage picture_;
};

TEST_P(RunnerFromArchives, FramesEqualThoseOfTheFolderRun) {
  Pack(GetParam());
  EXPECT_FALSE(disk_.IsDir("/packed/script.pak"));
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
