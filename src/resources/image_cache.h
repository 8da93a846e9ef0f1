// The image cache: images loaded by name (with their load options) kept so that a page can be
// drawn again without decoding its pictures again, and a queue of names loaded a few at a time
// within a time budget per call, so that pictures needed later are decoded in advance. The cache
// owns every image it holds. It parses names as an image reference and opens images through
// itself, so views loaded through it show cached images.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>

#include "resources/image_reference.h"
#include "resources/image_tables.h"

class TArgbImage;

struct TImageCacheEntry {
  std::string Name;  // as given, without the base directory
  TTransparency Transparency;
  std::unique_ptr<TArgbImage> Image;
};

struct TImageRequest {
  int32_t Kind = 0;  // 0 set the directory, 1 load
  std::string Text;
};

class TImageCache : public TImageReference {
 public:
  TImageCache();
  ~TImageCache() override;

  // Load (name, transparency): the cached image, else a new one that the cache keeps.
  TArgbImage* OpenImage(const std::string& name, const TTransparency& transparency) override;
  virtual void SetDirectory(const std::string& directory);
  // The first entry of exactly that name (case-sensitive) and equal load options; null when
  // none.
  virtual TArgbImage* Find(const std::string& name, const TTransparency& transparency);
  virtual TArgbImage* FindByText(const std::string& text);
  // Appends the image under the name with no load options; the cache owns it. An image the
  // cache holds already (under any name) is refused, so that no image is ever owned twice;
  // false (the image not taken) then and for a null image.
  virtual bool Add(const std::string& name, TArgbImage* image);
  // LoadByText for each text up to the null one; true when every one gave an image.
  virtual bool PreloadList(const char* const* names);
  // The cached image, else the picture BaseDirectory\name decoded with the options and kept
  // under the name as given (a name that already begins with BaseDirectory and a separator is
  // loaded as it is); null (nothing kept) when it does not load.
  virtual TArgbImage* Load(const std::string& name, const TTransparency& transparency);
  virtual TArgbImage* LoadByText(const std::string& text);
  virtual void Clear();
  virtual void RemoveImage(const TArgbImage* image);
  virtual void Remove(const std::string& name, const TTransparency& transparency);
  virtual void RemoveByText(const std::string& text);
  // Moves every entry of exactly that name (any options) to the other cache, images and all.
  virtual void MoveEntriesByName(const std::string& name, TImageCache& other);
  // Queue a set-directory request with the current BaseDirectory (flag must be 0).
  virtual void QueueDirectory(int32_t flag);
  // A set-directory request, then a load request.
  virtual void QueueLoad(const std::string& text);
  virtual void QueueLoadRectEntries(const TImageRectEntry* table);
  virtual void QueueLoadEntries(const TImageEntry* table);
  // Queues the textures of a WSD definition ("File%d" of section "Texture", numTexture of
  // them) after a set-directory request with the definition's folder; nothing when the file
  // does not open or its "kind" in "FileInfo" is not exactly "WSD".
  virtual void PreloadWsdTextures(const std::string& path);
  // Runs requests, oldest first, until none is left or budget ms have passed (at least one per
  // call); true only when the queue was empty on entry.
  virtual bool ProcessQueue(uint32_t budget);
  virtual bool IsQueueEmpty() const { return Requests.empty(); }

  // The clock the queue's budget is measured on (ms): the frame task manager's, else the
  // platform clock.
  virtual uint32_t GetClock();
  // The picture for a path and options, owned by the caller; through the global file locator.
  virtual TArgbImage* LoadPicture(const std::string& path, const TTransparency& transparency);

  std::string BaseDirectory;
  std::list<TImageCacheEntry> Entries;
  std::string RequestDirectory;
  std::deque<TImageRequest> Requests;

 private:
  std::list<TImageCacheEntry>::iterator FindEntry(const std::string& name,
                                                 const TTransparency& transparency);
};
