// The stages of the raw side of a development chain (from the input to the
// lateral chromatic aberration) and of the builders the later sides call,
// each with the values it was last built with.  The development manager
// holds one record of each; the copying constructor shares the stages and
// copies the values, and the chain reset assigns fresh records (every stage
// released, every value at its start value).
#pragma once

#include <cstdint>

#include "RavE/awb/RavEISFilterScanMax.h"
#include "RavE/demosaic/RavEISPanaRemoveBlack.h"
#include "RavE/filters/RavEISFilter2x.h"
#include "RavE/filters/RavEISFilterGrayAxis.h"
#include "RavE/filters/RavEISFilterImageRect.h"
#include "RavE/filters/RavEISFilterRB.h"
#include "RavE/filters/RavEISFilterShading.h"
#include "RavE/filters/RavEISFilterSpatialGain.h"
#include "RavE/pipeline/RavEISFilterMultiplexer.h"
#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/preprocess/RavEISDevelopDefects.h"
#include "RavE/preprocess/RavEISDevelopLPFH.h"
#include "RavE/preprocess/RavEISDevelopLPFV.h"
#include "RavE/preprocess/RavEISDevelopNR.h"
#include "RavE/preprocess/RavEISDevelopNR2.h"
#include "RavE/preprocess/RavEISDevelopNonlinear.h"
#include "RavE/preprocess/RavEISDevelopOBSubtracter.h"
#include "RavE/preprocess/RavEISDevelopSR2Bayer.h"
#include "RavE/preprocess/RavEISDevelopTMC.h"
#include "RavE/preprocess/RavEISFilterBandNRD200.h"
#include "RavE/preprocess/RavEISFilterBandNRD200Preprocess.h"
#include "RavE/preprocess/RavEISFilterH2S45.h"
#include "RavE/preprocess/RavEISFilterInterGrad.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "RavZ/foundation/RavZVector3.h"

// The raw-side groups, in chain order.
struct RavEDevelopRawSide {
  // Interpolation gradient of JPEG and TIFF development inputs.
  RavZObjContainer<RavEISFilterInterGrad> interGrad;
  int32_t interGradKind = 0;
  uint8_t interGradByte = 0;
  int32_t interGradIndex = 0;
  // Crop of a sensor grid that is not rectangular.
  RavZObjContainer<RavEISFilterImageRect> crop;
  // Black removal: the kept (second) stage; the first is held by it.
  RavZObjContainer<RavEISPanaRemoveBlack> removeBlack;
  // 45-degree grid, and the scan-max stage after it (only while the
  // process-wide scan-max switch is on).
  RavZObjContainer<RavEISFilterH2S45> h2s45;
  RavZObjContainer<RavEISFilterScanMax> scanMax;
  // Gain-map fan-out.  The gain-map pass builds its chain above a clone of
  // the master into the same containers the ordinary pass keeps its stages
  // in; until an ordinary pass has rebuilt them on the master, the stages
  // above the fan-out are the gain-map chain's (set by a gain-map pass,
  // cleared by an ordinary pass that succeeds).
  RavZObjContainer<RavEISFilterMultiplexer> multiplexer;
  bool mapChainAboveFanOut = false;
  // Defect correction.
  RavZObjContainer<RavEISDevelopDefects> defects;
  RavZPixelDefects defectList;
  int32_t defectLevel = 0;
  double defectValues[3] = {0.0, 0.0, 0.0};
  // Two-green balance.
  RavZObjContainer<RavEISDevelopTMC> tmc;
  int32_t tmcFactors[2] = {0, 0};
  // Dual-pixel conversion.
  RavZObjContainer<RavEISDevelopSR2Bayer> sr2Bayer;
  int32_t sr2Format = 0;
  double sr2Gains[3] = {0.0, 0.0, 0.0};
  uint8_t sr2Exr = 0;
  int32_t sr2ExrParam = 0;
  // Band noise of one camera: pre-pass and main stage.
  RavZObjContainer<RavEISFilterBandNRD200Preprocess> bandD200Pre;
  RavZObjContainer<RavEISFilterBandNRD200> bandD200;
  int32_t bandD200Level = 0;
  // Optical black.
  RavZObjContainer<RavEISDevelopOBSubtracter> ob;
  int32_t obLevels[4] = {0, 0, 0, 0};
  int32_t obCount = 0;
  double obDoubles[2] = {0.0, 0.0};
  // Low-pass pair.
  RavZObjContainer<RavEISDevelopLPFH> lpfH;
  RavZObjContainer<RavEISDevelopLPFV> lpfV;
  int32_t lpfStrength = 0;
  // Gray axis.
  RavZObjContainer<RavEISFilterGrayAxis> grayAxis;
  // Raw tone: offsets, the gains it applies (1 when it applies none), the
  // curves and the input-scale flag.
  RavZObjContainer<RavEISDevelopNonlinear> nonlinear;
  double nlOffsets[3] = {0.0, 0.0, 0.0};
  double nlGains[3] = {1.0, 1.0, 1.0};
  RavZCurveRGB nlCurves;
  uint8_t nlInputScale = 0;
  // Shading.
  RavZObjContainer<RavEISFilterShading> shading;
  double shadFactor = 0.0;
  RavZCurve shadCurves[3];
  double shadLens[3] = {0.0, 0.0, 0.0};
  double shadAngle = 0.0;
  double shadCentre[2] = {0.5, 0.5};
  RavZCurve shadLensCurves[3];
  // Lateral chromatic aberration.
  RavZObjContainer<RavEISFilterRB> rb;
  int32_t rbMethod = 0;
  int32_t rbInterpolation = 0;
  double rbValues[4] = {0.0, 0.0, 0.0, 0.0};
  RavZCurve rbCurves[2];
  RavZCurve rbCameraCurves[2];
  double rbCentre[2] = {0.0, 0.0};
};

// Stages of builders the demosaic and output sides call.
struct RavEDevelopBuilderStages {
  // Noise reduction before demosaicing (or after the colour map).
  RavZObjContainer<RavEISDevelopNR> nr;
  int32_t nrLevel = 0;
  RavZObjContainer<RavEISDevelopNR2> nr2;
  int32_t nr2Level = 0;
  double nr2Strength = 0.0;
  int32_t nr2Radius = 0;
  // Row doubling.
  RavZObjContainer<RavEISFilter2xV> twoXV;
  int32_t twoXVMode = 0;
  // Gain and matrix after demosaicing: its twelve inputs.
  RavZObjContainer<RavEISDevelopNonlinear> nonlinearMatrix;
  double nmGains[3] = {0.0, 0.0, 0.0};
  int32_t nmRange[3] = {0, 0, 0};
  double nmScale = 0.0;
  int32_t nmScaleCompanion = 0;
  RavZMatrix3 nmConvert;
  uint8_t nmBlend = 0;
  double nmVector[2] = {0.0, 0.0};
  RavZVector3 nmVectorValue;
  RavZMatrix3 nmOptional;
  // Spatial gain.
  RavZObjContainer<RavEISFilterSpatialGain> spatialGain;
  double spatialGainPair[2] = {0.0, 0.0};
};
