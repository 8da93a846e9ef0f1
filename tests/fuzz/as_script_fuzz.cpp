// The animation-script reader: the input compiled as an ".as" file, then the program run by a
// sprite over a few steps. A load either fails with a message or gives statements whose jump
// indexes lie inside the program and whose image indexes lie inside the name table; a step never
// runs away (the per-step cap holds).
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/as_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TAnimScriptSprite sprite;
  TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<uint32_t>(size));
  stream.Seek(0, SeekBegin);
  const bool loaded = sprite.LoadFromStream(&stream, "anim", "fuzz.as");
  if (!loaded) {
    if (sprite.HasProgram()) __builtin_trap();
    return 0;
  }
  const auto count = static_cast<int32_t>(sprite.Statements.size());
  if (count < 1 || count > kMaxAsStatements) __builtin_trap();
  for (const auto& statement : sprite.Statements) {
    if (statement->Time < 0) __builtin_trap();
    int32_t index = 0;
    if (statement->Command == AsCmdJump) index = static_cast<TAsJumpStatement&>(*statement).Index;
    if (statement->Command == AsCmdIf) index = static_cast<TAsIfStatement&>(*statement).Index;
    if (index < 0 || index >= count) __builtin_trap();
    if (statement->Command == AsCmdImage) {
      const int32_t image = static_cast<TAsImageStatement&>(*statement).Image;
      if (image < -1 || image >= static_cast<int32_t>(sprite.ImageNames.size())) __builtin_trap();
    }
  }
  sprite.Visible = 0;
  sprite.SetVisible(true);
  for (uint32_t now = 1; now < 5000; now += 997) sprite.Step(now);
  sprite.SetVisible(false);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "0 s 32 32\r\n0 i a.png 0 0\r\n100 i b.png 4 -4\r\n200 j 0\r\n",
      "0 m 1 0\r\n100 f x < 3 0\r\n",
      "0 b 128 ; comment\r\n50 o 1 1\r\n1000 w\r\n",
      "0 i \"\x82\xa0 name.png\" 1 2\r\n0x10 f r >= 50 0\r\n10 j 0\r\n",
      "0 w\n100 w\n",
  };
}
