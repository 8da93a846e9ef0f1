// The engine's file system: every file the game reads is named relative to a root folder (the
// executable's directory), may begin with an alias in angle brackets ("<voice>\a.ogg"), may be
// redirected by replacement rules, and may lie inside an archive file whose name is a leading
// part of the path ("image.pak\bg\a.png" is the member bg\a.png when image.pak is a file, and a
// plain file when image.pak is a folder).
//
// Names never leave the game folder: a ".." that climbs above the root, an absolute path that
// lies elsewhere, a drive ("D:\x") or a network path ("\\server\x") resolves to an empty name,
// which is found nowhere. The only absolute names accepted are those inside the root, such as the
// names the locator itself hands out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/file_stream.h"
#include "base/stream.h"
#include "resources/file_record.h"

class TDib;
class TSpiPlugin;

class TFileLocator {
public:
  // Stores itself in gFileLocator.
  TFileLocator();
  virtual ~TFileLocator();
  TFileLocator(const TFileLocator&) = delete;
  TFileLocator& operator=(const TFileLocator&) = delete;

  // SetRoot (GetDefaultRoot ()).
  virtual void ResetRoot();
  // Stores the root; one trailing backslash is removed. An empty text leaves no root set.
  virtual void SetRoot(const std::string& root);
  // The executable's directory.
  virtual std::string GetDefaultRoot();
  virtual std::string GetRoot();

  // Resolves the NUL-terminated name in buffer and copies the result back (at most size - 1
  // bytes, whole characters, NUL-terminated).
  virtual void ResolvePathInto(char* buffer, int size);
  // The alias expanded, then the name made absolute against the root and kept inside it
  // (MakeAbsolutePath); without a root, the relative name kept inside the working folder. Empty
  // for a name that would leave it.
  virtual std::string ResolvePath(const std::string& name);

  // Aliases include their angle brackets and are compared byte for byte.
  virtual void SetAlias(const std::string& alias, const std::string& value);
  virtual void RemoveAlias(const std::string& alias);
  // The alias's value; empty when it is not set.
  virtual std::string GetAlias(const std::string& alias);
  // A path beginning with "<" and holding a ">" has the text up to the first ">" replaced by the
  // alias's value (by nothing when the alias is not set); any other path is returned unchanged.
  virtual std::string ExpandAlias(const std::string& path);

  // Rules are tried in the order added: the first occurrence of from in a resolved name is
  // replaced by to, and the redirected name is looked up before the name itself.
  virtual void AddRedirect(const std::string& from, const std::string& to);
  // Removes every rule whose from text equals from.
  virtual void RemoveRedirect(const std::string& from);

  // The resolved name is a file on disk that is not a folder (archives are not consulted).
  virtual bool Exists(const std::string& name);
  // QueryFileInfo of the resolved name (disk only).
  virtual bool GetFileStatus(const std::string& name, TFileInfo& info);
  // The named file as a new stream owned by the caller, or null: a disk file as a TFileStream,
  // an archive member as a TLocalMemoryStream over the extracted block.
  virtual TStream* OpenStream(const std::string& name);

  // Decodes the named picture through the first filter that accepts it (at the start of the
  // data, else 128 bytes further in) into two local blocks the caller owns; false (both null)
  // when the name is found nowhere or no filter decodes it.
  virtual bool LoadPicture(const std::string& name, HLOCAL* bitmapInfo, HLOCAL* bits);
  // LoadPicture into a new TDib (owned by the caller), or null.
  virtual TDib* LoadDib(const std::string& name);

  // Finds the name (redirected forms first) and on success replaces it by the path that was
  // found. block receives the extracted member (null for a disk file), record its description
  // (all zero for a disk file); either may be null when the caller does not want it.
  virtual bool Locate(std::string& name, HLOCAL* block, TFilterFileRecord* record);
  // The disk-or-archive lookup of one resolved path: a file on disk, or a member of an archive
  // file that is a leading part of the path.
  virtual bool OpenInArchive(const std::string& path, HLOCAL* block, TFilterFileRecord* record);

  // Filters are asked newest first; the locator owns and deletes them. False for null.
  bool AddFilter(TSpiPlugin* filter);
  // A walk over the filters in asking order; null at the end.
  TSpiPlugin* FirstFilter();
  TSpiPlugin* NextFilter();
  void FreeFilters();
  // The first filter accepting the file's bytes from offset on (up to 2176 bytes read); null
  // when the file does not open, is shorter than offset, or no filter accepts it.
  TSpiPlugin* FindFilterForFile(const char* name, int32_t offset);
  // The first filter accepting the first 2048 bytes of the block; null for no data.
  TSpiPlugin* FindFilterForMemory(const char* name, const void* data, int32_t size);
  // The filter last returned by a walk or a search.
  TSpiPlugin* GetLastFilter() const { return lastFilter_; }

private:
  // The name kept inside the root, as ResolvePath makes it (without the alias step).
  std::string Confine(const std::string& name) const;

  std::vector<TSpiPlugin*> filters_;  // asking order: the newest first
  size_t filterCursor_ = 0;
  TSpiPlugin* lastFilter_ = nullptr;
  bool rootSet_ = false;
  std::string root_;
  std::map<std::string, std::string> aliases_;
  std::vector<std::pair<std::string, std::string>> redirects_;
};

// The locator in use; set by the constructor, cleared by the destructor of that locator.
extern TFileLocator* gFileLocator;

// Looks memberName up in the archive file archivePath and extracts it into *block, describing it
// in *record (names compared without regard to case): through the locator's archive filter
// first, then through the archive filters of its filter list in asking order. Not found (the
// record cleared) when no filter accepts the file and has such a member that it can extract.
bool FindInArchiveFile(TFileLocator& locator, const std::string& archivePath,
                       const std::string& memberName, HLOCAL* block, TFilterFileRecord* record);
