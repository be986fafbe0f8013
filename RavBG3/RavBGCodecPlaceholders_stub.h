// Interim stand-ins for the decoder cores that are not built yet (FlashPix
// and PhotoCD).  Each answers its extension count, extensions and filter
// texts and its yes/no slots, so the core table is complete, but decodes
// nothing: Probe answers 0 and Open -1.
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

// Facts of the stand-in of a decoder or encoder code; null when the code has
// a real core or none at all.
const RavBGCoreFacts_stub* RavBGDecoderFacts_stub(int32_t code);

class RavBGDecodePlaceholder_stub : public RavBGDecodeBase {
 public:
  explicit RavBGDecodePlaceholder_stub(const RavBGCoreFacts_stub& facts) : m_facts(facts) {}

  int32_t Open() override { return -1; }
  int32_t Close() override { return RavBGStatus::kNotOpen; }
  int32_t GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t) override {
    return RavBGStatus::kNotOpen;
  }
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t, int32_t) override { return RavBGStatus::kNotOpen; }
  int32_t EndLines() override { return RavBGStatus::kNotOpen; }
  int32_t ReadLine(void*) override { return RavBGStatus::kNotOpen; }
  int32_t SeekLine(int32_t) override { return RavBGStatus::kNotOpen; }
  int32_t ParseHeader() override { return -1; }
  void Reset() override {}
  void ReleaseBuffers() override {}
  uint8_t UsesFileIO() override { return m_facts.usesFileIO; }
  uint8_t NeedsFileImage() override { return m_facts.needsFileImage; }
  uint8_t SelectableByExtension() override { return m_facts.selectableByExtension; }

 private:
  RavBGCoreFacts_stub m_facts;
};
