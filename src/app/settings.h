// The engine's settings record: configuration and user options.
//
// The hub creates it with the engine defaults, the game writes its own values over them, then
// Read takes section "Q9Setting" (configuration, never written by the program) and section
// "Q9Status" (user options) from the settings file. Write puts back only the options that differ
// from the values they had just before Read and removes the others from the file, so the file
// holds what the player changed away from the game's values.
//
// Values from the file are kept within what the code that uses them can handle: file-name
// patterns must hold exactly one integer conversion, and numbers that are multiplied or used as
// sizes or table indices are clamped (see the ranges below).
#pragma once

#include <cstdint>
#include <string>

#include "base/geometry.h"

class TSettingsStore;

// The user options of section "Q9Status".
struct TSettingsStatus {
  std::string Font;  // face name of the message text
  bool TextBold = false;
  int32_t TextInterval = 100;  // message speed: the per-character interval base
  int32_t CdDrive = -1;        // CD drive index; -1 the default drive
  // Mute flags and volumes (0..255) of the sound categories: master, effects, music, CD, voice.
  bool Mute = false;
  bool SeMute = false;
  bool BgmMute = false;
  bool CdMute = false;
  bool VoiceMute = false;
  int32_t Volume = 255;
  int32_t SeVolume = 255;
  int32_t BgmVolume = 255;
  int32_t CdVolume = 255;
  int32_t VoiceVolume = 255;
  bool Joypad = false;               // joystick 1 drives pad 0
  bool ScreenEffect = true;          // transition effects on
  int32_t AutoTextTimeout = -1;      // ms after a line in auto mode; < 0 scales with the page
  int32_t AutoTextTimeoutVoice = 1000;  // ms after a voice ended in auto mode
  int32_t TextOff = 4;               // trigger bits that hide the message window
  bool SkipMessage = false;          // skip mode on
  bool AutoText = false;             // auto mode on

  TSettingsStatus();

  void Assign(const TSettingsStatus& other) { *this = other; }

  // The mute flag and volume of a sound category by its number (0 master, 1 effects, 2 music,
  // 3 CD, 4 voice). Other numbers read as not muted and volume 0, and are not stored.
  bool GetMute(int32_t type) const;
  void SetMute(int32_t type, bool mute);
  int32_t GetVolume(int32_t type) const;
  // Stores the level clamped to 0..255.
  void SetVolume(int32_t type, int32_t level);

  friend bool operator==(const TSettingsStatus&, const TSettingsStatus&) = default;
};

class TSettings {
public:
  // Ranges that values from the file are clamped to:
  // - volumes index the 256-entry attenuation table;
  // - TextInterval times a 16-bit markup interval stays within 32 bits;
  // - a negative AutoTextTimeout multiplies the page's time (300 ms + 80 ms a character);
  // - RecordMax is the number of save slots, each with a header kept in memory;
  // - ScreenSize sizes the scene's images (1..4096 per side), MouseOffset is subtracted from
  //   pointer positions (-4096..4096 per axis).
  static constexpr int32_t kMaxVolume = 255;
  static constexpr int32_t kMaxTextInterval = 65535;
  static constexpr int32_t kMinAutoTextTimeout = -100;
  static constexpr int32_t kMaxRecordMax = 1000;
  static constexpr int32_t kMaxScreenExtent = 4096;
  static constexpr int32_t kMaxMouseOffset = 4096;

  // The engine defaults.
  TSettings();
  virtual ~TSettings();

  // Takes the snapshot, then reads "Q9Setting" and "Q9Status" from the store. True.
  bool Read(TSettingsStore& store);
  // In section "Q9Status": every option that equals its snapshot value is deleted, every other
  // one written. True when every one of those store calls succeeded.
  bool Write(TSettingsStore& store);

  TSettingsStatus Status;

  // Configuration of section "Q9Setting".
  std::string SystemFolder;   // folder (or archive) of the engine's system images
  std::string Name;           // the main compiled script
  std::string MemName;        // the variable-map file
  std::string ImgDisp;        // the picture list
  std::string Save;           // save-slot file pattern, one integer conversion
  std::string SaveThumbnail;  // thumbnail file pattern, one integer conversion
  std::string SaveCommon;     // the common-data file
  std::string SaveMemory;     // file of the common variables (empty: the common-data file)
  std::string SaveImgDisp;    // file of the seen-picture flags (empty: the common-data file)
  std::string Title;          // game title (window caption)
  std::string Product;        // product name (caption of the script's boxes)
  std::string Version;
  std::string Copyright;
  std::string URL;
  std::string MouseCursor;    // software cursor image name with options
  TPoint MouseOffset;         // hot spot of the cursor image
  std::string SeOn;           // sound when the pointer enters a button
  std::string SeDecide;       // sound when a button is chosen
  bool UsedCd = false;        // music from audio CD
  int32_t RecordMax = 8;      // number of save slots
  TSize ScreenSize{640, 480};

  // The options as they were when Read began.
  TSettingsStatus Snapshot;

  // Set by code only.
  uint32_t HideKeys = 0x200;           // buttons whose release hides the message window (Space)
  uint32_t AdvanceKeys = 0x10000010;   // buttons whose release advances text (mouse 1, Decide)
  bool HeldSkipRead = false;           // a held skip key skips read text
  bool HeldSkipAll = false;            // a held skip key skips all text
  bool CancelEndsAuto = false;         // a cancel release ends auto mode instead of the menu
};

// True when pattern is a file-name pattern for one number: exactly one conversion of d, i, u, x,
// X or o (with flags "-+ 0#", a width and a precision, but no "*" and no length modifier) and
// otherwise only text and "%%". Such patterns are formatted with FormatIntegers.
bool IsIntegerPattern(const std::string& pattern);
