// LZW strips against an arbitrary description: the first 16 bytes give the
// width, length, rows per strip (16 bits each), bits per sample, samples per
// pixel, planar configuration, predictor, strip index, a tiled width and the
// byte order (lowest bit of byte 13 set: "MM"); the rest is the strip.  Decoding must never fault, hang or allocate more than
// the strip could fill.
#include <cstdint>

#include "RavZ/decompress/RavZDecompressorLZWTiff.h"
#include "RavZ/foundation/RavZByteReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > (1u << 16)) return 0;
  RavZByteReader header(data, 16);
  RavZDecompressorLZWTiff::Description d;
  d.width = header.u16le();
  d.length = header.u16le();
  d.rowsPerStrip = static_cast<int16_t>(header.u16le());
  d.bitsPerSample = header.u8();
  d.samplesPerPixel = header.u8();
  d.planar = header.u8();
  d.predictor = header.u8();
  const int32_t strip = header.u8();
  d.tileWidth = header.u16le();
  d.tiled = d.tileWidth > 0;
  d.bigEndian = (header.u8() & 1) != 0;
  if (header.failed()) return 0;
  RavZDecompressorLZWTiff lzw;
  lzw.SetDescription(d);
  lzw.DecodeStrip(data + 16, static_cast<int32_t>(size - 16), strip);
  // A second strip reuses the table and must start clean.
  lzw.DecodeStrip(data + 16, static_cast<int32_t>((size - 16) / 2), 0);
  return 0;
}
