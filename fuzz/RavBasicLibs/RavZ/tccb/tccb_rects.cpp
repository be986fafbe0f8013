// Tiled buffers driven by hostile rectangles and pixel sizes: sequential
// writes and reads, copies into caller buffers, rectangle copies with
// clearing, merges and single-pixel access at any coordinates.  Every block
// taken must be given back when the buffers are freed.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"

namespace {

// Pool and section sizes are multiples of this: the pool gets 48 blocks (196608 bytes), the
// section 4096 blocks (16 MiB).
constexpr int32_t kBlock = 4096;
constexpr int64_t kMaxSide = 96;

struct World {
  World() {
    std::string templ = (std::filesystem::temp_directory_path() / "ravtccbfuzz.XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) dir = templ;
    mgr.InitPool(int64_t{48} * kBlock, nullptr, 0, kBlock);
    section = mgr.CreateSection(int64_t{4096} * kBlock, "Fuzz", dir.c_str(), nullptr, int64_t{4096} * kBlock);
  }
  ~World() {
    // The sections go first, while the manager and the directory they were created with still
    // exist; the members are destroyed only after this body.
    mgr.DeleteAllSections();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
};

// A rectangle from the input whose sides are kept small (its corner may lie
// anywhere).
RavZRect ReadRect(RavZByteReader& r) {
  const auto left = static_cast<int32_t>(r.u32());
  const auto top = static_cast<int32_t>(r.u32());
  // A byte of 0 gives -8, 8 gives 0 and 95 gives 87, so empty and inverted rectangles turn up
  // beside ordinary ones.
  const int64_t w = static_cast<int64_t>(r.u8()) % kMaxSide - 8;
  const int64_t h = static_cast<int64_t>(r.u8()) % kMaxSide - 8;
  // The sums are formed in 64 bits, so a corner near INT32_MAX cannot overflow before it is
  // narrowed. The sides may come out shorter than w and h, which is why the caller measures the
  // rectangle again.
  return RavZRect(left, top, RavZTccbSaturate(left + w), RavZTccbSaturate(top + h));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // Built on the first call and shared by all later inputs, so a block kept by one run would still
  // be counted in the next.
  static World world;
  if (world.section == nullptr) return 0;
  RavZByteReader r(data, size);
  const int32_t bpp = static_cast<int32_t>(r.u8() % 20);
  // A braced list is evaluated from left to right, so the three pattern bytes keep their input
  // order.
  const uint8_t pattern[3] = {r.u8(), r.u8(), r.u8()};
  RavZTccb* t = world.section->CreateTccb(bpp, pattern, 3, -1, 1, nullptr, -1);
  if (t == nullptr) {
    if (bpp >= 1) std::abort();  // every size from 1 to 19 fits a block
    return 0;
  }
  std::vector<uint8_t> line;
  for (int step = 0; step < 12 && r.ok() && r.remaining() > 0; ++step) {
    const uint8_t op = r.u8() % 7;
    const RavZRect rect = ReadRect(r);
    // A rectangle cut off by the end of the input is dropped, not used with partial values.
    if (!r.ok()) break;
    const int64_t w = static_cast<int64_t>(rect.right) - rect.left;
    const int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
    switch (op) {
      case 0:
      case 1: {
        const bool write = op == 0;
        RavZTccbSequential* s = t->OpenSequential(rect, write, uint8_t(step % 3), step % 2 == 1, 17, nullptr, nullptr);
        // Opening must fail for an empty or inverted rectangle and for no other.
        if ((s == nullptr) != (w <= 0 || h <= 0)) std::abort();
        if (s == nullptr) break;
        line.assign(static_cast<size_t>(w * bpp), uint8_t(step));
        for (int64_t y = 0; y < h; ++y) {
          if (write) {
            s->PutLine(line.data());
          } else {
            const unsigned char* p = s->GetLinePointer();
            // Copying the whole row touches each of its w * bpp bytes, so a short line shows up
            // under the sanitizers.
            if (p != nullptr) line.assign(p, p + w * bpp);
          }
        }
        t->CloseSequential(s);
        break;
      }
      case 2: {
        const int32_t bw = static_cast<int32_t>(r.u8() % 40);
        const int32_t bh = static_cast<int32_t>(r.u8() % 40);
        std::vector<uint8_t> buffer(static_cast<size_t>(bw) * bh * 8 + 1);
        const RavZRect dst(static_cast<int8_t>(r.u8()), static_cast<int8_t>(r.u8()), 0, 0);
        // Same size as the source, but the corner lies in -128 to 127 while the buffer has at most
        // 39 columns and rows, so the target may fall partly or wholly outside it.
        const RavZRect d(dst.left, dst.top, RavZTccbSaturate(dst.left + w), RavZTccbSaturate(dst.top + h));
        t->CopyRectToBuffer(rect, d, buffer.data(), bw, bh);
        break;
      }
      case 3: {
        RavZTccb* c = world.section->CopyTccbRect(rect, t, step % 2 == 0, -1, 0, nullptr);
        if (c != nullptr) c->Free();
        break;
      }
      case 4:
        t->Optimize(&rect, step % 2 == 0, nullptr);
        break;
      case 5: {
        int32_t tx = 0, ty = 0, ox = 0, oy = 0;
        t->PointToTile(rect.left, rect.top, &tx, &ty, &ox, &oy);
        // Offsets must lie inside the tile for negative coordinates too; a plain % would give -1
        // for x = -1.
        if (ox < 0 || oy < 0 || ox >= t->GetTileWidth() || oy >= t->GetTileHeight()) std::abort();
        RavZTccbPixelBlock b;
        if (t->LockBlockWrite(&b, tx, ty, false) == 0) {
          // Flips one bit in the pixel's first byte: with tiles 64 wide, 4 bytes per pixel, ox 3
          // and oy 2, that is byte (2 * 64 + 3) * 4 = 524.
          b.m_address[(static_cast<size_t>(oy) * t->GetTileWidth() + ox) * bpp] ^= 1;
          t->UnlockBlock(&b, step % 2 == 0);
        }
        break;
      }
      default: {
        std::vector<uint8_t> px(static_cast<size_t>(bpp));
        t->GetPixel(rect.left, rect.top, px.data());
        break;
      }
    }
  }
  t->Free();
  // The count covers the whole section, so it can be checked only after the buffer itself is
  // freed.
  if (world.section->GetUsedHandleCount() != 0) std::abort();
  return 0;
}
