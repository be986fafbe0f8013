// A whole file through the Korvel parser: read with the note attached, every
// getter, the file-start test, the camera-data end and the DNG private-data
// form over the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"

namespace {

// Calls the getters on a parser that has already been read and drops nearly all results, so a
// getter only has to return. Locals such as s0, r and m0 are passed to several calls and may still
// hold an earlier answer.
void Query(RavZTiffExifKorvel& k) {
  int32_t i = 0, a = 0, b = 0, c = 0;
  uint16_t s0 = 0, s1 = 0;
  double r = 0, bl = 0, g = 0;
  double m0[9], m1[9];
  uint8_t version[4];
  uint16_t levels[4];
  k.GetCameraModelIndex(i);
  k.GetVersion0000(version);
  k.GetTag0003();
  k.GetTag0004();
  k.GetPreviewPosition();
  k.GetTag001F(s0);
  k.GetTag0020(s0);
  k.GetTag0021(s0);
  k.GetModeBytes0033(a, b, c);
  k.GetTag0037();
  k.GetTag0038(s0, s1);
  k.GetTag0039(s0, s1);
  k.GetTag003DScaled();
  k.GetTag004F(i, 0);
  k.GetTag004F(i, 1);
  k.GetTag0069(i);
  k.GetTag007E(i);
  k.GetLevels0200(levels);
  k.GetWBGains0201(r, bl, g);
  // Tags 525 to 532 are 0x20D to 0x214, eight calls that overwrite the same three gains.
  for (uint16_t t = 525; t <= 532; ++t) k.GetWBGainsByTag(t, r, bl, g);
  k.GetWBGains021E(r, bl, g);
  std::vector<RavZTiffExifKorvel::_KVR_LIGHTSOURCE> lights;
  k.GetTag022C(lights);
  std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> presets;
  k.GetRecords022D(presets);
  k.GetMatrices0203(m0, m1);
  int32_t count = 0;
  std::vector<std::vector<double>> list;
  k.GetColorMatrixList021B(count, list);
  k.GetColorMatrix021C(m0);
  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets;
  // sets[0] exists only when the list is not empty, hence the second test. The key searched for is
  // the first set's own, and list is whatever GetColorMatrixList021B left there, possibly nothing.
  if (k.GetModeParamSets021A(sets) == 0 && !sets.empty())
    RavZTiffExifKorvel::FindModeMatrix(sets, sets[0].modeKey, list, m0, i);
  RavZTiffExifKorvel::_KVR_HUFFMAN_TABLE table;
  k.GetTag0220(table);
  // Static storage is zeroed once, not for each input, so bytes written for an earlier input can
  // still be here.
  static uint8_t big[4096];
  k.GetTable0402(big);
  RavZPixelDefects defects;
  k.GetDefectList(defects);
  RavZString lens;
  k.GetLensName(lens, false);
  k.GetTag0008(i);
  k.GetTag0009(i);
  k.GetTag0019();
  k.GetTag007B();
  k.GetTag0035(s0, s1);
  k.GetTag006C(a, b);
  k.GetTag006D(a, b);
  k.GetTag006E(a, b);
  k.GetTag0079(a, b);
  k.GetColorMatrix021D(m0);
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
  std::vector<uint8_t> raw;
  k.GetWBAdjustSteps0222(&steps, &raw);
  double kelvin = 0, tint = 0;
  k.GetWBPresetGains020D(r, bl, g, kelvin, tint);
  RavZWBCalc calc;
  k.SetupWBCalc(calc);
  std::vector<uint16_t> ids;
  k.GetToneCurve021A(ids, sets);
  std::vector<RavZVector3> src, dst;
  for (int32_t set = 0; set < 3; ++set) k.GetFineColorPoints0223(set, src, dst);
  std::vector<std::vector<uint8_t>> blocks;
  k.GetBlockArray0403(count, blocks);
  k.GetTag0404Records(count, blocks);
  k.GetTag0406Records(blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Runs for each input, so it has to bear repeated calls. It comes before the first read so that
  // the makers' parsers are known when a note is attached.
  RavZTiffExifMakersRegister();
  // The answer is ignored: bytes that fail this test still go to Read below.
  RavZTiffExifKorvel::CheckKVRHeader(data, static_cast<int64_t>(size));
  {
    RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
    RavZTiffExifKorvel k;
    if (k.Read(&storage) == 0) {
      Query(k);
      // The DNG form is a separate object owned by this block, so it is queried and then deleted;
      // null means there is nothing to query.
      if (RavZTiffExifKorvel* dng = RavZCreateKorvelMakerNoteFromDNG(k)) {
        Query(*dng);
        delete dng;
      }
    }
    int64_t end = 0;
    // Runs even when Read refused the file, and on the same storage without going back to the
    // start.
    RavZTiffExifKorvel::GetCameraDataEnd(&storage, end);
  }
  // A fresh parser, so nothing from the storage read carries over. It takes the bytes directly as
  // private data, with no storage behind them.
  RavZTiffExifKorvel raw;
  if (raw.ReadNoteFromPrivateData(RavZByteView(data, size)) == 0) Query(raw);
  return 0;
}
