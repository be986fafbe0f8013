// Class activation: finding and loading the module that serves a class, in
// the way the system's COM runtime does for in-process servers, plus the
// classes that the running program itself provides.
//
// A class is found first among the built-in classes (registered by the
// program's own libraries through RavComRegisterBuiltinClass, such as the
// imaging factory and the global interface table), then in the registry
// under HKEY_CLASSES_ROOT\CLSID\{class}\InprocServer32, whose default value
// is the module's path.  A module is loaded once per process (a second path
// to the same file finds the module loaded); right after
// loading, its exported DllMain is called with the process-attach reason (the
// system's loader would do that; the plain dynamic loader does not).  An
// attach that answers FALSE is followed by a detach and the module is
// unloaded again; the activation then answers 0x8007045A, unless the module
// said why: the attach's reserved argument points to a DWORD, ERROR_SUCCESS
// on entry, in which a failing attach may leave a Win32 error code
// (ERROR_NOT_ENOUGH_MEMORY when memory ran short, which the activation
// answers as E_OUTOFMEMORY; any other code as its HRESULT).  Each module is
// detached exactly once: at the last CoUninitialize when it answers
// DllCanUnloadNow with S_OK (it is then also unloaded), otherwise when the
// process exits.
//
// CoInitializeEx is accepted and counted, but activation does not require
// it: a module that loads its own copy of this layer activates the built-in
// classes it registered without initialising anything.
#pragma once

#include "platform/rav_com.h"
#include "platform/rav_module.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

constexpr HRESULT REGDB_E_CLASSNOTREG = rav_hr(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = rav_hr(0x800401F0u);

// The entry points a module exports.
using RavDllMainProc = BOOL (*)(HINSTANCE instance, DWORD reason, void* reserved);
using RavDllGetClassObjectProc = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using RavDllCanUnloadNowProc = HRESULT (*)();
using RavDllRegisterProc = HRESULT (*)();

HRESULT CoInitializeEx(void* reserved, DWORD model);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// The class object of clsid, asked for iid: E_POINTER for a null out
// pointer; REGDB_E_CLASSNOTREG when the class is neither built in nor
// registered with a module path; HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION)
// or (ERROR_CANCELLED) when the registry's lock was kept by another process
// beyond the registry's wait, or the caller's cancel test ended the wait
// (RavRegistrySetCancelTest); (ERROR_ACCESS_DENIED) when the registry lies
// where others may write or has no place (RavRegistryPlaceProblem);
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when
// the module does not load, (ERROR_PROC_NOT_FOUND) when it lacks
// DllGetClassObject, (ERROR_DLL_INIT_FAILED) when its attach fails (or the
// reason the attach left, see above); else the module's answer.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
// The class object's CreateInstance, as CoGetClassObject finds it.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// A class the program provides itself: creator makes one instance (outer
// is passed on; a creator refuses aggregation as it sees fit).  A second
// registration of the same class replaces the first.
using RavComBuiltinCreator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);
void RavComRegisterBuiltinClass(REFCLSID clsid, RavComBuiltinCreator creator);

// The module a path names, loaded and attached as activation does (for
// tools that call a module's own exports, such as registration); null with
// the HRESULT in status when it cannot be loaded or attached.
HMODULE RavComLoadModule(const char* path, HRESULT* status);
