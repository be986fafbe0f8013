// Class activation over the registry and the dynamic loader, the built-in
// class table and the global interface table.
#include "platform/rav_comactivation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/rav_error.h"
#include "platform/rav_ole.h"
#include "platform/rav_registry.h"

namespace {

struct LoadedModule {
  std::string path;
  HMODULE handle = nullptr;
  RavDllMainProc main = nullptr;
  RavDllGetClassObjectProc getClassObject = nullptr;
  RavDllCanUnloadNowProc canUnloadNow = nullptr;
  bool attached = false;
};

struct Builtin {
  CLSID clsid;
  RavComBuiltinCreator creator;
};

struct ActivationState {
  // Recursive because module code runs while the lock is held: a DllMain or DllGetClassObject that
  // activates another class comes back in on the same thread.
  std::recursive_mutex mutex;
  // In the order in which their attaches finished. A module that loads another from its own
  // DllMain is therefore listed after it.
  std::vector<LoadedModule> modules;
  std::vector<Builtin> builtins;
  // CoInitializeEx calls not yet matched by CoUninitialize. Activation never tests it.
  int initCount = 0;
  bool exitHandlerSet = false;
};

// Never destroyed: the exit handler and late Releases may still use it.
ActivationState& State() {
  static ActivationState* state = new ActivationState();
  return *state;
}

// LoadModule stores the result unchecked, so every use of such a pointer first tests it for null.
template <class Proc>
Proc Symbol(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

// Clearing the flag makes a second call do nothing, and a module without DllMain never has it set.
void Detach(LoadedModule& m) {
  if (m.attached && m.main != nullptr) m.main(m.handle, DLL_PROCESS_DETACH, nullptr);
  m.attached = false;
}

// Runs backwards through the list, so a module is detached before those whose attach finished
// earlier.
void DetachAllAtExit() {
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  // Modules stay mapped: their static objects are destroyed after this.
  for (auto it = s.modules.rbegin(); it != s.modules.rend(); ++it) Detach(*it);
}

// What an activation answers for an attach that failed with the reason the
// module left (ERROR_SUCCESS when it left none).
HRESULT AttachFailure(DWORD reason) {
  // Both memory codes become E_OUTOFMEMORY. Another code is wrapped, so 127 gives 0x8007007F, and
  // a silent failure counts as ERROR_DLL_INIT_FAILED.
  if (reason == ERROR_NOT_ENOUGH_MEMORY || reason == ERROR_OUTOFMEMORY) return E_OUTOFMEMORY;
  return HRESULT_FROM_WIN32(reason != ERROR_SUCCESS ? reason : ERROR_DLL_INIT_FAILED);
}

// Finds or loads and attaches the module; null with status on failure.
LoadedModule* LoadModule(const std::string& path, HRESULT* status) {
  ActivationState& s = State();
  for (LoadedModule& m : s.modules)
    if (m.path == path) return &m;
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
  // RTLD_LOCAL keeps the module's exports out of the global scope, as every module may export the
  // same names.
  HMODULE handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *status = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Another path to a module loaded already (a link, a relative path): the
  // dynamic loader gives the same handle, and the module is not attached
  // again.
  for (LoadedModule& m : s.modules) {
    // dlopen has added a reference for this second path. Giving it back leaves one per listed
    // module, so the single dlclose in CoUninitialize can unload it.
    if (m.handle == handle) {
      ::dlclose(handle);
      return &m;
    }
  }
  LoadedModule m;
  m.path = path;
  m.handle = handle;
  m.main = Symbol<RavDllMainProc>(handle, "DllMain");
  m.getClassObject = Symbol<RavDllGetClassObjectProc>(handle, "DllGetClassObject");
  m.canUnloadNow = Symbol<RavDllCanUnloadNowProc>(handle, "DllCanUnloadNow");
  // One handler serves all modules, since it walks the whole list. It is in place before DllMain
  // runs.
  if (!s.exitHandlerSet) {
    std::atexit(DetachAllAtExit);
    s.exitHandlerSet = true;
  }
  // A module without DllMain is still listed and usable; it just has nothing to detach.
  if (m.main != nullptr) {
    DWORD reason = ERROR_SUCCESS;
    if (m.main(handle, DLL_PROCESS_ATTACH, &reason) == FALSE) {
      m.main(handle, DLL_PROCESS_DETACH, nullptr);
      ::dlclose(handle);
      *status = AttachFailure(reason);
      return nullptr;
    }
    m.attached = true;
  }
  try {
    // The module joins the list only after its attach worked, so a failed attach leaves no entry
    // behind. If the list cannot grow, the attach is undone through the local copy, whose flag is
    // already set.
    s.modules.push_back(m);
  } catch (const std::exception&) {
    Detach(m);
    ::dlclose(handle);
    *status = E_OUTOFMEMORY;
    return nullptr;
  }
  return &s.modules.back();
}

// The module path registered for the class, or "" (with *refused set when
// the registry could not be read: another process kept its lock, the
// caller cancelled the wait, or it lies where others may write; see
// rav_registry.h).
std::string RegisteredModule(REFCLSID clsid, LSTATUS* refused) {
  // A braced GUID has 38 characters, and the terminator makes 39.
  char guid[39];
  RavPlatformGuidToString(clsid, guid);
  const std::string sub = std::string("CLSID\\") + guid + "\\InprocServer32";
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    // Other errors, such as a missing key, leave refused alone, and the empty path then reads as a
    // class that is not registered.
    if (opened == ERROR_LOCK_VIOLATION || opened == ERROR_CANCELLED || opened == ERROR_ACCESS_DENIED)
      *refused = opened;
    return {};
  }
  std::string path;
  DWORD type = 0, size = 0;
  // The first query asks only for type and size. A size of 1 is a lone terminator and counts as no
  // path, and the upper bound limits the buffer allocated next.
  if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size > 1 && size < 65536) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key, nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
      path.assign(reinterpret_cast<const char*>(data.data()));
  }
  RegCloseKey(key);
  return path;
}

// A class factory over a built-in creator.
class BuiltinFactory final : public RavComObjectBase<IClassFactory> {
 public:
  explicit BuiltinFactory(RavComBuiltinCreator creator) : m_creator(creator) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IClassFactory};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return m_creator(outer, iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    RavComModuleLock(lock != FALSE);
    return S_OK;
  }

 private:
  RavComBuiltinCreator m_creator;
};

// Hands out a copy of the function pointer, so the creator itself runs after this lock has been
// released.
RavComBuiltinCreator FindBuiltin(REFCLSID clsid) {
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  for (const Builtin& b : s.builtins)
    if (b.clsid == clsid) return b.creator;
  return nullptr;
}

// --- Global interface table -----------------------------------------------------

class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IGlobalInterfaceTable};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  // One table for the process's life.
  ULONG AddRef() override { return 2; }
  // The constant counts mean that no caller's Release can end the table, and nothing here deletes
  // it.
  ULONG Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) override {
    if (cookie == nullptr) return E_INVALIDARG;
    *cookie = 0;
    if (object == nullptr) return E_INVALIDARG;
    // The reference that QueryInterface gives is the one the table owns until the cookie is
    // revoked. The call is made before locking, so the object's code runs without the table's
    // mutex.
    IUnknown* held = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&held));
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      // Cookies count up from 1, which leaves 0 to mean that nothing was registered.
      m_entries[++m_next] = held;
    } catch (const std::exception&) {
      held->Release();
      return E_OUTOFMEMORY;
    }
    *cookie = m_next;
    return S_OK;
  }
  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    IUnknown* held = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto it = m_entries.find(cookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      held = it->second;
      m_entries.erase(it);
    }
    // Released after the lock is gone: the last Release may run a destructor that calls this table
    // again, and the mutex is not recursive.
    held->Release();
    return S_OK;
  }
  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(cookie);
    if (it == m_entries.end()) return E_INVALIDARG;
    // Asked under the lock so that a revoke on another thread cannot drop the table's reference in
    // the middle of the call. The object's QueryInterface must therefore not call back into this
    // table.
    return it->second->QueryInterface(iid, object);
  }

 private:
  std::mutex m_mutex;
  std::map<DWORD, IUnknown*> m_entries;
  DWORD m_next = 0;
};

HRESULT CreateGlobalInterfaceTable(IUnknown* outer, REFIID iid, void** object) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Made on first use and shared by all later requests.
  static GlobalInterfaceTable* table = new GlobalInterfaceTable();
  return table->QueryInterface(iid, object);
}

}  // namespace

void RavComRegisterBuiltinClass(REFCLSID clsid, RavComBuiltinCreator creator) {
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  // Replacing in place keeps one entry per class, so the first match in FindBuiltin is the current
  // creator.
  for (Builtin& b : s.builtins) {
    if (b.clsid == clsid) {
      b.creator = creator;
      return;
    }
  }
  s.builtins.push_back({clsid, creator});
}

// Two calls in a row answer S_OK and then S_FALSE; both count and each needs its CoUninitialize.
// The arguments are ignored.
HRESULT CoInitializeEx(void*, DWORD) {
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  return s.initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  // A surplus call at count 0 changes nothing, and only the step from 1 to 0 goes on to unload
  // modules.
  if (s.initCount == 0 || --s.initCount > 0) return;
  for (auto it = s.modules.begin(); it != s.modules.end();) {
    // A module without DllCanUnloadNow, or one that answers anything but S_OK, stays listed and
    // loaded, and the next drop to 0 asks it again.
    if (it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
      Detach(*it);
      ::dlclose(it->handle);
      it = s.modules.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // CLSCTX_LOCAL_SERVER alone (0x4) shares no bit with 0x3 and is refused; CLSCTX_ALL (0x17)
  // passes.
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
  // The table's class is entered when it is first asked for, so it needs no start-up registration.
  // Later requests rewrite the same entry.
  if (clsid == CLSID_StdGlobalInterfaceTable) RavComRegisterBuiltinClass(clsid, CreateGlobalInterfaceTable);
  if (RavComBuiltinCreator creator = FindBuiltin(clsid)) {
    auto* factory = new (std::nothrow) BuiltinFactory(creator);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    // Drops the creation reference. After a successful query the caller's own reference keeps the
    // factory alive; after a failed one this call ends it.
    factory->Release();
    return hr;
  }
  LSTATUS refused = ERROR_SUCCESS;
  // Read before the lock is taken, so a wait for the registry does not hold up activations on
  // other threads.
  const std::string path = RegisteredModule(clsid, &refused);
  if (refused != ERROR_SUCCESS) return HRESULT_FROM_WIN32(refused);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  HRESULT status = S_OK;
  LoadedModule* module = LoadModule(path, &status);
  if (module == nullptr) return status;
  if (module->getClassObject == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // Still under the lock, so no other thread can unload the module before it has answered.
  return module->getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // The activation lock is no longer held here unless the caller already had it. The factory is
  // released whether or not an instance was made.
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}

// The handle stays owned by the module list. The caller must not close it, and the last
// CoUninitialize may unload the module behind it.
HMODULE RavComLoadModule(const char* path, HRESULT* status) {
  HRESULT local = S_OK;
  if (status == nullptr) status = &local;
  *status = S_OK;
  if (path == nullptr || *path == '\0') {
    *status = E_INVALIDARG;
    return nullptr;
  }
  ActivationState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  LoadedModule* module = LoadModule(path, status);
  return module == nullptr ? nullptr : module->handle;
}
