/*
 * Moves the settings between memory and a store with tables that pair a key with a member, so a
 * single loop serves the options of a section. Read first copies Status into Snapshot, then lays
 * the store's values over the current ones. Write compares Status with that copy option by option,
 * so its result depends on Read having run before; until then the copy holds the engine defaults.
 * GetMute, SetMute, GetVolume and SetVolume find their members through two parallel arrays, and
 * IsIntegerPattern decides which file-name patterns Read accepts.
 */
#include "app/settings.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/ini_file.h"
#include "base/sjis.h"

namespace {

constexpr const char* kStatusSection = "Q9Status";
constexpr const char* kSettingSection = "Q9Setting";

// "ＭＳ ゴシック" in Shift-JIS.
constexpr const char* kDefaultFont = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

// One option of "Q9Status": exactly one of the three members is set. Integers read from the file
// are clamped to [low, high].
struct StatusKey {
  const char* key;
  // Pointers to members instead of variables, so that Write can apply one row to both Status and
  // Snapshot.
  std::string TSettingsStatus::* text;
  bool TSettingsStatus::* flag;
  int32_t TSettingsStatus::* number;
  int32_t low;
  int32_t high;
};

constexpr StatusKey Text(const char* key, std::string TSettingsStatus::* member) {
  return {key, member, nullptr, nullptr, 0, 0};
}
constexpr StatusKey Flag(const char* key, bool TSettingsStatus::* member) {
  return {key, nullptr, member, nullptr, 0, 0};
}
// Without explicit limits the range is all of int32_t, so the clamp in Read changes nothing and
// CdDrive can stay at -1.
constexpr StatusKey Number(const char* key, int32_t TSettingsStatus::* member,
                           int32_t low = INT32_MIN, int32_t high = INT32_MAX) {
  return {key, nullptr, nullptr, member, low, high};
}

// In the order the options are written.
const StatusKey kStatusKeys[] = {
    Text("Font", &TSettingsStatus::Font),
    Flag("TextBold", &TSettingsStatus::TextBold),
    Number("TextInterval", &TSettingsStatus::TextInterval, 0, TSettings::kMaxTextInterval),
    Number("CdDrive", &TSettingsStatus::CdDrive),
    Flag("Mute", &TSettingsStatus::Mute),
    Flag("SeMute", &TSettingsStatus::SeMute),
    Flag("BgmMute", &TSettingsStatus::BgmMute),
    Flag("CdMute", &TSettingsStatus::CdMute),
    Flag("VoiceMute", &TSettingsStatus::VoiceMute),
    Number("Volume", &TSettingsStatus::Volume, 0, TSettings::kMaxVolume),
    Number("SeVolume", &TSettingsStatus::SeVolume, 0, TSettings::kMaxVolume),
    Number("BgmVolume", &TSettingsStatus::BgmVolume, 0, TSettings::kMaxVolume),
    Number("CdVolume", &TSettingsStatus::CdVolume, 0, TSettings::kMaxVolume),
    Number("VoiceVolume", &TSettingsStatus::VoiceVolume, 0, TSettings::kMaxVolume),
    Flag("Joypad", &TSettingsStatus::Joypad),
    Flag("ScreenEffect", &TSettingsStatus::ScreenEffect),
    Number("AutoTextTimeout", &TSettingsStatus::AutoTextTimeout, TSettings::kMinAutoTextTimeout),
    Number("AutoTextTimeoutVoice", &TSettingsStatus::AutoTextTimeoutVoice),
    Number("TextOff", &TSettingsStatus::TextOff),
    Flag("SkipMessage", &TSettingsStatus::SkipMessage),
    Flag("AutoText", &TSettingsStatus::AutoText),
};

// The text keys of "Q9Setting"; a pattern key keeps its value unless the file's text is a
// pattern for one number.
struct SettingKey {
  const char* key;
  std::string TSettings::* member;
  bool pattern;
};

const SettingKey kSettingKeys[] = {
    {"SystemFolder", &TSettings::SystemFolder, false},
    {"Name", &TSettings::Name, false},
    {"MemName", &TSettings::MemName, false},
    {"ImgDisp", &TSettings::ImgDisp, false},
    {"Save", &TSettings::Save, true},
    {"SaveThumbnail", &TSettings::SaveThumbnail, true},
    {"SaveCommon", &TSettings::SaveCommon, false},
    {"SaveMemory", &TSettings::SaveMemory, false},
    {"SaveImgDisp", &TSettings::SaveImgDisp, false},
    {"Title", &TSettings::Title, false},
    {"Product", &TSettings::Product, false},
    {"Version", &TSettings::Version, false},
    {"Copyright", &TSettings::Copyright, false},
    {"URL", &TSettings::URL, false},
    {"MouseCursor", &TSettings::MouseCursor, false},
    {"SeOn", &TSettings::SeOn, false},
    {"SeDecide", &TSettings::SeDecide, false},
};

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }

// One decimal number as scanf's %d reads it: blanks skipped, an optional sign, digits. Values
// beyond 32 bits saturate. False, with *p unchanged, when no digit follows.
bool ScanDecimal(const char** p, int32_t* value) {
  char* end = nullptr;
  const long parsed = ParseInteger(*p, &end, 10);
  if (end == *p) return false;
  *value = static_cast<int32_t>(parsed);
  *p = end;
  return true;
}

// "%d,%d" into first and second as far as the text matches: a text with one number changes only
// the first.
void ScanPair(const std::string& text, int32_t* first, int32_t* second) {
  // The comma must follow the first number directly: "10,x" sets first to 10 and leaves second as
  // it was, and so does "10 ,20".
  const char* p = text.c_str();
  if (!ScanDecimal(&p, first) || *p != ',') return;
  ++p;
  ScanDecimal(&p, second);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSettingsStatus

TSettingsStatus::TSettingsStatus() : Font(kDefaultFont) {}

namespace {
// Indexed by the sound category number, so the order here and in kVolumeMembers must stay master,
// effects, music, CD, voice.
constexpr bool TSettingsStatus::* kMuteMembers[] = {
    &TSettingsStatus::Mute, &TSettingsStatus::SeMute, &TSettingsStatus::BgmMute,
    &TSettingsStatus::CdMute, &TSettingsStatus::VoiceMute};
constexpr int32_t TSettingsStatus::* kVolumeMembers[] = {
    &TSettingsStatus::Volume, &TSettingsStatus::SeVolume, &TSettingsStatus::BgmVolume,
    &TSettingsStatus::CdVolume, &TSettingsStatus::VoiceVolume};
constexpr int32_t kSoundTypes = 5;

bool IsSoundType(int32_t type) { return type >= 0 && type < kSoundTypes; }
}  // namespace

bool TSettingsStatus::GetMute(int32_t type) const {
  return IsSoundType(type) && this->*kMuteMembers[type];
}

void TSettingsStatus::SetMute(int32_t type, bool mute) {
  if (IsSoundType(type)) this->*kMuteMembers[type] = mute;
}

int32_t TSettingsStatus::GetVolume(int32_t type) const {
  return IsSoundType(type) ? this->*kVolumeMembers[type] : 0;
}

void TSettingsStatus::SetVolume(int32_t type, int32_t level) {
  if (IsSoundType(type)) this->*kVolumeMembers[type] = Clamp(level, 0, TSettings::kMaxVolume);
}

// ---------------------------------------------------------------------------------------------
// TSettings

TSettings::TSettings()
    : SystemFolder("data"),
      Name("data\\main.q9"),
      MemName("data\\main.q9m"),
      Save("save\\save%02d.sav"),
      SaveThumbnail("save\\save%02d.img"),
      SaveCommon("save\\save00.sav"),
      Title("Q9"),
      Product("Q9"),
      Copyright("Copyright (C) the Q9 engine authors"),
      URL("http://www.example.com/"),
      MouseCursor("data\\cursor.bmp;t") {}

TSettings::~TSettings() = default;

bool TSettings::Read(TSettingsStore& store) {
  // Must come before the status loop: the copy has to hold the game's values, not the player's.
  // Taken afterwards, it would equal what was just loaded, and Write would delete the player's
  // options as unchanged.
  Snapshot.Assign(Status);

  store.SetSection(kSettingSection);
  for (const SettingKey& entry : kSettingKeys) {
    std::string& value = this->*entry.member;
    std::string read = store.ReadStdString(entry.key, value.c_str());
    // The text is read into a separate string so that a pattern can be tested before it replaces
    // the old one: "slot%s" or plain "slot" for Save is dropped.
    if (!entry.pattern || IsIntegerPattern(read)) value = std::move(read);
  }
  const std::string offset = store.ReadStdString("MouseOffset", "");
  if (!offset.empty()) ScanPair(offset, &MouseOffset.x, &MouseOffset.y);
  // The empty default marks a missing entry. A text of "800" changes only the width and leaves cy
  // alone.
  const std::string size = store.ReadStdString("ScreenSize", "");
  if (!size.empty()) ScanPair(size, &ScreenSize.cx, &ScreenSize.cy);
  UsedCd = store.ReadInt("UsedCd", UsedCd ? 1 : 0) != 0;
  RecordMax = Clamp(store.ReadInt("RecordMax", RecordMax), 0, kMaxRecordMax);
  // These clamps do not depend on the file having the keys, so they also bound values the game set
  // itself. A ScreenSize of "0,9000" ends as 1 by 4096.
  MouseOffset.x = Clamp(MouseOffset.x, -kMaxMouseOffset, kMaxMouseOffset);
  MouseOffset.y = Clamp(MouseOffset.y, -kMaxMouseOffset, kMaxMouseOffset);
  ScreenSize.cx = Clamp(ScreenSize.cx, 1, kMaxScreenExtent);
  ScreenSize.cy = Clamp(ScreenSize.cy, 1, kMaxScreenExtent);

  store.SetSection(kStatusSection);
  for (const StatusKey& entry : kStatusKeys) {
    if (entry.text != nullptr) {
      std::string& value = Status.*entry.text;
      value = store.ReadStdString(entry.key, value.c_str());
    } else if (entry.flag != nullptr) {
      bool& value = Status.*entry.flag;
      value = store.ReadInt(entry.key, value ? 1 : 0) != 0;
    } else {
      int32_t& value = Status.*entry.number;
      // A TextInterval of 70000 becomes 65535, and an AutoTextTimeout of -500 becomes -100.
      value = Clamp(store.ReadInt(entry.key, value), entry.low, entry.high);
    }
  }
  return true;
}

bool TSettings::Write(TSettingsStore& store) {
  bool ok = store.SetSection(kStatusSection);
  for (const StatusKey& entry : kStatusKeys) {
    bool done;
    if (entry.text != nullptr) {
      const std::string& value = Status.*entry.text;
      // If the game set Volume to 200 and the player chose 120, 120 is written. Once the player is
      // back at 200 the key is deleted, so the option follows the game's value again.
      done = value == Snapshot.*entry.text ? store.DeleteKey(entry.key)
                                           : store.WriteString(entry.key, value.c_str());
    } else if (entry.flag != nullptr) {
      const bool value = Status.*entry.flag;
      done = value == Snapshot.*entry.flag ? store.DeleteKey(entry.key)
                                           : store.WriteInt(entry.key, value ? 1 : 0);
    } else {
      const int32_t value = Status.*entry.number;
      done = value == Snapshot.*entry.number ? store.DeleteKey(entry.key)
                                             : store.WriteInt(entry.key, value);
    }
    // One failure makes the result false for good, but the loop goes on so that the remaining
    // options are still tried.
    ok = done && ok;
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Patterns

bool IsIntegerPattern(const std::string& pattern) {
  // The scan below ends at the first zero byte, so text behind an embedded one would go unchecked.
  if (pattern.find('\0') != std::string::npos) return false;
  int conversions = 0;
  const char* p = pattern.c_str();
  // In "save%02d.sav" the flag loop takes the 0, the width loop the 2, and the d counts as the one
  // conversion.
  while (*p != 0) {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p != 0 && std::strchr("-+ 0#", *p) != nullptr) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // The test for the end is needed because strchr also finds the terminating zero of its set:
    // without it "save%" would pass and ++p would step beyond the text. A "*" or a length modifier
    // fails here too, since either changes the arguments that formatting expects.
    if (*p == 0 || std::strchr("diuxXo", *p) == nullptr) return false;
    ++p;
    ++conversions;
  }
  // With no conversion each slot would get the same file name; with two, formatting would want a
  // second number.
  return conversions == 1;
}
