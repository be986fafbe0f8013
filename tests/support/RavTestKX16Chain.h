// The KX16 demosaic chain behind a source, configured the way the chain
// builder configures it (constructor, thread mode, thread count, the
// stage's own settings, source), for the tests, fuzz targets and benchmarks
// of the chain: pre-stage, main stage, the two direction-correction stages
// for a DC code of 1-3, the isolated-value stage when asked, and the back
// end when asked.
//
// The defaults are the codec's: pre-stage level 150; main stage in thread
// mode 0 with thread count 2 and levels 100 and 50; DC code 3 (FIXAVG:
// SetOption(false), SetOptions(false, true)); every other stage at thread
// count 1.
//
// Header-only: the fuzz targets link the engine targets and nothing of the
// test tree.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDC.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic/RavEISDevelopRemoveIsolated.h"
#include "RavZ/foundation/RavZObjContainer.h"

struct RavTestKX16ChainOptions {
  int32_t preLevel = 150;
  int32_t mainLevel = 100;
  int32_t mainFlatLimit = 50;
  int32_t mainMode = 0;
  int32_t mainCount = 2;
  int32_t dcCode = 3;  // 0 none, 1 FIX, 2 AVG, 3 FIXAVG
  int32_t dcMode = 2;
  int32_t dcPreCount = 1;
  int32_t dcCount = 1;
  bool removeIsolated = false;
  int32_t isolatedCount = 1;
  bool backEnd = true;
};

class RavTestKX16Chain {
 public:
  RavTestKX16Chain(const RavZObjContainer<RavEImageServer>& source, const RavTestKX16ChainOptions& o) {
    pre = new RavEISDevelopDemosaicKX16Preprocess;
    preHolder.SetObject(pre);
    Check(pre->SetLevel(o.preLevel));
    Check(pre->SetSource(source));
    RavZObjContainer<RavEImageServer>* last = &preHolder;

    main = new RavEISDevelopDemosaicKX16;
    mainHolder.SetObject(main);
    Check(main->SetMode(o.mainMode));
    Check(main->SetThreadCount(o.mainCount, nullptr));
    Check(main->SetLevel(o.mainLevel, o.mainFlatLimit));
    Check(main->SetSource(*last));
    last = &mainHolder;

    if (o.dcCode >= 1 && o.dcCode <= 3) {
      dcPre = new RavEISDevelopDCPreprocess;
      dcPreHolder.SetObject(dcPre);
      Check(dcPre->SetMode(o.dcMode));
      Check(dcPre->SetThreadCount(o.dcPreCount, nullptr));
      Check(dcPre->SetOption(o.dcCode == 2));
      Check(dcPre->SetSource(*last));
      dc = new RavEISDevelopDC;
      dcHolder.SetObject(dc);
      Check(dc->SetMode(o.dcMode));
      Check(dc->SetThreadCount(o.dcCount, nullptr));
      Check(dc->SetOptions(o.dcCode == 2, o.dcCode == 3));
      Check(dc->SetSource(dcPreHolder));
      last = &dcHolder;
    }
    if (o.removeIsolated) {
      isolated = new RavEISDevelopRemoveIsolated;
      isolatedHolder.SetObject(isolated);
      Check(isolated->SetThreadCount(o.isolatedCount, nullptr));
      Check(isolated->SetSource(*last));
      last = &isolatedHolder;
    }
    if (o.backEnd) {
      back = new RavEISDevelopDemosaicKX1xBackEnd;
      backHolder.SetObject(back);
      Check(back->SetSource(*last));
      last = &backHolder;
    }
    end = last->GetObject();
  }

  // The last stage of the chain.
  RavEImageServer* end = nullptr;
  // The first non-zero status of the configuration, else 0.
  int16_t status = 0;

  RavEISDevelopDemosaicKX16Preprocess* pre = nullptr;
  RavEISDevelopDemosaicKX16* main = nullptr;
  RavEISDevelopDCPreprocess* dcPre = nullptr;
  RavEISDevelopDC* dc = nullptr;
  RavEISDevelopRemoveIsolated* isolated = nullptr;
  RavEISDevelopDemosaicKX1xBackEnd* back = nullptr;
  RavZObjContainer<RavEImageServer> preHolder, mainHolder, dcPreHolder, dcHolder, isolatedHolder, backHolder;

 private:
  void Check(int16_t s) {
    if (status == 0 && s != 0) status = s;
  }
};
