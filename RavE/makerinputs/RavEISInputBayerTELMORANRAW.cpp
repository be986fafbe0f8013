// The engine's raw container input.
#include "RavE/makerinputs/RavEISInputBayerTELMORANRAW.h"

#include <new>
#include <string>

#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "platform/rav_path.h"

namespace {

// The side file of a container path with another extension, opened for
// reading; empty when the path has none or the file cannot be opened.
RavZObjContainer<RavZStorage> OpenSideFile(const std::string& path, const char* extension) {
  RavZObjContainer<RavZStorage> out;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory name. So /a/img.raw with .jpg becomes
  // /a/img.jpg, while /a.b/img becomes /a.b/img.jpg.
  std::string side = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? path + extension
                         : path.substr(0, dot) + extension;
  RavZStorageFile* file = RavZStorageFile::Create(side.c_str());
  if (!file) return out;
  RavZObjContainer<RavZStorageFile> holder(file);
  if (file->Reopen(1) != 0) return out;
  out.Assign(holder);
  return out;
}

}  // namespace

RavEISInputBayerTELMORANRAW::RavEISInputBayerTELMORANRAW() {
  RavZTiffExifTELMORANRAW parser;
  SetTiffExif(&parser);
}

// Closing here lets virtual calls still reach this class's overrides, which they could not do from
// a base destructor.
RavEISInputBayerTELMORANRAW::~RavEISInputBayerTELMORANRAW() { CloseStorage(); }

RavEISInputBayerTELMORANRAW* RavEISInputBayerTELMORANRAW::CreateInstance() {
  return new (std::nothrow) RavEISInputBayerTELMORANRAW;
}

void RavEISInputBayerTELMORANRAW::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

int16_t RavEISInputBayerTELMORANRAW::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                                  RavZRect* imageRect, RavZChannelInfo* black,
                                                  RavZChannelInfo* maxima, RavEImageInfo* info) {
  m_rowBuffer.Free();
  if (!info) return -1;
  // The object's own parser is fetched before the base opening, since the side files must be set
  // on it before the container is read.
  RavZTiffExif* exif = GetTiffExif();
  auto* container = exif && exif->GetClassType() == 140 ? dynamic_cast<RavZTiffExifTELMORANRAW*>(exif) : nullptr;
  if (!container) return -1;

  // The side files of a container opened from a file.
  RavYPathSpecA path;
  // A storage without a path skips this step, and the container is then opened without side files.
  if (GetPathSpec(&path) == 0) {
    std::string posix;
    if (RavPlatformToPosixPath(path.GetPathA(), &posix) && !posix.empty()) {
      const RavZObjContainer<RavZStorage> jpeg = OpenSideFile(posix, ".jpg");
      const RavZObjContainer<RavZStorage> log = OpenSideFile(posix, ".log");
      // Either side file may be absent; null is passed in its place.
      container->SetSourceFiles(jpeg ? &jpeg : nullptr, log ? &log : nullptr);
    }
  }
  const int16_t read = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black,
                                                         maxima, info);
  // The side files are withdrawn before the result is tested, so they are detached after a failed
  // reading too.
  container->SetSourceFiles(nullptr, nullptr);
  if (read != 0) return -1;
  // From here on the values come from the Exif held by the image info, not from the parser that
  // received the side files.
  auto* opened = dynamic_cast<RavZTiffExifTELMORANRAW*>(info->GetTiffExif());
  if (!opened) return -1;

  m_coding = opened->GetRawDataFormat();
  // 8 is the starting value for the data offset; the result of the getter is not tested.
  int64_t offset = 8;
  opened->GetRawDataOffset(&offset);
  m_dataOffset = offset;
  m_pattern = 0;
  // A request of -2 leaves the choice to this class, which takes 17.
  const int32_t format = requestedFormat == -2 ? 17 : requestedFormat;
  if (format != 16 && format != 17) return -1;
  if (pixelFormat) *pixelFormat = format;
  if (black) black->SetAll(0);
  // 4095, the largest 12-bit value, stands until the container supplies its three levels; the
  // fourth maximum is 4095 in every case.
  uint16_t white[3] = {4095, 4095, 4095};
  opened->GetWhiteLevels(white);
  if (maxima) maxima->Set(white[0], white[1], white[2], 4095);

  int32_t w = 0, h = 0;
  opened->GetImageSize(&w, &h);
  if (w < 1 || h < 1) return -1;
  m_width = w;
  m_height = h;
  // Rows follow each other without padding, two bytes per sample: a width of 4000 gives a stride
  // of 8000 bytes.
  m_stride = int64_t{w} * 2;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  RavZRect valid;
  // The image rectangle is required; without it the opening fails instead of taking the full image
  // as valid.
  if (opened->GetImageRect(&valid) != 0) return -1;
  m_validRect = RavEClipToImage(valid, image);

  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_blackLevels.Set(0, 0, 0, 0);
  const double scale = opened->GetScaleValue();
  // -1e10 is the mark for a missing scale, so it is compared exactly and must not reach the raw
  // info.
  if (scale != -1e10) raw.m_exposureScale.SetValue(scale);
  double red = 0, blue = 0;
  if (opened->GetWBRatios(&red, &blue) == 0 && red > 0)
    raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  int16_t st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  double focal = 0;
  int32_t focal35 = 0;
  // These are the standard Exif tags for the focal length and its 35 mm equivalent. Both are
  // needed; if one is missing, the values in the image info are left alone.
  if (opened->GetExifTagDouble(focal, 0, 37386) == 0 && opened->GetExifTagLong(focal35, 0, 41989) == 0) {
    st = info->SetValues(opened->GetFocalReferenceValue(), focal, focal35);
    if (st != 0) return st;
  }
  if (!RavEAllocBacked(m_rowBuffer, m_stride, storage)) return -1;

  m_log = opened->GetLog();
  // The log's points go into the cache key, so the same container with different log values gets
  // different key ids. A log without a point buffer adds the constant 1; with no log at all,
  // SetCacheKeyIds is not called here.
  if (m_log.m_present) {
    RavZCacheManKey key;
    const RavZBuffer<RavZTiffExifTELMORANAWBLog::_AWB_HARDSCAN_ELEMENT>* points = m_log.GetPoints();
    if (points) {
      for (int32_t i = 0; i < points->GetValidCount(); ++i)
        for (int32_t v : (*points)[i].values) key.AddInt32(static_cast<uint32_t>(v));
    } else {
      key.AddInt32(1);
    }
    SetCacheKeyIds(&key);
  }
  return 0;
}

int16_t RavEISInputBayerTELMORANRAW::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                                     const RavZRect& imageRect, const RavZRect& requestRect,
                                                     const RavZChannelInfo& /*black*/,
                                                     const RavZChannelInfo& /*maxima*/, int32_t row) {
  // A null line counts as success and reads nothing.
  if (!line) return 0;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  if (n < 1 || x0 < 0 || x0 > imageRect.Width() - n) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  // Row 2, column 16 at a stride of 8000 starts 16000 + 32 = 16032 bytes after the data offset.
  // The row is widened to 64 bits before multiplying, so large images do not overflow.
  const int16_t st = RavEReadAt(storage, m_dataOffset + int64_t{row} * m_stride + int64_t{x0} * 2, out, int64_t{n} * 2);
  if (st != 0) return st;
  // The samples land in the caller's line in file order and are swapped in place, so this must
  // follow a complete read.
  RavESwapWordsIf(out, n, RavEWordsNeedSwap(true));
  return 0;
}

int16_t RavEISInputBayerTELMORANRAW::CloseInternal() {
  m_rowBuffer.Free();
  return 0;
}
