// JPEG reader inputs: the decoder behind its row interface, sequential and
// random-access passes, row conversion to the pipeline's formats, and the
// file-level reader with its EXIF structure.
#include "RavE/inputs/RavEImageServerInputJpeg.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJYCbCr16Writer.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavBH/RavBHJpegTools.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Delivers JPEG pictures to the pipeline row by row, either straight from the decoder or from a
// fully decoded image held in memory. Opening records where the stream starts, and a decoder pass
// begins again from there. In random-access mode the first pass decodes the whole picture and
// later ones read their rectangle from it. Both ways meet in GetLineInternal, which skips to the
// wanted row and converts it. The pass lock is held from a pass's opening to its close, because
// passes share the decoder, the row counter and the line buffer.
constexpr const char* kPassLockLabel = ".\\RavEImageServerInputJpegBase";
constexpr int32_t kJpegReductions[] = {1, 2, 4, 8, 0};

class EngineRowSource : public RavEJpegRowSource {
 public:
  bool Open(RavZStorage* storage, int32_t reduction) override { return m_decoder.Open(storage, reduction); }
  bool Rewind() override { return m_decoder.Rewind(); }
  bool ReadHeader(RavBHJFrameHeader& header) override { return m_decoder.ReadHeader(header); }
  bool AttachSink(RavBHJImageWriter* sink) override { return m_decoder.AttachSink(sink); }
  bool ReadNextRow(void* destination) override { return m_decoder.ReadNextRow(destination); }
  void Close() override { m_decoder.Close(); }

 private:
  RavBHJpegReadStorage m_decoder;
};

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

// A failed allocation gives null, which OpenDecoder turns into -1.
std::unique_ptr<RavEJpegRowSource> RavENewJpegRowSource() {
  return std::unique_ptr<RavEJpegRowSource>(new (std::nothrow) EngineRowSource);
}

// The class id is tested before the cast, so a reader with an id outside this list gets null even
// where the cast would succeed.
RavEImageServerInputJpegBase* RavEAsJpegReader(RavEImageServer* stage) {
  if (!stage) return nullptr;
  switch (stage->GetClassID()) {
    case RAVE_CLASSID_INPUT_TIFFBASE:
    case RAVE_CLASSID_INPUT_TIFF:
    case RAVE_CLASSID_INPUT_JPEGBASE:
    case RAVE_CLASSID_INPUT_JPEG:
    case RAVE_CLASSID_INPUT_TIFF4DEVELOP:
    case RAVE_CLASSID_INPUT_JPEG4DEVELOP:
      return dynamic_cast<RavEImageServerInputJpegBase*>(stage);
    default:
      return nullptr;
  }
}

// --- RavEImageServerInputJpegBase -------------------------------------------------------

RavEImageServerInputJpegBase::RavEImageServerInputJpegBase() = default;

// Closing cannot wait for the storage input's destructor: by then this part is gone and
// CloseInternal is pure virtual again.
RavEImageServerInputJpegBase::~RavEImageServerInputJpegBase() { CloseStorage(); }

RavEImageServerInput* RavEImageServerInputJpegBase::CreateInstance() {
  return new (std::nothrow) RavEImageServerInputJpegBase;
}

const int32_t* RavEImageServerInputJpegBase::GetReductionTable() { return kJpegReductions; }

// With m_randomAccess set the answer becomes true only once a decoded image exists, made by a pass
// or adopted in CompareSource.
bool RavEImageServerInputJpegBase::IsRandomAccess() {
  if (m_randomAccess) return static_cast<bool>(m_decoded);
  return RavEImageServerInputStorage::IsRandomAccess();
}

// Takes effect at the next OpenDecoder; a decoder already open is not checked again.
int16_t RavEImageServerInputJpegBase::SetAcceptAnyColorSpace(bool accept) {
  m_acceptAnyColorSpace = accept ? 1 : 0;
  return 0;
}

std::unique_ptr<RavEJpegRowSource> RavEImageServerInputJpegBase::CreateRowSource() { return RavENewJpegRowSource(); }

// The decoder goes before the sink, whose bare pointer it was given in AttachSink. The row buffer
// is freed too, so code that needs m_line afterwards must allocate it again. Calling this with
// nothing open is allowed.
void RavEImageServerInputJpegBase::CloseDecoder() {
  if (m_decoder) m_decoder->Close();
  m_decoder.reset();
  m_sink.reset();
  m_header = RavBHJFrameHeader();
  m_line.Free();
  m_decoderOpen = 0;
  m_jpegRow = -1;
}

// Leaves a decoder standing at row 0 with m_line sized for one full row, or everything closed and
// -1. A pixel takes 6 bytes when decoding to 16 bits, else 3: a width of 4000 needs 24000 or 12000
// bytes.
int16_t RavEImageServerInputJpegBase::OpenDecoder(RavZStorage* storage) {
  // A decoder closed puts the storage where it stopped reading: the seek
  // to the stream's start comes after.
  CloseDecoder();
  m_decoder = CreateRowSource();
  bool ok = m_decoder != nullptr && RavZStorage::SeekTo(storage, m_jpegStart, RAVZ_SEEK_SET) == 0;
  if (ok) {
    ok = m_decoder->Open(storage, m_reduction);
    // A refused reduction gets a second try at full size, after a new seek because the failed open
    // may have moved the storage. m_reduction then becomes 1, so the size reported and later
    // openings agree with what was decoded.
    if (!ok && m_reduction >= 2 && GetReductionBase() >= 0 &&
        RavZStorage::SeekTo(storage, m_jpegStart, RAVZ_SEEK_SET) == 0) {
      ok = m_decoder->Open(storage, 1);
      if (ok) m_reduction = 1;
    }
  }
  ok = ok && m_decoder->ReadHeader(m_header);
  ok = ok && (m_acceptAnyColorSpace || m_header.colourCode == RAVE_JPEG_YCBCR);
  const int32_t width = RavBHJImageWriter::OutputWidth(m_header);
  // Computed in 64 bits so that a huge width cannot wrap before the comparison with INT32_MAX.
  const int64_t lineBytes = static_cast<int64_t>(width) * (m_decode16 ? 6 : 3);
  ok = ok && width >= 1 && RavBHJImageWriter::OutputHeight(m_header) >= 1 && lineBytes <= INT32_MAX;
  if (ok) {
    if (m_decode16) {
      m_sink.reset(new (std::nothrow) RavBHJYCbCr16Writer(m_header));
    } else {
      m_sink.reset(new (std::nothrow) RavBHJDIBWriter(m_header));
    }
    ok = m_sink && !m_sink->Failed() && m_decoder->AttachSink(m_sink.get()) &&
         m_line.Alloc(static_cast<int32_t>(lineBytes), true);
  }
  if (!ok) {
    CloseDecoder();
    return -1;
  }
  m_jpegRow = 0;
  m_decoderOpen = 1;
  return 0;
}

// Opens the decoder already here, both to learn the output size after reduction and to refuse a
// stream that cannot be decoded. A later decoder pass closes it and starts over from m_jpegStart.
int16_t RavEImageServerInputJpegBase::OpenInternal(RavZStorage* storage, int32_t requestedFormat,
                                                   int32_t* pixelFormat, RavZRect* imageRect,
                                                   RavZChannelInfo* black, RavZChannelInfo* maxima,
                                                   RavEImageInfo* info) {
  if (requestedFormat != -2 && requestedFormat != 32) return -1;
  if (m_jpegOpened || !storage) return -1;
  if (GetReductionBase() >= 0) {
    int32_t w = -1, h = -1;
    RavBHJpegTools::GetJpegSize(storage, &w, &h);
    if (w < 1 || h < 1) return -1;
    // The longer side decides the reduction. It must be set before OpenDecoder, which hands it to
    // the decoder; the qualified call bypasses the storage input's override, which refuses while
    // the input is open.
    RavEImageServer::SetReduction(AdjustReduction(std::max(w, h)));
  }
  m_jpegStart = storage->GetPosition();
  const int16_t st = OpenDecoder(storage);
  if (st != 0) return st;
  m_jpegOpened = 1;
  if (pixelFormat) *pixelFormat = m_decode16 ? RAVE_PIXEL_YCBCR16 : RAVE_PIXEL_RGBA32;
  if (imageRect)
    *imageRect = RavZRect(0, 0, RavBHJImageWriter::OutputWidth(m_header), RavBHJImageWriter::OutputHeight(m_header));
  if (black) black->SetAll(0);
  // With maxima of 255 the 8-bit samples pass through GetLineInternal unscaled, and the fourth
  // byte of a 32-bit pixel becomes 255.
  if (maxima) maxima->SetAll(255);
  if (info) info->SetSourceFormat(RAVE_FORMAT_JPEG);
  return 0;
}

// The reader is closed first because it may still be open on the image in m_decoded.
void RavEImageServerInputJpegBase::DropImages() {
  m_decodedReader.Close(nullptr);
  m_decoded.SetObject(nullptr);
  m_keepCopy.SetObject(nullptr);
}

// The image stays local until every row is written, so an error or a cancel never leaves a partial
// picture in m_decoded.
int16_t RavEImageServerInputJpegBase::DecodeWholeImage(RavZStorage* storage, RavZProgress* progress) {
  if (OpenDecoder(storage) != 0) return -1;
  const int32_t pixel = m_decode16 ? 6 : 3;
  const RavZRect whole(0, 0, RavBHJImageWriter::OutputWidth(m_header), RavBHJImageWriter::OutputHeight(m_header));
  RavZTccb* image = RavEAllocTccb(pixel);
  int16_t st = image ? 0 : -1;
  RavZTccbLineAccess writer;
  if (st == 0 && writer.Open(image, 1, true, &whole, true) != 0) st = -1;
  if (st == 0) st = CreateProgressDivide(progress, whole.Height());
  for (int32_t y = 0; st == 0 && y < whole.Height(); ++y) {
    st = StepProgress(y);
    if (st == 0 && !m_decoder->ReadNextRow(m_line.GetData())) st = -1;
    if (st == 0) st = writer.PutLine(m_line.GetData());
  }
  writer.Close(nullptr);
  ReleaseProgress();
  CloseDecoder();
  if (st == 0) {
    m_decoded.SetObject(image);
    image = nullptr;
    // Other readers take their pixels from this clone in CompareSource. Without it the decoding
    // counts as failed and both images are dropped.
    RavZTccb* copy = m_decoded->Clone(-1, 0, nullptr);
    if (copy) {
      m_keepCopy.SetObject(copy);
    } else {
      st = -1;
    }
  }
  if (image) image->Free();
  if (st != 0) DropImages();
  return st;
}

// Takes the pass lock before the storage pass and keeps it on success. Every failure gives back
// what was taken in reverse order, so the caller must not close a pass that failed to open.
int16_t RavEImageServerInputJpegBase::OpenJpegPass(const RavZRect* rect, RavZProgress* progress) {
  m_passLock.Lock(__LINE__, kPassLockLabel);
  int16_t st = RavEImageServerInputStorage::OpenSequentialRead(rect, progress);
  if (st != 0) {
    m_passLock.Unlock();
    return st;
  }
  RavZStorage* storage = GetStorage();
  if (!m_randomAccess) {
    st = OpenDecoder(storage);
  } else {
    const int32_t pixel = m_decode16 ? 6 : 3;
    // An image adopted from a reader of the other sample depth does not fit this one's row layout,
    // so it is dropped and the picture decoded here.
    if (m_decoded && m_decoded->GetBytesPerPixel() != pixel) DropImages();
    if (!m_decoded) st = DecodeWholeImage(storage, progress);
    if (st == 0 && !m_requestRect.IsEmpty()) {
      const int64_t bytes = static_cast<int64_t>(m_requestRect.Width()) * pixel;
      // The buffer is checked again because decoding the whole image ended in CloseDecoder, which
      // freed it. An empty request opens no reader at all.
      if (bytes > INT32_MAX || m_decodedReader.Open(m_decoded.GetObject(), 1, false, &m_requestRect, true) != 0 ||
          (m_line.GetCount() < bytes && !m_line.Alloc(static_cast<int32_t>(bytes), true))) {
        DropImages();
        st = -1;
      }
    }
    // The image reader starts at the top of the request, while a decoder pass starts at row 0 and
    // skips down in GetLineInternal.
    if (st == 0) m_jpegRow = m_requestRect.top;
  }
  if (st != 0) {
    m_decodedReader.Close(nullptr);
    CloseDecoder();
    RavEImageServerInputStorage::CloseSequentialRead();
    m_passLock.Unlock();
    return st;
  }
  ++m_passDepth;
  return 0;
}

int16_t RavEImageServerInputJpegBase::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  return OpenJpegPass(rect, progress);
}

// Only the thread that holds the pass can close it; another thread or a surplus call gets -1 and
// changes nothing. The lock is released last, since the next pass may start at once.
int16_t RavEImageServerInputJpegBase::CloseJpegPass() {
  if (!m_passLock.IsHeld() || m_passLock.GetOwner() != RavZSemaphoreXThreadId() || m_passDepth <= 0) return -1;
  m_decodedReader.Close(nullptr);
  CloseDecoder();
  const int16_t st = RavEImageServerInputStorage::CloseSequentialRead();
  --m_passDepth;
  m_passLock.Unlock();
  return st;
}

int16_t RavEImageServerInputJpegBase::CloseSequentialRead() { return CloseJpegPass(); }

// Rows can only be asked for in rising order: a row already passed gives -2, and rows in between
// are read and thrown away. For a request whose top is 100, the first call on the decoder discards
// 100 rows and the next call none.
int16_t RavEImageServerInputJpegBase::GetLineInternal(RavZStorage* /*storage*/, void* line, int32_t pixelFormat,
                                                      const RavZRect& imageRect, const RavZRect& requestRect,
                                                      const RavZChannelInfo& /*black*/,
                                                      const RavZChannelInfo& maxima, int32_t row) {
  if (!m_jpegOpened) return -1;
  if (row < m_jpegRow || row >= imageRect.bottom) return -2;
  const bool fromImage = m_randomAccess && m_decodedReader.IsOpen();
  if (!fromImage && !m_decoderOpen) return -3;
  auto readRow = [&](void* into) {
    return fromImage ? m_decodedReader.GetLine(into) == 0 : m_decoder->ReadNextRow(into);
  };
  while (m_jpegRow < row) {
    // Checked for each skipped row, so a long skip can be cancelled; 1 is the cancel status.
    if (m_outerProgress && m_outerProgress->IsCanceled()) return 1;
    if (!readRow(nullptr)) return -1;
    ++m_jpegRow;
  }
  if (!readRow(m_line.GetData())) return -3;
  ++m_jpegRow;
  // Without a destination the row still counts as read, so the next call goes on below it.
  if (!line) return 0;

  const int32_t width = requestRect.Width();
  // Rows from the image are already cut to the request. Decoder rows begin at the image's left
  // edge, so a request.left of 50 starts 150 bytes into an 8-bit row.
  const int32_t first = fromImage ? 0 : requestRect.left - imageRect.left;
  if (m_decode16) {
    if (pixelFormat != RAVE_PIXEL_RGB48 && pixelFormat != RAVE_PIXEL_YCBCR16) return -3;
    const int16_t* s = reinterpret_cast<const int16_t*>(m_line.GetData()) + static_cast<int64_t>(first) * 3;
    int16_t* d = static_cast<int16_t*>(line);
    const int64_t L0 = maxima.ch[0], L1 = maxima.ch[1], L2 = maxima.ch[2];
    // The YCbCr weights are multiplied by the channel maxima once per row, leaving integer
    // arithmetic for each pixel. With maxima of 255 this factor is 452, so Y 500, Cb 100 and Cr 0
    // give (127500 + 45200) / 1020 = 169 in the first channel.
    const int64_t cbBlue = std::lround(1.772 * L0);
    const int64_t cbGreen = std::lround(0.3441 * L1);
    const int64_t crGreen = std::lround(0.7141 * L1);
    const int64_t crRed = std::lround(1.402 * L2);
    for (int32_t x = 0; x < width; ++x, s += 3, d += 3) {
      const int64_t Y = s[0], Cb = s[1], Cr = s[2];
      d[0] = Clamp16((Y * L0 + cbBlue * Cb) / 1020);
      d[1] = Clamp16((Y * L1 - cbGreen * Cb - crGreen * Cr) / 1020);
      d[2] = Clamp16((Y * L2 + crRed * Cr) / 1020);
    }
    return 0;
  }
  const uint8_t* s = m_line.GetData() + static_cast<int64_t>(first) * 3;
  if (pixelFormat == RAVE_PIXEL_RGB48) {
    uint16_t* d = static_cast<uint16_t*>(line);
    for (int32_t x = 0; x < width; ++x, s += 3, d += 3) {
      // Stretches 0..255 to 0..maximum, rounding down: with a maximum of 4095, 255 gives 4095 and
      // 128 gives 2055.
      d[0] = static_cast<uint16_t>(s[0] * maxima.ch[0] / 255);
      d[1] = static_cast<uint16_t>(s[1] * maxima.ch[1] / 255);
      d[2] = static_cast<uint16_t>(s[2] * maxima.ch[2] / 255);
    }
    return 0;
  }
  uint8_t* d = static_cast<uint8_t*>(line);
  const uint8_t fourth = static_cast<uint8_t>(maxima.ch[3] & 0xFF);
  for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = fourth;
  }
  return 0;
}

// The images must go with the file, or a random-access pass on the next one would deliver the old
// picture.
int16_t RavEImageServerInputJpegBase::CloseInternal() {
  CloseDecoder();
  m_jpegOpened = 0;
  m_jpegStart = 0;
  DropImages();
  return 0;
}

// Adopts the decoded picture of another reader so that the next pass here need not decode. It
// gives 0 for itself or after a copy, and -1 when this reader already has an image or the other
// has none. No content is compared, so the caller must pass a reader of the same picture. With
// tryLock set, a busy lock gives -1 instead of waiting.
int16_t RavEImageServerInputJpegBase::CompareSource(RavEImageServer* other, int32_t tryLock) {
  if (!m_randomAccess) return -1;
  if (other == this) return 0;
  auto take = [tryLock](RavZSemaphoreXSpin& lock) {
    if (tryLock) return lock.TryLock(__LINE__, kPassLockLabel);
    lock.Lock(__LINE__, kPassLockLabel);
    return true;
  };
  if (!take(m_passLock)) return -1;
  int16_t st = -1;
  RavEImageServerInputJpegBase* reader = RavEAsJpegReader(other);
  if (!m_decoded && reader) {
    // Makes both clones before storing either, so a failed second one leaves this reader without
    // images, as it was.
    auto adopt = [this](RavZTccb* from) {
      RavZTccb* image = from->Clone(-1, 0, nullptr);
      RavZTccb* keep = image ? from->Clone(-1, 0, nullptr) : nullptr;
      if (!keep) {
        if (image) image->Free();
        return static_cast<int16_t>(-1);
      }
      m_decoded.SetObject(image);
      m_keepCopy.SetObject(keep);
      return static_cast<int16_t>(0);
    };
    if (RavZTccb* keep = reader->m_keepCopy.GetObject()) {
      st = adopt(keep);
    } else if (reader->m_decoded && take(reader->m_passLock)) {
      if (RavZTccb* decoded = reader->m_decoded.GetObject()) st = adopt(decoded);
      reader->m_passLock.Unlock();
    }
  }
  m_passLock.Unlock();
  return st;
}

// --- RavEImageServerInputJpeg ----------------------------------------------------------------

RavEImageServerInputJpeg::~RavEImageServerInputJpeg() { CloseStorage(); }

RavEImageServerInput* RavEImageServerInputJpeg::CreateInstance() { return new (std::nothrow) RavEImageServerInputJpeg; }

int16_t RavEImageServerInputJpeg::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                               RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                               RavEImageInfo* info) {
  // Tested before the base does it again, so that a refused format leaves the EXIF structure and
  // the storage position untouched.
  if (requestedFormat != -2 && requestedFormat != 32) return -1;
  if (!storage) return -1;
  const LONG start = storage->GetPosition();
  if (!m_tiffExif) m_tiffExif = new (std::nothrow) RavZTiffExif;
  if (m_tiffExif) {
    // A failed read may leave the structure half filled, so a duplicate taken beforehand replaces
    // it. A JPEG without readable EXIF data therefore still opens.
    RavZTiffExif* before = m_tiffExif->Dup();
    m_tiffExif->SetThumbnailFlag(true);
    if (m_tiffExif->Read(storage) != 0 && before) {
      delete m_tiffExif;
      m_tiffExif = before;
      before = nullptr;
    }
    delete before;
    if (info) info->SetTiffExif(m_tiffExif);
  }
  // Reading the EXIF data moved the storage, and the base takes the current position as the start
  // of the stream.
  if (RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET) != 0) return -1;
  return RavEImageServerInputJpegBase::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima,
                                                    info);
}
