// The script core's save operations: snapshots of the per-game state, save slots with their
// headers and thumbnails, and the common data. The file forms are described in save.h.
#include "engine/save.h"

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/file_stream.h"
#include "base/helpers.h"
#include "base/sjis.h"
#include "base/stream.h"
#include "base/time.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/job_list.h"
#include "engine/wait_jobs.h"
#include "engine/click_goto_job.h"
#include "engine/sound_fade_jobs.h"
#include "engine/memory.h"
#include "engine/read_check.h"
#include "engine/thread.h"
#include "engine/value.h"
#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "graphics/image_view.h"
#include "resources/file_locator.h"

// ---- file forms and names -------------------------------------------------------------------

namespace {

void AppendUInt32(std::string& out, uint32_t value) {
  uint8_t b[4];
  StoreLe32(b, value);
  out.append(reinterpret_cast<const char*>(b), 4);
}

void AppendUInt16(std::string& out, uint16_t value) {
  uint8_t b[2];
  StoreLe16(b, value);
  out.append(reinterpret_cast<const char*>(b), 2);
}

// The text up to its first NUL.
std::string CText(const std::string& text) { return std::string(text.c_str()); }

// The first eight bytes of every slot file.
constexpr char kSaveIdentity[8] = {'Q', '9', 'S', 'V', '0', '4', '6', '0'};

// The fixed fields between L and the texts: Time, PlaySeconds, SaveCount, RecordCode1, RecordCode2.
constexpr uint32_t kSaveFixedFieldBytes = 18;

}  // namespace

std::string BuildSaveHeader(const TSaveRecord& record) {
  const std::string info1 = CText(record.RecordInfo1);
  const std::string info2 = CText(record.RecordInfo2);
  const std::string comment = CText(record.Comment);
  std::string out(kSaveIdentity, sizeof kSaveIdentity);
  out.push_back(static_cast<char>(kSaveHeaderEnd));
  AppendUInt32(out, static_cast<uint32_t>(info1.size() + info2.size() + comment.size()) +
                        kSaveHeaderFixedBytes);
  AppendUInt32(out, record.Time);
  AppendUInt32(out, static_cast<uint32_t>(record.PlaySeconds));
  AppendUInt16(out, record.SaveCount);
  AppendUInt32(out, static_cast<uint32_t>(record.RecordCode1));
  AppendUInt32(out, static_cast<uint32_t>(record.RecordCode2));
  for (const std::string* text : {&info1, &info2, &comment}) {
    out += *text;
    out.push_back('\0');
  }
  return out;
}

bool ReadSaveHeader(TStream& stream, TSaveRecord* record, uint32_t* snapshotStart) {
  if (!stream.Seek(0, SeekBegin)) return false;
  const uint64_t fileSize = stream.GetSize();
  char identity[sizeof kSaveIdentity];
  if (stream.Read(identity, sizeof identity) != sizeof identity ||
      std::memcmp(identity, kSaveIdentity, sizeof identity) != 0) {
    return false;
  }
  // Whatever lies before the first 0x1B; a file without one is foreign.
  for (;;) {
    uint8_t byte = 0;
    if (stream.Read(&byte, 1) != 1) return false;
    if (byte == kSaveHeaderEnd) break;
  }
  uint8_t lengthBytes[4];
  if (stream.Read(lengthBytes, 4) != 4) return false;
  const uint32_t length = LoadLe32(lengthBytes);
  const uint64_t headerStart = stream.Tell();
  // The header must hold its fixed fields and three NULs, and leave room for the snapshot's
  // section tag.
  if (length < kSaveHeaderFixedBytes || headerStart + length + 2 > fileSize) return false;

  std::vector<uint8_t> header(length);
  if (stream.Read(header.data(), length) != length) return false;
  const uint8_t* p = header.data();
  TSaveRecord read;
  read.Time = LoadLe32(p);
  read.PlaySeconds = static_cast<int32_t>(LoadLe32(p + 4));
  read.SaveCount = LoadLe16(p + 8);
  read.RecordCode1 = static_cast<int32_t>(LoadLe32(p + 10));
  read.RecordCode2 = static_cast<int32_t>(LoadLe32(p + 14));
  // Each text runs to its own NUL, whatever bytes it holds; all three end inside the header.
  size_t at = kSaveFixedFieldBytes;
  for (std::string* text : {&read.RecordInfo1, &read.RecordInfo2, &read.Comment}) {
    const void* nul = std::memchr(p + at, 0, header.size() - at);
    if (nul == nullptr) return false;
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
    text->assign(reinterpret_cast<const char*>(p + at), end - at);
    at = end + 1;
  }

  // The snapshot is the core's section.
  uint8_t tag[2];
  if (stream.Read(tag, 2) != 2) return false;
  if (LoadLe16(tag) != TArchive::SectionTag(kSnapshotSection)) return false;
  const auto start = static_cast<uint32_t>(headerStart + length);
  if (!stream.Seek(static_cast<int32_t>(start), SeekBegin)) return false;

  read.FileName = record->FileName;
  *record = std::move(read);
  *snapshotStart = start;
  return true;
}

std::string ResolveSaveName(const std::string& name) {
  if (name.empty()) return std::string();
  return gFileLocator != nullptr ? gFileLocator->ResolvePath(name) : MakeAbsolutePath("", name);
}

std::string SaveFileName(const std::string& pattern, int64_t number) {
  const long long argument = number;
  return ResolveSaveName(FormatIntegers(pattern, &argument, 1));
}

bool CreateSaveDirectory(const std::string& fileName) {
  // "/" is never a trail byte, so only the backslash needs the character-by-character search.
  const int backslash = FindLastSjisChar(fileName.c_str(), '\\');
  const size_t slash = fileName.rfind('/');
  size_t end = std::string::npos;
  if (backslash >= 0) end = static_cast<size_t>(backslash);
  if (slash != std::string::npos && (end == std::string::npos || slash > end)) end = slash;
  if (end == std::string::npos || end == 0) return true;
  return CreateDirectoryPath(fileName.substr(0, end).c_str());
}

// ---- helpers of the core's operations -------------------------------------------------------

namespace {

TSettings* SettingsOf(gEngine* hub) { return hub != nullptr ? hub->GetSettings() : nullptr; }

// Whether the fade of a sound channel has anything to save. The fade job's own test when it has
// one; otherwise any state that differs from the idle fade a reset leaves (an owner, running,
// holding, paused or auto-delete; every reset fade still needs its start).
template <typename Fade>
bool IsFadeModified(Fade& fade) {
  if constexpr (requires { fade.IsModified(); }) {
    return fade.IsModified();
  } else {
    return fade.GetThread() != nullptr || !fade.IsFinished() || fade.HoldsThread() ||
           fade.IsPaused() || fade.IsAutoDelete();
  }
}

// The files of the common data, each with the parts it holds in their order. The core's part
// always goes into the common file; the common variables too, unless "SaveMemory" names another
// file; the picture flags into the common file unless "SaveImgDisp" names another one, and also
// into the variables' own file when "SaveImgDisp" names that file or when the flags went into
// the common file; when they went into neither, into a file of their own.
using CommonPart = std::function<void(TArchive*)>;
struct CommonFile {
  std::string name;  // resolved; empty when the name cannot name a file
  std::vector<CommonPart> parts;
};

std::vector<CommonFile> CommonFilesOf(gCore& core, const TSettings& settings) {
  const CommonPart global = [&core](TArchive* archive) { core.SerializeGlobal(archive); };
  const CommonPart variables = [&core](TArchive* archive) {
    if (gMemory* memory = core.GetMemory()) memory->SerializeAreaC(archive);
  };
  const CommonPart flags = [&core](TArchive* archive) {
    // The seen-picture flags: only the bits of the picture list are saved.
    core.GetImgDispTable()->Serialize(archive);
  };
  const bool variablesInCommon =
      settings.SaveMemory.empty() || settings.SaveMemory == settings.SaveCommon;
  const bool flagsInCommon =
      settings.SaveImgDisp.empty() || settings.SaveImgDisp == settings.SaveCommon;
  bool flagsPlaced = flagsInCommon;

  std::vector<CommonFile> files;
  files.push_back({ResolveSaveName(settings.SaveCommon), {global}});
  if (variablesInCommon) files.back().parts.push_back(variables);
  if (flagsInCommon) files.back().parts.push_back(flags);
  if (!variablesInCommon) {
    files.push_back({ResolveSaveName(settings.SaveMemory), {variables}});
    if (settings.SaveImgDisp == settings.SaveMemory || flagsInCommon) {
      files.back().parts.push_back(flags);
      flagsPlaced = true;
    }
  }
  if (!flagsPlaced) files.push_back({ResolveSaveName(settings.SaveImgDisp), {flags}});
  return files;
}

// The colour of an image pixel (0xAARRGGBB) as a DIB colour (0x00BBGGRR).
COLORREF ColorRefOf(uint32_t argb) {
  return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

}  // namespace

// ---- snapshots ------------------------------------------------------------------------------

template <typename Take>
void gCore::LoadSavedThreads(TArchive* archive, Take take) {
  // The threads by number, ended by -1. A number outside 0..255, or one read twice, is damage.
  std::array<bool, kThreadSlots> seen{};
  for (;;) {
    int32_t id = -1;
    archive->SerializeCompactInt("ThreadID", &id);
    if (id <= -1) break;
    if (id > kMaxThreadNo || seen[static_cast<size_t>(id)]) ThrowError(ErrExchangeCode);
    seen[static_cast<size_t>(id)] = true;
    auto thread = std::make_unique<Thread>(this);
    thread->Serialize(archive);
    take(id, std::move(thread));
  }
}

void gCore::CheckThreadNo(int32_t number) {
  if (number < 0 || number > kMaxThreadNo) ThrowError(ErrExchangeCode);
}

void gCore::SerializeSlot(TArchive* archive) {
  TArchiveSection section(archive, kSnapshotSection);
  const bool loading = archive->IsLoading();
  gEngine* hub = Hub();
  gMemory* memory = GetMemory();

  if (memory != nullptr) memory->SerializeAreaG(archive);
  if (hub != nullptr && hub->GetGraphic() != nullptr) hub->GetGraphic()->Serialize(archive);
  if (hub != nullptr && hub->GetDoc() != nullptr) hub->GetDoc()->Serialize(archive);
  if (hub != nullptr && hub->GetSound() != nullptr) hub->GetSound()->Serialize(archive);

  if (loading) {
    LoadSavedThreads(archive, [this](int32_t id, std::unique_ptr<Thread> thread) {
      auto& slot = threads_[static_cast<size_t>(id)];
      if (slot) {
        --threadCount_;
        DisposeThread(std::move(slot));
      }
      slot = std::move(thread);
      ++threadCount_;
    });
  } else {
    for (int32_t id = 0; id < kThreadSlots; ++id) {
      Thread* thread = threads_[static_cast<size_t>(id)].get();
      if (thread == nullptr) continue;
      int32_t number = id;
      archive->SerializeCompactInt("ThreadID", &number);
      thread->Serialize(archive);
    }
    int32_t end = -1;
    archive->SerializeCompactInt("ThreadID", &end);
  }
  archive->SerializeCompactInt("ThreadNo", &threadNo_);
  if (loading) CheckThreadNo(threadNo_);

  if (jobList_) jobList_->SerializeJobs(archive);

  for (Dwarf* job : std::initializer_list<Dwarf*>{
           textOut_.get(), click_.get(), clickGoto_.get(), menuJob_.get(), waitSound_.get(),
           waitTime_.get(), logView_.get(), quake_.get(), media_.get(), textOff_.get(),
           textSkip_.get(), textAuto_.get(), bgmFade_.get(), screenFade_.get(),
           submenu_.get()}) {
    if (job != nullptr) job->Serialize(archive);
  }

  // The fades of the sound channels that have something to save, by channel, ended by 0xFFFF.
  if (loading) {
    for (;;) {
      int32_t channel = -1;
      archive->SerializeIntAsInt16("SEFadeID", &channel);
      if (channel <= -1) break;
      if (channel >= kSeFadeChannels || !seFades_[static_cast<size_t>(channel)]) {
        ThrowError(ErrExchangeCode);
      }
      changedFades_.Mark(static_cast<size_t>(channel));
      seFades_[static_cast<size_t>(channel)]->Serialize(archive);
    }
  } else {
    // A fade not marked is in its reset state, which is never stored.
    changedFades_.ForEach([&](size_t channel) {
      SeFadeDwarf* fade = seFades_[channel].get();
      if (fade == nullptr || !IsFadeModified(*fade)) return;
      int32_t id = static_cast<int32_t>(channel);
      archive->SerializeIntAsInt16("SEFadeID", &id);
      fade->Serialize(archive);
    });
    int32_t end = -1;
    archive->SerializeIntAsInt16("SEFadeID", &end);
  }

  if (menu_) menu_->Serialize(archive);
  archive->SerializeFlags("SubmenuEnabled", &submenuEnabled_);
  actors_.Serialize(archive);
  archive->SerializeCompactInt("Actor", &actorNo_);
  archive->SerializeIntAsInt16("RecordEnabled", &recordEnabled_);
  archive->SerializeIntAsInt16("StockRequest", &stockRequest_);

  for (std::unique_ptr<TValue>* info : {&recordInfo1_, &recordInfo2_}) {
    uint8_t present = *info ? 1 : 0;
    archive->SerializeUInt8(info == &recordInfo1_ ? "RecordInfo1" : "RecordInfo2", &present);
    if (!loading) {
      if (present != 0) (*info)->Write(archive);
    } else {
      info->reset();
      if (present != 0) *info = ReadValue(memory, archive);
    }
  }

  archive->SerializeCompactInt("RecordCode1", &recordCode1_);
  archive->SerializeCompactInt("RecordCode2", &recordCode2_);
  archive->SerializeCompactInt("$RESULT", &result_);
  archive->SerializeCompactInt("$SELETE", &select_);
  archive->SerializeCompactInt("SuspendSkip", &suspendSkip_);
  archive->SerializeFlags("Cursor", &cursor_);
  archive->SerializeString("Title", &title_);
  if (loading) {
    SetTitle(title_);
    SetCursor(cursor_);
  }
}

void gCore::CheckSnapshot(const std::vector<uint8_t>& bytes) {
  // The stream only reads; the archive never writes through it.
  TMemoryStream stream(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0);
  TArchive archive(&stream, false);
  // The section's end is not reached here, so only its start is checked.
  archive.CheckTag(kSnapshotSection);
  gEngine* hub = Hub();
  if (gMemory* memory = GetMemory()) memory->CheckAreaG(&archive);
  if (hub != nullptr && hub->GetGraphic() != nullptr && !hub->GetGraphic()->CheckSaved(&archive)) {
    return;
  }
  if (hub != nullptr && hub->GetDoc() != nullptr && !hub->GetDoc()->CheckSaved(&archive)) return;
  if (hub != nullptr && hub->GetSound() != nullptr) hub->GetSound()->CheckSaved(&archive);
  LoadSavedThreads(&archive, [](int32_t, std::unique_ptr<Thread>) {});
  int32_t threadNo = 0;
  archive.SerializeCompactInt("ThreadNo", &threadNo);
  CheckThreadNo(threadNo);
  // The job list and what follows are read only by the load itself.
}

void gCore::SerializeGlobal(TArchive* archive) {
  TArchiveSection section(archive, kSnapshotSection);
  readChecks_.Serialize(archive);
  actors_.SerializeVoices(archive);
  archive->SerializeInt32("TotalGameTime", &totalGameTime_);
}

// ---- the common data ------------------------------------------------------------------------

void gCore::WriteCommonData() {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr) return;
  // Each file is built in memory and then written whole, so that a short write is seen; a file
  // whose folder cannot be made, or that cannot be written, is skipped.
  for (const CommonFile& file : CommonFilesOf(*this, *settings)) {
    if (file.name.empty() || !CreateSaveDirectory(file.name)) continue;
    TMemoryStream bytes;
    {
      TArchive archive(&bytes, true);
      for (const CommonPart& part : file.parts) part(&archive);
    }
    WriteFileReplacing(file.name, bytes.GetBuffer(), bytes.GetSize());
  }
}

void gCore::ReadCommonData() {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr) return;
  // A file that is missing or does not open is skipped: its parts keep their values. Damage
  // inside a file throws TError ErrExchangeCode.
  for (const CommonFile& file : CommonFilesOf(*this, *settings)) {
    if (file.name.empty() || !FileExists(file.name)) continue;
    TFileStream stream;
    if (!stream.Open(file.name, FileRead | FileOpenExisting)) continue;
    TArchive archive(&stream, false);
    for (const CommonPart& part : file.parts) part(&archive);
  }
}

// ---- save slots -----------------------------------------------------------------------------

namespace {

// The text of a record text object when it has one, else the default text: a number given as a
// record text (or one read back from a slot) has no text to give and must not stop the save.
std::string RecordText(TValue* value, const std::string& fallback) {
  if (value == nullptr) return fallback;
  try {
    return value->GetString();
  } catch (const TError&) {
    return fallback;
  }
}

}  // namespace

bool gCore::AnySaveExists() {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr) return false;
  for (int32_t number = 1; number <= settings->RecordMax; ++number) {
    if (FileExists(SaveFileName(settings->Save, number))) return true;
  }
  return false;
}

void gCore::ReadSaveHeaders() {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr || settings->RecordMax < 1) return;
  saveHeaders_.assign(static_cast<size_t>(settings->RecordMax), TSaveRecord());
  for (int32_t slot = 0; slot < settings->RecordMax; ++slot) {
    const std::string path = SaveFileName(settings->Save, int64_t{slot} + 1);
    if (!FileExists(path)) continue;
    TFileStream stream;
    if (!stream.Open(path, FileRead | FileOpenExisting)) continue;
    TSaveRecord& record = saveHeaders_[static_cast<size_t>(slot)];
    uint32_t snapshotStart = 0;
    if (ReadSaveHeader(stream, &record, &snapshotStart)) record.FileName = path;
  }
}

bool gCore::SaveSlot(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= saveHeaders_.size()) return false;
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr) return false;
  ++saveCount_;

  TSaveRecord& record = saveHeaders_[static_cast<size_t>(slot)];
  record.FileName = SaveFileName(settings->Save, int64_t{slot} + 1);
  record.Time = static_cast<uint32_t>(TTime::Now().GetValue());
  record.PlaySeconds = playSeconds_;
  record.SaveCount = static_cast<uint16_t>(saveCount_);
  record.RecordInfo1 = RecordText(recordInfo1_.get(), defaultRecordInfo1_);
  record.RecordInfo2 = RecordText(recordInfo2_.get(), defaultRecordInfo2_);
  record.RecordCode1 = recordCode1_;
  record.RecordCode2 = recordCode2_;
  record.Comment = saveComment_;

  if (record.FileName.empty() || !CreateSaveDirectory(record.FileName)) return false;
  const std::string header = BuildSaveHeader(record);
  return WriteFileReplacing(record.FileName, [&](TStream& stream) {
    const uint32_t headerSize = static_cast<uint32_t>(header.size());
    const uint32_t snapshotSize = snapshot_.GetSize();
    return stream.Write(header.data(), headerSize) == headerSize &&
           (snapshotSize == 0 ||
            stream.Write(snapshot_.GetBuffer(), snapshotSize) == snapshotSize);
  });
}

bool gCore::LoadSlot(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= saveHeaders_.size()) return false;
  const std::string path = saveHeaders_[static_cast<size_t>(slot)].FileName;
  if (!FileExists(path)) return false;

  // The whole file is checked and read before anything of the running game changes.
  std::vector<uint8_t> bytes;
  {
    TFileStream stream;
    if (!stream.Open(path, FileRead | FileOpenExisting)) return false;
    TSaveRecord header;
    uint32_t snapshotStart = 0;
    if (!ReadSaveHeader(stream, &header, &snapshotStart)) return false;
    const uint32_t size = stream.GetSize() - snapshotStart;
    bytes.resize(size);
    if (stream.Read(bytes.data(), size) != size) return false;
  }

  if (checkSlotFirst_) {
    try {
      CheckSnapshot(bytes);
    } catch (TError&) {
      return false;
    }
  }

  // The running game as a snapshot holds it, and the last snapshot itself: a slot that turns
  // out damaged while it loads puts both back, so the game goes on as it was.
  TMemoryStream running;
  {
    TArchive out(&running, true);
    SerializeSlot(&out);
  }
  const std::vector<uint8_t> lastSnapshot(snapshot_.GetBuffer(),
                                          snapshot_.GetBuffer() + snapshot_.GetSize());
  // The speakers outlive resets (their voice settings belong to the common data), so a load
  // adds to them rather than replacing them: they are put back whole.
  const ActorMap actors = actors_;
  // So do the play time and the save count, which a reset clears and a snapshot does not hold.
  const int32_t playSeconds = playSeconds_;
  const int32_t saveCount = saveCount_;
  auto load = [this](const uint8_t* data, uint32_t size) {
    if (Hub() != nullptr) {
      Hub()->ResetAll();
    } else {
      Reset();
    }
    TMemoryStream stream;
    stream.Write(data, size);
    stream.Seek(0, SeekBegin);
    TArchive archive(&stream, false);
    SerializeSlot(&archive);
  };
  try {
    load(bytes.data(), static_cast<uint32_t>(bytes.size()));
  } catch (TError&) {
    load(running.GetBuffer(), running.GetSize());
    actors_ = actors;
    playSeconds_ = playSeconds;
    saveCount_ = saveCount;
    snapshot_.Clear();
    if (!lastSnapshot.empty()) {
      snapshot_.Write(lastSnapshot.data(), static_cast<uint32_t>(lastSnapshot.size()));
    }
    return false;
  }
  snapshot_.Clear();
  snapshot_.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return true;
}

void gCore::DeleteSave(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= saveHeaders_.size()) return;
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr) return;
  const std::string path = SaveFileName(settings->Save, int64_t{slot} + 1);
  if (!path.empty()) DeleteFilePath(path);
}

// ---- thumbnails -----------------------------------------------------------------------------

bool gCore::CaptureThumbnail(TArgbImage* image) {
  TSceneGraphicsBase* graphic = Hub() != nullptr ? Hub()->GetGraphic() : nullptr;
  if (image == nullptr || !image->HasPixels() || graphic == nullptr) return false;
  const TSize size = graphic->GetSize();
  // The scene is drawn over black, so that nothing of the work image is left undefined.
  TArgbImage work;
  if (!work.CreateFilled(size.cx, size.cy, 0xFF000000)) return false;
  graphic->ClearLayers();
  graphic->BuildDrawList(false);
  graphic->Draw(work);
  // The next frame is drawn with the message frames again.
  graphic->ClearLayers();
  graphic->BuildDrawList(true);

  TImageView view;
  view.SetImage(&work);
  view.SetDstSize(image->Width, image->Height);
  view.DrawFiltered(*image, 0, 0);
  return true;
}

bool gCore::WriteThumbnail(int32_t slot, TArgbImage* image) {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr || image == nullptr || !image->HasPixels()) return false;
  TDib dib;
  if (!dib.Create(image->Width, image->Height, 24)) return false;
  for (int32_t x = 0; x < image->Width; ++x) {
    for (int32_t y = 0; y < image->Height; ++y) {
      dib.SetPixelRgb(x, y, ColorRefOf(image->GetPixel(x, y)));
    }
  }
  const std::string path = SaveFileName(settings->SaveThumbnail, int64_t{slot} + 1);
  if (path.empty() || !CreateSaveDirectory(path)) return false;
  return WriteFileReplacing(path, [&](TStream& stream) { return dib.SaveBmp(stream); });
}

std::unique_ptr<TArgbImage> gCore::LoadThumbnail(int32_t slot) {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr || gFileLocator == nullptr) return nullptr;
  const std::string path = SaveFileName(settings->SaveThumbnail, int64_t{slot} + 1);
  if (path.empty()) return nullptr;
  std::unique_ptr<TDib> dib(gFileLocator->LoadDib(path));
  if (!dib) return nullptr;
  auto image = std::make_unique<TArgbImage>();
  if (!image->CreateFromDib(*dib)) return nullptr;
  return image;
}

bool gCore::DeleteThumbnail(int32_t slot) {
  TSettings* settings = SettingsOf(Hub());
  if (settings == nullptr) return true;
  const std::string path = SaveFileName(settings->SaveThumbnail, int64_t{slot} + 1);
  if (!path.empty()) DeleteFilePath(path);
  return true;
}
