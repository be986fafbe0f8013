// Writes one set of sensor samples twice for bench/peers.sh: as a ".kvr"
// file (16-bit by default, or packed 12-bit or Huffman-coded) and as the
// fixture builder's uncompressed CFA DNG form.  The samples are the
// photograph-like scene of the development benchmarks (kvr_scene.h) at one
// of its exposures (dark, normal or bright).
// A Huffman-coded file may be written in STRIPS strips coded one by one.
// The ".kvr" file may carry an EXIF orientation (1 to 8) for the portrait
// runs; the DNG form stays upright.
//   peer_samples OUTDIR [WIDTH HEIGHT [COMPRESSION [SCENE [STRIPS [ORIENTATION]]]]]
//                (6000 x 4000, 1, dark, 1, 1)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvr_scene.h"
#include "support/kvr_builder.h"

int main(int argc, char** argv) {
  if (argc != 2 && (argc < 4 || argc > 8)) {
    std::fprintf(stderr,
                 "usage: peer_samples OUTDIR [WIDTH HEIGHT [1|32773|65001 [dark|normal|bright [STRIPS "
                 "[ORIENTATION]]]]]\n");
    return 2;
  }
  const int ev = KvrSceneEv(argc >= 6 ? argv[5] : "dark");
  if (ev < 0) {
    std::fprintf(stderr, "peer_samples: the scene is dark, normal or bright, not %s\n", argv[5]);
    return 2;
  }
  KvrBuilderOptions o;
  o.width = argc >= 4 ? std::atoi(argv[2]) & ~1 : 6000;
  o.height = argc >= 4 ? std::atoi(argv[3]) & ~1 : 4000;
  o.compression = argc >= 5 ? std::atoi(argv[4]) : 1;
  o.strips = argc >= 7 ? std::atoi(argv[6]) : 1;
  if (o.strips < 1 || o.strips > 64) return 2;
  const int orientation = argc == 8 ? std::atoi(argv[7]) : 1;
  if (o.compression != 1 && o.compression != 32773 && o.compression != 65001) return 2;
  if (orientation < 1 || orientation > 8) return 2;
  o.orientation = static_cast<uint16_t>(orientation);
  if (o.width < 16 || o.height < 16 || o.width > 20000 || o.height > 20000) return 2;
  o.bigEndian = false;
  o.sample = KvrPhotoSamples(o.width, o.height, ev);
  const std::string dir = argv[1];
  if (!KvrBuilder(o).WriteFile(dir + "/in.kvr")) return 1;
  o.dngForm = true;  // the DNG form is written uncompressed and upright
  o.compression = 1;
  o.orientation = 1;
  if (!KvrBuilder(o).WriteFile(dir + "/in.dng")) return 1;
  std::printf("%s/in.kvr and %s/in.dng: %d x %d, %s scene\n", dir.c_str(), dir.c_str(), o.width, o.height,
              argc >= 6 ? argv[5] : "dark");
  return 0;
}
