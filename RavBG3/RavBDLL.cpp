#include "RavBG3/RavBDLL.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

template <typename Proc>
Proc Bind(HMODULE handle, const char* name) {
  return reinterpret_cast<Proc>(GetProcAddress(handle, name));
}

char* CopyTag(const char* text) {
  const size_t length = strnlen(text, 259);
  auto* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void DeleteEntry(RavBDLLClassEntry* entry) {
  delete[] entry->tag;
  delete entry;
}

}  // namespace

int16_t RavBDLLAccess::OpenModule(RavBDLLModule* module) {
  HMODULE handle = LoadLibraryExA(module->path.GetFullPath(), nullptr, 0);
  if (handle == nullptr) return -1;
  module->handle = handle;
  module->ProcOpen = Bind<RavBDLLProcOpen>(handle, "RavBDLLAccess_ProcOpen");
  module->ProcClose = Bind<RavBDLLProcClose>(handle, "RavBDLLAccess_ProcClose");
  module->ProcNum = Bind<RavBDLLProcNum>(handle, "RavBDLLAccess_ProcNum");
  module->ProcNew = Bind<RavBDLLProcNew>(handle, "RavBDLLAccess_ProcNew");
  module->ProcDel = Bind<RavBDLLProcDel>(handle, "RavBDLLAccess_ProcDel");
  module->ProcSetHinstance = Bind<RavBDLLProcSetHinstance>(handle, "RavBDLLAccess_ProcSetHinstance");
  if (module->ProcSetHinstance != nullptr) module->ProcSetHinstance(handle);
  const auto procVer = Bind<RavBDLLProcVer>(handle, "RavBDLLAccess_ProcVer");
  int16_t status = -1;
  if (module->ProcOpen != nullptr && module->ProcClose != nullptr && module->ProcNum != nullptr &&
      module->ProcNew != nullptr && module->ProcDel != nullptr && procVer != nullptr && procVer() / 256 == 5) {
    status = module->ProcOpen();
  }
  if (status != 0) {
    FreeLibrary(handle);
    module->handle = nullptr;
    module->ProcOpen = nullptr;
    module->ProcClose = nullptr;
    module->ProcNum = nullptr;
    module->ProcNew = nullptr;
    module->ProcDel = nullptr;
    module->ProcSetHinstance = nullptr;
  }
  return status;
}

void RavBDLLAccess::CloseModule(RavBDLLModule* module) {
  if (module->handle == nullptr) return;
  if (module->ProcClose != nullptr) module->ProcClose();
  FreeLibrary(module->handle);
  module->handle = nullptr;
}

int16_t RavBDLLAccess::InsertEntry(RavBDLLClassEntry* entry) {
  if (entry->tag == nullptr) {
    DeleteEntry(entry);
    return -3;
  }
  RavBDLLClassEntry** link = &m_entries;
  while (*link != nullptr) {
    RavBDLLClassEntry* current = *link;
    if (std::strcmp(current->tag, entry->tag) == 0) {
      if (entry->version > current->version) {
        entry->next = current->next;
        *link = entry;
        DeleteEntry(current);
      } else {
        DeleteEntry(entry);
      }
      return 0;
    }
    link = &current->next;
  }
  entry->next = nullptr;
  *link = entry;
  return 0;
}

int16_t RavBDLLAccess::RegisterModule(RavBDLLModule* module) {
  const int count = module->ProcNum != nullptr ? module->ProcNum() : 0;
  if (count < 1) {
    CloseModule(module);
    delete module;
    return -1;
  }
  RavBDLLModule** link = &m_modules;
  while (*link != nullptr) link = &(*link)->next;
  module->next = nullptr;
  *link = module;
  for (int i = 0; i < count; ++i) {
    RavBDLL* probe = module->ProcNew(i);
    if (probe == nullptr) continue;
    const int32_t version = probe->GetInterfaceVersion();
    char tag[260] = {};
    const int16_t tagStatus = probe->GetClassTag(tag);
    tag[259] = '\0';
    const int16_t delStatus = module->ProcDel(i, probe);
    if (tagStatus != 0 || delStatus != 0) continue;
    auto* entry = new (std::nothrow) RavBDLLClassEntry;
    if (entry == nullptr) continue;
    entry->tag = CopyTag(tag);
    if (entry->tag == nullptr) {
      delete entry;
      continue;
    }
    entry->ProcNum = module->ProcNum;
    entry->ProcNew = module->ProcNew;
    entry->ProcDel = module->ProcDel;
    entry->ProcSetHinstance = module->ProcSetHinstance;
    entry->classIndex = i;
    entry->module = module;
    entry->version = version;
    InsertEntry(entry);
  }
  return 0;
}

int16_t RavBDLLAccess::AddDLL(const RavBFilePath* path) {
  auto* module = new (std::nothrow) RavBDLLModule;
  if (module == nullptr) return -2;
  if (path != nullptr) module->path.Assign(*path);
  const int16_t status = OpenModule(module);
  if (status != 0) {
    delete module;
    return status;
  }
  return RegisterModule(module);
}

int16_t RavBDLLAccess::AddFolder(const RavBFilePath* folder) {
  auto* node = new (std::nothrow) FolderNode;
  if (node == nullptr) return -2;
  if (folder != nullptr) node->path.Assign(*folder);
  node->next = m_folders;
  m_folders = node;
  return 0;
}

void RavBDLLAccess::DropModulesAndEntries() {
  while (m_entries != nullptr) {
    RavBDLLClassEntry* next = m_entries->next;
    DeleteEntry(m_entries);
    m_entries = next;
  }
  while (m_modules != nullptr) {
    RavBDLLModule* next = m_modules->next;
    CloseModule(m_modules);
    delete m_modules;
    m_modules = next;
  }
}

int16_t RavBDLLAccess::ScanFolder() {
  try {
    DropModulesAndEntries();
    for (FolderNode* node = m_folders; node != nullptr; node = node->next) {
      std::string pattern = node->path.GetFileName();
      if (pattern.empty() && m_pattern != nullptr) pattern = m_pattern->GetFileName();
      if (pattern.empty()) pattern = "*.dll";
      RavBFilePath folder;
      folder.Assign(node->path);
      folder.SetFileName("");
      std::vector<std::string> names;
      if (!RavPlatformListFolder(folder.GetFullPath(), pattern, &names)) continue;
      for (const std::string& name : names) {
        auto* module = new (std::nothrow) RavBDLLModule;
        if (module == nullptr) continue;
        module->path.Assign(folder);
        module->path.SetFileName(name.c_str());
        if (OpenModule(module) != 0) {
          delete module;
          continue;
        }
        RegisterModule(module);
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t RavBDLLAccess::GetPluginClassCount() const {
  int32_t count = 0;
  for (RavBDLLClassEntry* entry = m_entries; entry != nullptr; entry = entry->next) ++count;
  return count;
}

int32_t RavBDLLAccess::GetClassCount() { return GetPluginClassCount(); }

RavBDLLClassEntry* RavBDLLAccess::EntryAt(int32_t index) const {
  if (index < 0) return nullptr;
  RavBDLLClassEntry* entry = m_entries;
  for (int32_t i = 0; entry != nullptr && i < index; ++i) entry = entry->next;
  return entry;
}

const char* RavBDLLAccess::GetPluginClassTag(int32_t index) const {
  RavBDLLClassEntry* entry = EntryAt(index);
  return entry != nullptr ? entry->tag : nullptr;
}

int32_t RavBDLLAccess::GetPluginClassVersion(int32_t index) const {
  RavBDLLClassEntry* entry = EntryAt(index);
  return entry != nullptr ? entry->version : 0;
}

int16_t RavBDLLAccess::GetClassModulePath(int32_t index, RavBFilePath* path) {
  RavBDLLClassEntry* entry = EntryAt(index);
  if (entry == nullptr || path == nullptr) return -1;
  path->Assign(entry->module->path);
  return 0;
}

RavBDLL* RavBDLLAccess::NewObject(int32_t index) {
  RavBDLLClassEntry* entry = EntryAt(index);
  if (entry == nullptr) return nullptr;
  RavBDLL* object = entry->ProcNew(entry->classIndex);
  if (object != nullptr) object->SetDLLInfo(index);
  return object;
}

int16_t RavBDLLAccess::DeleteObject(RavBDLL* object) {
  if (object == nullptr) return -3;
  RavBDLLClassEntry* entry = EntryAt(object->GetDLLInfo());
  if (entry == nullptr) return -1;
  return entry->ProcDel(entry->classIndex, object);
}

int16_t RavBDLLAccess::SetFilePattern(const RavBFilePath* pattern) {
  if (m_pattern == nullptr) {
    m_pattern = new (std::nothrow) RavBFilePath;
    if (m_pattern == nullptr) return -2;
  }
  if (pattern != nullptr) {
    m_pattern->Assign(*pattern);
  } else {
    m_pattern->SetFullPath(nullptr);
  }
  return 0;
}

RavBDLLAccess::~RavBDLLAccess() {
  DropModulesAndEntries();
  while (m_folders != nullptr) {
    FolderNode* next = m_folders->next;
    delete m_folders;
    m_folders = next;
  }
  delete m_pattern;
}

RavBPluginFolders::RavBPluginFolders() {
  char exe[256] = {};
  std::string folder = "./";
  if (GetModuleFileNameA(nullptr, exe, sizeof exe) != 0) {
    RavBFilePath path(exe);
    path.SetFileName("");
    folder = path.GetFullPath();
  }
  m_folders[0].SetFullPath(folder.c_str());
  m_folders[1].SetFullPath((folder + "fload/").c_str());
  m_folders[2].SetFullPath((folder + "fsave/").c_str());
  for (int i = 3; i < 7; ++i) m_folders[i].SetFullPath(folder.c_str());
}

const RavBFilePath* RavBPluginFolders::Get(int32_t entry) const {
  if (entry < 1 || entry > 7) return nullptr;
  return &m_folders[entry - 1];
}

const RavBPluginFolders& RavBGetPluginFolders() { return *RavBProcessObject<RavBPluginFolders>(); }

int16_t RavBGetPluginFolder(RavBFilePath* out) {
  const RavBFilePath* folder = RavBGetPluginFolders().Get(6);
  if (out == nullptr || folder == nullptr || *folder->GetFullPath() == '\0') return -1;
  out->Assign(*folder);
  return 0;
}
