// A whole file through the verdict the information tool prints
// (KVRCheckFile): the capability query, the maker note's conversion, the
// raw input's opening and its pass over every sensor row, then the decoder's
// development at full size; and the content test KVRLooksLikeKorvelFile.
// The stream is named "f.kvr", so every file passes the name rule and is
// judged by its content.  A verdict must say why a file fails, and only a
// file that decodes may have no fault.  Inputs above 1 MB are skipped; the
// decoded-image limit is 256 KiB (the seeds are 64 x 32 frames), so a
// mutated size cannot make a run develop a large image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codec/KVRFileCheck.h"
#include "fuzz/RavFuzzCodecAttach.h"
#include "platform/rav_com.h"

namespace {

constexpr uint32_t kCheckImageLimit = 256u << 10;

volatile uint32_t g_checkSink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool attached = RavFuzzAttachCodec("kvr_file_check_fuzz", kCheckImageLimit);
  if (!attached || size > (1u << 20)) return 0;
  IStream* stream = nullptr;
  if (RavPlatformCreateNamedMemoryStream(data, size, L"f.kvr", &stream) != S_OK) return 0;
  const bool looks = KVRLooksLikeKorvelFile(stream);
  const KVRFileCheck check = KVRCheckFile(stream);
  // A failed check names its fault; a file that decodes has none.
  if ((check.verdict == KVRFileVerdict::kDecodes) != check.fault.empty()) std::abort();
  g_checkSink = g_checkSink + static_cast<uint32_t>(check.verdict) + (looks ? 1u : 0u) +
                static_cast<uint32_t>(check.fault.size());
  stream->Release();
  return 0;
}
