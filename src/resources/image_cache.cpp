/*
 * Keeps decoded images in a list, keyed by name and transparency options, and loads missing ones
 * through the global file locator. The cache owns its images; callers get plain pointers that last
 * until the entry is removed. Calls taking a text run Parse first, which sets the shared Name and
 * Transparency fields used as the key. Loads can also be queued behind a request that fixes their
 * directory, and ProcessQueue works through them in slices of time.
 */
#include "resources/image_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/stream.h"
#include "base/task.h"
#include "graphics/argb_image.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "resources/ini_reader.h"

namespace {

// All three fields must match, so one picture asked for with two different TransColor values is
// loaded and kept twice.
bool SameOptions(const TTransparency& a, const TTransparency& b) {
  return a.TransFlag == b.TransFlag && a.TransColor == b.TransColor &&
         a.TransIndex == b.TransIndex;
}

// The directory part of a path (up to its last separator), empty when it has none.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// True when the name already begins with the directory and a separator ("image.pak\\..."): the
// file layer matches names without regard to case, so neither does this.
bool StartsWithDirectory(const std::string& name, const std::string& directory) {
  if (directory.empty() || name.size() <= directory.size()) return false;
  for (size_t i = 0; i < directory.size(); ++i) {
    const auto a = static_cast<unsigned char>(name[i]);
    const auto b = static_cast<unsigned char>(directory[i]);
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(a) != lower(b)) return false;
  }
  // In range because the name is longer than the directory. The test keeps "image.pak2\a.png" from
  // counting as inside "image.pak".
  const char separator = name[directory.size()];
  return separator == '\\' || separator == '/';
}

}  // namespace

TImageCache::TImageCache() = default;

TImageCache::~TImageCache() { Clear(); }

TArgbImage* TImageCache::OpenImage(const std::string& name, const TTransparency& transparency) {
  return Load(name, transparency);
}

void TImageCache::SetDirectory(const std::string& directory) { BaseDirectory = directory; }

// Names are compared byte for byte, case included, and the first match in list order wins.
std::list<TImageCacheEntry>::iterator TImageCache::FindEntry(const std::string& name,
                                                            const TTransparency& transparency) {
  for (auto it = Entries.begin(); it != Entries.end(); ++it) {
    if (it->Name == name && SameOptions(it->Transparency, transparency)) return it;
  }
  return Entries.end();
}

TArgbImage* TImageCache::Find(const std::string& name, const TTransparency& transparency) {
  auto it = FindEntry(name, transparency);
  return it == Entries.end() ? nullptr : it->Image.get();
}

TArgbImage* TImageCache::FindByText(const std::string& text) {
  Parse(text);
  return Find(Name, Transparency);
}

// Takes ownership only when it returns true; after false the image still belongs to the caller. An
// image already held is refused because two entries would delete it twice. The name is not
// checked, so an older entry with the same key stays in front of the new one.
bool TImageCache::Add(const std::string& name, TArgbImage* image) {
  if (image == nullptr) return false;
  for (const TImageCacheEntry& entry : Entries) {
    if (entry.Image.get() == image) return false;
  }
  TImageCacheEntry entry;
  entry.Name = name;
  entry.Image.reset(image);
  Entries.push_back(std::move(entry));
  return true;
}

// A failed load does not stop the rest; the result only tells whether all succeeded. A null list
// counts as success.
bool TImageCache::PreloadList(const char* const* names) {
  bool all = true;
  for (; names != nullptr && *names != nullptr; ++names) {
    if (LoadByText(*names) == nullptr) all = false;
  }
  return all;
}

TArgbImage* TImageCache::LoadPicture(const std::string& path,
                                     const TTransparency& transparency) {
  return LoadImageThroughLocator(gFileLocator, path, transparency);
}

TArgbImage* TImageCache::Load(const std::string& name, const TTransparency& transparency) {
  if (TArgbImage* cached = Find(name, transparency)) return cached;
  // A name that names the directory itself is not given it twice.
  const std::string path = BaseDirectory.empty() || StartsWithDirectory(name, BaseDirectory)
                               ? name
                               : BaseDirectory + "\\" + name;
  std::unique_ptr<TArgbImage> image(LoadPicture(path, transparency));
  if (!image) return nullptr;
  TImageCacheEntry entry;
  // The key is the name as asked for, without BaseDirectory, so that the next Find with the same
  // arguments hits. Failed loads leave no entry and are tried again on the next request.
  entry.Name = name;
  entry.Transparency = transparency;
  entry.Image = std::move(image);
  Entries.push_back(std::move(entry));
  return Entries.back().Image.get();
}

TArgbImage* TImageCache::LoadByText(const std::string& text) {
  Parse(text);
  // The parsed fields may change during the load (a derived opener may parse again): copies.
  const std::string name = Name;
  const TTransparency transparency = Transparency;
  return Load(name, transparency);
}

void TImageCache::Clear() { Entries.clear(); }

void TImageCache::RemoveImage(const TArgbImage* image) {
  for (auto it = Entries.begin(); it != Entries.end(); ++it) {
    if (it->Image.get() == image) {
      Entries.erase(it);
      return;
    }
  }
}

void TImageCache::Remove(const std::string& name, const TTransparency& transparency) {
  auto it = FindEntry(name, transparency);
  if (it != Entries.end()) Entries.erase(it);
}

void TImageCache::RemoveByText(const std::string& text) {
  Parse(text);
  const std::string name = Name;
  const TTransparency transparency = Transparency;
  Remove(name, transparency);
}

void TImageCache::MoveEntriesByName(const std::string& name, TImageCache& other) {
  // Splicing into the same list would never end with two matching entries: each would keep moving
  // behind the other.
  if (&other == this) return;
  for (auto it = Entries.begin(); it != Entries.end();) {
    // Taken before the splice, since afterwards the iterator belongs to the other list. Splicing
    // moves the node itself, so image pointers held by callers stay valid under the new owner.
    auto next = std::next(it);
    if (it->Name == name) other.Entries.splice(other.Entries.end(), Entries, it);
    it = next;
  }
}

// Copies the directory as it is now, so a later SetDirectory does not affect loads already queued
// behind this request.
void TImageCache::QueueDirectory(int32_t flag) {
  if (flag != 0) return;
  Requests.push_back(TImageRequest{0, BaseDirectory});
}

void TImageCache::QueueLoad(const std::string& text) {
  QueueDirectory(0);
  Requests.push_back(TImageRequest{1, text});
}

// The table ends at the first row whose name is null.
void TImageCache::QueueLoadRectEntries(const TImageRectEntry* table) {
  QueueDirectory(0);
  for (; table != nullptr && table->name != nullptr; ++table) {
    Requests.push_back(TImageRequest{1, table->name});
  }
}

void TImageCache::QueueLoadEntries(const TImageEntry* table) {
  QueueDirectory(0);
  for (; table != nullptr && table->name != nullptr; ++table) {
    Requests.push_back(TImageRequest{1, table->name});
  }
}

void TImageCache::PreloadWsdTextures(const std::string& path) {
  if (gFileLocator == nullptr) return;
  std::unique_ptr<TStream> stream(gFileLocator->OpenStream(path));
  if (!stream) return;
  // Read as the definition itself is read when the animation loads.
  TIniReader ini;
  ini.ReadAll(*stream);
  stream.reset();
  ini.SelectSection("FileInfo");
  if (!ini.HasKey("kind") || ini.GetString("kind", std::string()) != "WSD") return;
  // A count beyond the file's lines, or beyond its last "File%d" key, is cut there: every request
  // past it would be an empty name, and a damaged count must not queue billions of them.
  int64_t count = std::clamp<int64_t>(ini.GetInt("numTexture", 0), 0, ini.GetLineCount());
  ini.SelectSection("Texture");
  auto fileKey = [](int64_t i) {
    char key[32];
    std::snprintf(key, sizeof key, "File%lld", static_cast<long long>(i));
    return std::string(key);
  };
  while (count > 0 && !ini.HasKey(fileKey(count - 1))) --count;
  // With numTexture 3 but only File0 and File1 present, count has dropped to 2 here. For
  // "anim\fire.wsd" the queue then gets the directory "anim" followed by two loads.
  Requests.push_back(TImageRequest{0, DirectoryOf(path)});
  for (int64_t i = 0; i < count; ++i) {
    Requests.push_back(TImageRequest{1, ini.GetString(fileKey(i), std::string())});
  }
}

uint32_t TImageCache::GetClock() {
  return gTaskManager != nullptr ? gTaskManager->GetTime() : platform::NowMs();
}

// Returns true only when called with nothing queued; the call that handles the last request still
// returns false. At least one request is handled per call, even with a budget of 0.
bool TImageCache::ProcessQueue(uint32_t budget) {
  if (Requests.empty()) return true;
  const uint32_t start = GetClock();
  for (;;) {
    TImageRequest request = std::move(Requests.front());
    Requests.pop_front();
    if (request.Kind == 0) {
      // Kept in a member because the budget may run out between a directory request and its loads,
      // which then continue in a later call.
      RequestDirectory = request.Text;
    } else if (request.Kind == 1) {
      const std::string saved = BaseDirectory;
      // Load builds its path from BaseDirectory, so the queued directory is swapped in for this
      // one load and the caller's setting is put back after it.
      BaseDirectory = RequestDirectory;
      LoadByText(request.Text);
      BaseDirectory = saved;
    }
    if (Requests.empty()) break;
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 gives 32. A
    // negative result means the clock went back, and the slice ends.
    const auto elapsed = static_cast<int32_t>(GetClock() - start);
    if (elapsed < 0 || static_cast<uint32_t>(elapsed) >= budget) break;
  }
  return false;
}
