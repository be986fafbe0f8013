// Peer decoders of the other makers' raw files, run as black boxes:
// `dcraw -D -4` and LibRaw's `unprocessed_raw` (Debian packages dcraw and
// libraw-bin, installed by scripts/setup.sh).  Tests wrap streams of the
// test encoders (support/raw_maker_encoders.h) in the containers the makers'
// files use (RavTestRawContainers.h), decode them with our code and compare
// every sample a peer prints.
//
// Also the noisy image the raw tests encode: smooth ramps with noise of
// every small size and some jumps of any size, so that every code length
// of the coders is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RavTestTempDir;

// width x height samples of the given depth, row-major.
std::vector<uint16_t> RavTestNoisyImage(int width, int height, int bits, uint32_t seed);

struct RavTestPeerImage {
  std::string peer;
  int width = 0;
  int height = 0;
  std::vector<uint16_t> samples;
};

// Whether a program is on the PATH.
bool RavTestToolInstalled(const std::string& tool);
// Whether at least one peer is installed.
bool RavTestRawPeersInstalled();
// A 16-bit binary PGM ("P5", maximum above 255, big-endian samples), or
// PPM ("P6"), whose width then counts samples (three to a pixel).
bool RavTestReadPgm16(const std::string& path, RavTestPeerImage& image);
// Writes the file into dir and runs every installed peer over it.  With
// mustDeliver, a peer that refuses the file or writes no image fails the
// test; without, it is left out of the answer (refused lists its name).
std::vector<RavTestPeerImage> RavTestRunRawPeers(const RavTestTempDir& dir, const std::string& name,
                                                 const std::vector<uint8_t>& file, bool mustDeliver = true,
                                                 std::vector<std::string>* refused = nullptr);
// The camera multipliers `dcraw -i -v` prints for the file (written into
// dir): red, green, blue and the second green, as dcraw holds them before
// it normalises them.  False when dcraw is not installed, refuses the file
// or prints none.
bool RavTestDcrawCameraMultipliers(const RavTestTempDir& dir, const std::string& name,
                                   const std::vector<uint8_t>& file, double multipliers[4]);
// The black level each peer subtracts at each position of the 2 x 2 colour
// pattern (row-major), measured on the developed linear samples of a CFA
// file (written into dir) whose stored samples are raw (width x height,
// smooth: every position takes levels far apart): dcraw's document mode
// and LibRaw's dcraw_emu without interpolation, both at unit multipliers,
// each developed sample being (raw - black) times one factor.  One entry
// per installed peer; a peer that fails leaves none.
struct RavTestPeerBlacks {
  std::string peer;
  double black[4] = {};
};
std::vector<RavTestPeerBlacks> RavTestPeerBlackLevels(const RavTestTempDir& dir, const std::string& name,
                                                      const std::vector<uint8_t>& file,
                                                      const std::vector<uint16_t>& raw, int width, int height);
// Every sample a peer shows within width x rows equals ours times scale; the
// peer must show at least the image less a margin of `margin` samples.
void RavTestExpectPeersAgree(const std::vector<RavTestPeerImage>& peers, const std::vector<uint16_t>& ours, int width,
                             int rows, int scale = 1, int margin = 4);
