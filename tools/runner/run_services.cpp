/*
 * Puts a run's services in force through scoped guards and provides its save folder and sound
 * output. RunServices lays the save folder over the file service it finds, and Ready must be asked
 * before the run relies on that folder. RunSound is fed frame by frame and written out at the end.
 */
#include "runner/run_services.h"

#include <filesystem>
#include <system_error>

#include "base/sjis.h"

namespace runner {

RunSaveFolder::RunSaveFolder(const std::string& asked)
    : path_(asked.empty() ? MakeTemporarySaveFolder() : asked), temporary_(asked.empty()) {}

RunSaveFolder::~RunSaveFolder() {
  std::error_code ec;
  if (temporary_ && !path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Members are built in the order of their declaration, which this relies on: overlay_ picks up the
// current file service before filesGuard_ replaces it.
RunServices::RunServices(const RunOptions& options)
    : realGlyphs_(options.realGlyphs ? std::make_unique<platform::FreeTypeGlyphs>() : nullptr),
      clockGuard_(&platform::ServiceSet::clock, &clock),
      inputGuard_(&platform::ServiceSet::input, &devices),
      glyphGuard_(&platform::ServiceSet::glyphs,
                  realGlyphs_ ? static_cast<platform::Glyphs*>(realGlyphs_.get()) : &fakeGlyphs_),
      boxGuard_(&platform::ServiceSet::messageBox, &box),
      saves_(options.saveFolder),
      overlay_(platform::Services().files, SjisToUtf8String(options.gameFolder), saves_.Path()),
      filesGuard_(&platform::ServiceSet::files, &overlay_) {}

bool RunServices::Ready(std::string* error) const {
  if (!saves_.Path().empty()) return true;
  *error = "no temporary save folder can be made";
  return false;
}

std::string RunServices::ShownMessage() const {
  return box.GetShown().empty() ? std::string() : SjisToUtf8String(box.GetShown().front().text);
}

RunSound::RunSound(bool capture)
    : capturing_(capture),
      guard_(&platform::ServiceSet::audio, capture ? static_cast<platform::AudioDevice*>(&capture_)
                                                   : static_cast<platform::AudioDevice*>(&null_)) {}

RunSound::~RunSound() { capture_.Close(); }

void RunSound::RenderFrame(int32_t frame) {
  if (!capturing_) return;
  // Both ends are rounded down from the start of the run, so the fractions even out: frame 0 gets
  // 705 samples, frame 1 gets 1411 - 705 = 706.
  const uint64_t end = static_cast<uint64_t>(frame + 1) * kRate * kFrameMs / 1000;
  const uint64_t start = static_cast<uint64_t>(frame) * kRate * kFrameMs / 1000;
  capture_.Render(static_cast<uint32_t>(end - start));
}

bool RunSound::Write(const std::string& path, std::string* error) const {
  return WriteWav(capture_.Captured(), kRate, 2, path, error);
}

bool MakeFolder(const std::string& path, std::string* error) {
  std::error_code ec;
  // An existing folder is checked first because create_directories returns false when it creates
  // nothing.
  if (std::filesystem::is_directory(path, ec)) return true;
  if (std::filesystem::create_directories(path, ec) && !ec) return true;
  *error = path + ": cannot create the folder" + (ec ? " (" + ec.message() + ")" : std::string());
  return false;
}

}  // namespace runner
