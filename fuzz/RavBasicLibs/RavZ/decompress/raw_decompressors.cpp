// The other makers' raw decompressors over arbitrary bytes.  Byte 0 picks
// Canon, Nikon, Sony, Kodak or bzip2; bytes 1..4 give the width (up to 4096)
// and height (up to 256); bytes 5..10 the table or tree, model id choice,
// split row, photometric, byte order and curve length; the rest is the
// stream.  Every row is decoded to the end or the first failure.
#include <cstdint>
#include <vector>

#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/decompress/RavZDecompressorSonyARW.h"
#include "RavZ/foundation/RavZByteReader.h"

// One header layout serves all five decoders, so a byte changes role with kind: model picks the
// Canon id, the Nikon curve flag, Sony's fourth Open argument or how much the bzip2 length is cut.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fixed fields take exactly 11 bytes (1 + 2 + 2 + 6 x 1), so an input of 11 bytes is
  // accepted and gives an empty stream.
  if (size < 11 || size > (1u << 20)) return 0;
  RavZByteReader h(data, 11);
  const int kind = h.u8() % 5;
  const int32_t width = 1 + h.u16le() % 4096;
  const int32_t height = 1 + h.u16le() % 256;
  // The byte is sign-extended, so 0xFF becomes -1 and negative tables reach Canon's Open.
  const int32_t table = static_cast<int8_t>(h.u8());
  const uint8_t model = h.u8();
  const int32_t split = h.u8();
  const uint8_t photometric = h.u8();
  const bool bigEndian = (h.u8() & 1) != 0;
  const int32_t curveLength = h.u8() * 17;
  RavZStorageMemBrowse storage(data + 11, static_cast<LONG>(size - 11));
  // One buffer is reused for every row; at width 4096 it holds 12296 samples.
  std::vector<uint16_t> row(static_cast<size_t>(width) * 3 + 8);
  switch (kind) {
    case 0: {
      RavZDecompressorCanon canon;
      const int32_t models[4] = {0x01140000, 0x01100000, 0x7777, static_cast<int32_t>(0x80000170u)};
      canon.ModelId = models[model & 3];
      // The two low bits of model are spent on the id, so the remaining six give 0..63 here.
      const int32_t rec[3] = {table, 0, static_cast<int32_t>(model >> 2)};
      if (canon.Open(&storage, rec, 12, nullptr) != 0) return 0;
      // The break leaves only this loop, so Close still runs after a failed row.
      for (int y = 0; y < height; ++y)
        if (canon.DecodeRows(row.data(), width, height) != 0) break;
      canon.Close();
      break;
    }
    case 1: {
      RavZDecompressorNikon nikon;
      RavZDecompressorNikon::_NikonDecodeParam p;
      p.splitRow = split;
      p.curvePresent = model & 1;
      p.predictors[0] = table * 1000;
      if (curveLength > 0 && p.curve.Alloc(curveLength, true))
        for (int32_t i = 0; i < curveLength; ++i) p.curve[i] = static_cast<uint16_t>(i);
      // The mask folds negative tables into 0..3: -1 becomes 3.
      if (nikon.Open(&storage, &p, table & 3) != 0) return 0;
      for (int y = 0; y < height; ++y)
        if (nikon.DecodeRows(row.data(), width) != 0) break;
      nikon.Close();
      break;
    }
    case 2: {
      RavZDecompressorSonyARW sony;
      if (sony.Open(&storage, width, height, model & 15, nullptr) != 0) return 0;
      // The bound is the decoder's padded height, not the requested one, and DecodeRow reports
      // success as true where the others return 0.
      for (int y = 0; y < sony.GetPaddedHeight(); ++y)
        if (!sony.DecodeRow(y)) break;
      sony.Close();
      break;
    }
    case 3: {
      RavZDecompressorKodak kodak;
      const int32_t ph = (photometric & 1) ? 6 : 32803;
      if (kodak.Open(&storage, static_cast<int32_t>(size - 11), ph, width, height, bigEndian) != 0) return 0;
      // Lengths of 4096 and above are skipped: byte 240 gives 4080 and is set, 241 gives 4097 and
      // is not.
      if (curveLength > 0 && curveLength < 4096) kodak.Curve().SetValidCount(curveLength);
      for (int y = 0; y < height; ++y)
        if (kodak.DecodeRow(row.data()) != 0) break;
      kodak.Close();
      break;
    }
    default: {
      std::vector<uint8_t> out(static_cast<size_t>(width) * height);
      // The stated length may fall up to 3 bytes short of the stream, and below zero when it is
      // empty: size 11 with model 3 passes -3.
      RavZDecompressBzip2(&storage, static_cast<int64_t>(size - 11) - (model & 3), out.data(),
                          static_cast<int64_t>(out.size()));
      break;
    }
  }
  return 0;
}
