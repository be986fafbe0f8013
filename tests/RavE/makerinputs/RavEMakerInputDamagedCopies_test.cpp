// Damaged copies of the makers' raw files: cut, a bit flipped, a layout
// record's entry changed.  A copy an input reads with success must give the
// samples the raw peers (`dcraw -D -4`, LibRaw's `unprocessed_raw`; skipped
// when neither is installed) read from the same bytes; a layout record that
// is there but cannot be read fails the open as damage rather than reading
// the file as one without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTurnedRawFiles.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/maker_note_values.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCr2Type = 204, kPanasonicType = 313;

// The file position of the entry of `tag` in main IFD `n` (the chain from
// the header), 0 when there is none.
size_t EntryOf(const Bytes& b, int n, uint16_t tag) {
  const bool big = b[0] == 'M';
  auto get = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t{b[at + i]} << 8 * (big ? bytes - 1 - i : i);
    return v;
  };
  size_t ifd = get(4, 4);
  for (int k = 0; k < n && ifd != 0; ++k) ifd = get(ifd + 2 + 12 * get(ifd, 2), 4);
  if (ifd == 0) return 0;
  for (uint32_t i = 0, count = get(ifd, 2); i < count; ++i)
    if (get(ifd + 2 + 12 * i, 2) == tag) return ifd + 2 + 12 * i;
  return 0;
}

// The entry of `tag` in main IFD `n` with its type (when not 0) and count
// replaced.
Bytes WithEntry(Bytes b, int n, uint16_t tag, uint16_t type, uint32_t count) {
  const size_t at = EntryOf(b, n, tag);
  EXPECT_NE(at, 0u) << "tag " << tag;
  if (at == 0) return b;
  const bool big = b[0] == 'M';
  auto put = [&](size_t p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[p + i] = static_cast<uint8_t>(v >> 8 * (big ? bytes - 1 - i : i));
  };
  if (type != 0) put(at + 2, type, 2);
  put(at + 4, count, 4);
  return b;
}

// A CR2 of two slices of 40 columns and one of 24 (tag 50752 of IFD 3).
Bytes SlicedCr2() {
  const int w = 64, h = 32;
  RavTestCr2Options cr2;
  cr2.width = w;
  cr2.height = h;
  cr2.frame = SlicedFrame(RavTestNoisyImage(w, h, 14, 25), w, h, 2, 40, 14);
  cr2.slices = {1, 40, 24};
  rav_test::CanonValues note;
  note.modelId = 0x80000218;
  note.shotInfo = std::vector<uint16_t>(8, 0);
  return rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), note);
}

// A Panasonic file of the rotated chunks of coding 4 (tag 45 of IFD 0).
Bytes RotatedPanasonic() {
  const int w = 70, h = 28;
  x02::PanaTags tags;
  tags.coding = 4;
  tags.make = "Panasonic";
  return x02::PanaFile(w, h, x02::RotateChunks(x02::EncodePanaRows(x02::SmoothImage(w, h, 35), w, h)), nullptr,
                       tags);
}

int16_t OpenStatus(int32_t type, const Bytes& bytes) {
  std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(type));
  if (!input) return -100;
  MemoryFile file(bytes);
  return input->OpenInternalProfiled(&file.storage, -2);
}

// The slice record and the coding record, each there but unreadable: no
// values, values past the file's end, the wrong number or type of values.
// Before, each was taken for a file without the record (one slice; coding
// 1) and read with success into a wrong picture.
TEST(MakerInputDamagedRecords, UnreadableLayoutRecordsFailTheOpen) {
  x02::PanaModels models;
  const Bytes cr2 = SlicedCr2(), pana = RotatedPanasonic();
  ASSERT_EQ(OpenStatus(kCr2Type, cr2), 0);
  ASSERT_EQ(OpenStatus(kPanasonicType, pana), 0);
  const struct {
    const char* name;
    int32_t type;
    Bytes bytes;
  } cases[] = {
      {"slice record of two values", kCr2Type, WithEntry(cr2, 3, 50752, 0, 2)},
      {"slice record of four values", kCr2Type, WithEntry(cr2, 3, 50752, 0, 4)},
      {"slice record of LONGs", kCr2Type, WithEntry(cr2, 3, 50752, 4, 3)},
      {"slice record past the end", kCr2Type, WithEntry(cr2, 3, 50752, 0, 0x10003)},
      {"coding record of no value", kPanasonicType, WithEntry(pana, 0, 45, 0, 0)},
      {"coding record past the end", kPanasonicType, WithEntry(pana, 0, 45, 0, 0x10001)},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenStatus(c.type, c.bytes), -1) << c.name;
}

struct DamageBase {
  const char* name;
  int32_t type;
  Bytes bytes;
  // A peer's sample as ours (null: the same), then scaled.
  std::function<uint16_t(uint16_t)> peerToOurs;
  int scale = 1;
};

std::vector<DamageBase> DamageBases() {
  std::vector<DamageBase> out;
  // The turned inputs' upright files that both peers read as ours do.
  for (const RavTestTurnedInput& in : RavTestTurnedInputs()) {
    const int32_t t = in.type;
    if (!in.file || *in.peers || (t != 202 && t != 204 && t != 212 && t != 222 && t != 273 && t != 332 && t != 370))
      continue;
    // CRW samples without low bits: the peers print the 10-bit values.
    out.push_back({in.name, t, in.file(1), nullptr, t == 202 ? 4 : 1});
  }
  out.push_back({"sliced.cr2", kCr2Type, SlicedCr2(), nullptr, 1});
  // The peers print the stored values, the input less 15 (at least 0).
  out.push_back({"rotated.rw2", kPanasonicType, RotatedPanasonic(),
                 [](uint16_t peer) { return static_cast<uint16_t>(peer < 15 ? 0 : peer - 15); }, 1});
  return out;
}

// Whether a peer's image shows our samples over our image (less a margin
// of 4 of the peer's).
bool PeerShowsOurs(const RavTestPeerImage& p, const std::vector<uint16_t>& ours, int w, int h,
                   const DamageBase& base) {
  if (p.width < w - 4 || p.height < h - 4) return false;
  for (int y = 0; y < std::min(p.height, h); ++y)
    for (int x = 0; x < std::min(p.width, w); ++x) {
      uint16_t theirs = p.samples[static_cast<size_t>(y) * p.width + x];
      if (base.peerToOurs) theirs = base.peerToOurs(theirs);
      if (uint32_t{theirs} * static_cast<uint32_t>(base.scale) != ours[static_cast<size_t>(y) * w + x]) return false;
    }
  return true;
}

// Every file of DamageBases cut at eight lengths, one bit flipped at
// sixteen places (half of them in the first 512 bytes: header, IFDs, note),
// and the layout records of UnreadableLayoutRecordsFailTheOpen whose copies
// the peers still read.  Where the input answers success for every row, a
// peer that delivers an image shows its samples.  A peer may read a damaged
// record its own way (a byte count, the note's header, another record): a
// copy is wrong only where no peer that delivers agrees.  Many copies fail.
TEST(MakerInputDamagedPeers, DamagedCopiesFailOrGiveAPeersSamples) {
  if (!RavTestRawPeersInstalled()) GTEST_SKIP() << "no raw peer installed (scripts/setup.sh installs them)";
  x02::PanaModels models;
  RavTestTempDir dir;
  uint32_t seed = 11;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  int32_t copies = 0, failed = 0;
  for (const DamageBase& base : DamageBases()) {
    const Bytes& good = base.bytes;
    std::vector<std::pair<std::string, Bytes>> damaged;
    for (size_t k = 1; k <= 8; ++k)
      damaged.push_back({"cut to " + std::to_string(good.size() * k / 9),
                         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * k / 9))});
    for (int k = 0; k < 16; ++k) {
      Bytes bad = good;
      const size_t at = next() % (k < 8 ? std::min<size_t>(good.size(), 512) : good.size());
      bad[at] ^= static_cast<uint8_t>(1u << (next() >> 16) % 8);
      damaged.push_back({"bit flipped at " + std::to_string(at), bad});
    }
    if (base.type == kCr2Type && EntryOf(good, 3, 50752) != 0) {
      damaged.push_back({"slice record of four values", WithEntry(good, 3, 50752, 0, 4)});
      damaged.push_back({"slice record of LONGs", WithEntry(good, 3, 50752, 4, 3)});
    }
    if (base.type == kPanasonicType) {
      damaged.push_back({"coding record of no value", WithEntry(good, 0, 45, 0, 0)});
      damaged.push_back({"coding record past the end", WithEntry(good, 0, 45, 0, 0x10001)});
    }
    for (const auto& copy : damaged) {
      SCOPED_TRACE(std::string(base.name) + ", " + copy.first);
      ++copies;
      std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(base.type));
      ASSERT_NE(input, nullptr);
      MemoryFile file(copy.second);
      int16_t st = input->OpenInternalProfiled(&file.storage, -2);
      RavZRect rect;
      std::vector<uint16_t> ours;
      if (st == 0) {
        input->GetImageRect(&rect);
        ours = ReadInputRows(*input, nullptr, &st);
      }
      if (st != 0) {
        ++failed;
        continue;
      }
      bool shown = true;
      for (const RavTestPeerImage& p : RavTestRunRawPeers(dir, base.name, copy.second, false)) {
        // An image of zeros is a peer's refusal.
        if (std::all_of(p.samples.begin(), p.samples.end(), [](uint16_t v) { return v == 0; })) continue;
        shown = PeerShowsOurs(p, ours, rect.Width(), rect.Height(), base);
        if (shown) break;
      }
      EXPECT_TRUE(shown) << "no peer shows the samples read with success";
    }
  }
  EXPECT_GT(failed * 5, copies) << failed << " of " << copies << " failed";
}

}  // namespace
