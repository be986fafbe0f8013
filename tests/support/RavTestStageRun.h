// Running a stage or a chain of stages over a memory source in the tests of
// the pre-processing and filter stages: linking stages held in containers,
// and pulling every line of a pass into one vector of records.
//
// Header-only: the fuzz targets and benchmarks use it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "support/RavTestMemorySource.h"

// A chain that owns its stages: a memory source first, then every stage
// added links to the previous one.
class RavTestChain {
 public:
  template <class Record>
  RavTestChain(int32_t format, const std::vector<Record>& pixels, int32_t width, int32_t height)
      : m_source(format, static_cast<int32_t>(sizeof(Record)), width, height, pixels.data(), height) {
    m_stages.push_back(m_source.container);
  }
  RavTestChain(int32_t format, int32_t bytesPerPixel, const void* pixels, int32_t width, int32_t height)
      : m_source(format, bytesPerPixel, width, height, pixels, height) {
    m_stages.push_back(m_source.container);
  }

  RavTestMemorySource* Source() { return m_source.source; }

  // Links stage behind the current last stage; answers SetSource's status.
  // The chain holds the stage either way.
  template <class S>
  int16_t Add(S* stage) {
    RavZObjContainer<RavEImageServer> holder(stage);
    const int16_t st = stage->SetSource(m_stages.back());
    m_stages.push_back(holder);
    return st;
  }
  RavEImageServer* Last() { return m_stages.back().GetObject(); }
  RavZObjContainer<RavEImageServer>& LastContainer() { return m_stages.back(); }

 private:
  RavTestMemorySourceHolder m_source;
  std::vector<RavZObjContainer<RavEImageServer>> m_stages;
};

// Opens stage for rect (null: its valid rectangle), pulls every line into
// records of type Out and closes.  *status receives the first failing
// status (0 when all succeeded); the lines after a failure are not pulled.
template <class Out>
std::vector<Out> RavTestPull(RavEImageServer* stage, const RavZRect* rect, int16_t* status = nullptr) {
  RavZRect r;
  if (rect)
    r = *rect;
  else
    stage->GetValidRect(&r);
  std::vector<Out> out(static_cast<size_t>(r.Width()) * static_cast<size_t>(r.Height()));
  int16_t st = stage->OpenSequentialRead(&r, nullptr);
  if (st == 0) {
    for (int32_t y = 0; y < r.Height() && st == 0; ++y)
      st = stage->GetLine(out.data() + static_cast<size_t>(y) * static_cast<size_t>(r.Width()));
    const int16_t closed = stage->CloseSequentialRead();
    if (st == 0) st = closed;
  }
  if (status) *status = st;
  return out;
}
