// An absolute directory: its text in internal form (ending in "/"), or a
// shell item ID list, with the external and internal forms composed on
// demand and cached.  GetPath and GetInternalPath hand out pointers into the
// caches, valid until the next change of the object.
#pragma once

#include <cstdint>
#include <memory>

#include "RavY/RavYPathSpec.h"
#include "RavY/RavYshShellItemIDList.h"
#include "RavZ/foundation/RavZString.h"

class RavYPathSpecA;

class RavYPathSpecDirA : public RavYPathSpecString {
 public:
  RavYPathSpecDirA() = default;
  RavYPathSpecDirA(const RavYPathSpecDirA& other);
  RavYPathSpecDirA& operator=(const RavYPathSpecDirA& other);
  ~RavYPathSpecDirA() override = default;

  using RavYPathSpecString::Assign;

  // True when neither is valid; otherwise texts equal without regard to
  // ASCII case.
  bool IsEqual(const RavYPathSpecString& other) const override;
  bool IsValid() const override;
  // Display text within maxLength characters: "..." and the end of the path
  // when it is longer; empty for 0 to 2; the whole text below 0.
  RavZString GetText(int32_t maxLength) const override;
  // Through the string interface the text is a persist text.
  int16_t SetText(const char* text) override { return SetPersistText(text); }
  int16_t GetRawTextTo(RavZString& out) const override { return GetPersistText(out); }

  // The first persist record of the text: 0 or the status of SetPath; -1
  // for a text that holds no complete record (the directory stays empty).
  virtual int16_t SetPersistText(const char* text);
  // Record "0" of the text, then record "1" of the item list when there is
  // one.  Status 0.
  virtual int16_t GetPersistText(RavZString& out) const;
  virtual void AssignDir(const RavYPathSpecDirA& other);
  virtual bool IsNotEqualDir(const RavYPathSpecDirA& other) const { return !IsEqualDir(other); }
  virtual bool IsEqualDir(const RavYPathSpecDirA& other) const;
  // No drive letters here: -1.
  virtual int32_t GetDriveNumber() const { return -1; }
  virtual int16_t SetPath(const RavZString& text) { return SetPath(static_cast<const char*>(text)); }
  virtual int16_t SetItemIDList(const RavYshShellItemIDList& list);
  // A directory text (SetDirText), the item list kept; null clears.
  virtual int16_t SetPath(const char* text);
  virtual void Clear();
  virtual RavYPathSpecA MakeA(const RavYPathSpecR& relative) const;
  virtual RavYPathSpecA MakeA(const RavYPathSpecFile& file) const;
  // This directory followed by a relative directory text ("." and ".." are
  // not resolved).
  virtual RavYPathSpecDirA Combine(const RavYPathSpecString& relative) const;
  virtual RavYPathSpecFolder GetFolder() const;
  virtual const char* GetPath() const;
  virtual const char* GetInternalPath() const;
  virtual bool CreateDirectoryTree() const;
  virtual bool RemoveIfEmpty() const;
  // True when the folder holds no entry (also when it does not exist).
  virtual bool IsEmpty() const;

  RavZString GetPathCString() const { return RavZString(GetPath()); }
  // Bytes free to the caller on the directory's file system; all bits set
  // when unknown.
  uint64_t GetFreeSpace() const;

  const RavYshShellItemIDList* GetItemIDList() const { return m_itemList.get(); }

 private:
  void ClearCaches() const {
    m_pathCache.Empty();
    m_internalCache.Empty();
  }
  // The item list's path with links resolved (empty without a list).
  RavZString ItemListPath() const;

  mutable RavZString m_pathCache;
  mutable RavZString m_internalCache;
  std::unique_ptr<RavYshShellItemIDList> m_itemList;
};
