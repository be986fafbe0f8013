// Interim stand-ins for the codec cores that are not built yet (the PSD
// encoder).  Each answers its extension count, extensions and filter texts
// and its yes/no slots, so the core tables are complete, but writes nothing:
// Open answers -1.
#pragma once

#include <cstdint>
#include <string>

#include "RavBG3/RavBGCodecBase.h"
#include "RavBG3/RavBGEncodeBase.h"

struct RavBGCoreFacts_stub {
  int32_t code;
  int32_t extensionCount;  // 0: property 2 is refused
  const char* extensions[2];
  const char* filters[2];
  uint8_t usesFileIO;
  uint8_t needsFileImage;
  uint8_t selectableByExtension;
};

// Facts of the stand-in of an encoder code; null when the code has a real
// core or none at all.
const RavBGCoreFacts_stub* RavBGEncoderFacts_stub(int32_t code);

class RavBGEncodePlaceholder_stub : public RavBGEncodeBase {
 public:
  explicit RavBGEncodePlaceholder_stub(const RavBGCoreFacts_stub& facts) : m_facts(facts) {}

  int32_t Open(int32_t) override { return -1; }
  int32_t Close() override { return RavBGStatus::kNotOpen; }
  uint8_t IsOpen() override { return 0; }
  int32_t SetImage(int32_t, int32_t, int32_t, int32_t) override { return RavBGStatus::kNotOpen; }
  int32_t GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t) override {
    return RavBGStatus::kNotOpen;
  }
  int32_t SetProperty(int32_t, const void*, int32_t, int32_t, int32_t) override { return -1; }
  int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) override;
  int32_t WriteLine(const void*) override { return RavBGStatus::kNotOpen; }
  int32_t GetLineBytes() override { return 0; }
  int32_t WriteHeader(int32_t) override { return RavBGStatus::kNotOpen; }
  int32_t Finish() override { return RavBGStatus::kNotOpen; }
  uint8_t IsWriting() override { return 0; }
  int32_t GetLinesWritten() override { return 0; }
  uint8_t UsesFileIO() override { return m_facts.usesFileIO; }
  uint8_t SelectableByExtension() override { return m_facts.selectableByExtension; }

 private:
  RavBGCoreFacts_stub m_facts;
};
