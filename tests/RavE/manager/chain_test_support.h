// Fixtures of the chain-builder tests: an input whose raw description,
// levels, layout, pixel format and Bayer code a test sets directly, a
// pass-through filter that counts its constructions, and a manager that
// opens its protected parts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "develop_test_support.h"

// An input of w x h zero samples of one format, described by `raw`.
class FakeRawInput : public RavEImageServerInput {
 public:
  FakeRawInput() { m_white.Set(4095, 4095, 4095, 0); }

  // Attaches a copy of raw to the image information.
  void SetRaw(const RavERawInfo& raw) {
    RavEImageInfo* info = GetImageInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->SetRawInfo(&raw), 0);
  }
  RavERawInfo* Raw() { return GetImageInfo() ? GetImageInfo()->GetRawInfo() : nullptr; }

  int32_t format = RAVE_PIXEL_BAYER;
  int32_t layout = 1;
  int32_t bayer = 0;
  int32_t width = 16;
  int32_t height = 12;
  bool sequentialOnly = false;
  int32_t makeUpStatus = 0;
  int32_t classId = 2990;
  uint8_t fill = 0;  // every byte of every line
  RavZChannelInfo m_white{};

  int32_t GetClassID() override { return classId; }
  void GetImageRect(RavZRect* out) override { *out = RavZRect(0, 0, width, height); }
  int32_t GetPixelFormat() override { return format; }
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override { return RavEPixelFormatBytes(format); }
  void GetChannelBlack(RavZChannelInfo* out) override { out->SetAll(0); }
  void GetChannelInfo(RavZChannelInfo* out) override { *out = m_white; }
  int32_t GetBayerPattern() override { return bayer; }
  int32_t GetCfaLayout() override { return layout; }
  bool IsSequentialOnly() override { return sequentialOnly; }
  int16_t MakeUpRawReadParam(RavBRawReadParam*) override { return static_cast<int16_t>(makeUpStatus); }

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress*) override {
    m_rect = rect ? *rect : RavZRect(0, 0, width, height);
    m_row = m_rect.top;
    return 0;
  }
  int16_t GetLine(void* line) override {
    if (m_row >= m_rect.bottom) return -1;
    ++m_row;
    if (line) std::memset(line, fill, static_cast<size_t>(m_rect.Width()) * GetBytesPerPixel());
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }

  RavEImageServerInput* CreateInstance() override { return new FakeRawInput; }
  int16_t OpenStorage(const char*, int32_t) override { return -1; }
  int16_t CloseStorage() override { return 0; }
  int16_t OpenInternal(RavZStorage*, int32_t, int32_t*, RavZRect*, RavZChannelInfo*, RavZChannelInfo*,
                       RavEImageInfo*) override {
    return -1;
  }
  int16_t GetLineInternal(RavZStorage*, void*, int32_t, const RavZRect&, const RavZRect&, const RavZChannelInfo&,
                          const RavZChannelInfo&, int32_t) override {
    return -1;
  }
  int16_t CloseInternal() override { return 0; }

 private:
  RavZRect m_rect;
  int32_t m_row = 0;
};

// A filter that changes nothing and counts how many were made.
class CountingFilter : public RavEImageServerFilter {
 public:
  CountingFilter() { ++made; }
  int32_t GetClassID() override { return 6991; }
  static inline int32_t made = 0;
};

// The manager with its chain builder's parts open to the tests.
class ChainManager : public RavEDevelopISManager {
 public:
  using RavEDevelopISManager::ComputeStartValues;
  using RavEDevelopISManager::m_builderStages;
  using RavEDevelopISManager::m_caching;
  using RavEDevelopISManager::m_developParam;
  using RavEDevelopISManager::m_dirty;
  using RavEDevelopISManager::m_input;
  using RavEDevelopISManager::m_openPage;
  using RavEDevelopISManager::m_rawSide;
  using RavEDevelopISManager::m_result;
  using RavEDevelopISManager::m_stageSwitch;
  using RavEDevelopISManager::m_threadEnabled;
  using RavEDevelopISManager::m_threadStage;
  using RavEDevelopISManager::m_toneSwitch;
  using RavEDevelopISManager::RunRawSide;
  // The demosaic and output sides.
  using RavEDevelopISManager::m_demosaicSide;
  using RavEDevelopISManager::m_outputSide;
  using RavEDevelopISManager::m_threadCount;
  using RavEDevelopISManager::m_threadMode;
  using RavEDevelopISManager::m_threadParameter;
  using RavEDevelopISManager::m_warning;

  // An input of the given raw description becomes the manager's.
  FakeRawInput* UseInput(const RavERawInfo& raw = RavERawInfo()) {
    auto* input = new FakeRawInput;
    m_input = input;
    input->SetRaw(raw);
    return input;
  }

  // A pass over the current parameter as Modify would start it.
  int16_t StartPass(RavEDevelopPass* pass, RavBRawReadParam* param) {
    *param = m_developParam;
    pass->param = param;
    pass->input = m_input.GetObject();
    pass->raw = GetInputRawInfo();
    pass->source = m_input.GetObject();
    return ComputeStartValues(*pass);
  }
};

// The stages from the chain's last stage back to its input, last first.
inline std::vector<RavEImageServer*> ChainOf(RavEImageServer* last) {
  std::vector<RavEImageServer*> chain;
  for (RavEImageServer* s = last; s; ) {
    chain.push_back(s);
    auto* filter = dynamic_cast<RavEImageServerFilter*>(s);
    s = filter ? filter->GetSource() : nullptr;
  }
  return chain;
}

class ChainTest : public DevelopHostTest {};
