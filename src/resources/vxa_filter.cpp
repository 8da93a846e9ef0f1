/*
 * Lists the members of an archive as file records, finds one by its name and hands out its data in
 * a memory block or a file. The filter keeps a small list of slots, each with a handle over one
 * archive, and OpenArchive brings the slot for a path to the front. Listing, lookup and extraction
 * then work on the front slot. Extraction does not look at the archive name it is given, so a
 * listing or lookup of that archive has to come first. The handle passes calls down to its archive
 * and the archive's callbacks back up.
 */
#include "resources/vxa_filter.h"

#include <cstring>

#include "base/file_stream.h"
#include "base/sjis.h"

// ---- TVxaHandle -----------------------------------------------------------------------------

TVxaHandle::TVxaHandle() : archive_(std::make_unique<TVxaArchive>()) { archive_->SetOwner(this); }

// Leaves the handle usable but empty: the other methods test archive_ first and then answer 0,
// false or an empty value.
void TVxaHandle::Destroy() { archive_.reset(); }

int TVxaHandle::SetTolerant() {
  if (archive_) archive_->SetKeepOpen(true);
  return 1;
}

void TVxaHandle::Reset() {
  if (archive_) archive_->Reset();
}

void TVxaHandle::SetFileName(const std::string& name) {
  if (archive_) archive_->SetFileName(name);
}

bool TVxaHandle::Open() { return archive_ && archive_->Open(); }

void TVxaHandle::Close() {
  if (archive_) archive_->Close();
}

int TVxaHandle::GetCount() { return archive_ ? archive_->GetCount() : 0; }
std::string TVxaHandle::GetName(int i) { return archive_ ? archive_->GetName(i) : std::string(); }
uint32_t TVxaHandle::GetCrc(int i) { return archive_ ? archive_->GetCrc(i) : 0; }
uint64_t TVxaHandle::GetStoredSize(int i) { return archive_ ? archive_->GetStoredSize(i) : 0; }
uint64_t TVxaHandle::GetOriginalSize(int i) { return archive_ ? archive_->GetOriginalSize(i) : 0; }
FileTime TVxaHandle::GetTime(int i) { return archive_ ? archive_->GetTime(i) : FileTime{}; }
bool TVxaHandle::Extract(int i, void* buffer) { return archive_ && archive_->ExtractToBuffer(i, buffer); }

// The archive is given the static forwarder, not fn itself. The forwarder finds fn through the
// owner pointer set in the constructor, so the handle must stay at one address while its archive
// lives.
void TVxaHandle::SetProgressCallback(ProgressFn fn) {
  progress_ = fn;
  if (archive_) archive_->SetProgressCallback(&TVxaHandle::ForwardProgress);
}

void TVxaHandle::SetErrorCallback(EventFn fn) {
  event_ = fn;
  if (archive_) archive_->SetEventCallback(&TVxaHandle::ForwardError);
}

// The callback's own answer is not passed on; the archive gets 0 either way.
int TVxaHandle::ForwardProgress(uint64_t done, uint64_t size, TVxaHandle* handle) {
  if (handle != nullptr && handle->progress_ != nullptr) handle->progress_(done, size, handle);
  return 0;
}

int TVxaHandle::ForwardError(int code, const std::string& text, TVxaHandle* handle) {
  // -1 is also what ReportEvent answers when no callback is set, so a handle without one looks the
  // same to the archive.
  if (handle == nullptr || handle->event_ == nullptr) return -1;
  return handle->event_(code, text, handle);
}

// Answers 1 for the listed codes, among them VxaEventBadHeader and VxaEventCrcError, and 0 for the
// rest, such as VxaEventTooLarge.
int VxaErrorFilter(int code, const std::string& /*text*/, TVxaHandle* /*handle*/) {
  switch (static_cast<uint32_t>(code)) {
    case 0x04240400: case 0x04240800: case 0x0C1C0400: case 0x0C1C0800: case 0x0C200400:
    case 0x0C200800: case 0x0C240400: case 0x0C240800: case 0x0C280C00: case 0x0C800400:
      return 1;
    default:
      return 0;
  }
}

namespace {

int ProgressGoesOn(uint64_t, uint64_t, TVxaHandle*) { return 1; }

// Copies text into a record field of 200 bytes: at most 199 bytes, whole characters.
void CopyField(char (&field)[200], const std::string& text) {
  // Clearing the whole field first supplies the terminator, since at most 199 of its 200 bytes are
  // filled below.
  std::memset(field, 0, sizeof field);
  size_t used = 0;
  while (used < text.size()) {
    int length = 1;
    ReadSjisChar(text.c_str() + used, &length);
    // A step of at least one byte keeps the loop moving, even over a NUL inside the text.
    if (length < 1) length = 1;
    // A two-byte character starting at byte 198 would need 200 bytes, so the copy ends at 198 and
    // no half character is left.
    if (used + static_cast<size_t>(length) > sizeof field - 1) break;
    used += static_cast<size_t>(length);
  }
  std::memcpy(field, text.data(), used);
}

}  // namespace

// ---- slots ----------------------------------------------------------------------------------

TVxaArchiveSlot::TVxaArchiveSlot() {
  handle.SetErrorCallback(&VxaErrorFilter);
  handle.SetProgressCallback(&ProgressGoesOn);
  handle.SetTolerant();
}

TVxaArchiveSlot::~TVxaArchiveSlot() {
  FreeRecords();
  handle.Close();
}

void TVxaArchiveSlot::FreeRecords() {
  LocalFree(records);
  // A null pointer makes the next MakeFileInfoList build the array again, which a slot reused for
  // another archive depends on.
  records = nullptr;
}

// The path is kept even when opening fails; the open flag is what tells the two cases apart.
bool TVxaArchiveSlot::Open(const std::string& archivePath) {
  path = archivePath;
  handle.SetFileName(archivePath);
  open = handle.Open();
  return open;
}

// ---- the filter -----------------------------------------------------------------------------

TVxaFilter::TVxaFilter(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {
  // The lengths include the terminating NUL: 4 + 1 and 10 + 1 bytes.
  std::memcpy(Version, "00AM", 5);
  std::memcpy(ModuleName, "pvkvxa.spi", 11);
  Kind = SpiKindArchive;
}

TVxaFilter::~TVxaFilter() = default;

bool TVxaFilter::Load(const char* /*folder*/, const char* /*file*/) { return true; }

int32_t TVxaFilter::GetPluginInfo(int32_t index, char* buffer, int32_t size) {
  static const char* const kTexts[] = {"00AM", "VXA Extract Ver 0.1 by ORBIN/TEP-A powerd by QOR",
                                       "*.VXA", "VXA files"};
  if (index < 0 || index > 3) return 0;
  if (buffer != nullptr && size > 0) {
    // One byte is reserved for the terminator, so a longer text is cut: with size 4, "00AM"
    // becomes "00A".
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t length = std::min(room, std::strlen(kTexts[index]));
    std::memcpy(buffer, kTexts[index], length);
    buffer[length] = '\0';
  }
  return index;
}

// The header must have at least four readable bytes; the name plays no part.
int32_t TVxaFilter::IsSupported(const char* /*name*/, const void* header) {
  if (header == nullptr) return 0;
  return std::memcmp(header, "VXAX", 4) == 0 ? 1 : 0;
}

int32_t TVxaFilter::IsSupportedStream(const char* name, TStream& stream) {
  char head[4] = {};
  if (stream.Read(head, sizeof head) != sizeof head) return 0;
  return IsSupported(name, head);
}

// True for a request that differs from the last one, which it then remembers. The offset counts as
// part of the request, although OpenArchive looks up slots by path alone.
bool TVxaFilter::CacheRequest(const char* name, int offset) {
  if (cached_ && offset == cachedOffset_ && cachedName_ == name) return false;
  cachedName_ = name;
  cachedOffset_ = offset;
  cached_ = true;
  return true;
}

int32_t TVxaFilter::GetArchiveInfo(const char* name, int32_t offset, uint32_t flag,
                                   HLOCAL* records) {
  const uint32_t input = flag & SpiInputMask;
  if (input == SpiInputMemory) return -1;
  if (input != 0) return 0;
  if (name == nullptr) return -1;
  // A repeated request passes a null name, which means the front slot is used as it stands. An
  // archive that failed to open is therefore not tried again until another request comes between.
  if (!CacheRequest(name, offset) && Front() != nullptr) return MakeFileInfoList(nullptr, offset, records);
  return MakeFileInfoList(name, offset, records);
}

int32_t TVxaFilter::GetFileInfo(const char* name, int32_t offset, const char* member,
                                uint32_t flag, TFilterFileRecord* record) {
  const uint32_t input = flag & SpiInputMask;
  if (input == SpiInputMemory) return -1;
  if (input != 0) return 0;
  if (name == nullptr) return -1;
  if (!CacheRequest(name, offset) && Front() != nullptr) {
    return FindFileInfo(nullptr, offset, member, flag, record);
  }
  return FindFileInfo(name, offset, member, flag, record);
}

int32_t TVxaFilter::GetFile(const char* name, int32_t position, void* destination, uint32_t flag,
                            TSpiProgress /*progress*/, intptr_t /*user*/) {
  if ((flag & SpiInputMask) == SpiInputMemory) return -1;
  if (name == nullptr || destination == nullptr) return -1;
  // The output flag decides what destination points to: an HLOCAL to be filled in, or otherwise
  // the path of the file to create.
  if ((flag & SpiOutputMask) == SpiOutputMemory) {
    return ExtractToMemory(name, position, static_cast<HLOCAL*>(destination));
  }
  TFileStream out;
  if (!out.Open(static_cast<const char*>(destination), FileWrite | FileCreateAlways)) return 6;
  return ExtractToStream(name, position, &out);
}

int TVxaFilter::MakeFileInfoList(const char* name, int offset, HLOCAL* out) {
  if (out != nullptr) *out = nullptr;
  if (name != nullptr) OpenArchive(name, offset);
  TVxaArchiveSlot* slot = Front();
  if (slot == nullptr) return 4;
  if (slot->records == nullptr) {
    // An archive that did not open has an empty directory (it is not read again).
    slot->records = slot->open ? BuildFileInfoArray(slot->handle) : LocalAlloc(sizeof(TFilterFileRecord));
    if (slot->records == nullptr) return 4;
  }
  // The caller gets its own copy to free, so the slot can keep its array for later listings or
  // drop it when it is reused.
  const uint32_t size = LocalSize(slot->records);
  HLOCAL copy = LocalAlloc(size);
  if (copy == nullptr) return 4;
  std::memcpy(LocalLock(copy), LocalLock(slot->records), size);
  LocalUnlock(copy);
  LocalUnlock(slot->records);
  if (out != nullptr) {
    *out = copy;
  } else {
    LocalFree(copy);
  }
  return 0;
}

void FillVxaFileRecord(TVxaHandle& handle, int i, TFilterFileRecord& record) {
  std::memset(&record, 0, sizeof record);
  const std::string name = handle.GetName(i);
  // The search goes by characters because the second byte of a Shift-JIS character can have the
  // value of "\". The separator stays with the path: "a\b.txt" gives "a\" and "b.txt".
  const int slash = FindLastSjisChar(name.c_str(), '\\');
  // A name holding a NUL byte is split at the last "\" before it, as a C string would be.
  const std::string path = slash < 0 ? std::string() : name.substr(0, static_cast<size_t>(slash) + 1);
  const std::string file = slash < 0 ? name : name.substr(static_cast<size_t>(slash) + 1);
  CopyField(record.path, path);
  CopyField(record.fileName, file);
  std::memcpy(record.method, "VXAX", 4);
  // This is the member's index, the same number GetFile expects as its position.
  record.position = static_cast<uint32_t>(i);
  record.compressedSize = static_cast<uint32_t>(handle.GetStoredSize(i));
  record.size = static_cast<uint32_t>(handle.GetOriginalSize(i));
  record.crc = handle.GetCrc(i);
  const FileTime time = handle.GetTime(i);
  // A zero time stays 0 instead of being converted as a date.
  record.timeStamp = time.intervals == 0 ? 0 : TTime(time, -1).GetValue();
}

HLOCAL TVxaFilter::BuildFileInfoArray(TVxaHandle& handle) {
  const int count = handle.GetCount();
  // One record more than there are members: the last stays zero-filled and ends the list, so 3
  // members take 4 records. The 64-bit product cannot wrap, and a negative count turns into a huge
  // one that the limit below rejects.
  const uint64_t bytes = (uint64_t{static_cast<uint32_t>(count)} + 1) * sizeof(TFilterFileRecord);
  if (bytes > 0x7FFFFFFFu) return nullptr;
  HLOCAL block = LocalAlloc(static_cast<uint32_t>(bytes));
  if (block == nullptr) return nullptr;
  auto* records = reinterpret_cast<TFilterFileRecord*>(LocalLock(block));
  for (int i = 0; i < count; ++i) {
    TFilterFileRecord record;
    FillVxaFileRecord(handle, i, record);
    std::memcpy(&records[i], &record, sizeof record);
  }
  LocalUnlock(block);
  return block;
}

int TVxaFilter::FindFileInfo(const char* name, int offset, const char* member, unsigned flag,
                             TFilterFileRecord* out) {
  if (name != nullptr) OpenArchive(name, offset);
  TVxaArchiveSlot* slot = Front();
  if (slot == nullptr || member == nullptr) return 6;
  // Member names are compared whole, path included, with "\" as separator, so a caller may write
  // "a/b.txt" for "a\b.txt".
  const std::string wanted = ReplaceMbcsChar(member, '/', '\\');
  const bool noCase = (flag & SpiIgnoreCase) != 0;
  // An archive that did not open counts as empty, so the lookup ends in 6, not found.
  const int count = slot->open ? slot->handle.GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    const std::string candidate = slot->handle.GetName(i);
    // The first match in directory order wins when names repeat.
    if (noCase ? EqualsSjisNoCase(candidate, wanted) : candidate == wanted) {
      if (out != nullptr) FillVxaFileRecord(slot->handle, i, *out);
      return 0;
    }
  }
  return 6;
}

int TVxaFilter::ExtractToMemory(const char* /*name*/, int index, HLOCAL* out) {
  if (out != nullptr) *out = nullptr;
  TVxaArchiveSlot* slot = Front();
  if (slot == nullptr || !slot->open || out == nullptr) return 6;
  const uint64_t size = slot->handle.GetOriginalSize(index);
  // The limit also makes the narrowing of size to 32 bits below lossless.
  if (index < 0 || index >= slot->handle.GetCount() || size > 0x7FFFFFFFu) return 6;
  // The block is zero-filled: a member without data hands out zeros, never stale memory.
  HLOCAL block = LocalAlloc(static_cast<uint32_t>(size));
  if (block == nullptr) return 4;
  const bool ok = slot->handle.Extract(index, LocalLock(block));
  LocalUnlock(block);
  // On failure the block is freed here and *out is still null; on success the block belongs to the
  // caller.
  if (!ok) {
    LocalFree(block);
    return 6;
  }
  *out = block;
  return 0;
}

int TVxaFilter::ExtractToStream(const char* /*name*/, int index, TStream* out) {
  TVxaArchiveSlot* slot = Front();
  if (slot == nullptr || !slot->open || out == nullptr) return 6;
  const uint64_t size = slot->handle.GetOriginalSize(index);
  if (index < 0 || index >= slot->handle.GetCount() || size > 0x7FFFFFFFu) return 6;
  // The member is extracted whole before anything is written, so damage in it never puts partial
  // data into out.
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  if (!slot->handle.Extract(index, buffer.data())) return 6;
  if (out->Write(buffer.data(), static_cast<uint32_t>(size)) != size) return 6;
  return 0;
}

// Keeps slots_ in order of last use. With capacity 3 and slots A, B, C, asking for B gives B, A,
// C, and asking for D then drops C and gives D, B, A. The result is true even if the archive does
// not open; callers check the slot's open flag.
bool TVxaFilter::OpenArchive(const char* path, int /*offset*/) {
  const std::string wanted = path == nullptr ? std::string() : path;
  for (size_t k = 0; k < slots_.size(); ++k) {
    if (slots_[k]->open && EqualsSjisNoCase(slots_[k]->path, wanted)) {
      // Only the pointer moves, so the handle keeps the address its archive holds as owner.
      auto slot = std::move(slots_[k]);
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(k));
      slots_.insert(slots_.begin(), std::move(slot));
      return true;
    }
  }
  std::unique_ptr<TVxaArchiveSlot> slot;
  if (static_cast<int>(slots_.size()) < capacity_) {
    slot = std::make_unique<TVxaArchiveSlot>();
  } else {
    // The capacity is at least 1, so a full list has a last slot to take. Its records and archive
    // are released before it is opened on the new path, while its callbacks stay set.
    slot = std::move(slots_.back());
    slots_.pop_back();
    slot->FreeRecords();
    slot->handle.Close();
    slot->open = false;
  }
  slot->Open(wanted);
  // A slot whose open failed goes to the front too, so the calls that follow see the failure and
  // not the previous archive.
  slots_.insert(slots_.begin(), std::move(slot));
  return true;
}

// The paths come most recently used first, without slots that failed to open.
std::vector<std::string> TVxaFilter::GetOpenPaths() const {
  std::vector<std::string> paths;
  for (const auto& slot : slots_) {
    if (slot->open) paths.push_back(slot->path);
  }
  return paths;
}
