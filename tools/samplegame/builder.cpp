/*
 * Builds a complete game folder from text descriptions, plain files and script sources.
 * BuildSampleGame does the work in a stage folder beside the target: it paints the pictures, makes
 * the sounds, copies the ready files, assembles the scripts into a folder named "script.pak" and
 * packs that folder into an archive. Only then does the stage take the target's place, so a failed
 * step leaves the previous build as it was. Helpers return false with a message in error, which is
 * passed up unchanged, and count their output in the report.
 */
#include "samplegame/samplegame.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/sjis.h"
#include "packer/packer.h"
#include "samplegame/description.h"
#include "samplegame/painters.h"
#include "samplegame/picture_files.h"
#include "samplegame/sounds.h"
#include "scriptasm/scriptasm.h"

namespace fs = std::filesystem;

namespace samplegame {

namespace {

bool ReadText(const fs::path& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path.string() + ": cannot be read";
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Makes the parent folders first, so callers can write to any relative path in the stage. An error
// there is not looked at, since the file then fails to open and the test below reports it.
bool WriteBytes(const fs::path& path, const std::string& bytes, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, which writes out the last buffered bytes and can itself fail.
  if (!out) {
    *error = path.string() + ": cannot be written";
    return false;
  }
  return true;
}

// The search goes on behind the inserted value, so a value that contains the key is not expanded
// again without end. The key must not be empty, as an empty one is found at every position.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// The source is converted to Shift-JIS before assembling; file is used only to name the origin in
// the message.
bool Assemble(const std::string& source, const std::string& file, bool map, const fs::path& out,
              std::string* error) {
  const std::string sjis = ScriptSourceToSjis(source);
  scriptasm::AssembleResult result = map ? scriptasm::AssembleMap(sjis) : scriptasm::AssembleScript(sjis);
  if (!result.ok()) {
    *error = file + ": " + result.Error();
    return false;
  }
  return WriteBytes(out, std::string(result.bytes.begin(), result.bytes.end()), error);
}

bool BuildScripts(const fs::path& sample, const fs::path& stage, BuildReport* report, std::string* error) {
  const fs::path folder = sample / "script";
  const fs::path target = stage / "script.pak";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const fs::path& path = entry.path();
    const std::string ext = path.extension().string();
    if (ext != ".asm" && ext != ".map") continue;
    std::string text;
    if (!ReadText(path, &text, error)) return false;
    const bool map = ext == ".map";
    // "a.asm" becomes "a.q9" and "b.map" becomes "b.q9m".
    if (!Assemble(text, path.string(), map, target / (path.stem().string() + (map ? ".q9m" : ".q9")), error)) {
      return false;
    }
    ++report->scripts;
  }
  // A folder that cannot be opened gives an empty loop, so the error shows only here.
  if (ec) {
    *error = folder.string() + ": " + ec.message();
    return false;
  }
  // The short scripts of the extras: one line "NAME key=value ..." each, from the template.
  std::string list, tmpl;
  if (!ReadText(folder / "extras.txt", &list, error) || !ReadText(folder / "extra.tmpl", &tmpl, error)) return false;
  std::vector<Item> items;
  std::string prefixed;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(" \t\r");
    // Puts a leading word before each entry for ParseDescription: "door n=5" becomes "script door
    // n=5". Blank lines and "#" lines are passed on unchanged, so line numbers stay those of
    // extras.txt.
    prefixed += first == std::string::npos || line[first] == '#' ? line + "\n" : "script " + line + "\n";
  }
  if (!ParseDescription(prefixed, (folder / "extras.txt").string(), &items, error)) return false;
  for (const Item& item : items) {
    std::string text = Replace(tmpl, "{NAME}", item.name);
    // Values are filled in one after another, so a later key also replaces its placeholder inside
    // text an earlier value brought in.
    for (const auto& [key, value] : item.values) text = Replace(text, "{" + key + "}", value);
    if (!Assemble(text, (folder / "extra.tmpl").string() + " for " + item.name, false,
                  target / (item.name + ".q9"), error)) {
      return false;
    }
    ++report->scripts;
  }
  return true;
}

bool CopyFiles(const fs::path& from, const fs::path& stage, BuildReport* report, std::string* error) {
  std::error_code ec;
  // The folder is optional; without it there is nothing to copy.
  if (!fs::is_directory(from, ec)) return true;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders are not copied themselves but arise from the files in them, so an empty one does not
    // reach the stage.
    if (!it->is_regular_file()) continue;
    const fs::path relative = fs::relative(it->path(), from, ec);
    std::string bytes;
    if (!ReadText(it->path(), &bytes, error) || !WriteBytes(stage / relative, bytes, error)) return false;
    ++report->copied;
  }
  if (ec) {
    *error = from.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The folder "script.pak" becomes an archive of the same name.
bool PackScripts(const fs::path& stage, std::string* error) {
  const fs::path folder = stage / "script.pak";
  std::vector<packer::Member> members;
  if (!packer::ReadFolder(folder.string(), &members, error)) return false;
  std::vector<uint8_t> archive;
  if (!packer::BuildArchive(members, packer::PackOptions{}, &archive, error)) return false;
  std::error_code ec;
  // The archive takes the folder's own path, so the folder must go first; by now its content is
  // held in memory.
  fs::remove_all(folder, ec);
  return packer::WriteFileAtomically(folder.string(), archive, error);
}

}  // namespace

std::string ScriptSourceToSjis(const std::string& utf8) {
  const std::string sjis = Utf8ToSjisString(utf8);
  std::string out;
  out.reserve(sjis.size() + 16);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(sjis[i]);
    // Flipping bit 0x20 joins the two Shift-JIS lead ranges into one: 0x81-0x9F becomes 0xA1-0xBF
    // and 0xE0-0xFC becomes 0xC0-0xDC. Half-width katakana, 0xA1-0xDF, falls outside.
    const bool lead = ((b ^ 0x20) >= 0xA1 && (b ^ 0x20) <= 0xDC);
    if (lead && i + 1 < sjis.size()) {
      out.push_back(sjis[i]);
      // The second byte of a two-byte character can be 0x5C, the code of a backslash. It is
      // spelled as the four characters \x5C, so 95 5C comes out as 95 followed by that text, while
      // a backslash standing alone is kept.
      if (sjis[i + 1] == '\\') {
        out += "\\x5C";
      } else {
        out.push_back(sjis[i + 1]);
      }
      ++i;
    } else {
      out.push_back(sjis[i]);
    }
  }
  return out;
}

bool BuildSampleGame(const std::string& sample, const std::string& out, BuildReport* report,
                     std::string* error) {
  const fs::path source(sample);
  const fs::path target = fs::absolute(fs::path(out));
  // A sibling of the target, so the final rename stays within one parent folder; the process id
  // keeps two builds running at once apart.
  const fs::path stage = target.string() + ".tmp-" + std::to_string(getpid());
  std::error_code ec;
  fs::remove_all(stage, ec);
  fs::create_directories(stage, ec);
  if (ec) {
    *error = stage.string() + ": " + ec.message();
    return false;
  }
  // Removes the stage on every early return below.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      if (!path.empty()) fs::remove_all(path, ignored);
    }
  } cleanup{stage};

  std::string text;
  std::vector<Item> pictures, sounds;
  if (!ReadText(source / "pictures.txt", &text, error) ||
      !ParseDescription(text, (source / "pictures.txt").string(), &pictures, error)) {
    return false;
  }
  if (!ReadText(source / "sounds.txt", &text, error) ||
      !ParseDescription(text, (source / "sounds.txt").string(), &sounds, error)) {
    return false;
  }
  for (const Item& item : pictures) {
    Canvas canvas;
    if (!Paint(item, &canvas, error)) return false;
    const std::string bytes = EncodePicture(canvas, item.name);
    // An empty result means the name's extension chose no picture format.
    if (bytes.empty()) {
      *error = item.name + ": a picture is named .bmp, .argb or .png";
      return false;
    }
    if (!WriteBytes(stage / item.name, bytes, error)) return false;
    ++report->pictures;
  }
  for (const Item& item : sounds) {
    std::string bytes;
    if (!MakeSound(item, stage.string(), &bytes, error) || !WriteBytes(stage / item.name, bytes, error)) return false;
    ++report->sounds;
  }
  // Runs after the pictures and sounds, so a ready file of the same name replaces a generated one.
  // It must come before PackScripts for files under "script.pak" to get into the archive.
  if (!CopyFiles(source / "files", stage, report, error)) return false;
  if (!BuildScripts(source, stage, report, error)) return false;
  if (!PackScripts(stage, error)) return false;
  fs::create_directories(stage / "save", ec);
  // Written last, so the marker exists only in a stage whose earlier checked steps succeeded.
  if (!WriteBytes(stage / ".built", "sample game\n", error)) return false;

  // The old folder goes, the new one takes its place.
  const fs::path old = target.string() + ".old-" + std::to_string(getpid());
  fs::remove_all(old, ec);
  // The old folder is moved aside because a rename cannot replace a folder that has content.
  if (fs::exists(target, ec)) fs::rename(target, old, ec);
  // A failed move aside is not reported by itself: the target then still stands, and the next
  // rename fails on it if it has content.
  ec.clear();
  fs::rename(stage, target, ec);
  if (ec) {
    *error = target.string() + ": " + ec.message();
    return false;
  }
  // The stage has become the target, so there is nothing left for the cleanup to remove.
  cleanup.path.clear();
  fs::remove_all(old, ec);
  return true;
}

}  // namespace samplegame
