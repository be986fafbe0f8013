// The automatic dodging of the development tests: the stand-in gain-map
// plug-in loaded and the chain's gain-map switch on for a scope, and the
// record setting that asks for a dodging amount.  The stand-in's weight is
// image 0's green value by default, so the gain map follows the picture and
// a map placed or read wrongly shows in the developed lines (null: the
// stand-in's fixed weight).  Only where the test build made the stand-in
// module (RAV_TEST_PIPEC_MODULE).
#pragma once

#ifdef RAV_TEST_PIPEC_MODULE

#include <gtest/gtest.h>

#include <cstdlib>

#include "RavE/filters/PlugIn/RavEPlugInLoadCall.h"
#include "RavE/manager/RavEDevelopChain.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "parameters/develop/RavBRawReadParam.h"

class RavTestGainMapScope {
 public:
  explicit RavTestGainMapScope(const char* weight = "green") {
    if (weight != nullptr) {
      setenv("RAVE_PIPEC_TEST_WEIGHT", weight, 1);
    } else {
      unsetenv("RAVE_PIPEC_TEST_WEIGHT");
    }
    EXPECT_EQ(RavEPIPECSetLibraryPath(RAV_TEST_PIPEC_MODULE), 0);
    RavESetPIPECCreator(&RavENewPIPECPlugIn);
    RavESetGainMapFeature(1);
    m_loaded = RavEGetPIPEC(1) == 0;
    EXPECT_TRUE(m_loaded) << "the stand-in gain-map plug-in did not load";
    RavEChainSwitches::gainMap = 1;
  }
  ~RavTestGainMapScope() {
    RavEChainSwitches::gainMap = 0;
    RavEReleasePIPEC();
    RavESetGainMapFeature(0);
    RavESetPIPECCreator(nullptr);
    unsetenv("RAVE_PIPEC_TEST_WEIGHT");
  }
  RavTestGainMapScope(const RavTestGainMapScope&) = delete;
  RavTestGainMapScope& operator=(const RavTestGainMapScope&) = delete;

  bool IsLoaded() const { return m_loaded; }

 private:
  bool m_loaded = false;
};

// The record asks for the dodging amount (the brightness group's gain-map
// factor) at an unchanged exposure.
inline void RavTestSetDodging(RavBRawReadParam& p, double amount) {
  const double one = 1.0;
  p.SetBrightness(2, &one, &amount, 0);
}

#endif
