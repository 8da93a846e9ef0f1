// The sample game's builder. The sources in the sample folder:
//   pictures.txt   the pictures, drawn by the painters (painters.cpp)
//   sounds.txt     music, effects, voices and the movie (sounds.cpp)
//   script/*.asm   story scripts (UTF-8; converted to Shift-JIS and assembled), script/*.map
//                  variable maps; script/extras.txt makes one script per line from extra.tmpl
//   files/         copied as they stand (".as" cursors, the WSD animation, the picture list)
// become a game folder: the data sets "image.pak", "sound.pak", "bgm", "voice", "movie" as
// folders and "script.pak" packed into an archive.
#pragma once

#include <string>

namespace samplegame {

struct BuildReport {
  int pictures = 0;
  int sounds = 0;
  int scripts = 0;
  int copied = 0;
};

// Builds the game folder `out` (host paths) from the sources in `sample`. The folder is made
// beside `out` and renamed over it at the end, so a failed build leaves the old one as it was.
// False with a message naming the source and what is wrong.
bool BuildSampleGame(const std::string& sample, const std::string& out, BuildReport* report,
                     std::string* error);

// The text of a script source converted to Shift-JIS for the assembler: double-byte characters
// whose second byte is a backslash are written with a "\x5C" escape, so that the assembler
// does not take it for one of its own.
std::string ScriptSourceToSjis(const std::string& utf8);

}  // namespace samplegame
