// The codec module: the process-wide state of the library (lock count,
// class factory, global interface table), the engine's start-up and
// shut-down at process attach and detach, class lookup, and registration
// through the key table below.
//
// The library's five exports (KVRDllExports.cpp) call only these functions,
// so a program that links the codec statically can run the same attach
// (KVRModuleProcessAttach, with one detach for each) and use the objects
// directly.  Nothing here
// runs in a static constructor: the engine starts at attach.
#pragma once

#include <cstddef>

#include "platform/rav_comactivation.h"
#include "platform/rav_ole.h"
#include "platform/rav_registrar.h"

// Objects that hold the module (decoders, frames, enumerators, bags).
void KVRModuleLock();
void KVRModuleUnlock();
LONG KVRModuleLockCount();

// The process's global interface table, made on first use: E_POINTER for a
// null out pointer, else the creation's status.
HRESULT KVRModuleGetGITPtr(IGlobalInterfaceTable** table);

// DllMain's work.  Attach: the engine start-up (its working folder the
// temporary folder), the decoded-image limit (a quarter of physical memory,
// at least 256 MiB; the readers' default decode limits take it as their byte
// cap where it is lower than their own), the imaging factory's registration
// and the decoder class as a built-in class of the library's own class
// loader; FALSE when the engine does not start, with the reason in *reason
// (when given) as KVRStartupReason gives it.  Attaches
// are counted: a later one (a second loader of the same library) only counts
// and answers TRUE.  Detach: the last detach of a counted attach shuts the
// engine down, once the frames a host still holds have let go of what they
// hold of it (KVRRawFrameDecode::RetireAll); the detach that a loader sends
// after a failed attach (on the same thread) does nothing, so no detach ends
// an engine that others use.
BOOL KVRModuleProcessAttach(HINSTANCE instance, DWORD* reason = nullptr);
// Why the engine did not start, as the loader passes it on: from the
// start-up's status and, for the working folder's failures, the system's
// error (errno, RavXTccbHost::GetStartError): ERROR_NOT_ENOUGH_MEMORY for
// want of memory; ERROR_PATH_NOT_FOUND for a working folder that is
// missing, ERROR_DIRECTORY for a path that names no folder,
// ERROR_WRITE_PROTECT for one on a read-only file system, ERROR_ACCESS_DENIED for one the process may not write into,
// ERROR_FILENAME_EXCED_RANGE for one whose files' names are too long,
// ERROR_DISK_FULL for one with no room (less free than
// kKVRWorkingFolderFreeMiB, KVRWorkingFolder.h);
// ERROR_TOO_MANY_OPEN_FILES for a process that may open no more files; else
// ERROR_SUCCESS (no reason known).
DWORD KVRStartupReason(int status, int systemError);
void KVRModuleProcessDetach();
// The wrappers: 0 when this call started (stopped) the engine.  A start-up
// that fails answers the engine's status (RAVZ_ST_ALLOC when memory ran
// short), 1 when the engine runs already or no temporary folder is known.
int KVREngineStartup();
int KVREngineShutdown();
// Whether the engine runs: after the last detach a decoder's Initialize and
// a frame's development answer CO_E_NOTINITIALIZED (a program that links the
// codec keeps its class after the detach); the objects that lived at the
// detach answer so for good.
bool KVREngineIsInitialised();

constexpr uint64_t kKVRMinimumImageLimit = 256u << 20;

HRESULT KVRModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT KVRModuleCanUnloadNow();
// Registration of the decoder class and its associations; both keep the
// thread's locale as it was, and a successful registration ends with the
// shell's association-changed notice.
HRESULT KVRModuleRegisterServer();
HRESULT KVRModuleUnregisterServer();

// The registration key table and the module path used for "%MODULE%".
const RavRegistrarKey* KVRRegistrationTable(size_t* count);
std::string KVRModulePath();
