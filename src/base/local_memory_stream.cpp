// Movable local blocks and TLocalMemoryStream, the memory stream that keeps its data in one.
#include <algorithm>
#include <new>

#include "base/stream.h"

HLOCAL LocalAlloc(uint32_t size) {
  auto* block = new (std::nothrow) TLocalBlock;
  if (block == nullptr) return nullptr;
  if (LocalReAlloc(block, size) == nullptr) {
    delete block;
    return nullptr;
  }
  return block;
}

HLOCAL LocalReAlloc(HLOCAL block, uint32_t size) {
  if (block == nullptr) return nullptr;
  try {
    block->bytes.resize(size);  // new bytes are zero
    return block;
  } catch (const std::exception&) {
    return nullptr;
  }
}

uint32_t LocalSize(HLOCAL block) {
  return block != nullptr ? static_cast<uint32_t>(block->bytes.size()) : 0;
}

uint8_t* LocalLock(HLOCAL block) {
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->bytes.data();
}

void LocalUnlock(HLOCAL block) {
  if (block != nullptr && block->locks > 0) --block->locks;
}

void LocalFree(HLOCAL block) { delete block; }

TLocalMemoryStream::TLocalMemoryStream() : TMemoryStream(EncDefault) {
  // The buffer always belongs to the block; the heap-buffer paths of the base never free it.
  owns_ = false;
}

TLocalMemoryStream::~TLocalMemoryStream() { ReleaseBlock(); }

void TLocalMemoryStream::ReleaseBlock() {
  if (handle_ != nullptr) {
    LocalUnlock(handle_);
    if (ownsHandle_) LocalFree(handle_);
  }
  handle_ = nullptr;
  buffer_ = nullptr;
  capacity_ = size_ = position_ = 0;
}

uint32_t TLocalMemoryStream::Reserve(uint32_t need) {
  // When the block cannot grow, what is left of the data before its end may still be written.
  uint32_t left = Remaining();
  uint64_t target = static_cast<uint64_t>(position_) + need + 1024;
  if (readOnly_ || target > kMaxMemoryStreamBytes) return left;
  // A block is never shrunk: that would cut off data.
  if (handle_ != nullptr && capacity_ >= target) return need;
  auto newSize = static_cast<uint32_t>(target);
  if (handle_ != nullptr) {
    LocalUnlock(handle_);
    bool grown = LocalReAlloc(handle_, newSize) != nullptr;
    buffer_ = LocalLock(handle_);
    capacity_ = LocalSize(handle_);
    if (!grown) return left;
  } else {
    HLOCAL block = LocalAlloc(newSize);
    if (block == nullptr) return left;
    handle_ = block;
    ownsHandle_ = true;  // a block the stream allocated itself is its own
    buffer_ = LocalLock(handle_);
    capacity_ = LocalSize(handle_);
  }
  return need;
}

void TLocalMemoryStream::Clear() { Close(); }

bool TLocalMemoryStream::AttachHandle(HLOCAL handle, uint32_t size, bool owns) {
  if (handle == nullptr) return false;
  if (handle == handle_) {
    LocalUnlock(handle_);  // re-attached below; keeps one lock
  } else {
    ReleaseBlock();
  }
  handle_ = handle;
  buffer_ = LocalLock(handle);
  capacity_ = LocalSize(handle);
  // The data can never reach past the block.
  size_ = std::min(size, capacity_);
  position_ = 0;
  ownsHandle_ = owns;
  return true;
}

void TLocalMemoryStream::DetachHandle(HLOCAL* out, uint32_t* size) {
  if (handle_ != nullptr) LocalUnlock(handle_);
  if (out != nullptr) {
    *out = handle_;
  } else if (ownsHandle_) {
    LocalFree(handle_);  // nobody takes it
  }
  if (size != nullptr) *size = size_;
  handle_ = nullptr;
  buffer_ = nullptr;
  capacity_ = size_ = position_ = 0;
}

HLOCAL TLocalMemoryStream::GetHandle() const { return handle_; }

void TLocalMemoryStream::Close() {
  if (handle_ != nullptr && ownsHandle_) ReleaseBlock();
  TMemoryStream::Clear();
}
