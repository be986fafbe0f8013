// Shared helpers of the demosaic stage tests: a stage over a memory source,
// pulling every row of a pass, and the CFA-preserving edge rule.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "support/RavTestMemorySource.h"

// A stage of class S held in a container, with a memory source of Bayer
// samples (or of records of type In) behind it.
template <class S>
struct StageOver {
  template <class In>
  StageOver(int32_t format, const std::vector<In>& rows, int32_t width, int32_t height, int32_t bayer = 0,
            int32_t bandRows = -1)
      : source(format, static_cast<int32_t>(sizeof(In)), width, height, rows.data(),
               bandRows < 0 ? height : bandRows),
        stage(new S) {
    source.source->SetBayer(bayer);
    holder.SetObject(stage);
    setStatus = stage->SetSource(source.container);
  }
  RavTestMemorySourceHolder source;
  S* stage;
  RavZObjContainer<RavEImageServer> holder;
  int16_t setStatus = -1;
};

// Opens the stage for rect (null: its valid rectangle), pulls `rows` lines of
// `width` pixels into one vector and closes.  Fails the test on any status.
template <class Out>
std::vector<Out> PullAll(RavEImageServer* stage, const RavZRect* rect, int32_t width, int32_t rows) {
  std::vector<Out> out(static_cast<size_t>(width) * static_cast<size_t>(rows));
  EXPECT_EQ(stage->OpenSequentialRead(rect, nullptr), 0);
  for (int32_t y = 0; y < rows; ++y) EXPECT_EQ(stage->GetLine(out.data() + static_cast<size_t>(y) * width), 0) << y;
  EXPECT_EQ(stage->CloseSequentialRead(), 0);
  return out;
}

// The index a window reads for coordinate v of a source n long: beyond the
// edges the nearest real sample of the same parity.
inline int32_t EdgeIndex(int32_t v, int32_t n) {
  if (v < 0) return ((-v) & 1) ? 1 : 0;
  if (v >= n) return ((v - (n - 1)) & 1) ? n - 2 : n - 1;
  return v;
}
