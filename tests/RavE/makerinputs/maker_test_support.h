// Fixtures of the makers' input tests: an input opened on a file in memory
// with its rows read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/inputs/input_test_support.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_values.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

// A progress whose cancel answer is set by the test.
class CancelProgress : public RavZProgress {
 public:
  bool IsCanceled() override { return cancel; }
  bool cancel = false;
};

// Rows of rect (null: the image) of an opened input, unit samples a pixel,
// read into a destination holding fill; status receives the first failure
// (0 when every row was read).
inline std::vector<uint16_t> ReadInputRows(RavEImageServer& input, const RavZRect* rect, int16_t* status,
                                           RavZProgress* progress = nullptr, int unit = 1, uint16_t fill = 0) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    input.GetImageRect(&r);
  }
  std::vector<uint16_t> out(static_cast<size_t>(r.Width()) * r.Height() * unit, fill);
  *status = input.OpenSequentialRead(&r, progress);
  if (*status != 0) return {};
  for (int32_t y = 0; y < r.Height(); ++y) {
    *status = input.GetLine(out.data() + static_cast<size_t>(y) * r.Width() * unit);
    if (*status != 0) break;
  }
  input.CloseSequentialRead();
  return out;
}

// The samples of columns [x0, x0 + w) of rows [y0, y0 + h) of an image.
inline std::vector<uint16_t> Crop(const std::vector<uint16_t>& image, int width, int x0, int y0, int w, int h,
                                  int unit = 1) {
  std::vector<uint16_t> out;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      for (int c = 0; c < unit; ++c) out.push_back(image[(static_cast<size_t>(y) * width + x) * unit + c]);
  return out;
}

// The rows of an opened input against the raw peers (`dcraw -D -4`,
// `unprocessed_raw`) on the same file: every peer that delivers an image
// (one of zeros counts as a refusal) must show our samples (through
// peerToOurs when given); the peers that refuse must be those expected.
// Nothing is compared when no peer is installed.
inline void ExpectRawPeersAgree(RavEImageServer& input, const std::string& name, const std::vector<uint8_t>& bytes,
                                int width, int height, const std::vector<std::string>& expectedRefusals = {},
                                const std::function<uint16_t(uint16_t)>& peerToOurs = nullptr) {
  SCOPED_TRACE(name);
  if (!RavTestRawPeersInstalled()) return;
  int16_t st = 0;
  const std::vector<uint16_t> ours = ReadInputRows(input, nullptr, &st);
  ASSERT_EQ(st, 0);
  RavTestTempDir dir;
  std::vector<std::string> refused;
  std::vector<RavTestPeerImage> peers = RavTestRunRawPeers(dir, name, bytes, false, &refused);
  for (auto it = peers.begin(); it != peers.end();) {
    if (std::all_of(it->samples.begin(), it->samples.end(), [](uint16_t v) { return v == 0; })) {
      refused.push_back(it->peer);
      it = peers.erase(it);
    } else {
      if (peerToOurs)
        for (uint16_t& v : it->samples) v = peerToOurs(v);
      ++it;
    }
  }
  for (const std::string& peer : refused) {
    if (RavTestToolInstalled(peer)) {
      EXPECT_NE(std::find(expectedRefusals.begin(), expectedRefusals.end(), peer), expectedRefusals.end())
          << peer << " refused";
    }
  }
  for (const std::string& peer : expectedRefusals) {
    if (RavTestToolInstalled(peer)) {
      EXPECT_NE(std::find(refused.begin(), refused.end(), peer), refused.end()) << peer << " now delivers";
    }
  }
  RavTestExpectPeersAgree(peers, ours, width, height);
}

// A CRW of the D30 (model 0x1140000, whose files hold no black level nor
// balance records) of 12-bit samples (the low two bits in the low-bit area,
// as the model stores them; height a multiple of 8), its sensor record's
// borders given (active area's left, top, right, bottom, then the black
// mask's, inclusive).
inline std::vector<uint8_t> RavTestD30Crw(const std::vector<uint16_t>& samples, int w, int h,
                                          const std::vector<uint16_t>& borders) {
  rav_test::CanonValues v;
  v.modelId = 0x1140000;
  v.shotInfo = std::vector<uint16_t>(8, 0);
  v.ciffSensorBorders = borders;
  return RavTestCanonHeapFile(rav_test::EncodeCanon(samples, w, h, 1, true, 514), 1, w, h, "Canon EOS D30", &v);
}

// The lossless frame of an image filled into slices: two components, the
// frame width half the image's.
inline std::vector<uint8_t> SlicedFrame(const std::vector<uint16_t>& img, int w, int h, int count, int slice, int bits) {
  rav_test::LosslessJpegOptions o;
  o.components = 2;
  o.precision = bits;
  const auto order = rav_test::SliceFrameOrder(img, w, h, count, slice);
  return rav_test::EncodeLosslessJpeg(order.data(), w / 2, h, o);
}
