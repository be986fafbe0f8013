// Fixtures of the codec tests: maker notes read from built ".kvr" bytes,
// and the process-wide switches the facade writes, saved and restored
// around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBH/RavBHJFDCTMethod.h"
#include "RavE/inputs/RavEDevelopColorCallback.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/RavEKorvelRawReadParam.h"
#include "support/kvr_builder.h"

// A maker note read from the builder's file (null when the read fails).
inline std::unique_ptr<RavZTiffExifKorvel> ReadNote(const KvrBuilder& builder) {
  std::vector<uint8_t> bytes = builder.Build();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  auto note = std::make_unique<RavZTiffExifKorvel>();
  if (RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET) != 0 || note->Read(&storage) != 0) return nullptr;
  return note;
}

inline KvrBuilderOptions ModelOptions(int32_t modelIndex) {
  KvrBuilderOptions o;
  o.modelId = static_cast<uint32_t>(10000 + modelIndex * 10);
  return o;
}

// Saves every switch the engine initialisation writes and puts it back: the
// develop-type enables, the TIFF/JPEG development enables, the camera-model
// enables (reset), the forward-DCT default, the chain option, the gain-map
// feature, the colour callback and the maker-note development option.
class SwitchGuard {
 public:
  SwitchGuard() {
    RavEGetDevelopTypeEnables(m_enables);
    RavEGetTiffJpegDevelopEnables(&m_tiff, &m_jpeg);
    m_dct = RavBHJGetDefaultFDCTMethod();
    m_chain = RavEGetChainBuilderOption();
    m_gainMap = RavEGetGainMapFeature();
    m_callback = RavEGetDevelopColorCallback(&m_callbackValue);
    m_option = RavEKorvelGetMakerNoteDevelopOption();
  }
  ~SwitchGuard() {
    RavESetDevelopTypeEnables(m_enables);
    RavESetTiffJpegDevelopEnables(m_tiff, m_jpeg);
    RavZTiffExifKorvel::ResetModelEnableFlags();
    RavBHJSetDefaultFDCTMethod(m_dct);
    RavESetChainBuilderOption(m_chain);
    RavESetGainMapFeature(m_gainMap);
    RavESetDevelopColorCallback(m_callback, m_callbackValue);
    RavEKorvelSetMakerNoteDevelopOption(m_option);
  }

 private:
  uint8_t m_enables[kRavEDevelopTypeEnableCount] = {};
  uint8_t m_tiff = 0, m_jpeg = 0;
  int32_t m_dct = 0;
  uint8_t m_chain = 0, m_gainMap = 0;
  RavEDevelopColorCallback m_callback = nullptr;
  int32_t m_callbackValue = 0;
  uint8_t m_option = 0;
};

// Enables the camera models 8 to 13 as the engine initialisation does.
inline void EnableModels8To13() {
  RavZTiffExifKorvel::SetModelEnableFlag8(1);
  RavZTiffExifKorvel::SetModelEnableFlag9(1);
  RavZTiffExifKorvel::SetModelEnableFlag10(1);
  RavZTiffExifKorvel::SetModelEnableFlag11(1);
  RavZTiffExifKorvel::SetModelEnableFlag12(1);
  RavZTiffExifKorvel::SetModelEnableFlag13(1);
}
