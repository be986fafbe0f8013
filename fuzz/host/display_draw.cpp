// The tiled-image display driven by hostile drawing requests: depth,
// dithering, mode, tile size, one to three small images with any alpha,
// scales 1/64..64, offsets, the target rectangle and any blend mode words,
// drawn into a stand-in target; then each converter at random sizes, clipped
// and not, into buffers of exactly the size it may write.  Nothing may be
// written outside a buffer and every drawing must end.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/RavXDispConvert.h"
#include "host/RavXTccbDisp.h"
#include "platform/rav_dc.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// Block sizes giving 32-, 64- and 128-pixel tiles of 4-byte pixels.
constexpr int32_t kBlocks[3] = {4096, 16384, 65536};

// Built once and shared by all inputs. The index is the same everywhere: managers[i] and
// sections[i] use tiles of kBlocks[i] bytes, so 4096 bytes at 4 per pixel are 1024 pixels, a 32 x
// 32 tile.
struct World {
  World() {
    // mkdtemp overwrites the X's in the string itself, so it needs a mutable buffer. dir is set
    // only when the folder was made and otherwise stays empty.
    std::string templ = (std::filesystem::temp_directory_path() / "ravdispfuzz.XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) dir = templ;
    const char* names[3] = {"Fuzz32", "Fuzz64", "Fuzz128"};
    for (int i = 0; i < 3; ++i) {
      // Amounts are counted in blocks, 64 for the pool and 256 for the section. With 4096-byte
      // blocks that is 256 KiB and 1 MiB.
      managers[i].InitPool(int64_t{64} * kBlocks[i], nullptr, 0, kBlocks[i]);
      sections[i] = managers[i].CreateSection(int64_t{256} * kBlocks[i], names[i], dir.c_str(), nullptr,
                                              int64_t{256} * kBlocks[i]);
    }
  }
  ~World() {
    // The sections were created with this folder's path, so they go before the folder does. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    for (auto& m : managers) m.DeleteAllSections();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  RavZTccbManager managers[3];
  RavZTccbSection* sections[3] = {};
};

// An image of up to 200 x 200 pixels: a fill pattern and a few written
// tiles whose alpha is opaque, clear, mixed or random.
RavZTccb* MakeImage(RavZByteReader& r, RavZTccbSection* section) {
  // Braced initialisers are evaluated left to right, so the four bytes are taken in input order.
  const uint8_t fill[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
  RavZTccb* t = section->CreateTccb(4, fill, 4, -1, 1, nullptr, -1);
  if (t == nullptr) return nullptr;
  const int32_t w = r.u8() % 200 + 1, h = r.u8() % 200 + 1;
  const int32_t tiles = r.u8() % 6;
  for (int32_t i = 0; i < tiles; ++i) {
    // Tile indices run from -1 to 6. At 32 pixels a 200-pixel side needs tiles 0 to 6, so -1 lies
    // before the image, and with larger tiles the high indices lie past its end.
    const int32_t tx = r.u8() % 8 - 1, ty = r.u8() % 8 - 1;
    const uint8_t kind = r.u8() % 4, seed = r.u8();
    RavZTccbPixelBlock b;
    // A tile that cannot be locked is skipped without an unlock. Its four choice bytes are already
    // consumed, so the next tile still reads its own.
    if (t->LockBlockWrite(&b, tx, ty, true) != 0) continue;
    const int32_t n = t->GetTileWidth() * t->GetTileHeight();
    for (int32_t p = 0; p < n; ++p) {
      uint8_t* px = b.m_address + 4 * static_cast<size_t>(p);
      px[0] = static_cast<uint8_t>(seed + p);
      px[1] = static_cast<uint8_t>(seed ^ p);
      px[2] = static_cast<uint8_t>(p >> 3);
      // Kind 2 alternates, with even pixels clear and odd ones opaque. Kind 3 wraps modulo 256:
      // pixel 7 gives 259, stored as 3.
      px[3] = kind == 0 ? 255 : kind == 1 ? 0 : kind == 2 ? static_cast<uint8_t>((p & 1) * 255) : static_cast<uint8_t>(p * 37);
    }
    t->UnlockBlock(&b, true);
  }
  // w and h do not depend on the tiles chosen above, so the rectangle may cover tiles that were
  // never written.
  t->ExpandValidRect(0, 0, w, h);
  return t;
}

RavZZoomMapping MakeZoom(RavZByteReader& r) {
  // 2^-6 .. 2^6, with a fraction.
  const double scale = std::ldexp(1.0 + (r.u8() % 16) / 16.0, static_cast<int>(r.u8() % 13) - 6);
  // The remainder keeps the sign of the 16-bit value, so offsets run from -599 to 599: -1000
  // becomes -400.
  const int32_t ox = static_cast<int16_t>(r.u16()) % 600, oy = static_cast<int16_t>(r.u16()) % 600;
  // The fraction can push the top exponent past the limit: 1.9375 * 64 is 124, which is cut to 64.
  // The low end needs no clamp, as the smallest product is exactly 1/64.
  return RavZZoomMapping(std::min(scale, 64.0), ox, oy);
}

// Sets up the dither, palette, blend and position state first, because the converters called below
// take none of it as arguments. The table and alpha vectors stay alive through all of those calls.
void ConvertersAtRandom(RavZByteReader& r) {
  RavXBuildDitherTables();
  RavXBuildDisplayPalette(1.8, 1.8, 1.8);
  std::vector<uint8_t> table(65536);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
  std::vector<int32_t> alpha(256);
  // The largest entry is 255 * 40000 = 10200000, which still fits an int32_t.
  for (int i = 0; i < 256; ++i) alpha[i] = static_cast<int32_t>(r.u8()) * 40000;  // beyond full weight too
  RavXSetBlendTables(static_cast<int32_t>(r.u32()), table.data(), table.data(), table.data(), alpha.data());
  RavXSetDisplayPosition(static_cast<int16_t>(r.u16()), static_cast<int16_t>(r.u16()));

  const RavXTileCopyFunc copies[] = {RavXTileCopy8, RavXTileCopy8Diffuse, RavXTileCopy8DiffuseInt, RavXTileCopy16,
                                     RavXTileCopy16Int, RavXTileCopy24, RavXTileCopy24Int, RavXTileCopy32,
                                     RavXTileCopy32Int, RavXTileCopy16Dither, RavXTileCopy16DitherInt};
  // Bytes per output pixel, matched to copies by index. Buffer size and row stride both come from
  // it, so a converter added to one array needs its entry at the same place in the other. The
  // stretch and clip pairs below work alike.
  const int copyBytes[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 2, 2};
  const RavXTileStretchFunc stretches[] = {
      RavXTileStretch8,          RavXTileStretch16,         RavXTileStretch16Int,       RavXTileStretch24,
      RavXTileStretch24Int,      RavXTileStretch32,         RavXTileStretch32Int,       RavXTileStretch16Dither,
      RavXTileStretch16DitherInt, RavXTileStretchAlpha16,   RavXTileStretchAlpha16Int,  RavXTileStretchAlpha24,
      RavXTileStretchAlpha24Int, RavXTileStretchAlpha24Pair, RavXTileStretchAlpha32,    RavXTileStretchAlpha32Int,
      RavXTileStretchAlpha32Pair};
  const int stretchBytes[] = {1, 2, 2, 3, 3, 4, 4, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  const RavXClipStretchFunc clips[] = {RavXClipStretch16,      RavXClipStretch16Int,      RavXClipStretch24,
                                       RavXClipStretch24Int,   RavXClipStretch32,         RavXClipStretch32Int,
                                       RavXClipStretchAlpha16, RavXClipStretchAlpha16Int, RavXClipStretchAlpha24,
                                       RavXClipStretchAlpha24Int, RavXClipStretchAlpha32, RavXClipStretchAlpha32Int,
                                       RavXBlendConvert,       RavXBlendConvert1Int,      RavXBlendConvert2Int,
                                       RavXBlendConvert3Int,   RavXBlendConvert4Int};
  const int clipBytes[] = {2, 2, 3, 3, 4, 4, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4, 4};
  // No byte table is needed here: the output goes back into the 4-byte source buffer with the
  // source's own stride.
  const RavXWorkConvertFunc works[] = {RavXWorkConvert8,       RavXWorkConvert15,      RavXWorkConvert15Dither,
                                       RavXWorkConvert16,      RavXWorkConvert16Int,   RavXWorkConvert16Dither,
                                       RavXWorkConvert16DitherInt, RavXWorkConvert24, RavXWorkConvert24Int,
                                       RavXWorkConvert32};

  // Each step consumes input, so the loop ends after eight steps or when the bytes run out.
  for (int step = 0; step < 8 && r.remaining() > 0; ++step) {
    const int32_t sw = r.u8() % 64 + 1, sh = r.u8() % 64 + 1;
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31 + step);
    switch (r.u8() % 4) {
      case 0: {
        const size_t k = r.u8() % std::size(copies);
        std::vector<uint8_t> dst(static_cast<size_t>(sw) * sh * copyBytes[k]);
        copies[k](sw, sh, src.data(), dst.data(), sw * copyBytes[k]);
        break;
      }
      case 1: {
        const size_t k = r.u8() % std::size(stretches);
        // The output size is independent of the source size, so the same call may enlarge (1 to
        // 128) or shrink (64 to 1).
        const int32_t dw = r.u8() % 128 + 1, dh = r.u8() % 128 + 1;
        std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * stretchBytes[k]);
        stretches[k](sw, sh, src.data(), dw, dh, dst.data(), dw * stretchBytes[k]);
        break;
      }
      case 2: {
        const size_t k = r.u8() % std::size(clips);
        const int32_t dw = r.u8() % 128 + 1, dh = r.u8() % 128 + 1;
        const int32_t skipX = r.u8() % dw, skipY = r.u8() % dh;
        // The visible part always ends inside the full output. With dw 10 and skipX 7, a byte of 5
        // gives 5 % 3 + 1 = 3, and 7 + 3 is exactly 10.
        const int32_t vw = r.u8() % (dw - skipX) + 1, vh = r.u8() % (dh - skipY) + 1;
        std::vector<uint8_t> dst(static_cast<size_t>(vw) * vh * clipBytes[k]);
        // The converter gets the full output size for its scaling, while the buffer and stride
        // cover only the visible part.
        clips[k](skipX, skipY, vw, vh, sw, sh, src.data(), dw, dh, dst.data(), vw * clipBytes[k]);
        break;
      }
      default: {
        const size_t k = r.u8() % std::size(works);
        // In place, as the display calls it.
        works[k](sw, sh, src.data(), src.data(), sw * 4, sw * 4);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static World world;
  RavZByteReader r(data, size);
  const uint8_t tile = r.u8() % 3;
  RavZTccbSection* section = world.sections[tile];
  if (section == nullptr) std::abort();  // the world is always made

  static const uint32_t kDepths[] = {0, 8, 15, 16, 24, 32, 4, 1};
  // Half of the requests carry an extra bit on top of the depth: 24 becomes 0x8018.
  const uint32_t depth = kDepths[r.u8() % 8] | (r.u8() % 2 ? 0x8000u : 0u);
  const bool work = r.u8() % 2 == 0;
  static const int32_t kBits[] = {8, 16, 24, 32};
  const int32_t bits = kBits[r.u8() % 4];
  const int32_t tw = r.u8() % 200 + 1, th = r.u8() % 200 + 1;
  HDC target = RavPlatformCreateTargetDC(tw, th, bits, r.u8() % 2 == 0);
  // Nothing but the shared world exists yet, so leaving here has nothing to free.
  if (target == nullptr) return 0;
  if (r.u8() % 3 == 0) SetICMMode(target, ICM_ON);

  const int32_t count = r.u8() % 3 + 1;
  // Entries at count and beyond stay null, which lets the cleanup loop walk all three.
  RavZTccb* images[3] = {};
  RavZZoomMapping zooms[3];
  RavZBlend blendObjects[3];
  RavZBlend* blends[3] = {};
  for (int32_t i = 0; i < count; ++i) {
    images[i] = r.u8() % 5 == 0 ? nullptr : MakeImage(r, section);
    zooms[i] = MakeZoom(r);
    // Kinds 0 and 3 leave blends[i] null, so that layer is drawn without a blend object.
    const uint8_t blendKind = r.u8() % 4;
    if (blendKind == 1) {
      blendObjects[i].SetMode(static_cast<int32_t>(r.u32()));
      blends[i] = &blendObjects[i];
    } else if (blendKind == 2) {
      blendObjects[i].SetMode(static_cast<int32_t>(r.u16()));
      // Written directly, past SetMode, so the tables belong to the 16-bit mode set above while
      // the mode word may say something else.
      blendObjects[i].m_mode = static_cast<int32_t>(r.u32());  // any mode word, tables or not
      // Drop tables: channels 1 and 2 may borrow channel 0, so it goes
      // only after them.
      const uint8_t drop = r.u8() % 6;
      // Drop values 0 and 2 keep every table.
      if (drop == 1 || drop == 3) blendObjects[i].m_channel[drop == 1 ? 1 : 2].Free();
      if (drop == 4) {
        for (int k : {2, 1, 0}) blendObjects[i].m_channel[k].Free();
      }
      if (drop == 5) blendObjects[i].m_alpha.Free();
      blends[i] = &blendObjects[i];
    }
  }
  // Mostly usable buffer requests; now and then a side below 1.
  const uint8_t requestKind = r.u8();
  // A side is normally odd, from 1 to 511. Request kinds divisible by 8 give a width from 0 down
  // to -255.
  const int32_t requestW = requestKind % 8 == 0 ? -static_cast<int32_t>(r.u8()) : r.u8() * 2 + 1;
  const int32_t requestH = requestKind % 8 == 1 ? 0 : r.u8() * 2 + 1;
  // The first two values range from -128 to 127 and the last two from 0 to 254, so the rectangle
  // may begin outside the target.
  const RavZRect rect(static_cast<int8_t>(r.u8()), static_cast<int8_t>(r.u8()), r.u8() % 255, r.u8() % 255);

  RavXTccbDisp disp;
  disp.SetBackgroundMode(r.u8() % 3);
  disp.SetBackgroundColor(r.u32() & 0xFFFFFF);
  // Init is given an image even when the first layer is null, so a blank one is made for it.
  RavZTccb* sample = images[0] != nullptr ? images[0] : section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  const int16_t initStatus = disp.Init(target, sample, depth, requestW, requestH, work);
  if (initStatus == 0) {
    disp.DrawImage(target, rect, images[0], r.u8() % 4 == 0 ? nullptr : &zooms[0]);
    disp.DrawLayersBlend(target, rect, images, zooms, blends, count);
    disp.DrawLayers(target, rect, images, zooms, count);
  } else if (disp.DrawImage(target, rect, images[0], &zooms[0]) != -1) {
    std::abort();  // a display that did not initialise must not draw
  }
  // The display was initialised with the target and the sample, so it is released before either of
  // them.
  disp.Release();
  // When sample is images[0], the loop below frees it. Without this test it would be freed twice.
  if (sample != images[0]) sample->Free();
  for (RavZTccb* t : images)
    if (t != nullptr) t->Free();
  RavPlatformDeleteTargetDC(target);

  // Runs on whatever bytes the drawing left, even when Init failed. With none left its loop takes
  // no step.
  ConvertersAtRandom(r);
  return 0;
}
