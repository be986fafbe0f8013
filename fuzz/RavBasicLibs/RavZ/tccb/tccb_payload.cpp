// Tccb payloads of hostile chunk files: the input is written to a file and
// read as a chunk file whose every chunk is peeked and loaded into a section
// of 4096-byte blocks, with one map shared by the whole file and a blob codec
// that stores raw pixels.  Every loaded buffer is read over its valid
// rectangle; when all are released no block may be left in use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbPayload.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"

namespace {

constexpr int32_t kBlock = 4096;
// Descriptors claiming more pixels are passed over (time, not safety).
constexpr int64_t kMaxPixels = int64_t{1} << 18;

// Blob: width and height (little-endian words), then 4-byte pixels.
int16_t BlobDecode(RavZTccb* t, const void* data, int32_t size, int32_t left, int32_t top, int32_t) {
  RavZByteReader r(data, static_cast<uint64_t>(size), RavZByteOrder::Little);
  const int64_t w = r.u32() & 0xFFF;
  const int64_t h = r.u32() & 0xFFF;
  if (!r.ok() || w == 0 || h == 0 || static_cast<uint64_t>(w * h * 4) > r.remaining()) return -1;
  if (int64_t{left} + w > INT32_MAX || int64_t{top} + h > INT32_MAX) return -1;
  const RavZRect rect(left, top, static_cast<int32_t>(left + w), static_cast<int32_t>(top + h));
  RavZTccbSequential* s = t->OpenSequential(rect, true, 0, false, 17, nullptr, nullptr);
  if (s == nullptr) return -1;
  std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
  int16_t st = 0;
  for (int64_t y = 0; y < h && st == 0; ++y) {
    r.getBytes(line.data(), line.size());
    st = s->PutLine(line.data());
  }
  const int16_t closed = t->CloseSequential(s);
  return st != 0 ? st : closed;
}

int16_t BlobEncode(RavZTccb*, void** data, int32_t* size, void*) {
  *data = nullptr;
  *size = 0;
  return -1;
}

struct World {
  World() {
    std::string templ = (std::filesystem::temp_directory_path() / "ravpayloadfuzz.XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) dir = templ;
    mgr.InitPool(int64_t{256} * kBlock, nullptr, 0, kBlock);
    section = mgr.CreateSection(int64_t{8192} * kBlock, "Fuzz", dir.c_str(), nullptr, int64_t{8192} * kBlock);
    if (section != nullptr) section->SetCodecCallbacks(BlobDecode, BlobEncode);
  }
  ~World() {
    mgr.DeleteAllSections();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
};

// Reads every line of the valid rectangle, so that unset bytes show up
// under the sanitizers.
void ReadAll(RavZTccb* t) {
  const RavZRect v = t->GetValidRect();
  if (v.IsEmpty() || int64_t{v.Width()} * v.Height() > kMaxPixels) return;
  RavZTccbSequential* s = t->OpenSequential(v, false, 0, false, 17, nullptr, nullptr);
  if (s == nullptr) std::abort();
  const size_t bytes = static_cast<size_t>(v.Width()) * static_cast<size_t>(t->GetBytesPerPixel());
  volatile uint32_t sum = 0;
  for (int32_t y = v.top; y < v.bottom; ++y) {
    const unsigned char* line = s->GetLinePointer();
    if (line == nullptr) std::abort();
    uint32_t acc = 0;
    for (size_t i = 0; i < bytes; ++i) acc += line[i];
    sum = sum + acc;
  }
  t->CloseSequential(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static World world;
  if (world.section == nullptr) return 0;
  const std::string path = world.dir + "/input.iif";
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  fwrite(data, 1, size, out);
  fclose(out);

  RavZTccb* base = world.section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  if (base == nullptr) std::abort();
  std::vector<RavZTccb*> loaded;
  {
    RavZFileFormat file;
    RavZDupPointerMap map;
    if (file.OpenChunkRead(path.c_str()) == 0) {
      for (size_t steps = 0; steps <= size / 20 + 1; ++steps) {
        if (file.NextChunk(nullptr, nullptr, nullptr) != 0) break;
        int64_t before = 0;
        int64_t after = 0;
        uint32_t encoding = 0;
        RavZRect rect;
        file.Tell(&before);
        if (RavZTccbPeekIif(&file, &encoding, &rect) != 0) continue;
        file.Tell(&after);
        if (after != before) std::abort();
        const int64_t w = int64_t{rect.right} - rect.left;
        const int64_t h = int64_t{rect.bottom} - rect.top;
        if (w > 0 && h > 0 && w * h > kMaxPixels) continue;
        RavZTccb* t = base->LoadFromFile(&file, 0, -1, 0, nullptr, nullptr, &map);
        if (t != nullptr) {
          ReadAll(t);
          loaded.push_back(t);
        }
      }
      file.CloseChunkFile();
    }
  }
  for (RavZTccb* t : loaded) t->Free();
  base->Free();
  if (world.section->GetUsedHandleCount() != 0) std::abort();
  unlink(path.c_str());
  return 0;
}
