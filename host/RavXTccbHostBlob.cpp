// The JPEG payload codec of the host's section: tile payloads whose image
// part is stored as JPEG are decoded into and encoded from a Tccb through the
// engine's image-file reader and writer.  Each call works on its own reader
// or writer instance, so several payloads can be coded at once.
#include <cstdint>
#include <cstring>
#include <new>

#include "host/RavXTccbHost.h"
#include "host/RavXTccbHostState.h"
#include "RavZ/foundation/RavZImageFileIO.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr int16_t kOutOfMemory = RAVZ_ST_ALLOC;
constexpr int16_t kSequentialFailed = RAVZ_ST_TCCB_SEQUENTIAL;

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Copies the reader's lines into rect of tccb, top to bottom.  A reader
// that cannot start, ends early or a line the Tccb refuses is the decode's
// failure: a damaged payload must not pass as a part-filled rectangle.
int16_t CopyLines(RavZImageFileIORead* reader, RavZTccb* tccb, const RavZRect& rect, int32_t flags) {
  int16_t status = reader->BeginRead(tccb->GetBytesPerPixel() * 8, 0, -1);
  if (status != 0) return status;
  if (RavZTccbSequential* seq =
          tccb->OpenSequential(rect, true, static_cast<uint8_t>(flags), false, 17, nullptr, nullptr)) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      const uint8_t* line = reader->ReadLine();
      if (line == nullptr || seq->PutLine(line) != 0) {
        status = RAVX_HOST_ERR_DECODE;
        break;
      }
    }
    tccb->CloseSequential(seq);
  } else {
    status = kSequentialFailed;
  }
  const int16_t ended = reader->EndRead();
  return status != 0 ? status : ended;
}

}  // namespace

int16_t RavXTccbHost::DecodeJpegBlob(RavZTccb* tccb, const void* data, int32_t size, int32_t x, int32_t y,
                                     int32_t flags) {
  RavZImageFileIORead* prototype = RavXTccbHostValues().reader;
  if (prototype == nullptr || tccb == nullptr) return RAVX_HOST_ERR_DECODE;
  RavZImageFileIORead* reader = prototype->Clone();
  if (reader == nullptr) return RAVX_HOST_ERR_DECODE;
  int16_t status = reader->OpenMemory(data, size, "jpg");
  if (status != 0) {
    prototype->Delete(reader);
    return status;
  }
  RavZImageFileIOLayerInfo* info = reader->NewLayerInfo();
  if (info == nullptr) {
    status = RAVX_HOST_ERR_DECODE;
  } else {
    status = reader->GetLayerInfo(info, 0);
  }
  if (status == 0) {
    int32_t originX = 0, originY = 0, width = 0, height = 0;
    info->GetSize(&originX, &originY);
    info->GetLayerSize(&width, &height, -1);
    if (width > 0 && height > 0) {
      // The image sits at its own origin plus (x, y); a rectangle that
      // leaves the coordinate range is refused.
      const int64_t left = int64_t{originX} + x;
      const int64_t top = int64_t{originY} + y;
      if (!FitsInt32(left) || !FitsInt32(top) || !FitsInt32(left + width) || !FitsInt32(top + height)) {
        status = RAVX_HOST_ERR_DECODE;
      } else {
        const RavZRect rect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + width),
                            static_cast<int32_t>(top + height));
        status = CopyLines(reader, tccb, rect, flags);
      }
    }
  }
  if (info != nullptr) reader->DeleteLayerInfo(info);
  reader->Close();
  prototype->Delete(reader);
  return status;
}

int16_t RavXTccbHost::EncodeJpegBlob(RavZTccb* tccb, void** data, int32_t* size, void* layerInfo) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  RavZImageFileIOWrite* prototype = RavXTccbHostValues().writer;
  if (prototype == nullptr || tccb == nullptr || data == nullptr || size == nullptr) return RAVX_HOST_ERR_ENCODE;
  RavZImageFileIOWrite* writer = prototype->Clone();
  if (writer == nullptr) return RAVX_HOST_ERR_ENCODE;
  int16_t status = writer->OpenMemory("jpg");
  if (status != 0) {
    prototype->Delete(writer);
    return status;
  }
  RavZImageFileIOLayerInfo* info = writer->NewLayerInfo();
  const RavZRect rect = tccb->GetValidRect();
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  if (info == nullptr || (!rect.IsEmpty() && (width > INT32_MAX || height > INT32_MAX))) {
    status = RAVX_HOST_ERR_ENCODE;
  } else if (!rect.IsEmpty()) {
    if (layerInfo != nullptr) info->Assign(static_cast<RavZImageFileIOLayerInfo*>(layerInfo));
    info->SetLayerCount(1);
    info->SetSize(rect.left, rect.top);
    info->SetLayerSize(static_cast<int32_t>(width), static_cast<int32_t>(height), -1);
    status = writer->BeginWrite(info, tccb->GetBytesPerPixel() * 8);
    if (status == 0) {
      RavZTccbSequential* seq = tccb->OpenSequential(rect, false, 0, false, 17, nullptr, nullptr);
      if (seq == nullptr) {
        status = kSequentialFailed;
      } else {
        int32_t lines = 0;
        for (; lines < height; ++lines) {
          const unsigned char* line = seq->GetLinePointer();
          if (line == nullptr || writer->WriteLine(line) != 0) break;
        }
        tccb->CloseSequential(seq);
        if (lines < height) status = RAVX_HOST_ERR_ENCODE;
      }
      // The end writes the stream's last bytes: a payload without them is
      // no payload.
      if (writer->EndWrite() != 0 && status == 0) status = RAVX_HOST_ERR_ENCODE;
    }
  }
  if (info != nullptr) writer->DeleteLayerInfo(info);
  if (writer->Close() != 0 && status == 0) status = RAVX_HOST_ERR_ENCODE;
  if (status == 0) {
    const int32_t n = writer->GetMemorySize();
    const uint8_t* bytes = writer->GetMemoryData();
    if (n > 0 && bytes != nullptr) {
      uint8_t* out = new (std::nothrow) uint8_t[static_cast<size_t>(n)];
      if (out == nullptr) {
        status = kOutOfMemory;
      } else {
        std::memcpy(out, bytes, static_cast<size_t>(n));
        *data = out;
        *size = n;
      }
    }
  }
  writer->FreeMemory();
  prototype->Delete(writer);
  return status;
}
