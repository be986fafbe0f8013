/*
 * Checks that the caller's storage holds a readable maker note and sensor strips within its size,
 * then draws a gradient in place of a developed picture. The size comes from the note, and of the
 * gathered parameter values only exposure and reduction reach the picture. Gradient writes the
 * image line by line, wraps it with the note in a new stage and hands that to the caller, who owns
 * it. No state is kept between develop calls. Start-up and shut-down pass through to the engine.
 */
#include "codec/RavEKorvelFacade_stub.h"

#include <cmath>
#include <vector>

#include "RavE/manager/RavEEngine.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

void RavEKorvelDevelopParameter_stub::Reset(const char*) {
  // A default-built record carries the reset values from the header. The path is ignored, so no
  // angle of view is looked up.
  const RavEKorvelDevelopParameter_stub fresh;
  *this = fresh;
}

int16_t RavEKorvelDevelopParameter_stub::SetExposure(int32_t mode, double compensation) {
  m_exposureMode = mode;
  m_exposure = compensation;
  return 0;
}

int16_t RavEKorvelDevelopParameter_stub::SetWhiteBalanceRatios(double red, double blue) {
  // The same code as RAVE_KVR_WB_RATIOS in the full parameter; 30 below matches
  // RAVE_KVR_WB_KELVIN.
  m_wbMode = 1;
  m_red = red;
  m_blue = blue;
  return 0;
}

int16_t RavEKorvelDevelopParameter_stub::SetWhiteBalanceKelvin(double temperature, double miredShift, double tint) {
  m_wbMode = 30;
  m_temperature = temperature;
  m_mired = miredShift;
  m_tint = tint;
  return 0;
}

int16_t RavEKorvelDevelopParameter_stub::SetContrast(int32_t mode, int32_t level) {
  m_contrastMode = mode;
  m_contrast = level;
  return 0;
}

int16_t RavEKorvelDevelopParameter_stub::SetShadowCorrection(uint8_t flag, int32_t integer, double strength) {
  m_shadowFlag = flag;
  m_shadowInteger = integer;
  m_shadowStrength = strength;
  return 0;
}

int16_t RavEKorvelDevelopParameter_stub::SetToneTable(double gamma, const uint16_t* t1, const uint16_t* t2,
                                                      const uint16_t* t3, int32_t, int32_t length) {
  m_gamma = gamma;
  if (t1 == nullptr && length == 0) {
    m_toneLength = 0;
    return 0;
  }
  if (t1 && t2 && t3 && length > 0) {
    m_toneLength = length;
    // Only the length and one entry are kept, not the table or its pointer. A length of 4096 takes
    // entry 2048, a length of 1 takes entry 0.
    m_toneMid = t1[length / 2];
  }
  return 0;
}

int16_t RavEKorvelEngineInit_stub(int32_t, const char* product, const char*, const char*, int32_t,
                                  const RavYPathSpecDirA* workingFolder, uint8_t, int32_t, uint8_t, uint8_t) {
  if (product != nullptr) RavESetProductString(product);
  const int16_t status = RavEStartup(nullptr, nullptr, 1, nullptr, 0, nullptr, 1, workingFolder, 0x10000, nullptr);
  // A failed start-up returns before the maker-note registration, which is done only on a running
  // engine.
  if (status != 0) return status;
  RavZTiffExifKorvelRegister();
  return 0;
}

int16_t RavEKorvelEngineTerm_stub() { return RavEShutdown(); }

namespace {

// Red rises from left to right, green from top to bottom, and blue is constant. bytes is the pixel
// size: 8 gives 16-bit channels, and the callers otherwise pass 4. Null on any failure or cancel.
RavEImageServerTccb* Gradient(int32_t width, int32_t height, int32_t bytes, double gain, const RavZTiffExif& note,
                              RavZProgress* progress) {
  RavZTccb* image = RavEAllocTccbForPixelSize(bytes);
  if (image == nullptr) return nullptr;
  const RavZRect rect(0, 0, width, height);
  RavZTccbLineAccess writer;
  bool ok = writer.Open(image, 1, true, &rect) == 0;
  std::vector<uint8_t> line(static_cast<size_t>(width) * static_cast<size_t>(bytes));
  for (int32_t y = 0; ok && y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Channels 0, 1, 2 are blue, green, red.
      const double r = (x + 0.5) / width, g = (y + 0.5) / height, b = 0.25;
      const double c[3] = {b * gain, g * gain, r * gain};
      for (int k = 0; k < 3; ++k) {
        // Held to 0..1 before the casts below, since converting an out-of-range double to an
        // unsigned type is undefined and the gain can reach 16.
        const double v = std::fmin(1.0, std::fmax(0.0, c[k]));
        if (bytes == 8) {
          // Adding 0.5 rounds to nearest: 0.25 becomes 16384 here and 64 in the 8-bit branch. The
          // low byte is stored first.
          const auto w = static_cast<uint16_t>(v * 65535.0 + 0.5);
          line[x * 8 + k * 2] = static_cast<uint8_t>(w);
          line[x * 8 + k * 2 + 1] = static_cast<uint8_t>(w >> 8);
        } else {
          line[x * 4 + k] = static_cast<uint8_t>(v * 255.0 + 0.5);
        }
      }
      if (bytes == 8) line[x * 8 + 6] = line[x * 8 + 7] = 0xFF;
      else line[x * 4 + 3] = 0xFF;
    }
    ok = writer.PutLine(line.data()) == 0;
    if (ok && progress != nullptr) {
      progress->OnProgress(static_cast<int32_t>(static_cast<int64_t>(y + 1) * 100 / height));
      // A cancel ends the loop through ok, so the image is still closed and freed below; even one
      // seen after the last line yields no result.
      if (progress->IsCanceled()) ok = false;
    }
  }
  writer.Close();
  RavEImageServerTccb* result = nullptr;
  if (ok) {
    result = new (std::nothrow) RavEImageServerTccb();
    const int32_t format = bytes == 8 ? RAVE_PIXEL_RGBA64 : RAVE_PIXEL_RGBA32;
    RavEImageInfo info;
    info.SetTiffExif(&note);
    // The null test comes first, so the later calls run only on a real stage. Any failing step
    // deletes the half-built stage.
    if (result == nullptr || result->SetTccb(image, &rect, nullptr, nullptr, &format, nullptr) != 0 ||
        result->SetImageInfo(&info) != 0) {
      delete result;
      result = nullptr;
    }
  }
  // Reached on success as well as on failure, so this function gives up its own image in either
  // case.
  RavEFreeTccb(image);
  return result;
}

}  // namespace

RavEImageServerTccb* RavEKorvelDevelop_stub(RavYPathSpecA*, const RavEKorvelDevelopParameter_stub& parameter,
                                            uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                            uint8_t, uint8_t preview, RavZProgress* progress, void*, int32_t,
                                            const RavZRect*, RavEManagerContainer*, RavZStorage* storage,
                                            RavEManagerHook, void*) {
  // The path is not used, so a call without storage fails. The storage may stand anywhere, hence
  // the seek to its start.
  if (storage == nullptr || storage->Seek(0, RAVZ_SEEK_SET) != 0) return nullptr;
  RavZTiffExifKorvel note;
  if (note.Read(storage) != 0 || storage->Seek(0, RAVZ_SEEK_SET) != 0) return nullptr;
  int32_t width = note.GetImageWidth(0), height = note.GetImageLength(0);
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
  // The sensor strips must lie inside the file, as the raw input requires.
  RavZTiffExifIFD ifd;
  RavZBufferINT32U offsets, counts;
  // Offsets and byte counts are paired by index below, which needs lists of equal length.
  if (note.GetIFD(ifd, 0) != 0 || ifd.GetStripOffsets(offsets) != 0 || ifd.GetStripByteCounts(counts) != 0 ||
      offsets.GetValidCount() != counts.GetValidCount())
    return nullptr;
  const uint64_t size = static_cast<uint64_t>(storage->GetSize() < 0 ? 0 : storage->GetSize());
  // The sum is formed in 64 bits so that it cannot wrap: offset 4294967000 with 1000 bytes ends at
  // 4294968000, not at 704.
  for (int32_t i = 0; i < offsets.GetValidCount(); ++i)
    if (static_cast<uint64_t>(*offsets.GetAt(i)) + *counts.GetAt(i) > size) return nullptr;
  // The thumbnail flag wins when both are set. These small pictures have 4-byte pixels whatever
  // the output format, and ignore orientation, exposure, reduction and progress.
  if (thumbnail || preview) {
    width = thumbnail ? 160 : 320;
    height = thumbnail ? 120 : 240;
    return Gradient(width, height, 4, 1.0, note, nullptr);
  }
  const int32_t orientation = applyOrientation ? note.GetOrientation(0) : 1;
  // Orientations 5 to 8 involve a quarter turn, so 6000 x 4000 becomes 4000 x 6000. The gradient
  // is drawn directly at the turned size.
  if (orientation >= 5 && orientation <= 8) std::swap(width, height);
  const int32_t r = parameter.m_reduction > 1 ? parameter.m_reduction : 1;
  // Rounds up, so a side never becomes 0: 6001 reduced by 4 gives 1501, and 1 reduced by 8 stays
  // 1.
  width = (width + r - 1) / r;
  height = (height + r - 1) / r;
  // No compensation gives 0.5 and one stop up gives 1.0. Holding the stops to -5..5 keeps the gain
  // between 1/64 and 16.
  const double gain = 0.5 * std::pow(2.0, std::fmin(5.0, std::fmax(-5.0, parameter.m_exposure)));
  return Gradient(width, height, outputFormat == RAVE_PIXEL_RGBA32 ? 4 : 8, gain, note, progress);
}

RavEImageServerTccb* RavEKorvelRedevelop_stub(RavEManagerContainer*, const RavEKorvelDevelopParameter_stub&,
                                              RavZProgress*, const RavZRect*, uint8_t, int32_t, int32_t) {
  // Null for every input, so changed settings show only after another RavEKorvelDevelop_stub call.
  return nullptr;
}
