// The five entry points that the codec library exports, and the palette
// reducer class for hosts that reduce colours themselves (listed in
// kvrcodec.map); everything else in the library stays hidden.  The library
// is built from this file with the codec target linked in (see
// cmake/Subsystems.cmake).
#include "RavZ/color/RavZDecolor.h"
#include "codec/KVRCodecModule.h"

// Links the palette reducer's object into the library so that its members
// can be exported.
[[gnu::used]] static int16_t (RavZDecolor::*const kvrKeepDecolor)(int32_t, int32_t) = &RavZDecolor::Decolor;

#define KVR_EXPORT extern "C" __attribute__((visibility("default")))

// At attach, reserved points to the loader's reason word (see
// platform/rav_comactivation.h), or is null.
KVR_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_DETACH) {
    KVRModuleProcessDetach();
    return TRUE;
  }
  if (reason == DLL_PROCESS_ATTACH) return KVRModuleProcessAttach(instance, static_cast<DWORD*>(reserved));
  return TRUE;
}

KVR_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return KVRModuleGetClassObject(clsid, iid, object);
}

KVR_EXPORT HRESULT DllCanUnloadNow() { return KVRModuleCanUnloadNow(); }

KVR_EXPORT HRESULT DllRegisterServer() { return KVRModuleRegisterServer(); }

KVR_EXPORT HRESULT DllUnregisterServer() { return KVRModuleUnregisterServer(); }
