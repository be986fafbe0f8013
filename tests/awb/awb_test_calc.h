// The white-balance calculator the estimator tests build fact tables for:
// the one a synthetic ".kvr" note sets up.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "support/kvr_builder.h"

struct AwbTestCalc {
  AwbTestCalc() : bytes(KvrBuilder().Build()) {
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ready = note.Read(&storage) == 0 && note.SetupWBCalc(calc);
  }
  std::vector<uint8_t> bytes;
  RavZTiffExifKorvel note;
  RavZWBCalc calc;
  bool ready = false;
};
