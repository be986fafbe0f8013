// Pixel sizes of the pixel-format codes and the class-id registry.
#include "RavE/pipeline/RavEPixelFormat.h"

#include <algorithm>
#include <iterator>

// Answers two questions about plain integer codes: how many bytes one pixel of a format takes, and
// which name belongs to a class id. The sizes sit in a switch and the names in a constant array
// sorted by id, which the lookup searches by halving. Nothing here allocates or changes state, so
// the functions can be called in any order and from several threads at once. An unlisted code or
// id gets 0 or null instead of an exception, which leaves the test to the caller.
int32_t RavEPixelFormatBytes(int32_t code) {
  switch (code) {
    // RAVE_PIXEL_MONO16 and RAVE_PIXEL_BAYER share a size: a row of 100 pixels takes 200 bytes in
    // either, before any padding.
    case 16:
    case 17:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    // The code is not a bit count that could be divided by 8. That works for 48 (6 bytes) but not
    // for 47, which would give 5, nor for 50, 54, 304 or 560, which have 6 bytes as well. Each new
    // code therefore needs its own case.
    case 47:
    case 48:
    case 50:
    case 54:
    case 304:
    case 560:
    case 4000:
      return 6;
    case 64:
    case 4022:
    case 4031:
    case 4040:
      return 8;
    // From 4000 upwards the sizes do not rise with the code: 4001 has 10 bytes, 4002 has 16 and
    // 4003 has 20, while 4010 drops back to 14. A range test or a formula cannot replace these
    // labels.
    case 4001:
      return 10;
    case 4024:
      return 12;
    case 4010:
    case 4021:
      return 14;
    case 4002:
    case 4028:
      return 16;
    case 4011:
    case 4025:
      return 18;
    case 4003:
    case 4029:
    case 4030:
      return 20;
    case 4026:
      return 22;
    case 4027:
      return 26;
    // Negative codes and 0 end here too. Because the answer is 0 and not a negative number, a
    // buffer size computed from it silently becomes 0 and a division by it fails, so it has to be
    // tested before it is used in arithmetic.
    default:
      return 0;
  }
}

namespace {

// One row of the registry. It is an aggregate of a number and a pointer to a string literal, which
// lets the whole table be built at compile time and need no set-up before the first lookup.
struct ClassIdName {
  // Sort key of the table. A new row must go in at its place by number, not at the end, and each
  // id may appear once: of two equal ids the search would find only the first.
  int32_t id;
  // The text as it is handed out, with the note included where there is one. The note follows a
  // tab in some rows and a space in others, and it holds characters outside ASCII, so comparing
  // with a bare class name fails for those rows.
  const char* name;
};

// Sorted by id.  Unimplemented classes carry a note after their name.
constexpr ClassIdName kRegistry[] = {
    {110, "RavEImageServerDIB"},
    {120, "RavEImageServerTccb"},
    {1010, "RavEImageServerInputStorage"},
    {1100, "RavEImageServerInputTiffBase"},
    {1110, "RavEImageServerInputTiff"},
    {1200, "RavEImageServerInputJpegBase"},
    {1210, "RavEImageServerInputJpeg"},
    {1300, "RavEImageServerInputPSD"},
    {1400, "RavEImageServerInputRSF\t(未実装:Rav image Server File)"},
    {1500, "RavEImageServerInputTccbBase"},
    {1510, "RavEImageServerInputX"},
    {1520, "RavEImageServerInputTccbJpeg"},
    {1600, "RavEImageServerInputRawDevelop"},
    {1610, "RavEImageServerInputORF"},
    {1620, "RavEImageServerInputKVR"},
    {1630, "RavEImageServerInputNEF"},
    {1640, "RavEImageServerInputMRW"},
    {1650, "RavEImageServerInputRAF"},
    {1660, "RavEImageServerInputCRW"},
    {1670, "RavEImageServerInputMEF"},
    {1680, "RavEImageServerInputDCR"},
    {1690, "RavEImageServerInputCanonRawTiff"},
    {1700, "RavEImageServerInputCR2"},
    {1710, "RavEImageServerInputPanaRAW"},
    {1720, "RavEISInputBayerKDC"},
    {1730, "RavEImageServerInputSR2"},
    {1740, "RavEImageServerInputARW"},
    {1750, "RavEImageServerInputX3F"},
    {1760, "RavEImageServerInputMOS"},
    {1800, "RavEOlympusImageServerInputORF"},
    {1810, "RavEOlympusImageServerInputTIFF"},
    {1820, "RavEOlympusImageServerInputJpeg"},
    {1830, "RavEKonicaMinortaImageServerInputMRW"},
    {1900, "RavEImageServerInputRRF\t(未実装:Rav Raw image File)"},
    {1910, "RavEImageServerInputKyoceraRaw (未実装)"},
    {1920, "RavEImageServerInputVudivRaw (未実装)"},
    {1930, "RavEImageServerInputGenericRaw (未実装)"},
    {2010, "RavEISInputBayerKVR"},
    {2020, "RavEISInputBayerORF"},
    {2030, "RavEISInputBayerCRW"},
    {2040, "RavEISInputBayerMRW"},
    {2050, "RavEISInputBayerCanonRawTiff"},
    {2060, "RavEISInputBayerNEF"},
    {2070, "RavEISInputBayerRAF"},
    {2080, "RavEISInputBayerERF"},
    {2090, "RavEISInputBayerDCR"},
    {2100, "RavEISInputBayerMEF"},
    {2110, "RavEISInputBayerPanaRAW"},
    {2120, "RavEISInputBayerCR2"},
    {2130, "RavEISInputBayerSR2"},
    {2140, "RavEISInputBayerARW"},
    {2150, "RavEISInputBayerPhaseOne"},
    {2160, "RavEISInputBayerX3F"},
    {2170, "RavEISInputBayerMOS"},
    {2180, "RavEISInputBayerSRW"},
    {2300, "RavEISInputBayerDNG"},
    {2310, "RavEISInputTiff4Develop"},
    {2320, "RavEISInputJpeg4Develop"},
    {2400, "RavEISInputBayerGP"},
    {2401, "RavEISInputBayerTELMORANRAW"},
    {2500, "RavEISInputBayerFilter"},
    {3010, "RavEImageServerFilterFrontEnd"},
    {3020, "RavEImageServerFilterBackEnd"},
    {3030, "RavEImageServerFilterColorProfile"},
    {3040, "RavEImageServerFilterColor"},
    {3050, "RavEImageServerFilterExposureBias"},
    {3060, "RavEImageServerFilterF"},
    {3070, "RavEImageServerFilterHSV"},
    {3080, "RavEImageServerFilterHueRotate"},
    {3090, "RavEImageServerFilterMono"},
    {3100, "RavEImageServerFilterSaturation"},
    {3110, "RavEImageServerFilterSepia"},
    {3120, "RavEImageServerFilterWhiteBalance"},
    {3130, "RavEImageServerFilterColorBalance"},
    {3160, "RavEISFilterCmsTransform"},
    {3170, "RavEISFilter3DCM"},
    {3180, "RavEISFilterLAB"},
    {3190, "RavEISFilterLABTransform"},
    {3200, "RavEISFilterUCS"},
    {3210, "RavEISFilterBayerEffect"},
    {3220, "RavEISFilterBayer2RGB"},
    {3230, "RavEISFilterPIPEC"},
    {3240, "RavEISFilterPixelExposure"},
    {3300, "RavEImageServerFilterSmartSharp"},
    {3310, "RavEISFilterSmartSharp2Proprocess"},
    {3320, "RavEISFilterSmartSharp2"},
    {3330, "RavEISFilterSmartSharp3First"},
    {3340, "RavEISFilterSmartSharp3Second"},
    {3350, "RavEISFilterSmartSharp3"},
    {3360, "RavEISFilterGaussianPreprocess"},
    {3370, "RavEISFilterGaussian"},
    {3380, "RavEISFilter1D"},
    {3390, "RavEISFilterUnSharpMask"},
    {3400, "RavEImageServerFilterNoiseCut"},
    {3410, "RavEISFilterCromaNRProprocess"},
    {3420, "RavEISFilterCromaNR"},
    {3430, "RavEISFilterCromaNRH"},
    {3440, "RavEISFilterCromaNRV"},
    {3450, "RavEISFilterCromaNRProprocess2"},
    {3460, "RavEISFilterCromaNR2"},
    {3470, "RavEISFilterCromaNRH2"},
    {3480, "RavEISFilterCromaNRV2"},
    {3490, "RavEISFilterInterGrad"},
    {3500, "RavEISFilterFZoom"},
    {3510, "RavEImageServerFilterDSI"},
    {3520, "RavEImageServerFilterRotateMirror"},
    {3530, "RavEISFilter2xV"},
    {3531, "RavEISFilter2xH"},
    {3540, "RavEISFilterPyramid"},
    {3550, "RavEISFilterDistortion"},
    {3560, "RavEISFilterRB"},
    {3570, "RavEISFilterLanczosHorizon"},
    {3580, "RavEISFilterLanczosVertical"},
    {3600, "RavEISThread"},
    {3610, "RavEISFilterFullSize"},
    {3615, "RavEISFilterNop"},
    {3620, "RavEISFilterImageRect"},
    {3640, "RavEISFilterWarning"},
    {3650, "RavEISFilterAppendDefects"},
    {3660, "RavEISFilterShading"},
    {3665, "RavEISFilterSpatialGain"},
    {3670, "RavEISFilterBandNRD200Preprocess"},
    {3680, "RavEISFilterBandNRD200"},
    {3682, "RavEISFilterBandNRFirst"},
    {3684, "RavEISFilterBandNRSecond"},
    {3686, "RavEISFilterBandNR"},
    {3690, "RavEISPanaRemoveBlack"},
    {3700, "RavEISFilterH2S45"},
    {3710, "RavEISFilterS452S"},
    {3720, "RavEISFilterS452SSecond"},
    {3730, "RavEISFilterS452SBackEnd"},
    {3800, "RavEImageServerFilterCache"},
    {3810, "RavEISFilterMultiplexer"},
    {3820, "RavEISFilterJPEG"},
    {3830, "RavEISFilterScanMax"},
    {3840, "RavEISFilterCopyPenBase"},
    {3850, "RavEISFilterLayerComposite"},
    {3860, "RavEISFilterGrayAxis"},
    {3890, "RavEISFilterSumH"},
    {3891, "RavEISFilterSumV"},
    {4010, "RavEISDevelopDefects"},
    {4020, "RavEISDevelopTMC"},
    {4030, "RavEISDevelopTMC2"},
    {4040, "RavEISDevelopBFH"},
    {4050, "RavEISDevelopBFV"},
    {4060, "RavEISDevelopNR"},
    {4062, "RavEISDevelopNR2"},
    {4070, "RavEISDevelopSR2Bayer"},
    {4080, "RavEISDevelopNonlinear"},
    {4082, "RavEISDevelopOBSubtracter"},
    {4085, "RavEISDevelopLPFH"},
    {4086, "RavEISDevelopLPFV"},
    {4110, "RavEISDevelopDemosaicHalfNN"},
    {4120, "RavEISDevelopDemosaicHalfBL"},
    {4210, "RavEISDevelopDemosaic0"},
    {4220, "RavEISDevelopDemosaicNN"},
    {4230, "RavEISDevelopDemosaicBL"},
    {4240, "RavEISDevelopDemosaicKX10Preprocess"},
    {4250, "RavEISDevelopDemosaicKX10"},
    {4260, "RavEISDevelopDemosaicKX15Preprocess"},
    {4270, "RavEISDevelopDemosaicKX15"},
    {4280, "RavEISDevelopDemosaicKX16Preprocess"},
    {4290, "RavEISDevelopDemosaicKX16"},
    {4300, "RavEISDevelopDemosaicKX1xBackEnd"},
    {4400, "RavEISDevelopDemosaicKX20"},
    {4500, "RavEISDevelopDCPreprocess"},
    {4510, "RavEISDevelopDC"},
    {4520, "RavEISDevelopRemoveIsolated"},
    {4600, "RavEISDevelopDemosaic43A"},
    {4610, "RavEISDevelopDemosaicPanaLC"},
    {4620, "RavEISDevelopDemosaicPanaDH"},
    {4630, "RavEISDevelopDemosaicPanaCA"},
    {5010, "RavEISScanF"},
    {5020, "RavEISScanHist"},
    {5030, "RavEISScanAuto"},
    {5040, "RavEISScanSR"},
    {5050, "RavEISScanChromaticAberration"},
    {6010, "RavEISGenerate"},
    {6020, "RavEISGenerateXYZ"},
    {6030, "RavEISGenerateColorBar"},
    {6040, "RavEISGenerateColorCircle"},
};

}  // namespace

// Finds the first row whose id is not below the given one and accepts it only if the ids are
// equal. For 3020 that row is 3020 itself and its name is returned. For 3000 it is 3010, so the
// answer is null, although 3000 is the lower bound of the filter range. The returned pointer
// refers to a string literal: it stays valid for the whole run and must not be freed.
const char* RavEClassIdToName(int32_t id) {
  const auto* end = std::end(kRegistry);
  // The search relies on the rows being in ascending order; one row out of place can hide itself
  // and others from it. The comparison takes a row on the left and a bare number on the right, the
  // order in which lower_bound passes them.
  const auto* it = std::lower_bound(std::begin(kRegistry), end, id,
                                    [](const ClassIdName& e, int32_t v) { return e.id < v; });
  // The test against end has to come first. For an id above the last row, such as 7000, the search
  // answers end, and reading an id there would be outside the array.
  return (it != end && it->id == id) ? it->name : nullptr;
}

// Taken from the array itself, so it follows when rows are added or removed. Rows with a note
// count as well. It is a number of rows and not the highest id, so it gives no bound for a loop
// over ids.
int32_t RavEClassIdCount() { return static_cast<int32_t>(std::size(kRegistry)); }
