// An absolute file path: an absolute directory and a file name (or a shell
// item ID list), the full external path composed on demand and cached, and
// the times and size a directory walk found for it.
//
// Every path text enters through SetFileName, which makes it absolute
// against the current directory.  GetPathA hands out a pointer into the
// cache, valid until the next change of the object.
#pragma once

#include <cstdint>
#include <memory>

#include "RavY/RavYDateTime.h"
#include "RavY/RavYPathSpec.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYshShellItemIDList.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/foundation/RavZString.h"

// Bits of RavYPathSpecA::GetAttributes.
constexpr uint32_t RAVY_PATH_ATTR_READONLY = 0x1;
constexpr uint32_t RAVY_PATH_ATTR_HIDDEN = 0x2;
constexpr uint32_t RAVY_PATH_ATTR_SYSTEM = 0x4;
constexpr uint32_t RAVY_PATH_ATTR_DIRECTORY = 0x8;

class RavYPathSpecA : public RavYPathSpecBase {
 public:
  RavYPathSpecA() = default;
  RavYPathSpecA(const RavYPathSpecA& other);
  RavYPathSpecA(const RavYPathSpecDirA& dir, const RavYPathSpecFile& file);
  RavYPathSpecA(const RavYPathSpecDirA& dir, const RavYPathSpecR& relative);
  // The directory itself named as a file.
  explicit RavYPathSpecA(const RavYPathSpecDirA& dir);
  RavYPathSpecA& operator=(const RavYPathSpecA& other) {
    Assign(other);
    return *this;
  }
  ~RavYPathSpecA() override = default;

  virtual void Assign(const RavYPathSpecA& other);
  // True when neither is valid, or directories and files are equal.
  virtual bool IsEqual(const RavYPathSpecA& other) const;
  virtual bool IsNotEqual(const RavYPathSpecA& other) const { return !IsEqual(other); }
  // Paths without extension compared without regard to ASCII case.
  virtual int32_t Compare(const RavYPathSpecA& other) const;
  // A base name and a valid directory.
  virtual bool IsValid() const;
  // The file-status query succeeds for the path (any length).
  virtual bool Exists() const;
  virtual RavZString GetText(int32_t maxLength) const;
  // With persist: records "0" (path) and "1" (item list); without: a path
  // text.  -1 when no record could be read.
  virtual int16_t SetPersistText(const char* text, bool persist);
  virtual int16_t GetPersistText(RavZString& out, bool persist) const;
  // A UTF-16 text, through its marked form.
  virtual int16_t SetFileNameW(const unsigned short* text);
  virtual int16_t SetFromItemIDList(const RavYshShellItemIDList& list);
  // Makes the text absolute and splits it into directory and file; -1 when
  // it cannot be made absolute or has no separator.
  virtual int16_t SetFileName(const char* text);
  int16_t SetFileName(const RavZString& text) { return SetFileName(static_cast<const char*>(text)); }
  // Moves the file to the other path (across file systems by copying); 0 or
  // -1.
  virtual int16_t MoveTo(const RavYPathSpecA& other) const;
  virtual void Clear();
  virtual int16_t SetName(const char* text);
  virtual RavZString GetFileName() const { return m_file.GetFileName(); }
  virtual int16_t SetBaseName(const char* text);
  // With the directory: GetPath, "\\", base name.
  virtual RavZString GetBaseName(bool withDirectory) const;
  virtual int16_t SetFileKind(const RavYPathSpecFileKind& kind);
  virtual RavYPathSpecFileKind GetFileKind() const { return m_file.GetFileKind(); }
  virtual void SetKindCode(int32_t code) { m_file.SetKindCode(code); }
  virtual int32_t GetKindCode() const { return m_file.GetKindCode(); }
  virtual void MakeExtensionUpper() { m_file.MakeExtensionUpper(); }
  virtual void MakeExtensionLower() { m_file.MakeExtensionLower(); }
  virtual bool IsDirectory() const { return (GetAttributes() & RAVY_PATH_ATTR_DIRECTORY) != 0; }
  virtual bool GetAsDirectory(RavYPathSpecDirA& out) const;
  virtual RavYPathSpecFile GetFile() const { return m_file; }
  virtual RavYPathSpecDirA GetDir();
  // The full path in external form (empty without a valid directory).
  virtual const char* GetPathA() const;
  // Holds a new file storage of the path in the container; -1 when none
  // could be made.
  virtual int16_t OpenStorage(RavZObjContainer<RavZStorage>& container) const;
  virtual RavZStorageFile* CreateStorageFile() const;
  // The low 32 bits of the last-write time in seconds since 1970, or -1.
  virtual int16_t GetModifiedTime(int32_t* out) const;
  virtual int32_t GetDriveNumber() const { return m_dir.GetDriveNumber(); }

  RavZString GetPathCString() const { return RavZString(GetPathA()); }
  // Read-only (no owner write permission), hidden (name starts with "."),
  // directory bits; 0 when the path cannot be examined.
  uint32_t GetAttributes() const;
  RavZCacheManKey GetCacheManKey() const;
  int16_t SetExtension(const char* extension);
  RavZString GetDirRawText() const { return m_dir.GetRawText(); }
  const RavYPathSpecDirA& Dir() const { return m_dir; }
  const RavYshShellItemIDList* GetItemIDList() const { return m_itemList.get(); }

  // Filled by the directory walk from the directory entry.
  RavYDateTime m_createdTime;
  RavYDateTime m_modifiedTime;
  RavYDateTime m_accessedTime;
  uint64_t m_size = 0;

 private:
  void ClearCache() const { m_pathCache.Empty(); }

  RavYPathSpecDirA m_dir;
  RavYPathSpecFile m_file;
  mutable RavZString m_pathCache;
  std::unique_ptr<RavYshShellItemIDList> m_itemList;
};
