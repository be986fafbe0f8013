// Layer documents are untrusted: the input's first byte holds flags (bit 0
// big-endian file, bit 1 a duplicate map, bit 2 lazy image records), the
// rest is the payload of the document's one chunk.  Up to four tiled surfaces
// are loaded from it in turn; each is rendered, hit-tested at one pixel, has
// its images loaded and is saved into a second document.  When every surface
// is gone no tile block may be left in use.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "RavZ/bitmap/RavZBSBitmap.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

constexpr int32_t kBlock = 4096;
// Images claiming more pixels are not saved again (time, not safety).
constexpr int64_t kMaxSavedPixels = int64_t{1} << 20;

struct Env {
  std::string dir;
  RavZTccbManager manager;
  RavZTccbSection* section = nullptr;
  Env() {
    dir = RavFuzzTempFolder("rav_fuzz_layerdoc");
    if (dir.empty()) std::abort();
    manager.InitPool(int64_t{2048} * kBlock, nullptr, 0, kBlock);
    section = manager.CreateSection(int64_t{16384} * kBlock, "Fuzz", dir.c_str(), nullptr, int64_t{16384} * kBlock);
  }
};

Env& GetEnv() {
  static Env* env = new Env;
  return *env;
}

void PutWord(std::vector<uint8_t>& b, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok;
}

int64_t Area(const RavZRect& r) { return r.IsEmpty() ? 0 : int64_t{r.Width()} * r.Height(); }

// Everything a loaded surface offers that reads its images.
void Exercise(RavZBSBitmap* s, RavZFileFormat* out) {
  RavZLayer layer;
  if (layer.InsertSurface(s, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr) != 0) {
    delete s;
    return;
  }
  RavZRect r;
  s->GetRect(&r, nullptr);
  const RavZRect view(r.left, r.top, RavZTccbSaturate(int64_t{r.left} + 64), RavZTccbSaturate(int64_t{r.top} + 64));
  RavZBSRenderingResult result;
  layer.Render(&result, view, nullptr, 1);
  int32_t indices[4] = {};
  int32_t count = 0;
  RavZRectList one(RavZRect(r.left, r.top, RavZTccbSaturate(int64_t{r.left} + 1), RavZTccbSaturate(int64_t{r.top} + 1)));
  s->HitTest(indices, &count, &one, 1, nullptr, nullptr);
  bool small = true;
  for (int plane = 0; plane < 2; ++plane) {
    if (RavZTccb* t = s->GetPlaneImage(plane)) small = small && Area(t->GetValidRect()) <= kMaxSavedPixels;
  }
  if (RavZTccb* t = s->GetThirdImage()) small = small && Area(t->GetValidRect()) <= kMaxSavedPixels;
  if (small && out) s->Save(out, -1, nullptr, nullptr, nullptr, 1);
  layer.EndInteraction();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  Env& env = GetEnv();
  if (env.section == nullptr) return 0;
  const uint8_t flags = data[0];
  const bool big = flags & 1;
  std::vector<uint8_t> f(76);
  RavZFileFormat::InitHeader(f.data());
  f.resize(64);
  PutWord(f, big ? 1 : 0, big);
  PutWord(f, 1, big);
  PutWord(f, 76, big);
  for (uint32_t v : {static_cast<uint32_t>(20 + size - 1), 1u, 7u, 1u, 20u}) PutWord(f, v, big);
  f.insert(f.end(), data + 1, data + size);
  const std::string in = env.dir + "/in.lay";
  const std::string out = env.dir + "/out.lay";
  if (!WriteFile(in, f)) return 0;

  const int32_t before = env.section->GetUsedHandleCount();
  {
    std::unique_ptr<RavZDupPointerMap> map(flags & 2 ? new RavZDupPointerMap : nullptr);
    RavZFileFormat file;
    RavZFileFormat saved;
    const bool canSave = saved.CreateChunkFile(out.c_str()) == 0 && saved.BeginChunk(7, 1) == 0;
    if (file.OpenChunkRead(in.c_str()) == 0 && file.NextChunk(nullptr, nullptr, nullptr) == 0) {
      for (int i = 0; i < 4; ++i) {
        RavZTccb* blank = env.section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
        if (blank == nullptr) break;
        auto* s = new RavZBSBitmap(blank);
        s->SetLazyLoad(flags & 4);
        s->EnableCache();
        int64_t p0 = 0, p1 = 0;
        file.Tell(&p0);
        const int16_t st = s->Load(&file, nullptr, map.get(), 1);
        file.Tell(&p1);
        if (st != 0) {
          delete s;
          break;
        }
        Exercise(s, canSave ? &saved : nullptr);
        if (p1 <= p0) break;
      }
      file.CloseChunkFile();
    }
    if (canSave) {
      saved.EndChunk();
      saved.CloseChunkFile();
    }
  }
  if (env.section->GetUsedHandleCount() != before) std::abort();
  unlink(in.c_str());
  unlink(out.c_str());
  return 0;
}
