// The engine facade as the front end calls it: one place that names the
// facade's develop parameter and the calls of the frame and the decoder.
#pragma once

#include "RavE/inputs/RavEKorvelNoteValues.h"
#include "codec/RavEKorvel.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelRawReadSteps.h"
#include "platform/rav_error.h"
#include "platform/rav_types.h"
#include "RavZ/foundation/RavZStatus.h"

using KVRDevelopParameter = RavEKorvelDevelopParameter;

inline int16_t KVREngineInit(const RavYPathSpecDirA* workingFolder) {
  return RavEKorvelEngineInit(1, "KORVEL Raw Driver Beta 1.00", nullptr, nullptr, 0, workingFolder, 0, 0, 0, 0);
}

inline int16_t KVREngineTerm() { return RavEKorvelEngineTerm(); }

// A development of the stream's file (path ".kvr"), applying the file's
// orientation, as the frame and the decoder ask for it; *status (when
// given) as the facade leaves it.
inline RavEImageServerTccb* KVRDevelop(RavYPathSpecA* path, const KVRDevelopParameter& parameter, uint8_t thumbnail,
                                       int32_t outputFormat, uint8_t renderMode, uint8_t preview,
                                       RavZProgress* progress, RavEManagerContainer* managers, RavZStorage* storage,
                                       int16_t* status = nullptr) {
  return RavEKorvelDevelop(path, &parameter, thumbnail, 1, outputFormat, renderMode, preview, progress, nullptr, 0,
                           nullptr, managers, storage, nullptr, nullptr, status);
}

// The frame's development of its pixels: the chain without the file's
// orientation, which the frame applies itself as it fills its pixels
// (KVRFileOrientation), so that a turned picture is never held whole in
// tiled images before it is turned.  Render mode 0 keeps the manager and
// answers a placeholder; the caller pulls the manager's last stage.
inline RavEImageServerTccb* KVRDevelopUpright(RavYPathSpecA* path, const KVRDevelopParameter& parameter,
                                              int32_t outputFormat, RavZProgress* progress,
                                              RavEManagerContainer* managers, RavZStorage* storage,
                                              int16_t* status = nullptr) {
  return RavEKorvelDevelop(path, &parameter, 0, 0, outputFormat, 0, 0, progress, nullptr, 0, nullptr, managers,
                           storage, nullptr, nullptr, status);
}

// The orientation the kept manager's file is turned by (1 to 8).
inline int32_t KVRFileOrientation(RavEManagerContainer* managers) { return RavEKorvelInputOrientation(managers); }

// A development again through the kept manager.
inline RavEImageServerTccb* KVRRedevelop(RavEManagerContainer* managers, const KVRDevelopParameter& parameter,
                                         RavZProgress* progress, int32_t outputFormat, int16_t* status = nullptr) {
  return RavEKorvelRedevelop(managers, &parameter, progress, nullptr, 1, outputFormat, 0, status);
}

// What a development answers when the system refused it a thread (a limit
// on threads or processes): neither too little memory nor a bad file.
constexpr HRESULT KVR_E_THREAD_REFUSED = HRESULT_FROM_WIN32(ERROR_MAX_THRDS_REACHED);

// The HRESULT of a development that failed with the engine's status:
// E_OUTOFMEMORY when memory ran short, KVR_E_THREAD_REFUSED when a thread
// could not be started, else otherwise (the caller's failure for the file).
inline HRESULT KVRDevelopFailure(int16_t status, HRESULT otherwise) {
  if (status == RAVZ_ST_ALLOC) return E_OUTOFMEMORY;
  return status == RAVZ_ST_THREAD_NOT_CREATED ? KVR_E_THREAD_REFUSED : otherwise;
}

// The kept manager's chain made current for the parameter, without the
// file's orientation (as KVRDevelopUpright), its last stage shared into
// last without a render.
inline int16_t KVRRedevelopUprightServer(RavEManagerContainer* managers, const KVRDevelopParameter& parameter,
                                         RavEImageHolder* last, int32_t outputFormat) {
  return RavEKorvelRedevelopServer(managers, &parameter, last, 0, outputFormat, 0);
}

// The maker's preset id a white-balance mode of the develop parameter
// develops with (RAVE_KVR_WB_DAYLIGHT and the others), -1 for a mode of no
// preset.
inline int32_t KVRPresetIdOfMode(int32_t mode) { return RavEKvrPresetIdOfMode(mode); }

// Whether the note holds preset id but cannot give it: a development with
// it is refused (RavEKvrPresetFault).
inline bool KVRPresetDamaged(const RavZTiffExifKorvel& note, int32_t id) {
  return !RavEKvrPresetFault(note, id).empty();
}
// Whether the note holds preset id at all (RavEKvrPresetHeld): a
// development with one it does not hold is refused.
inline bool KVRPresetHeld(const RavZTiffExifKorvel& note, int32_t id) { return RavEKvrPresetHeld(note, id); }
// Whether the note gives a colour temperature's gains at all
// (RavEKvrKelvinBalanceUsable): a development by temperature is refused
// without them.
inline bool KVRKelvinBalanceUsable(const RavZTiffExifKorvel& note) { return RavEKvrKelvinBalanceUsable(note); }
