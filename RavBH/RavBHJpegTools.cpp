/*
 * Bundles the decoder, encoder and tiled image classes into single calls that read a JPEG's size,
 * decode it, encode it or crop dark bands from a thumbnail. Reading and storing build their helper
 * objects on the stack, run one pass and turn the outcome into a status code, with library errors
 * caught on the way. Cropping works on pixels alone and hands back a new image.
 */
#include "RavBH/RavBHJpegTools.h"

#include "RavBH/RavBHJImageReader.h"
#include "RavBH/RavBHJPEGDecoder.h"
#include "RavBH/RavBHJPEGEncoder.h"
#include "RavBH/RavBHJStorageSource.h"
#include "RavBH/RavBHJTccbWriter.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Drives a foundation progress from the decoder's row reports.
class ProgressAdapter : public RavBHJProgressCallback {
public:
    explicit ProgressAdapter(RavZProgress* progress) : m_progress(progress) {}
    // End is called only if Begin was, so a decode that fails before its first report leaves the
    // progress untouched. Being in the destructor, it also runs when an exception unwinds
    // ReadJpeg.
    ~ProgressAdapter() override
    {
        if (m_begun)
            m_progress->End();
    }
    bool Report(int32_t done, int32_t total) override
    {
        // The total is first known with the first report, so Begin waits for it.
        if (!m_begun) {
            m_progress->Begin(total);
            m_begun = true;
        }
        m_progress->SetPos(done);
        return !m_progress->IsCanceled();
    }

private:
    RavZProgress* m_progress;
    bool m_begun = false;
};

}  // namespace

void RavBHJpegTools::GetJpegSize(RavBHJByteSource* source, int32_t* width, int32_t* height)
{
    // These values stay for a null source, for a parse error and when the markers end in anything
    // but a start of scan.
    int32_t w = -1, h = -1;
    if (source) {
        const int64_t position = source->GetPosition();
        {
            // The inner scope destroys the decoder before the position is restored, so nothing it
            // does to the source on the way out can move the position afterwards.
            RavBHJPEGDecoder decoder;
            decoder.Bind(source);
            try {
                // 0xDA is the start-of-scan marker. The frame header comes before it in a JPEG, so
                // the size is known by then and no image data needs decoding.
                if (decoder.ReadMarkers() == 0xDA) {
                    w = decoder.Frame().width;
                    h = decoder.Frame().height;
                }
            } catch (const RavBHError&) {
            }
        }
        source->SetPosition(position);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void RavBHJpegTools::GetJpegSize(RavZStorage* storage, int32_t* width, int32_t* height)
{
    if (!storage) {
        GetJpegSize(static_cast<RavBHJByteSource*>(nullptr), width, height);
        return;
    }
    RavBHJStorageSource source(storage);
    GetJpegSize(&source, width, height);
}

int16_t RavBHJpegTools::ReadJpeg(RavZStorage* storage, RavZObjContainer<RavZTccb>* holder, int32_t /*flag*/,
                                 int32_t /*value*/, RavZProgress* progress)
{
    if (!storage || !holder)
        return -1;
    RavZTccb* tccb = holder->GetObject();
    if (!tccb || tccb->GetBytesPerPixel() != 4)
        return -1;
    RavBHJpegReadStorage decoder;
    if (!decoder.Open(storage, 1))
        return -1;
    RavBHJFrameHeader header;
    if (!decoder.ReadHeader(header))
        return -1;
    try {
        RavBHJTccbWriter sink(&header, tccb);
        if (!decoder.AttachSink(&sink))
            return -1;
        std::unique_ptr<ProgressAdapter> adapter;
        if (progress)
            adapter = std::make_unique<ProgressAdapter>(progress);
        const bool ok = decoder.DecodeImage(adapter.get());
        // Finish runs even after a failed or cancelled decode. Failed is asked only after it, so
        // an error met while finishing also makes the result -1.
        sink.Finish();
        decoder.Close();
        return ok && !sink.Failed() ? 0 : -1;
    } catch (const RavBHError&) {
        return -1;
    }
}

int16_t RavBHJpegTools::StoreJpeg(RavZTccb* tccb, RavZStorage* storage, int32_t quality, int32_t mode,
                                  RavZTiffExif* exif, RavZJpegAppContainer* container, int32_t script,
                                  int32_t restartRows, const RavZBuffer<uint8_t>* thumbnail, bool averaging)
{
    if (quality > 100)
        return -1;
    if (mode == -1 || mode == 8 || (script != 1 && script != 2 && script != 4) || restartRows < 0)
        return -2;
    try {
        RavBHJTccbReader reader(tccb, nullptr, false);
        RavBHJpegWriteStorage encoder(&reader, storage);
        RavBHJQualityRecord record;
        record.mode = 1;
        record.quality = quality;
        // With both an Exif object and a container the Exif block joins a
        // copy of the container (the caller's stays as it was).
        RavZJpegAppContainer merged;
        // Only the case with both objects needs the merged copy. It takes the payloads of all 16
        // application segment numbers first and the Exif block last; a payload that cannot be
        // fetched is left out, while a failed Add ends the call.
        if (exif && container) {
            for (uint32_t n = 0; n < 16; ++n) {
                for (int32_t i = 0; i < container->GetCount(n); ++i) {
                    RavZBufferINT8U payload;
                    if (container->GetData(n, payload, i) == 0 &&
                        merged.Add(n, payload.GetAt(0), payload.GetValidCount(), nullptr) != 0)
                        return -1;
                }
            }
            if (merged.AddExif(exif) != 0)
                return -1;
        }
        // Three routes: both objects use the merged container, a container alone is passed as it
        // is, and Exif alone or neither goes through EncodeWithExif, where exif may be null.
        const bool ok = exif && container
                            ? encoder.Encode(record, script, true, restartRows, mode, &merged, thumbnail, averaging,
                                             false)
                        : exif || !container
                            ? encoder.EncodeWithExif(record, script, true, restartRows, mode, exif, thumbnail,
                                                     averaging, false)
                            : encoder.Encode(record, script, true, restartRows, mode, container, thumbnail, averaging,
                                             false);
        if (ok)
            return 0;
        // A failed encode whose status is still 0 becomes -1, so that 0 is returned for success
        // only.
        return encoder.Status() != 0 ? encoder.Status() : static_cast<int16_t>(-1);
    } catch (const RavBHError&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

namespace {

// Whether every pixel of the 4-byte rectangle has its three colour channels
// at most the limit.
bool RavBHJpegToolsDark(RavZTccb* image, const RavZRect& r, int32_t limit, std::vector<uint8_t>& buffer) {
  // The product is formed in 64 bits so that large rectangles do not overflow. An empty rectangle
  // or a failed copy counts as not dark, which ends the caller's band there.
  const int64_t bytes = int64_t{r.Width()} * r.Height() * 4;
  if (bytes <= 0) return false;
  buffer.resize(static_cast<size_t>(bytes));
  if (image->CopyRectToBuffer(r, RavZRect(0, 0, r.Width(), r.Height()), buffer.data(), r.Width(), r.Height()) != 0)
    return false;
  // The fourth byte of each pixel is not looked at.
  for (size_t i = 0; i < buffer.size(); i += 4) {
    if (buffer[i] > limit || buffer[i + 1] > limit || buffer[i + 2] > limit) return false;
  }
  return true;
}

}  // namespace

RavZTccb* RavBHJpegTools::CropBlackBands(RavZTccb* image, int32_t width, int32_t height, int32_t darkLimit) {
  if (!image || width <= 0 || height <= 0 || image->GetBytesPerPixel() != 4) return nullptr;
  const RavZRect v = image->GetValidRect();
  const int64_t W = v.Width(), H = v.Height();
  if (W <= 0 || H <= 0) return nullptr;
  std::vector<uint8_t> buffer;
  // Cross-multiplying compares the proportions without rounding. For 160 x 120 pixels and a wanted
  // 3 : 2, 120 * 3 = 360 exceeds 160 * 2 = 320, so the image is too tall.
  const bool tall = H * width > W * height;
  const bool wide = W * height > H * width;
  if (!tall && !wide) return nullptr;
  // Surplus lines across the long side and the bands counted at each end.
  const int64_t length = tall ? H : W;
  // In the same example 160 * 2 / 3 gives 106 rows to keep, so the surplus is 14.
  const int64_t surplus = tall ? H - W * height / width : W - H * width / height;
  if (surplus <= 0) return nullptr;
  // With a surplus of 14 at most 8 rows are counted at each end. The limit of half the length
  // keeps the two bands from overlapping.
  const int64_t most = std::min<int64_t>(surplus / 2 + 1, length / 2);
  auto line = [&](int64_t i) {
    return tall ? RavZRect(v.left, static_cast<int32_t>(v.top + i), v.right, static_cast<int32_t>(v.top + i + 1))
                : RavZRect(static_cast<int32_t>(v.left + i), v.top, static_cast<int32_t>(v.left + i + 1), v.bottom);
  };
  int64_t first = 0;
  while (first < most && RavBHJpegToolsDark(image, line(first), darkLimit, buffer)) ++first;
  int64_t last = 0;
  while (last < most && RavBHJpegToolsDark(image, line(length - 1 - last), darkLimit, buffer)) ++last;
  // For a surplus of 14 each end needs at least 3 dark lines, so a picture dark on one side only
  // is not cut. Below a surplus of 4 the quarter is 0, and the sum test then rejects the case
  // where no dark line was found.
  if (first < surplus / 4 || last < surplus / 4 || first + last <= 0) return nullptr;
  // Counts of 5 and 8 become 5 and 5, which keeps picture lines that merely happen to be dark; 7
  // and 8 stay as they are.
  if (first - last > 1) first = last;
  if (last - first > 1) last = first;
  RavZRect keep = v;
  if (tall) {
    keep.top = static_cast<int32_t>(v.top + first);
    keep.bottom = static_cast<int32_t>(v.bottom - last);
  } else {
    keep.left = static_cast<int32_t>(v.left + first);
    keep.right = static_cast<int32_t>(v.right - last);
  }
  // Two bands that meet in the middle leave nothing to keep, as in an entirely dark image.
  if (keep.IsEmpty()) return nullptr;
  return image->CreateCopyRect(keep, -1, 0, nullptr);
}
