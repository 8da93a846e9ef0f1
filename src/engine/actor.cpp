#include "engine/actor.h"

#include "base/archive.h"

namespace {

constexpr uint16_t kEndId = 0xFFFF;

// Reads the next 16-bit id of a saved list; false at the end mark (an id with bit 15 set). An id
// cut short is damage (TArchive::RequireBytes throws), so a truncated list cannot read as an
// endless run of zero ids.
bool ReadId(TArchive* archive, int32_t* id) {
  if (!archive->RequireBytes(2)) return false;
  uint16_t raw = 0;
  archive->SerializeInt16("ID", &raw);
  if ((raw & 0x8000u) != 0) return false;
  *id = raw;
  return true;
}

void WriteId(TArchive* archive, uint16_t id) { archive->SerializeInt16("ID", &id); }

}  // namespace

// Actor

Actor::~Actor() = default;

void Actor::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "Actor");
  archive->SerializeFlags("Flag", &Flag);
  archive->SerializeColor("Color", &Color);
  archive->SerializeString("Name", &Name);
  archive->SerializeIntAsInt16("FrameNo", &FrameNo);
}

// ActorMap

Actor* ActorMap::Get(int32_t number) { return &actors_[number]; }

const Actor* ActorMap::Find(int32_t number) const {
  auto it = actors_.find(number);
  return it != actors_.end() ? &it->second : nullptr;
}

void ActorMap::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "ActorMap");
  if (archive->IsStoring()) {
    for (auto& [number, actor] : actors_) {
      if (!IsSavedNumber(number)) continue;
      WriteId(archive, static_cast<uint16_t>(number));
      actor.Serialize(archive);
    }
    WriteId(archive, kEndId);
    return;
  }
  int32_t id = 0;
  while (ReadId(archive, &id)) Get(id)->Serialize(archive);
}

void ActorMap::SerializeVoices(TArchive* archive) {
  TArchiveSection section(archive, "ActorMap");
  if (archive->IsStoring()) {
    for (auto& [number, actor] : actors_) {
      if (!IsSavedNumber(number)) continue;
      WriteId(archive, static_cast<uint16_t>(number));
      uint8_t voice = actor.Voice ? 1 : 0;
      archive->SerializeUInt8("Voice", &voice);
      archive->SerializeIntAsInt16("VoiceVolume", &actor.VoiceVolume);
    }
    WriteId(archive, kEndId);
    return;
  }
  int32_t id = 0;
  while (ReadId(archive, &id)) {
    // The record's two fields: one byte and 16 bits.
    if (!archive->RequireBytes(3)) return;
    Actor* actor = Get(id);
    uint8_t voice = 0;
    archive->SerializeUInt8("Voice", &voice);
    actor->Voice = voice != 0;
    archive->SerializeIntAsInt16("VoiceVolume", &actor->VoiceVolume);
  }
}
