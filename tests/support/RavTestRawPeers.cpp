/*
 * Makes noisy test images, runs external raw decoders on files written to a test directory and
 * compares their samples with ours. The functions that run a peer write the file first, call the
 * tool through the shell if it is on the PATH, and read its result back through RavTestReadPgm16
 * or, for the multipliers, from its printed text. The images RavTestRunRawPeers gathers go to
 * RavTestExpectPeersAgree; an empty list compares nothing, so RavTestRawPeersInstalled tells
 * whether there is a peer to ask.
 */
#include "support/RavTestRawPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"

std::vector<uint16_t> RavTestNoisyImage(int width, int height, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> v(static_cast<size_t>(width) * height);
  const int max = (1 << bits) - 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The ramp wraps at the sample range and the noise spans -32 to 31: at 12 bits, x = 600 and
      // y = 0 give 4200 % 4096 = 104, so 72 to 135. Near either end the sum can leave the range,
      // hence the clamp below.
      int s = (x * 7 + y * 3) % (max + 1) + static_cast<int>(rng() % 64) - 32;
      if (rng() % 50 == 0) s = static_cast<int>(rng() % (max + 1));
      v[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(std::clamp(s, 0, max));
    }
  return v;
}

bool RavTestToolInstalled(const std::string& tool) {
  return RavTestRun("command -v " + tool + " >/dev/null 2>&1") == 0;
}

bool RavTestRawPeersInstalled() { return RavTestToolInstalled("dcraw") || RavTestToolInstalled("unprocessed_raw"); }

bool RavTestReadPgm16(const std::string& path, RavTestPeerImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> image.width >> image.height >> maximum) || (magic != "P5" && magic != "P6") ||
      maximum < 256 || image.width < 1 || image.height < 1)
    return false;
  if (magic == "P6") image.width *= 3;
  in.get();  // the one whitespace byte before the samples
  std::vector<uint8_t> bytes(static_cast<size_t>(image.width) * image.height * 2);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
  image.samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < image.samples.size(); ++i)
    image.samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return true;
}

std::vector<RavTestPeerImage> RavTestRunRawPeers(const RavTestTempDir& dir, const std::string& name,
                                                 const std::vector<uint8_t>& file, bool mustDeliver,
                                                 std::vector<std::string>* refused) {
  const std::string path = dir.writeFile(name, file.data(), file.size());
  std::vector<RavTestPeerImage> images;
  auto take = [&](const char* peer, int status, const std::string& pgm) {
    RavTestPeerImage image;
    image.peer = peer;
    // The shell creates dcraw's output file even when dcraw fails, so the status is tested first
    // and the file of a failed run is not read.
    const bool read = status == 0 && RavTestReadPgm16(pgm, image);
    if (mustDeliver) {
      EXPECT_EQ(status, 0) << peer << " refused " << name;
      EXPECT_TRUE(read) << peer << " wrote no image of " << name;
    }
    if (read) {
      images.push_back(image);
    } else if (refused) {
      refused->push_back(peer);
    }
  };
  if (RavTestToolInstalled("dcraw")) {
    const std::string out = path + ".dcraw.pgm";
    const int st = RavTestRun("dcraw -D -4 -c '" + path + "' > '" + out + "' 2>/dev/null");
    take("dcraw", st, out);
  }
  if (RavTestToolInstalled("unprocessed_raw")) {
    // unprocessed_raw picks its output name itself, so an image left by an earlier run under the
    // same name could otherwise pass for this run's.
    std::remove((path + ".pgm").c_str());
    const int st = RavTestRun("unprocessed_raw -q '" + path + "' >/dev/null 2>&1");
    take("unprocessed_raw", st, path + ".pgm");
  }
  return images;
}

bool RavTestDcrawCameraMultipliers(const RavTestTempDir& dir, const std::string& name,
                                   const std::vector<uint8_t>& file, double multipliers[4]) {
  if (!RavTestToolInstalled("dcraw")) return false;
  const std::string path = dir.writeFile(name, file.data(), file.size());
  std::string text;
  if (RavTestRun("dcraw -i -v '" + path + "' 2>/dev/null", &text) != 0) return false;
  const std::string label = "Camera multipliers:";
  const size_t at = text.find(label);
  if (at == std::string::npos) return false;
  // Fewer than four numbers give false, though the leading entries of multipliers may already be
  // overwritten by then.
  return std::sscanf(text.c_str() + at + label.size(), "%lf %lf %lf %lf", &multipliers[0], &multipliers[1],
                     &multipliers[2], &multipliers[3]) == 4;
}

std::vector<RavTestPeerBlacks> RavTestPeerBlackLevels(const RavTestTempDir& dir, const std::string& name,
                                                      const std::vector<uint8_t>& file,
                                                      const std::vector<uint16_t>& raw, int width, int height) {
  const std::string path = dir.writeFile(name, file.data(), file.size());
  std::vector<RavTestPeerBlacks> out;
  auto measure = [&](const char* peer, const std::string& command, const std::string& image) {
    RavTestPeerImage developed;
    if (RavTestRun(command + " >/dev/null 2>&1") != 0 || !RavTestReadPgm16(image, developed)) return;
    // The width counts samples, so an image 100 pixels wide gives 300 / 100 = 3 channels as a PPM
    // and 1 as a PGM. A cropped image fails the next test, as its positions would not match those
    // of raw.
    const int channels = developed.width / std::max(1, width);
    if (developed.width != width * channels || developed.height != height) return;
    RavTestPeerBlacks blacks;
    blacks.peer = peer;
    for (int p = 0; p < 4; ++p) {
      // The position's darkest and brightest samples the peer left
      // unclipped give the factor, then the black.
      double lowRaw = 0, lowOut = 0, highRaw = -1, highOut = 0;
      // Bit 1 of p is the row's parity and bit 0 the column's: p = 2 starts at row 1, column 0.
      for (int y = p >> 1; y < height; y += 2)
        for (int x = p & 1; x < width; x += 2) {
          int v = 0;
          for (int c = 0; c < channels; ++c)
            v = std::max<int>(v, developed.samples[(static_cast<size_t>(y) * width + x) * channels + c]);
          if (v <= 0 || v >= 65535) continue;
          const double r = raw[static_cast<size_t>(y) * width + x];
          // A negative highRaw means no sample has been taken yet. This line must precede the
          // next, which sets highRaw; in the other order the first sample would not set lowRaw.
          if (highRaw < 0 || r < lowRaw) lowRaw = r, lowOut = v;
          if (highRaw < 0 || r > highRaw) highRaw = r, highOut = v;
        }
      // A single level gives no slope and would divide by zero. One such position drops the peer's
      // whole entry.
      if (!(highRaw > lowRaw)) return;
      const double factor = (highOut - lowOut) / (highRaw - lowRaw);
      // Raw 300 giving 400 and raw 1300 giving 4400 make the factor 4 and the black 300 - 400 / 4
      // = 200.
      blacks.black[p] = lowRaw - lowOut / factor;
    }
    out.push_back(blacks);
  };
  if (RavTestToolInstalled("dcraw")) {
    const std::string image = path + ".dark.pgm";
    measure("dcraw", "dcraw -d -4 -r 1 1 1 1 -c '" + path + "' > '" + image + "'", image);
  }
  if (RavTestToolInstalled("dcraw_emu")) {
    const std::string image = path + ".dark.ppm";
    measure("dcraw_emu", "dcraw_emu -4 -o 0 -r 1 1 1 1 -disinterp -Z '" + image + "' '" + path + "'", image);
  }
  return out;
}

void RavTestExpectPeersAgree(const std::vector<RavTestPeerImage>& peers, const std::vector<uint16_t>& ours, int width,
                             int rows, int scale, int margin) {
  for (const RavTestPeerImage& p : peers) {
    SCOPED_TRACE(p.peer);
    // A failed ASSERT leaves this function, so the peers after this one are then not compared.
    ASSERT_GE(p.width, width - margin);
    ASSERT_GE(p.height, rows - margin);
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < std::min(p.height, rows); ++y)
      for (int x = 0; x < std::min(p.width, width); ++x) {
        const uint32_t theirs = p.samples[static_cast<size_t>(y) * p.width + x] * static_cast<uint32_t>(scale);
        const uint16_t mine = ours[static_cast<size_t>(y) * width + x];
        // The count goes up only on a difference, and only the first one is described, which keeps
        // the failure message short.
        if (theirs != mine && mismatches++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(theirs) + " vs " +
                  std::to_string(mine);
      }
    EXPECT_EQ(mismatches, 0) << "first at " << first;
  }
}
