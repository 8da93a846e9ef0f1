// Speaker data: a scenario names its speakers by number, and for each number the script core
// keeps an Actor record with the name shown for the speaker, the colour of that name, the
// message frame its lines go to, and the user's voice settings (voice on or off, volume). The
// voice settings are kept in the common data; the rest is per-game state kept in every save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class TArchive;

class Actor {
 public:
  virtual ~Actor();

  // Section "Actor": "Flag" (flags byte, bit 0), "Color" (the colour form: alpha is not kept and
  // loads as 0xFF), "Name" (string), "FrameNo" (16 bits, loaded sign-extended). The voice
  // settings are not part of it.
  void Serialize(TArchive* archive);

  bool Flag = false;            // Color is in force
  uint32_t Color = 0xFF000000;  // 0xAARRGGBB, the colour of the name
  int32_t FrameNo = -1;         // message frame for the speaker's lines; -1 = the current frame
  bool Voice = true;            // the speaker's voice plays
  int32_t VoiceVolume = 255;    // 0..255
  std::string Name;             // display name
};

// The records by speaker number. Saves store a number in 16 bits and end a list with a number
// that has bit 15 set, so only numbers 0..kMaxActorNo are saved; records under other numbers
// live for the session only. Saved lists are in ascending number, so the same records always
// give the same bytes.
class ActorMap {
 public:
  static constexpr int32_t kMaxActorNo = 0x7FFF;

  // The record of that number, inserted with the defaults when missing. The pointer stays valid
  // for the map's life.
  Actor* Get(int32_t number);
  // The record of that number, or null.
  const Actor* Find(int32_t number) const;
  size_t GetCount() const { return actors_.size(); }

  // The save-slot form, section "ActorMap": per record "ID" (16 bits) and its Actor section, then
  // "ID" 0xFFFF. Loading reads ids until one has bit 15 set and lets each record (found or
  // inserted) read itself; records not in the save keep their contents.
  void Serialize(TArchive* archive);
  // The common-data form, section "ActorMap": per record "ID" (16 bits), "Voice" (one byte 0 or
  // 1) and "VoiceVolume" (16 bits), then "ID" 0xFFFF. Loading sets Voice = (byte != 0) and
  // VoiceVolume = the value sign-extended, inserting records as needed; nothing else changes.
  // A list cut short is damage (TError ErrExchangeCode).
  void SerializeVoices(TArchive* archive);

 private:
  static bool IsSavedNumber(int32_t number) { return number >= 0 && number <= kMaxActorNo; }

  std::map<int32_t, Actor> actors_;
};
