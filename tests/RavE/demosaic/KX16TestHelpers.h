// Helpers of the KX16-chain stage tests: noisy full-range mosaics, random
// records, a source that leaves the region key alone, and the check of a
// stage's cache key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestMemorySource.h"

// Samples in 8x8 blocks of a random level anywhere in 0..65535, each with
// noise of a random amplitude (0 to about 3000): flat, near-flat and busy
// neighbourhoods at every brightness.
inline std::vector<uint16_t> KX16TestNoisyBlocks(int32_t w, int32_t h, uint64_t seed) {
  RavTestSceneRandom rng(seed);
  const int32_t bw = (w + 7) / 8, bh = (h + 7) / 8;
  std::vector<int32_t> base(static_cast<size_t>(bw) * bh), amp(base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    base[i] = rng.range(0, 65535);
    const int32_t kind = rng.range(0, 3);
    amp[i] = kind == 0 ? 0 : kind == 1 ? rng.range(0, 40) : kind == 2 ? rng.range(0, 400) : rng.range(0, 3000);
  }
  std::vector<uint16_t> m(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t b = static_cast<size_t>(y / 8) * bw + x / 8;
      const int32_t v = base[b] + (amp[b] ? rng.range(-amp[b], amp[b]) : 0);
      m[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
    }
  return m;
}

// Records with every byte random.
template <class Rec>
std::vector<Rec> KX16TestRandomRecords(size_t n, uint64_t seed) {
  RavTestSceneRandom rng(seed);
  std::vector<Rec> v(n);
  for (Rec& r : v) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    for (size_t b = 0; b < sizeof(Rec); ++b) p[b] = static_cast<uint8_t>(rng.next());
  }
  return v;
}

// A memory source whose key is its class id and which leaves the region key
// and the rectangle as they are (the plain memory source clears them).
class KX16TestKeySource : public RavTestMemorySource {
 public:
  KX16TestKeySource(int32_t format, int32_t bpp) : RavTestMemorySource(format, bpp, 8, 8, nullptr, 8) {}
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey*, RavZRect*) override {
    if (key) key->AddInt32(6990);
    return 0;
  }
};

inline RavZCacheManKey KX16TestSourceKeyThen(const RavZCacheManKey& own) {
  RavZCacheManKey key;
  key.AddInt32(6990);
  key.AddKey(own);
  return key;
}

// The key rules every stage of the chain follows: -1 without a source
// (nothing touched); the source's key followed by the stage's own; the
// region key extended and the rectangle widened by (mx, my) only when the
// region key is set and the rectangle not empty.  Attaches a key source of
// the stage's input format.
template <class S>
void ExpectStageKey(S* stage, int32_t inFormat, int32_t inBytes, const RavZCacheManKey& own, int32_t mx,
                    int32_t my) {
  RavZCacheManKey key, region;
  RavZRect rect(10, 20, 30, 40);
  EXPECT_EQ(stage->GetCacheManKey(&key, &region, &rect), -1);
  EXPECT_FALSE(key.IsSet());

  RavZObjContainer<RavEImageServer> source;
  source.SetObject(new KX16TestKeySource(inFormat, inBytes));
  ASSERT_EQ(stage->SetSource(source), 0);
  const RavZCacheManKey want = KX16TestSourceKeyThen(own);
  EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  EXPECT_TRUE(key.IsEqual(want));

  // Unset region key: only the key grows.
  RavZCacheManKey k2, unset;
  EXPECT_EQ(stage->GetCacheManKey(&k2, &unset, &rect), 0);
  EXPECT_FALSE(unset.IsSet());
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.bottom, 40);

  // Set region key, empty rectangle: untouched too.
  RavZCacheManKey k3, set;
  set.AddInt32(1);
  const RavZCacheManKey setBefore = set;
  RavZRect empty(5, 5, 5, 9);
  EXPECT_EQ(stage->GetCacheManKey(&k3, &set, &empty), 0);
  EXPECT_TRUE(set.IsEqual(setBefore));
  EXPECT_EQ(empty.left, 5);
  EXPECT_EQ(empty.bottom, 9);

  // Set region key and a rectangle: both extended.
  RavZCacheManKey k4;
  EXPECT_EQ(stage->GetCacheManKey(&k4, &set, &rect), 0);
  RavZCacheManKey setAfter = setBefore;
  setAfter.AddKey(own);
  EXPECT_TRUE(set.IsEqual(setAfter));
  EXPECT_EQ(rect.left, 10 - mx);
  EXPECT_EQ(rect.top, 20 - my);
  EXPECT_EQ(rect.right, 30 + mx);
  EXPECT_EQ(rect.bottom, 40 + my);
}

inline RavZCacheManKey KX16TestKey(std::initializer_list<uint32_t> values) {
  RavZCacheManKey k;
  for (uint32_t v : values) k.AddInt32(v);
  return k;
}
