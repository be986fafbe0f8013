// Fixtures of the demosaic-side and output-side tests: a manager over a fake
// input with the codec's stage switches and no pipeline threads, the
// codec's record, and the chain as class ids from the input on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chain_test_support.h"
#include "support/RavTestCodecRecord.h"

// A manager over a fake Bayer input: no caching stages, no pipeline
// threads unless a test enables them.
class LateManager : public ChainManager {
 public:
  explicit LateManager(const RavERawInfo& raw = RavERawInfo()) {
    input = UseInput(raw);
    SetStageSwitches(0, 0, 0, 0, 0);
    for (uint8_t& on : m_threadEnabled) on = 0;
  }
  // One pass of the given record (through GetLastServer): its status.
  int16_t Pass(const RavBRawReadParam& param, int32_t format = 48, int32_t orientation = 1, int32_t fullSize = 0) {
    SetDevelopParam(&param, format, 1, orientation);
    RavEImageHolder last;
    return GetLastServer(&last, fullSize, 0);
  }
  // The chain from the input to the last stage, as class ids.
  std::vector<int32_t> Ids() const { return IdsFrom(GetResultStage()); }
  static std::vector<int32_t> IdsFrom(RavEImageServer* last) {
    std::vector<int32_t> ids;
    for (RavEImageServer* s : ChainOf(last)) ids.push_back(s->GetClassID());
    std::reverse(ids.begin(), ids.end());
    return ids;
  }
  bool Has(int32_t id) const {
    const std::vector<int32_t> ids = Ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  // The codec's slots (3, 4, 8, 12) and thread tables without a thread
  // service.
  void CodecThreads() {
    for (int32_t slot : {3, 4, 8, 12}) m_threadEnabled[slot] = 1;
    for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
      m_threadCount[i] = 1;
      m_threadMode[i] = 1;
    }
    for (int32_t i : {2, 3, 4, 10, 23}) m_threadCount[i] = 2;
    for (int32_t i : {2, 3, 4}) m_threadMode[i] = 0;
  }

  FakeRawInput* input = nullptr;
};
