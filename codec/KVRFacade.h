// The engine facade as the front end calls it: one place that names the
// facade's develop parameter and functions.
#pragma once

#include "codec/RavEKorvelFacade_stub.h"

using KVRDevelopParameter = RavEKorvelDevelopParameter_stub;

inline int16_t KVREngineInit(const RavYPathSpecDirA* workingFolder) {
  return RavEKorvelEngineInit_stub(1, "KORVEL Raw Driver Beta 1.00", nullptr, nullptr, 0, workingFolder, 0, 0, 0, 0);
}

inline int16_t KVREngineTerm() { return RavEKorvelEngineTerm_stub(); }

// A development of the stream's file (path ".kvr"), as the frame and the
// decoder ask for it.
inline RavEImageServerTccb* KVRDevelop(RavYPathSpecA* path, const KVRDevelopParameter& parameter, uint8_t thumbnail,
                                       int32_t outputFormat, uint8_t renderMode, uint8_t preview,
                                       RavZProgress* progress, RavEManagerContainer* managers, RavZStorage* storage) {
  return RavEKorvelDevelop_stub(path, parameter, thumbnail, 1, outputFormat, renderMode, preview, progress, nullptr, 0,
                                nullptr, managers, storage, nullptr, nullptr);
}

inline RavEImageServerTccb* KVRRedevelop(RavEManagerContainer* managers, const KVRDevelopParameter& parameter,
                                         RavZProgress* progress, int32_t outputFormat) {
  return RavEKorvelRedevelop_stub(managers, parameter, progress, nullptr, 1, outputFormat, 0);
}
