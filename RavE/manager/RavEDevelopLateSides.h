// The stages of the demosaic side and the output side of a development
// chain, each with the values it was last built with, and the manager's
// output settings that only the output side reads.  The development manager
// holds one record of each; the copying constructor shares the stages and
// copies the values, and the chain reset assigns fresh side records (the
// output settings survive a reset).
//
// The gain map is held as a plain RavEImageServer: it is the last stage of
// the gain-map pass, whatever its class.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDC.h"
#include "RavE/demosaic/RavEISDevelopDCSR.h"
#include "RavE/demosaic/RavEISDevelopDemosaic0.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX10.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX10Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX15.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX15Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SR.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SRPreprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX20.h"
#include "RavE/demosaic/RavEISDevelopDemosaicNN.h"
#include "RavE/filters/RavEISFilter2x.h"
#include "RavE/filters/RavEISFilter3DCM.h"
#include "RavE/filters/RavEISFilterCmsTransform.h"
#include "RavE/filters/RavEISFilterDistortion.h"
#include "RavE/filters/RavEISFilterFZoom.h"
#include "RavE/filters/RavEISFilterFullSize.h"
#include "RavE/filters/RavEISFilterGaussian.h"
#include "RavE/filters/RavEISFilterGaussianPreprocess.h"
#include "RavE/filters/RavEISFilterImageRect.h"
#include "RavE/filters/RavEISFilterJPEG.h"
#include "RavE/filters/RavEISFilterLABTransform.h"
#include "RavE/filters/RavEISFilterNop.h"
#include "RavE/filters/RavEISFilterPixelExposure.h"
#include "RavE/filters/RavEISFilterPyramid.h"
#include "RavE/filters/RavEISFilterShadowCorrect.h"
#include "RavE/filters/RavEISFilterSmartSharp3.h"
#include "RavE/filters/RavEISFilterSmartSharp3First.h"
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"
#include "RavE/filters/RavEISFilterUCS.h"
#include "RavE/filters/RavEISFilterWarning.h"
#include "RavE/manager/RavEDevelopGroupBuilders.h"
#include "RavE/pipeline/RavEImageServerFilterEnds.h"
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"
#include "RavE/pipeline/RavEISFilterLayerComposite.h"
#include "RavE/preprocess/RavEISDevelopNonlinear.h"
#include "RavE/preprocess/RavEISFilterBandNR.h"
#include "RavE/preprocess/RavEISFilterBandNRFirst.h"
#include "RavE/preprocess/RavEISFilterBandNRSecond.h"
#include "RavE/preprocess/RavEISFilterCromaNRH.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"
#include "RavE/preprocess/RavEISFilterCromaNRH2.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess2.h"
#include "RavE/preprocess/RavEISFilterCromaNRV.h"
#include "RavE/preprocess/RavEISFilterCromaNRV2.h"
#include "RavE/preprocess/RavEISFilterS2S.h"
#include "RavE/preprocess/RavEISFilterS2SBackEnd.h"
#include "RavE/preprocess/RavEISFilterS452S.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZRect.h"

// A demosaic family of a pre-pass and a main stage.
template <class Pre, class Main>
struct RavEDemosaicPair {
  RavZObjContainer<Pre> pre;
  RavZObjContainer<Main> main;
};

// The demosaic side, in chain order.
struct RavEDevelopDemosaicSide {
  // Reduction of a 48-bit RGB input.
  RavZObjContainer<RavEISFilterFZoom> rgbZoom;
  RavZObjContainer<RavEISFilterPyramid> rgbPyramid;
  int32_t rgbReduction = 0;
  // Half-size demosaicing.
  RavZObjContainer<RavEISDevelopDemosaicHalfBL> halfBL;
  int32_t halfReduction = 0;
  // Full-size demosaicing: single stages, then the families.
  RavZObjContainer<RavEISDevelopDemosaicBL> bl;
  RavZObjContainer<RavEISDevelopDemosaic0> demosaic0;
  RavZObjContainer<RavEISDevelopDemosaicNN> nn;
  RavEDemosaicPair<RavEISDevelopDemosaicKX10Preprocess, RavEISDevelopDemosaicKX10> kx10;
  RavEDemosaicPair<RavEISDevelopDemosaicKX15Preprocess, RavEISDevelopDemosaicKX15> kx15;
  RavEDemosaicPair<RavEISDevelopDemosaicKX16Preprocess, RavEISDevelopDemosaicKX16> kx16;
  RavEDemosaicPair<RavEISDevelopDemosaicKX17Preprocess, RavEISDevelopDemosaicKX17> kx17;
  RavEDemosaicPair<RavEISDevelopDemosaicKX18Preprocess, RavEISDevelopDemosaicKX18> kx18;
  RavEDemosaicPair<RavEISDevelopDemosaicKX18SRPreprocess, RavEISDevelopDemosaicKX18SR> kx18SR;
  RavZObjContainer<RavEISDevelopDemosaicKX20> kx20;
  // The values the families were last built with.
  int32_t strength = 0;
  bool kx10Byte = false;
  // The support module the KX20 stage was given (compared, never used).
  const RavZKX2* kx20Module = nullptr;
  int32_t prePass = 0;
  int32_t noiseLength = 0;
  // The reduction factor of the last demosaic group (1 after a full-size
  // one): a pass after a reduced one builds every demosaic stage anew.
  int32_t lastReduction = 1;
  // DC pairs: after the demosaic family, its dual-pixel twin, and the
  // second pair after a layout conversion.
  RavEDemosaicPair<RavEISDevelopDCPreprocess, RavEISDevelopDC> dc;
  bool dcOptions[2] = {false, false};
  RavEDemosaicPair<RavEISDevelopDCSRPreprocess, RavEISDevelopDCSR> dcSR;
  bool dcSROptions[2] = {false, false};
  RavEDemosaicPair<RavEISDevelopDCPreprocess, RavEISDevelopDC> dc2;
  bool dc2Options[2] = {false, false};
  // The first colour-noise family and the second (dual-pixel and
  // 45-degree sources).
  RavZObjContainer<RavEISFilterCromaNRPreprocess> cromaPre;
  RavZObjContainer<RavEISFilterCromaNRH> cromaH;
  RavZObjContainer<RavEISFilterCromaNRV> cromaV;
  RavECromaMemory croma;
  RavZObjContainer<RavEISFilterCromaNRPreprocess2> croma2Pre;
  RavZObjContainer<RavEISFilterCromaNRH2> croma2H;
  RavZObjContainer<RavEISFilterCromaNRV2> croma2V;
  RavECromaMemory croma2;
  // Layout conversions of 45-degree and dual-pixel sources.
  RavZObjContainer<RavEISFilterS452S> s452s;
  RavZObjContainer<RavEISFilterS452SSecond> s452sSecond;
  RavZObjContainer<RavEISFilterS452SBackEnd> s452sBackEnd;
  int32_t s452sLevel = 0;
  RavZObjContainer<RavEISFilterS2S> s2s;
  RavZObjContainer<RavEISFilterS2SBackEnd> s2sBackEnd;
  int32_t s2sLevel = 0;
  // The KX1x back end (working records to 48-bit pixels).
  RavZObjContainer<RavEISDevelopDemosaicKX1xBackEnd> backEnd;
};

// A band-noise group: the three stages and their level.
struct RavEBandNRGroup {
  RavZObjContainer<RavEISFilterBandNRFirst> first;
  RavZObjContainer<RavEISFilterBandNRSecond> second;
  RavZObjContainer<RavEISFilterBandNR> main;
  int32_t level = 0;
};

// The two Gaussian pre-passes of a blur, sharpening or unsharp-mask group.
struct RavEGaussianPair {
  RavZObjContainer<RavEISFilterGaussianPreprocess> pass[2];
  double radius = 0.0;
  int32_t values[2] = {0, 0};
  uint8_t refine = 0;
};

// The output side, in chain order.
struct RavEDevelopOutputSide {
  // Band noise.
  RavEBandNRGroup band[2];
  // Pixel exposure of the automatic dodging and the gain map it reads (the
  // gain-map stage of the gain-map pass), with the reduction it was
  // developed at.
  RavZObjContainer<RavEISFilterPixelExposure> pixelExposure;
  double exposureAmount = 0.0;
  RavZObjContainer<RavEImageServer> gainMap;
  int32_t gainMapReduction = 1;
  // Shadow correction.
  RavZObjContainer<RavEISFilterShadowCorrect> shadow;
  int32_t shadowIndex = 0;
  double shadowStrength = 0.0;
  // The Gaussian pre-passes before the smart sharpening.
  RavEGaussianPair sharpGauss;
  // Smart sharpening: three passes and their values.
  RavZObjContainer<RavEISFilterSmartSharp3First> sharpFirst;
  RavZObjContainer<RavEISFilterSmartSharp3Second> sharpSecond;
  RavZObjContainer<RavEISFilterSmartSharp3> sharpMain;
  uint8_t sharpMode = 0;
  double sharpLimit = 0.0;
  int32_t sharpAllowance = 0;
  int32_t sharpParams[6] = {0, 0, 0, 0, 0, 0};  // 1st, 4th, 5th, 6th, 9th, 10th values
  double sharpThreshold = 0.0;
  // Reduction and scaling.
  RavZObjContainer<RavEISFilterPyramid> pyramid;
  RavZObjContainer<RavEISFilterFZoom> zoom;
  double scale = 0.0;
  int32_t pyramidFactor = 0;
  // Distortion and the fill of the area without source data.
  RavZObjContainer<RavEISFilterDistortion> distortion;
  RavZObjContainer<RavEISFilterFillRegion> fill;
  int32_t distMethod = 0;
  double distFactor = 0.0;
  double distValues[3] = {0.0, 0.0, 0.0};
  int32_t distCodes[2] = {0, 0};
  RavZCurve distCurve;
  double distRotation[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // RotAffine method and four values
  double distCentre[2] = {0.5, 0.5};
  double distRadius = 0.0;
  // 3-D colour map.
  RavZObjContainer<RavEISFilter3DCM> map3D;
  int32_t map3DId = 0;
  RavZMatrix3 map3DMatrix;
  // Detail in UCS space: to UCS, unsharp mask, LAB transform, tone, back.
  RavZObjContainer<RavEISFilterUCS> ucsTo;
  RavEGaussianPair usmGauss;
  RavZObjContainer<RavEISFilterGaussian> usm;
  int32_t usmAmount = 0;
  int32_t usmMode = 0;
  RavZObjContainer<RavEISFilterLABTransform> lab;
  RavZObjContainer<RavEISDevelopNonlinear> ucsTone;
  RavZObjContainer<RavEISFilterUCS> ucsFrom;
  RavZCurve ucsToneCurve;
  // Back end with its colour conversion.
  RavZObjContainer<RavEImageServerFilterBackEnd> backEnd;
  RavZColorMatch match;
  int32_t backEndFormat = 0;
  int32_t backEndMode = 0;
  RavZCurveRGB backEndCurves;
  // Rotation.
  RavZObjContainer<RavEImageServerFilterRotateMirror> rotate;
  int32_t orientation = 1;
  // Layer compositing of 32-bit output, and the manager's layered document
  // it was built with.
  RavZObjContainer<RavEISFilterLayerComposite> layerComposite;
  RavZObjContainer<RavZBSBase> layerDocument;
  // JPEG re-compression.
  RavZObjContainer<RavEISFilterJPEG> jpeg;
  int32_t jpegValues[3] = {0, 0, 0};
  RavZRect jpegRect;
  // Exposure warnings, colour management, full size, final stage.
  RavZObjContainer<RavEISFilterWarning> warning;
  RavZObjContainer<RavEISFilterCmsTransform> cms;
  RavZObjContainer<RavEISFilterFullSize> fullSize;
  RavZObjContainer<RavEISFilterNop> final;
  uint8_t greyFill = 0;
};

// The manager's output settings read only by the output side.  Nothing in
// the engine changes them from their defaults, which place no JPEG
// re-compression and no grey fill; tests and future callers may.
struct RavEDevelopOutputSettings {
  int32_t jpegMode = 0;  // 28, 29 or 30 place the re-compression
  int32_t jpegQuality[2] = {75, 2};
  RavZRect jpegRect;
  uint8_t greyFill = 0;
  // The colour transform that ends the chain with the colour-management
  // stage (none: no stage).
  RavZObjContainer<RavZcmsTransform> colorTransform;
};
