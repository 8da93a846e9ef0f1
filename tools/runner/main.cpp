// runner GAME_FOLDER [options]: runs the engine headless on a game folder (README.md).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runner/game_runner.h"
#include "runner/runner.h"

namespace {

constexpr const char* kUsage =
    "usage: runner GAME_FOLDER [--script NAME] [--label LABEL] [--map NAME] [--frames N]\n"
    "              [--input FILE] [--png FRAMES] [--out FOLDER] [--print NAME[,NAME...]]\n"
    "              [--saves FOLDER] [--wav FILE] [--real-glyphs]\n"
    "       runner --game GAME_FOLDER [--frames N] [--input FILE] [--png FRAMES] [--out FOLDER]\n"
    "              [--print NAME[,NAME...]] [--saves FOLDER] [--wav FILE] [--real-glyphs]\n";

// Returns the exit status for a wrong command line, 2, which keeps it apart from the 1 of a failed
// run.
int Usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "runner: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Splits "a,b,c" into its non-empty parts.
void AppendList(std::string_view text, std::vector<std::string>* out) {
  // Empty parts are dropped: "a,,b" gives a and b, and a trailing comma adds nothing.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    if (comma != 0) out->emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

// Prints the variables one a line ("name = value") on standard output; 1 when one is missing.
int PrintVariables(const std::vector<runner::VariableValue>& variables) {
  // A missing variable does not stop the loop, so the others are still printed. Its text holds the
  // reason and goes to standard error, away from the values.
  int status = 0;
  for (const runner::VariableValue& variable : variables) {
    if (variable.found) {
      std::printf("%s = %s\n", variable.name.c_str(), variable.text.c_str());
    } else {
      std::fprintf(stderr, "runner: %s: %s\n", variable.name.c_str(), variable.text.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  runner::Options options;
  std::string pngList;
  std::string outFolder = ".";
  std::string inputFile;
  bool wholeGame = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not see
    // it again. It does so even if that argument starts with a dash. Since it runs inside the
    // conditions below, options that store their value directly need no code in their branch.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--script" && value(&text)) {
      options.script = Utf8ToSjisString(text);
    } else if (arg == "--label" && value(&text)) {
      options.label = Utf8ToSjisString(text);
    } else if (arg == "--map" && value(&text)) {
      options.map = Utf8ToSjisString(text);
    } else if (arg == "--frames" && value(&text)) {
      char* end = nullptr;
      // The checks cover no digits at all, trailing characters and the range; an overflowing
      // number comes back as LONG_MIN or LONG_MAX and fails the range test. The upper limit also
      // keeps the cast to int32 exact.
      const long frames = std::strtol(text.c_str(), &end, 10);
      if (end == text.c_str() || *end != '\0' || frames < 0 || frames > 100000000) {
        return Usage("--frames takes a number from 0 to 100000000");
      }
      options.frames = static_cast<int32_t>(frames);
    } else if (arg == "--input" && value(&inputFile)) {
    } else if (arg == "--png" && value(&pngList)) {
    } else if (arg == "--out" && value(&outFolder)) {
    } else if (arg == "--saves" && value(&options.saveFolder)) {
    } else if (arg == "--wav" && value(&options.wavPath)) {
    } else if (arg == "--game") {
      wholeGame = true;
    } else if (arg == "--real-glyphs") {
      options.realGlyphs = true;
    } else if (arg == "--print" && value(&text)) {
      // A repeated --print adds to the earlier names instead of replacing them.
      AppendList(text, &options.variables);
    } else if (!arg.empty() && arg[0] == '-') {
      // An option that needs a value but stands last also ends up here, because value() returned
      // false and its own branch was passed over.
      return Usage("unknown or incomplete option '" + arg + "'");
    } else if (options.gameFolder.empty()) {
      std::error_code ec;
      // Making the path absolute does not require the folder to exist; a wrong folder is not
      // noticed at this point.
      const std::filesystem::path folder = std::filesystem::absolute(arg, ec);
      if (ec) return Usage("cannot make '" + arg + "' an absolute path");
      // Engine names are Shift-JIS; the file layer turns them back into UTF-8 for the disk.
      options.gameFolder = Utf8ToSjisString(folder.lexically_normal().string());
    } else {
      return Usage("more than one game folder given");
    }
  }
  if (options.gameFolder.empty()) return Usage("no game folder given");

  std::string error;
  if (!inputFile.empty()) {
    std::string text;
    if (!ReadTextFile(inputFile, &text)) {
      std::fprintf(stderr, "runner: %s: cannot read the input file\n", inputFile.c_str());
      return 1;
    }
    // The file name is passed along so that a message reads "file:line: reason". Bad content ends
    // with 1, unlike a bad --png list, which is part of the command line and ends with 2.
    if (!runner::ParseInput(text, inputFile, &options.input, &error)) {
      std::fprintf(stderr, "runner: %s\n", error.c_str());
      return 1;
    }
  }
  if (!pngList.empty() && !runner::ParseFrameList(pngList, &options.pngFrames, &error)) {
    return Usage("--png: " + error);
  }
  options.pngFolder = outFolder;

  // The headless services, but the real disk: the game folder is a folder of this machine.
  platform::InstallHeadless();
  // The order matters: the disk replaces the file service after the headless set is installed, and
  // it is declared before its guard so that it outlives it.
  platform::PosixFiles disk;
  platform::ScopedService<platform::Files> files(&platform::ServiceSet::files, &disk);

  if (wholeGame) {
    // These options are refused and not ignored, so that nobody takes a run from the game's own
    // start for a run of the chosen script.
    if (!options.script.empty() || !options.label.empty() || !options.map.empty()) {
      return Usage("--game plays the whole game from its own start: --script, --label and --map do not apply");
    }
    runner::GameOptions game;
    // Copies just the part both modes share; the callbacks of GameOptions stay empty.
    static_cast<runner::RunOptions&>(game) = options;
    const runner::GameResult played = runner::RunGame(game);
    if (!played.ok) {
      std::fprintf(stderr, "runner: %s\n", played.error.c_str());
      return 1;
    }
    // The status becomes 1 when a requested variable is missing, even though the run itself
    // succeeded. Values and tasks go to standard output and the summary to standard error, so a
    // script can read the former alone.
    const int status = PrintVariables(played.variables);
    for (const std::string& task : played.tasks) std::printf("task %s\n", task.c_str());
    std::fprintf(stderr, "runner: %d frame%s run%s; %zu picture%s written\n", played.framesRun,
                 played.framesRun == 1 ? "" : "s", played.gameEnded ? ", then the game ended" : "",
                 played.written.size(), played.written.size() == 1 ? "" : "s");
    return status;
  }
  const runner::Result result = runner::Run(options);
  if (!result.ok) {
    std::fprintf(stderr, "runner: %s\n", result.error.c_str());
    return 1;
  }
  const int status = PrintVariables(result.variables);
  std::fprintf(stderr, "runner: %d frame%s run%s; %zu picture%s written\n", result.framesRun,
               result.framesRun == 1 ? "" : "s",
               result.scriptEnded ? ", then the script ended" : "", result.written.size(),
               result.written.size() == 1 ? "" : "s");
  return status;
}
