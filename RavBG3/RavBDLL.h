// Root of every reader, writer and device class, and the registry of plug-in
// modules and their classes.  A plug-in module is a shared object exporting
// the seven RavBDLLAccess_Proc* functions; its objects are used through the
// virtual slots of the interfaces below, so they keep that order.
#pragma once

#include <cstdint>
#include <mutex>

#include "RavBG3/RavBFilePath.h"
#include "platform/rav_module.h"

class RavBDLL {
 public:
  RavBDLL() = default;
  RavBDLL(const RavBDLL&) = delete;
  RavBDLL& operator=(const RavBDLL&) = delete;

  // Slots in order.
  virtual int32_t GetInterfaceVersion() = 0;
  // Writes the class tag as a terminated text into a 260-byte buffer.
  virtual int16_t GetClassTag(char* text) = 0;
  virtual int16_t SetDLLInfo(int32_t index) {
    m_registryIndex = index;
    return 0;
  }
  virtual int32_t GetDLLInfo() { return m_registryIndex; }
  virtual ~RavBDLL() = default;

 private:
  int32_t m_registryIndex = 0;
};

// Module exports (called with the caller removing the arguments).
using RavBDLLProcOpen = int16_t (*)();
using RavBDLLProcClose = void (*)();
using RavBDLLProcNum = int (*)();
using RavBDLLProcNew = RavBDLL* (*)(int classIndex);
using RavBDLLProcDel = int16_t (*)(int classIndex, RavBDLL* object);
using RavBDLLProcSetHinstance = void (*)(HMODULE module);
using RavBDLLProcVer = int (*)();

struct RavBDLLModule {
  RavBDLLProcOpen ProcOpen = nullptr;
  RavBDLLProcClose ProcClose = nullptr;
  RavBDLLProcNum ProcNum = nullptr;
  RavBDLLProcNew ProcNew = nullptr;
  RavBDLLProcDel ProcDel = nullptr;
  RavBDLLProcSetHinstance ProcSetHinstance = nullptr;
  RavBFilePath path;
  HMODULE handle = nullptr;
  RavBDLLModule* next = nullptr;
};

struct RavBDLLClassEntry {
  RavBDLLProcNum ProcNum = nullptr;
  RavBDLLProcNew ProcNew = nullptr;
  RavBDLLProcDel ProcDel = nullptr;
  RavBDLLProcSetHinstance ProcSetHinstance = nullptr;
  int32_t classIndex = 0;
  RavBDLLModule* module = nullptr;
  int32_t version = 0;
  char* tag = nullptr;
  RavBDLLClassEntry* next = nullptr;
};

class RavBDLLAccess {
 public:
  RavBDLLAccess() = default;
  RavBDLLAccess(const RavBDLLAccess&) = delete;
  RavBDLLAccess& operator=(const RavBDLLAccess&) = delete;

  // Slots in order.
  // Loads one module and registers its classes.
  virtual int16_t AddDLL(const RavBFilePath* path);
  // Puts a copy of the folder (empty for null) at the front of the folder list.
  virtual int16_t AddFolder(const RavBFilePath* folder);
  // Drops every module and class, then loads the modules of every folder.
  virtual int16_t ScanFolder();
  virtual int32_t GetClassCount();
  virtual int16_t GetClassModulePath(int32_t index, RavBFilePath* path);
  virtual RavBDLL* NewObject(int32_t index);
  virtual int16_t DeleteObject(RavBDLL* object);
  virtual int16_t SetFilePattern(const RavBFilePath* pattern);
  virtual ~RavBDLLAccess();

  // Number of plug-in class entries (without derived built-ins).
  int32_t GetPluginClassCount() const;
  // Tag and version of plug-in entry i (null / 0 when out of range).
  const char* GetPluginClassTag(int32_t index) const;
  int32_t GetPluginClassVersion(int32_t index) const;

 private:
  struct FolderNode {
    RavBFilePath path;
    FolderNode* next = nullptr;
  };

  static int16_t OpenModule(RavBDLLModule* module);
  static void CloseModule(RavBDLLModule* module);
  // Appends the module and registers its classes; -1 (module closed and
  // deleted) when it offers none.
  int16_t RegisterModule(RavBDLLModule* module);
  int16_t InsertEntry(RavBDLLClassEntry* entry);
  RavBDLLClassEntry* EntryAt(int32_t index) const;
  void DropModulesAndEntries();

  RavBDLLClassEntry* m_entries = nullptr;
  FolderNode* m_folders = nullptr;
  RavBDLLModule* m_modules = nullptr;
  RavBFilePath* m_pattern = nullptr;
};

// The process-wide plug-in folders, made on first use: entry 1 the running
// executable's folder, 2 its "fload/" subfolder, 3 its "fsave/" subfolder,
// 4 to 7 the executable's folder again.
class RavBPluginFolders {
 public:
  RavBPluginFolders();
  // Folder entry 1..7 (null for other numbers).
  const RavBFilePath* Get(int32_t entry) const;

 private:
  RavBFilePath m_folders[7];
};

const RavBPluginFolders& RavBGetPluginFolders();

// The process-wide object of type T, made on first use (under call_once) and
// destroyed at process exit.
template <typename T>
T* RavBProcessObject() {
  static std::once_flag once;
  static T* object = nullptr;
  std::call_once(once, [] {
    static T instance;
    object = &instance;
  });
  return object;
}
// Copies plug-in folder entry 6 (the one the registries scan); -1 when unset.
int16_t RavBGetPluginFolder(RavBFilePath* out);
