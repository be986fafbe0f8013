// Parameter-set text from hostile bytes: the bytes are read as ini text, then
// by every set that the parameter layer stores in text (the 16 sets of the
// common layout, white balance, sharpness, fine colour control); the sets
// are written, read again into fresh sets and written again, twice.
// Reading normalises a set, so once its values are at the text's precision
// ("%.15g") every further write must give the same text.  The first write
// may still differ from the second: a matrix that is invertible only
// beyond 15 digits (determinant 2e-16) is written singular and read back as
// the identity.  Nothing may fault, and no count from the text may allocate
// more than the values the text holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/devparam/RavGDPSetSharp.h"
#include "parameters/devparam/RavGDPSetWB.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

struct ParamSetsFuzzSets {
  RavGDPSetTmc tmc;
  RavGDPSetDA da;
  RavGDPSetDC dc;
  RavGDPSetNonLinear nonLinear;
  RavGDPSetBrightness brightness;
  RavGDPSetWB wb;
  RavGDPSetSharp sharp;
  RavGDPSetTone tone;
  RavGDPSetSat sat;
  RavGDPSetShad shad;
  RavGDPSetDist dist;
  RavGDPSetUserTone userTone;
  RavGDPSetCL cl;
  RavGDPSetRB rb;
  RavGDPSetHotPixel hotPixel;
  RavGDPSetRotAffine rotAffine;
  RavGDPSetFineColorControl fcc;
  RavGDPSetUSM usm;
  RavGDPSetOF of;

  void Read(RavZIniFileIO* ini) {
    tmc.ReadIni(ini);
    da.ReadIni(ini);
    dc.ReadIni(ini);
    nonLinear.ReadIni(ini);
    brightness.ReadIni(ini);
    wb.Read(ini);
    sharp.Read(ini);
    tone.ReadIni(ini);
    sat.ReadIni(ini);
    shad.ReadIni(ini);
    dist.ReadIni(ini);
    userTone.ReadIni(ini);
    cl.ReadIni(ini);
    rb.ReadIni(ini);
    hotPixel.ReadIni(ini);
    rotAffine.ReadIni(ini);
    fcc.Read(ini);
    usm.ReadIni(ini);
    of.ReadIni(ini);
  }

  void Write(RavZIniFileIO* ini) const {
    int16_t st = tmc.WriteIni(ini);
    st |= da.WriteIni(ini);
    st |= dc.WriteIni(ini);
    st |= nonLinear.WriteIni(ini);
    st |= brightness.WriteIni(ini);
    st |= wb.Write(ini);
    st |= sharp.Write(ini);
    st |= tone.WriteIni(ini);
    st |= sat.WriteIni(ini);
    st |= shad.WriteIni(ini);
    st |= dist.WriteIni(ini);
    st |= userTone.WriteIni(ini);
    st |= cl.WriteIni(ini);
    st |= rb.WriteIni(ini);
    st |= hotPixel.WriteIni(ini);
    st |= rotAffine.WriteIni(ini);
    st |= fcc.Write(ini);
    st |= usm.WriteIni(ini);
    st |= of.WriteIni(ini);
    // Sets read from text always write.
    if (st != 0) std::abort();
  }
};

std::string ParamSetsFuzzText(RavZIniFileIO* ini) {
  RavZStorageMemoryWrite sink;
  if (ini->Write(&sink, false) != 0) std::abort();
  std::string text(static_cast<size_t>(sink.GetSize()), '\0');
  sink.Seek(0, RAVZ_SEEK_SET);
  LONG n = sink.GetSize();
  sink.Read(text.data(), n);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavZIniFileIO ini;
  ini.Read(&view);
  std::string texts[3];
  for (std::string& text : texts) {
    auto* sets = new ParamSetsFuzzSets;
    sets->Read(&ini);
    RavZIniFileIO written;
    sets->Write(&written);
    delete sets;
    text = ParamSetsFuzzText(&written);
    ini.RemoveAll();
    RavZStorageMemBrowse again(text.data(), static_cast<LONG>(text.size()));
    if (ini.Read(&again) != 0) std::abort();
  }
  if (texts[2] != texts[1]) std::abort();
  return 0;
}
