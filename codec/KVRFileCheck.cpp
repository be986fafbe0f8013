#include "codec/KVRFileCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/manager/RavETiffProbes.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYStorageIStream.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRFacade.h"
#include "codec/KVRMetadata.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelRawReadParam.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

constexpr int32_t kKorvelHeaderBytes = 512;
// Rows of the full-size frame the check copies (its development is whole).
constexpr UINT kCheckedRows = 16;

void Rewind(IStream* stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// The raw input opened on the storage as a development opens it, the maker
// note converted for the first development's record, then one pass over
// every row; empty when all went well, else the fault.
std::string InputFault(RavZStorage* storage, const RavBRawReadParam& record) {
  RavEISInputBayerKVR input;
  if (RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return "the file cannot be read";
  if (input.OpenInternalProfiled(storage, -2) != 0) {
    const std::string& fault = input.GetOpenFault();
    return fault.empty() ? "the sensor data cannot be opened" : fault;
  }
  const std::string conversion = input.NoteConversionFault(record);
  if (!conversion.empty()) {
    input.CloseInput();
    return conversion;
  }
  RavZRect image;
  input.GetImageRect(&image);
  if (input.OpenSequentialRead(&image, nullptr) != 0) {
    const std::string& fault = input.GetOpenFault();
    input.CloseInput();
    return fault.empty() ? "the sensor rows cannot be read" : fault;
  }
  std::vector<uint16_t> line;
  try {
    line.resize(static_cast<size_t>(image.Width()));
  } catch (const std::exception&) {
    input.CloseSequentialRead();
    input.CloseInput();
    return "out of memory for a row of " + std::to_string(image.Width()) + " samples";
  }
  std::string fault;
  for (int32_t y = image.top; y < image.bottom && fault.empty(); ++y) {
    if (input.GetLine(line.data()) != 0)
      fault = "sensor row " + std::to_string(y) + " cannot be decoded (the sensor data are corrupt)";
  }
  input.CloseSequentialRead();
  input.CloseInput();
  return fault;
}

// The decoder itself, driven as a host drives it, developing the file at
// full size, the development every other size must agree with: what the
// development's own stages refuse fails here.  The first band of rows is
// copied, which develops the whole frame into the decoder's cache.  Empty
// when it decodes, else the step that failed with the decoder's answer
// ("developing the pixels failed with 0x80004005"); *result is that answer.
std::string DecoderFault(IStream* stream, HRESULT* result) {
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  const char* step = "creating the decoder";
  HRESULT hr = KVRCreateDecoder(IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder));
  DWORD capability = 0;
  if (SUCCEEDED(hr)) {
    Rewind(stream);
    step = "the capability query";
    hr = decoder->QueryCapability(stream, &capability);
  }
  if (SUCCEEDED(hr)) {
    step = "initialising the decoder";
    hr = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
  }
  if (SUCCEEDED(hr)) {
    step = "getting the frame";
    hr = decoder->GetFrame(0, &frame);
  }
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) {
    step = "sizing the picture";
    hr = frame->GetSize(&width, &height);
  }
  if (SUCCEEDED(hr)) {
    // A picture of no pixels is the decoder's fault to report, never a
    // shortage of memory.
    step = "developing the pixels";
    const UINT rows = std::min<UINT>(height, kCheckedRows);
    const uint64_t stride = uint64_t{width} * 6, bytes = stride * rows;
    if (width == 0 || height == 0 || bytes > 0x7FFFFFFF) {
      hr = WINCODEC_ERR_BADIMAGE;
    } else {
      std::vector<BYTE> pixels;
      try {
        pixels.resize(static_cast<size_t>(bytes));
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
      const WICRect band = {0, 0, static_cast<INT>(width), static_cast<INT>(rows)};
      if (SUCCEEDED(hr))
        hr = frame->CopyPixels(&band, static_cast<UINT>(stride), static_cast<UINT>(bytes), pixels.data());
    }
  }
  if (frame) frame->Release();
  if (decoder) decoder->Release();
  Rewind(stream);
  *result = hr;
  if (SUCCEEDED(hr)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return std::string(step) + " failed with " + text;
}

}  // namespace

bool KVRLooksLikeKorvelFile(IStream* stream) {
  if (stream == nullptr) return false;
  try {
    RavYStorageIStream storage(stream);
    // The first 512 bytes, zeros past the end of a shorter file.
    uint8_t head[kKorvelHeaderBytes] = {};
    LONG count = kKorvelHeaderBytes;
    if (storage.Seek(0, RAVZ_SEEK_SET) != 0 || storage.Read(head, count) != 0) count = 0;
    const bool app1 = count >= kKVRApp1TiffBase && KVRIsApp1Exif(head);
    const uint32_t base = app1 ? kKVRApp1TiffBase : 0;
    int32_t order = 0;
    uint32_t ifd = 0;
    bool korvel = false;
    // A DNG (a DNG version in IFD 0) is another kind of file, even when it
    // carries the maker's name and note.
    if (RavEReadTiffHeader(&storage, base, &order, &ifd) == 0 &&
        RavEFindIFDTag(&storage, base, ifd, order, kKVRDngVersionTag, nullptr) != 0) {
      uint8_t shifted[kKorvelHeaderBytes] = {};
      std::memcpy(shifted, head + base, sizeof shifted - base);
      korvel = RavZTiffExifKorvel::CheckKVRHeader(shifted, sizeof shifted);
      uint32_t exif = 0, note = 0;
      uint8_t signature[3] = {};
      LONG n = 3;
      if (!korvel && RavEFindIFDLongTag(&storage, base, ifd, order, &exif, nullptr) == 0 &&
          RavEFindMakerNoteEntry(&storage, base, exif, order, &note) == 0 &&
          static_cast<uint64_t>(base) + note <= 0x7FFFFFFF &&
          storage.Seek(static_cast<LONG>(base + note), RAVZ_SEEK_SET) == 0 && storage.Read(signature, n) == 0 &&
          n == 3)
        korvel = std::memcmp(signature, "ZOT", 3) == 0;
    }
    Rewind(stream);
    return korvel;
  } catch (const std::exception&) {
    Rewind(stream);
    return false;
  }
}

KVRFileCheck KVRCheckFile(IStream* stream) {
  KVRFileCheck out;
  if (stream == nullptr) {
    out.fault = "no stream";
    return out;
  }
  // A check that fails while an allocation was given up says nothing of
  // the file: the decoder answers such a failure as out of memory too.
  const RavZAllocationWatch watch;
  auto outOfMemory = [&](const std::string& step) {
    out.verdict = KVRFileVerdict::kOutOfMemory;
    out.fault = "too little memory to check it (" + step + ")";
    Rewind(stream);
    return out;
  };
  auto refuse = [&](std::string fault) {
    if (watch.Failed()) return outOfMemory(fault);
    out.verdict = KVRLooksLikeKorvelFile(stream) ? KVRFileVerdict::kDamaged : KVRFileVerdict::kNotKorvel;
    out.fault = std::move(fault);
    Rewind(stream);
    return out;
  };
  auto damaged = [&](std::string fault) {
    if (watch.Failed()) return outOfMemory(fault);
    out.verdict = KVRFileVerdict::kDamaged;
    out.fault = std::move(fault);
    Rewind(stream);
    return out;
  };
  try {
    // The capability query: the IFD reader of the first directory, then the
    // content and name test.
    // Released also when the reading throws.
    struct Factory {
      IWICComponentFactory* p = nullptr;
      ~Factory() {
        if (p) p->Release();
      }
    } factory;
    if (FAILED(KVRCreateComponentFactory(&factory.p))) return refuse("the imaging factory cannot be made");
    IWICMetadataReader* ifd = nullptr;
    const HRESULT hr = KVRCreateIfdReader(stream, factory.p, &ifd);
    if (ifd) ifd->Release();
    if (FAILED(hr)) return refuse("IFD 0 cannot be read");
    std::string why;
    if (!KVRCheckStream(stream, &why)) {
      // A name the rule refuses is another kind of file, whatever it holds.
      if (!KVRStreamHasKvrName(stream)) {
        out.fault = why;
        Rewind(stream);
        return out;
      }
      return refuse(why);
    }

    // The first development: the maker note read and converted with the
    // default settings, then the raw input opened and its rows read.
    RavYStorageIStream storage(stream);
    RavZTiffExifKorvel note;
    const bool read = RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET) == 0 && note.Read(&storage) == 0;
    const RavEKorvelDevelopParameter defaults;
    RavBRawReadParam record, linear;
    if (RavEKorvelMakeUpRawReadParam(&record, &defaults, false, true, true, read ? &note : nullptr, &linear) != 0)
      return damaged("the maker note's settings cannot be converted");
    std::string fault = InputFault(&storage, record);
    if (!fault.empty()) return damaged(fault);
    HRESULT decoded = S_OK;
    const std::string failedStep = DecoderFault(stream, &decoded);
    if (decoded == KVR_E_THREAD_REFUSED) {
      // Says where, not that the file cannot be developed: this verdict is
      // no verdict on the file.
      out.verdict = KVRFileVerdict::kCannotCheck;
      out.fault = "the system refused the decoder a thread (a limit on threads or processes) (" + failedStep + ")";
      Rewind(stream);
      return out;
    }
    fault = failedStep.empty() ? failedStep : "the decoder cannot develop it (" + failedStep + ")";
    if (decoded == E_OUTOFMEMORY) return outOfMemory(fault);
    if (!fault.empty()) return damaged(fault);
  } catch (const std::bad_alloc&) {
    return outOfMemory("an allocation failed");
  } catch (const std::exception& e) {
    // Only memory's exception is memory: any other comes from a size or
    // count of the file's that no container holds.
    return refuse(std::string("a size or count in the file is out of range (") + e.what() + ")");
  }
  out.verdict = KVRFileVerdict::kDecodes;
  Rewind(stream);
  return out;
}
