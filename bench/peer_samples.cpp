// Writes one set of sensor samples twice for bench/peers.sh: as a 16-bit
// ".kvr" file and as the fixture builder's uncompressed CFA DNG form.
//   peer_samples OUTDIR [WIDTH HEIGHT]   (6000 x 4000 by default)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/kvr_builder.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: peer_samples OUTDIR [WIDTH HEIGHT]\n");
    return 2;
  }
  KvrBuilderOptions o;
  o.width = argc == 4 ? std::atoi(argv[2]) & ~1 : 6000;
  o.height = argc == 4 ? std::atoi(argv[3]) & ~1 : 4000;
  if (o.width < 16 || o.height < 16 || o.width > 20000 || o.height > 20000) return 2;
  o.bigEndian = false;
  o.sample = [w = o.width, h = o.height](int x, int y) {
    // Smooth colour fields with some texture, within 12 bits.
    const int v = 300 + (x * 2000 / w) + (y * 1500 / h) + ((x * 7 + y * 13) & 63);
    return static_cast<uint16_t>(v > 4095 ? 4095 : v);
  };
  const std::string dir = argv[1];
  if (!KvrBuilder(o).WriteFile(dir + "/in.kvr")) return 1;
  o.dngForm = true;
  if (!KvrBuilder(o).WriteFile(dir + "/in.dng")) return 1;
  std::printf("%s/in.kvr and %s/in.dng: %d x %d\n", dir.c_str(), dir.c_str(), o.width, o.height);
  return 0;
}
