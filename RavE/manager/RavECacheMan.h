// The global cache of tiled images that can keep its entries as files in
// the cache folder as well: a miss in memory is read back from the entry's
// file, and the caching stage's store hook writes each new entry out.
//
// An entry's file is "<folder>/<last key character>/<prefix><key>.icf", the
// key written as its 13-character text; the sub-folders spread the files.
// Nothing happens on disk until the folder is set (never in the codec).
#pragma once

#include <cstdint>

#include "RavE/manager/RavEGlobalCacheMaintenance.h"
#include "RavY/RavYPathSpec.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZString.h"

template <class T>
class RavECacheMan : public RavZCacheMan<T> {
  using Base = RavZCacheMan<T>;

 public:
  RavECacheMan() = default;
  ~RavECacheMan() override = default;

  // The file-name prefix; null empties it.  0.
  int16_t SetName(const char* text) {
    RavZSemaphoreXSpinCountedLock guard(&m_ownLock, __LINE__, kSource);
    m_namePrefix = text;
    return 0;
  }
  void SetFolder(const RavYPathSpecDirA& folder) {
    RavZSemaphoreXSpinCountedLock guard(&m_ownLock, __LINE__, kSource);
    m_folder = folder;
  }
  void SetFolderSet(bool set) { m_folderSet = set ? 1 : 0; }
  bool IsFolderSet() const { return m_folderSet != 0; }

  // The file of key's entry.  0.
  int16_t GetFilePath(RavYPathSpecA* out, const RavZCacheManKey& key) {
    const RavZString keyText = key.GetString();
    const char* text = static_cast<const char*>(keyText);
    const char sub[2] = {text[keyText.GetLength() - 1], '\0'};
    RavZString name;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_ownLock, __LINE__, kSource);
      name = m_namePrefix;
      name += text;
      name += ".icf";
      const RavYPathSpecDirA dir = m_folder.Combine(RavYPathSpecDirR(sub));
      *out = dir.MakeA(RavYPathSpecFile(static_cast<const char*>(name)));
    }
    return 0;
  }

  // The template's lookup; on a miss with the folder set the entry is read
  // back from its file and added, then looked up again.  Without a caller
  // container only the file is tested.
  int16_t Lookup(const RavZCacheManKey& key, RavZObjContainer<T>* container, RavZObjContainerLock* lockOut,
                 bool tryOnly, bool refresh, int32_t* indexOut) override {
    const int16_t status = Base::Lookup(key, container, lockOut, tryOnly, refresh, indexOut);
    if (status == 0 || !IsFolderSet()) return status;
    const int16_t read = ReadBack(key, container != nullptr);
    if (read != 0 || container == nullptr) return read;
    return Base::Lookup(key, container, lockOut, tryOnly, refresh, indexOut);
  }

  int16_t Find(const RavZCacheManKey& key, RavZObjContainer<T>* container, bool refresh,
               int32_t* indexOut) override {
    const int16_t status = Base::Find(key, container, refresh, indexOut);
    if (status == 0 || !IsFolderSet()) return status;
    const int16_t read = ReadBack(key, container != nullptr);
    if (read != 0 || container == nullptr) return read;
    return Base::Find(key, container, refresh, indexOut);
  }

  // Store hook, called with the entry's object container after a caching
  // stage added it: writes the entry to its file (once more after making
  // the folder).  -1 without a folder or object; a second failure deletes
  // the partial file, checks the folder's size and answers the write's
  // status; success triggers the folder upkeep and answers 0.
  int32_t GetExtra(void* argument) override {
    auto* container = static_cast<RavZObjContainer<T>*>(argument);
    if (!IsFolderSet() || container == nullptr || !*container) return -1;
    RavZCacheManKey key;
    const int16_t touched = this->Touch(*container, nullptr, &key, true);
    if (touched != 0) return touched;
    RavYPathSpecA path;
    GetFilePath(&path, key);
    int16_t status = T::Write(path, *container);
    if (status != 0) {
      path.GetDir().CreateDirectoryTree();
      status = T::Write(path, *container);
      if (status != 0) {
        RavEGetGlobalCacheSystem().DeleteFile(path);
        RavE::GlobalCacheDirectoryMaintenance(false);
        return status;
      }
    }
    RavEMaintainCachesNow();
    return 0;
  }

 private:
  static constexpr const char* kSource = ".\\RavECacheMan";

  // Reads key's file into a new entry (wanted) or only tests it.
  int16_t ReadBack(const RavZCacheManKey& key, bool wanted) {
    RavYPathSpecA path;
    GetFilePath(&path, key);
    if (!wanted) return T::Read(path, nullptr);
    RavZObjContainer<T> loaded;
    const int16_t status = T::Read(path, &loaded);
    if (status != 0) return status;
    return Base::Add(key, loaded);
  }

  RavZString m_namePrefix;
  RavYPathSpecDirA m_folder;
  RavZSemaphoreXSpin m_ownLock;
  uint8_t m_folderSet = 0;
};
