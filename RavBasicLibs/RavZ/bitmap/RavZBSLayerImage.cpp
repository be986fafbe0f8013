/*
 * Keeps one layer's pixels together with the place in a file they came from, so that a save can
 * copy stored bytes instead of encoding again. Load reads a record header, then either reads the
 * tiles or leaves them to EnsureLoaded, which GetImage and Detach call. Detach hands out an image
 * to write to: it gives up the stored form, or splits a shared holder first. Save tries bytes it
 * already wrote to the same file, then the stored form, then the pixels. The appendix block, the
 * tile cursor and the file copy routines stand beside the holder.
 */
#include "RavZ/bitmap/RavZBSLayerImage.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZTime.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbConvert.h"
#include "RavZ/tccb/RavZTccbPayload.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

// The largest step CopyBytes takes, and so the size limit of its buffer however long the range is.
constexpr int32_t kCopyBlock = 65536;
constexpr const char* kJpegExtensions[] = {".jpeg", ".jpg"};
constexpr const char* kIifExtensions[] = {".iif"};

// Header fields have 32 bits while file positions have 64; Save tests distances and lengths with
// this before narrowing them.
bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Stores the low byte first on any processor. The cast to unsigned makes the shifts work for
// negative offsets too: -784 is 0xFFFFFCF0 and is stored as F0 FC FF FF.
void StoreWord(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The words are the version 1, the data offset counted from the header's own start, the record
// size and the data size. Load takes an offset of 0 as a record without image data, which is what
// Save's first call leaves in place until the real values are written over it.
int16_t WriteHeader(RavZFileFormat* file, int32_t offset, int32_t size, int32_t dataSize) {
  uint8_t h[RAVZ_LAYER_IMAGE_HEADER];
  StoreWord(h, 1);
  StoreWord(h + 4, offset);
  StoreWord(h + 8, size);
  StoreWord(h + 12, dataSize);
  return file->WriteData(h, sizeof h);
}

// Returns -1 both for a null path and for a time that cannot be read. In a recorded file time the
// same value means that no time is known, and the comparisons skip it.
int64_t ModifiedTime(const char* path) {
  RavZTime t;
  if (path == nullptr || RavZGetFileModifiedTime(t, path) != 0) return -1;
  return t.GetValue();
}

// Copies n bytes from the file's position into the chunk being written.
int16_t CopyBytes(RavZFileFormat* from, RavZFileFormat* to, int64_t n, bool chunkRead) {
  // One buffer serves all steps: 150000 bytes go as 65536, 65536 and 18928. A failed allocation is
  // turned into -1 here, so no exception leaves the routine.
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(n < kCopyBlock ? n : kCopyBlock));
  } catch (...) {
    return -1;
  }
  while (n > 0) {
    const size_t step = static_cast<size_t>(n < kCopyBlock ? n : kCopyBlock);
    // A source opened with OpenChunkRead is read with ReadData, one opened with OpenRead with
    // ReadBytes; chunkRead must match the way the caller opened it.
    const int16_t st = chunkRead ? from->ReadData(buffer.data(), step) : from->ReadBytes(buffer.data(), step);
    if (st != 0) return st;
    if (to->WriteData(buffer.data(), step) != 0) return -1;
    n -= static_cast<int64_t>(step);
  }
  return 0;
}

// Equal fills: the bytes of the two fill tiles.
bool SameFill(RavZTccb* a, RavZTccb* b) {
  // The same handle means the same tile, so nothing needs locking. Otherwise both fill tiles are
  // locked and compared byte for byte; a lock that fails counts as unequal.
  if (a->GetFillHandle() == b->GetFillHandle()) return true;
  RavZTccbPixelBlock ba, bb;
  if (a->LockBlockRead(&ba, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE) != 0) return false;
  if (b->LockBlockRead(&bb, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE) != 0) {
    a->UnlockBlock(&ba, false);
    return false;
  }
  // The length comes from a alone, so both images must have the same tile size and bytes per
  // pixel. IsSameImage checks that before it calls.
  const size_t n = static_cast<size_t>(a->GetTileWidth()) * a->GetTileHeight() * a->GetBytesPerPixel();
  const bool same = std::memcmp(ba.m_address, bb.m_address, n) == 0;
  a->UnlockBlock(&ba, false);
  b->UnlockBlock(&bb, false);
  return same;
}

// Live holders by serial.  A duplicate map records serials, not pointers:
// a holder released while a map still names it is simply not found.
struct HolderRegistry {
  std::mutex lock;
  uint64_t next = 1;
  std::unordered_map<uint64_t, RavZBSLayerImage*> live;
};

HolderRegistry& Registry() {
  // Allocated once and not deleted, so a holder destroyed late in process shutdown can still take
  // itself out of the map.
  static HolderRegistry* r = new HolderRegistry;
  return *r;
}

// Serials start at 1 and are not reused, which leaves 0 free to mean "not registered". When the
// map cannot grow, 0 is returned and the holder works on without being findable.
uint64_t RegisterHolder(RavZBSLayerImage* h) {
  HolderRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  const uint64_t serial = r.next++;
  try {
    r.live.emplace(serial, h);
  } catch (...) {
    return 0;
  }
  return serial;
}

void UnregisterHolder(uint64_t serial) {
  if (serial == 0) return;
  HolderRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live.erase(serial);
}

RavZBSLayerImage* FindHolder(uint64_t serial) {
  if (serial == 0) return nullptr;
  HolderRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.live.find(serial);
  return it == r.live.end() ? nullptr : it->second;
}

}  // namespace

// Decides who frees a buffer: its section if it has one, otherwise this routine, and then only
// when the reference count is not above zero. A sectionless buffer that is still counted is left
// to its holders.
void RavZReleaseTccb(RavZTccb* tccb) {
  if (tccb == nullptr) return;
  if (RavZTccbSection* s = tccb->GetSection()) {
    s->ReleaseTccb(tccb);
  } else if (tccb->m_refCount <= 0) {
    // A buffer without a section that no container holds has no other owner.
    delete tccb;
  }
}

// Returns -1 when there is no quality to read. The blob must be exactly four bytes long, since it
// is read into a single int32_t.
int32_t RavZLayerInfoQuality(RavZImageFileIOLayerInfo* info) {
  if (info == nullptr || info->GetBlobSize(2) != 4) return -1;
  int32_t q = -1;
  if (info->GetBlob(2, &q) != 0) return -1;
  return q;
}

int16_t RavZLayerInfoSetQuality(RavZImageFileIOLayerInfo* info, int32_t quality) {
  if (info == nullptr) return RAVZ_ST_POSITION;
  return info->SetBlob(2, &quality, 4);
}

// --- holder -----------------------------------------------------------------

RavZBSLayerImage::RavZBSLayerImage(RavZTccb* image) : m_image(image) {}

RavZBSLayerImage::~RavZBSLayerImage() {
  // Leaves the registry before anything is freed, so that a lookup by serial no longer finds a
  // holder whose image is already released.
  UnregisterHolder(m_serial);
  RavZReleaseTccb(m_image);
  RavZReleaseTccb(m_converted);
  if (m_converter) m_converter->Release();
  delete[] m_retained;
}

RavZBSLayerImage* RavZBSLayerImage::Retain() {
  ++m_count;
  return this;
}

// Returns -1 when no count is left to give up. The last release deletes the object, so the caller
// must not touch the pointer after it.
int16_t RavZBSLayerImage::Release() {
  if (m_count < 1) return -1;
  if (m_count > 1) {
    --m_count;
    return 0;
  }
  m_count = 0;
  delete this;
  return 0;
}

// May replace the image pointer, because the first call on a lazy holder loads the tiles. A
// pointer fetched earlier by another way must not be kept across it.
RavZTccb* RavZBSLayerImage::GetImage() {
  EnsureLoaded();
  return m_image;
}

void RavZBSLayerImage::GetRect(RavZRect* out) const {
  if (out == nullptr) return;
  // Before the first load attempt the rectangle noted by Load is returned, so asking for the size
  // does not read the tiles.
  if (m_lazy && !m_loadAttempted) {
    *out = m_storedRect;
  } else if (m_image) {
    *out = m_image->GetValidRect();
  } else {
    out->SetEmpty();
  }
}

// Returns 0 when the tiles were loaded now, 1 when there was nothing to do and -1 on failure. A
// caller cannot tell from 1 that an earlier attempt succeeded, as a second call after a failure
// also returns 1.
int16_t RavZBSLayerImage::EnsureLoaded() {
  if (!m_lazy || m_loadAttempted) return 1;
  // Set before the attempt, so a file that cannot be read is tried once and not again at every
  // GetImage.
  m_loadAttempted = 1;
  if (m_dataSize <= 0 || m_image == nullptr) return -1;
  RavZFileFormat file;
  if (file.OpenChunkRead(m_path.c_str()) != 0) return -1;
  int16_t status = -1;
  if (file.Seek(m_dataPosition) == 0) {
    // The present image acts as the pattern on which the load is called. It is released only when
    // the new one exists, so a failure leaves m_image as it was.
    RavZTccb* loaded = m_image->LoadFromFile(&file, 1, -1, 0, nullptr, nullptr, nullptr);
    if (loaded) {
      RavZReleaseTccb(m_image);
      m_image = loaded;
      m_lazy = 0;
      status = 0;
    }
  }
  file.CloseChunkFile();
  return status;
}

// Returns an image the caller may write to. Call it before changing pixels, and go on with the
// holder left in slot, since a shared holder is replaced there by a fresh one.
RavZTccb* RavZBSLayerImage::Detach(RavZBSLayerImage** slot) {
  EnsureLoaded();
  if (m_image == nullptr) return nullptr;
  if (m_count <= 1) {
    // With a single user the pixels are changed in place, after which the stored bytes would no
    // longer match them. Save then has to encode.
    m_storedInvalid = 1;
    FreeRetainedBytes();
    return m_image;
  }
  RavZTccb* clone = m_image->Clone(-1, m_image->GetId(), m_image->GetName());
  if (clone == nullptr) return nullptr;
  auto* fresh = new (std::nothrow) RavZBSLayerImage(clone);
  if (fresh == nullptr) {
    RavZReleaseTccb(clone);
    return nullptr;
  }
  // The copy takes the converter and the converted buffer along, so its areas need no second
  // conversion. If the converted buffer cannot be cloned the split still succeeds, and
  // GetConverted builds it anew.
  if (m_converter) fresh->m_converter = m_converter->AddRef();
  if (m_converted) {
    fresh->m_converted = m_converted->Clone(-1, m_converted->GetId(), m_converted->GetName());
    if (fresh->m_converted) {
      RavZRectList copy(m_convertedRects, RavZRectListKeepOrder{});
      fresh->m_convertedRects.TakeAll(copy);
    }
  }
  if (slot) *slot = fresh;
  // The count is given up only now that the caller's slot names the copy.
  --m_count;
  return clone;
}

// A rough cost figure: the stored size in units of 4096 bytes while the stored form holds,
// otherwise the image height. 40960 stored bytes give 10.
int32_t RavZBSLayerImage::GetWeight() const {
  if (!m_storedInvalid && m_dataSize > 0) return static_cast<int32_t>(m_dataSize / 4096);
  if (m_image == nullptr) return 0;
  return m_image->GetValidRect().Height();
}

int16_t RavZBSLayerImage::ClearSavedFlag() {
  m_saved = 0;
  return 0;
}

void RavZBSLayerImage::FreeRetainedBytes() {
  delete[] m_retained;
  // The null matters: Reload and CopyStoredForm test the pointer to see whether bytes are held,
  // and the destructor deletes it again.
  m_retained = nullptr;
}

void RavZBSLayerImage::SetStoredForm(const char* path, int64_t position, int64_t size, int32_t form,
                                     int64_t fileTime) {
  m_path = path ? path : "";
  m_dataPosition = position;
  m_dataSize = size;
  m_storedForm = form;
  m_fileTime = fileTime;
  m_storedInvalid = 0;
}

// --- converter ----------------------------------------------------------------

int16_t RavZBSLayerImage::SetConverter(const RavZTccbConvertBase* converter) {
  // A null converter just removes the old one, after which GetConverted returns the plain image.
  if (m_converter) m_converter->Release();
  m_converter = converter ? RavZTccbConvertHolder::Create(converter) : nullptr;
  return 0;
}

// Returns 0 when the converted buffer was dropped and 1 when there was none or it was kept.
// Without a rectangle the whole buffer goes. With one, only that area becomes stale: with columns
// 0 to 100 converted, excluding 0 to 40 leaves 40 to 100 valid and keeps the buffer.
int16_t RavZBSLayerImage::InvalidateConverted(const RavZRect* rect) {
  if (m_converted == nullptr) return 1;
  if (rect) {
    m_convertedRects.Exclude(*rect);
    if (m_convertedRects.GetCount() > 0) return 1;
  }
  m_convertedRects.RemoveAll();
  RavZReleaseTccb(m_converted);
  m_converted = nullptr;
  return 0;
}

// Converts on demand and remembers which areas are done. Without a converter the result is the
// source image itself, not a separate buffer, so writing to it would change the layer.
RavZTccb* RavZBSLayerImage::GetConverted(const RavZRect* rect) {
  RavZTccb* image = GetImage();
  if (m_converter == nullptr || m_converter->m_converter == nullptr) return image;
  if (image == nullptr) return nullptr;
  const RavZRect want = rect ? *rect : image->GetValidRect();
  RavZTccbConvertBase* conv = m_converter->m_converter;
  if (m_converted == nullptr) {
    m_converted = conv->NewTarget(image);
    if (m_converted == nullptr) return nullptr;
    RavZRect done;
    // On failure the new target stays, with no area marked as done. The next call therefore takes
    // the path below and converts everything it wants.
    if (conv->Convert(image, m_converted, want, &done) != 0) return nullptr;
    m_convertedRects.Include(done);
    return m_converted;
  }
  // Only what is not yet converted is worked on: with columns 0 to 100 done and 50 to 150 wanted,
  // just 100 to 150 is left. Each finished part is recorded at once, so a failure in a later part
  // loses none of the earlier ones.
  RavZRectList missing(want);
  missing.ExcludeList(m_convertedRects);
  while (missing.GetCount() > 0) {
    const RavZRect part = missing.RemoveHead();
    RavZRect done;
    if (conv->Convert(image, m_converted, part, &done) != 0) return nullptr;
    m_convertedRects.Include(done);
  }
  return m_converted;
}

// --- same image -------------------------------------------------------------------

bool RavZBSLayerImage::IsSameImage(RavZBSLayerImage* a, RavZBSLayerImage* b, int32_t options) {
  // Two null pointers are not the same image, although they compare equal.
  if (a == b) return a != nullptr;
  if (a == nullptr || b == nullptr) return false;
  if (!a->m_storedInvalid && !b->m_storedInvalid && !a->m_path.empty() && !b->m_path.empty()) {
    // Paths compare exactly: file names on this system are case-sensitive.
    if (a->m_path == b->m_path && a->m_dataPosition == b->m_dataPosition) return true;
    // Two stored images at different places count as different when either is lazy, and no tiles
    // are loaded to find out more. A true result is thus certain, while false may also mean that
    // the pixels were not compared.
    if (a->m_lazy || b->m_lazy) return false;
  }
  RavZTccb* ia = a->GetImage();
  RavZTccb* ib = b->GetImage();
  if (ia == ib) return ia != nullptr;
  if (ia == nullptr || ib == nullptr) return false;
  // Images in one section are first run through OptimizeWith, because the loop below compares
  // block handles and not pixels.
  if (ia->GetSection() == ib->GetSection()) {
    const RavZRect whole = ia->GetValidRect();
    ia->OptimizeWith(ib, &whole, (options & 1) != 0, (options & 2) != 0, nullptr, nullptr);
  }
  const RavZRect ra = ia->GetValidRect();
  if (ra != ib->GetValidRect() || ia->GetBytesPerPixel() != ib->GetBytesPerPixel()) return false;
  if (ia->GetTileWidth() != ib->GetTileWidth() || ia->GetTileHeight() != ib->GetTileHeight()) return false;
  if (!SameFill(ia, ib)) return false;
  const RavZRect tiles = ia->RectToTileRect(ra);
  for (int32_t ty = tiles.top; ty < tiles.bottom; ++ty) {
    for (int32_t tx = tiles.left; tx < tiles.right; ++tx) {
      const int32_t ha = ia->GetBlockHandle(tx, ty);
      const int32_t hb = ib->GetBlockHandle(tx, ty);
      const bool fa = ha == ia->GetFillHandle();
      const bool fb = hb == ib->GetFillHandle();
      // Fill tiles match even under different handles, since SameFill has already compared their
      // bytes. A tile that is fill on one side only goes on to the handle test.
      if (fa && fb) continue;
      if (ha != hb) return false;
    }
  }
  return true;
}

// --- stored forms -------------------------------------------------------------------

int16_t RavZBSLayerImage::CheckFileTime(const char* path) const {
  const int64_t t = ModifiedTime(path);
  if (t == -1) return -1;
  // A recorded time of -1 accepts any file that exists; otherwise a file written since then is
  // refused, because the recorded position and size may no longer fit it.
  if (m_fileTime != -1 && m_fileTime != t) return -1;
  return 0;
}

int16_t RavZBSLayerImage::Reload() {
  // The pixels are brought in first, because a failure further down marks the stored form invalid
  // and Save must then encode from memory.
  EnsureLoaded();
  if (m_storedInvalid) return -1;
  // Returns 1 when bytes are already held, and also when RetainStoredBytes finds a form it does
  // not keep. 0 means they were read now, and negative values are failures.
  if (m_retained) return 1;
  const char* path = m_path.c_str();
  if (RavZPathHasExtension(path, kJpegExtensions, 2)) {
    RavZFileFormat file;
    int16_t st = CheckFileTime(path);
    if (st == 0) st = file.OpenRead(path);
    // A JPEG path stands for the whole file, so the size comes from the file and not from the
    // recorded position and size.
    const int64_t size = st == 0 ? file.GetBytesLeft() : 0;
    if (st == 0 && size > 0 && size <= INT32_MAX) {
      auto* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
      if (bytes && file.ReadBytes(bytes, static_cast<size_t>(size)) == 0) {
        m_retained = bytes;
        m_dataSize = size;
        m_storedForm = 2;
        file.Close();
        return 0;
      }
      delete[] bytes;
    }
    file.Close();
    m_storedInvalid = 1;
    return -1;
  }
  if (RavZPathHasExtension(path, kIifExtensions, 1)) {
    RavZFileFormat file;
    if (CheckFileTime(path) != 0 || file.OpenChunkRead(path) != 0) {
      m_storedInvalid = 1;
      return -1;
    }
    uint32_t type = 0, key = 0, length = 0;
    int64_t payload = -1;
    // Walks the chunks to the first one of type 1 and notes where its payload starts. Only
    // position and length are kept, as RetainStoredBytes opens the path again itself.
    while (file.NextChunk(&type, &key, &length) == 0) {
      if (type == 1) {
        int64_t pos = 0;
        if (file.Tell(&pos) == 0) payload = pos;
        break;
      }
    }
    file.CloseChunkFile();
    if (payload < 0) {
      m_storedInvalid = 1;
      return RAVZ_FF_ERR_READ;
    }
    const int16_t st = RetainStoredBytes(path, payload, length, m_fileTime);
    if (st < 0) m_storedInvalid = 1;
    return st;
  }
  if (m_dataSize <= 0) return -1;
  const int16_t st = RetainStoredBytes(path, m_dataPosition, m_dataSize, m_fileTime);
  if (st < 0) m_storedInvalid = 1;
  return st;
}

// Reads the stored bytes into memory so that later saves need not open the source. Returns 0 when
// they are held, 1 when the form is not 2 and nothing was kept, and -1 on failure.
int16_t RavZBSLayerImage::RetainStoredBytes(const char* path, int64_t offset, int64_t size, int64_t fileTime) {
  RavZTime t;
  if (path == nullptr || RavZGetFileModifiedTime(t, path) != 0) return -1;
  if (fileTime != -1 && fileTime != t.GetValue()) return -1;
  RavZFileFormat file;
  if (file.OpenChunkRead(path) != 0) return -1;
  int16_t status = -1;
  uint32_t form = 0;
  RavZRect rect;
  if (offset >= 0 && file.Seek(offset) == 0 && RavZTccbPeekIif(&file, &form, &rect) == 0) {
    if (form != 2) {
      status = 1;
    } else if (size > 0 && size <= file.GetBytesLeft() && size <= INT32_MAX) {
      auto* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
      if (bytes && file.ReadBytes(bytes, static_cast<size_t>(size)) == 0) {
        // The old bytes go only after the new ones have been read completely, so a failed read
        // keeps what was held.
        FreeRetainedBytes();
        m_retained = bytes;
        m_dataSize = size;
        m_storedForm = 2;
        status = 0;
      } else {
        delete[] bytes;
      }
    }
  }
  file.CloseChunkFile();
  return status;
}

// --- load -------------------------------------------------------------------------

int16_t RavZBSLayerImage::Load(RavZFileFormat* file, uint8_t mergeMode, int32_t index, int32_t id,
                               const char* name, RavZProgress* progress, RavZDupPointerMap* map,
                               RavZBSLayerImage** out, bool lazy) {
  // Cleared at once, so that on return a non-null out means just one thing: this record shares the
  // image of another holder, which was retained for the caller.
  if (out) *out = nullptr;
  if (file == nullptr) return -1;
  int64_t p = 0;
  int16_t st = file->Tell(&p);
  if (st != 0) return st;
  const int64_t available = file->GetBytesLeft();
  uint8_t raw[RAVZ_LAYER_IMAGE_HEADER];
  if (available < RAVZ_LAYER_IMAGE_HEADER) return -1;
  st = file->ReadData(raw, sizeof raw);
  if (st != 0) return st;
  RavZByteReader r(raw, sizeof raw, file->IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  const int32_t version = r.i32();
  const int32_t dataOffset = r.i32();
  const int32_t recordSize = r.i32();
  const int32_t dataSize = r.i32();
  if (version != 1) return RAVZ_FF_ERR_VERSION;
  // A record without image data is a success and leaves the holder as it was, with the file placed
  // right after the header.
  if (dataOffset == 0) return 0;
  // Everything the header names must lie inside the bytes that were left.
  const int64_t end = p + available;
  // The offset may be negative, as Save refers back to bytes written earlier: a record at 1000
  // with offset -784 has its data at 216. The sums are made in 64 bits, so a large header value
  // cannot wrap past the tests.
  const int64_t dataPos = p + dataOffset;
  if (recordSize < RAVZ_LAYER_IMAGE_HEADER || p + recordSize > end) return -1;
  if (dataSize <= 0 || dataPos < 0 || dataPos > end || dataSize > end - dataPos) return -1;

  const char* path = file->GetPath();
  // The stored form is taken over only once the load has succeeded: a
  // failed load leaves the holder describing the image it still has.
  auto takeStoredForm = [&] {
    m_path = path ? path : "";
    m_fileTime = ModifiedTime(path);
    m_dataPosition = dataPos;
    m_dataSize = dataSize;
    m_storedInvalid = 0;
  };

  // Data outside the record's own range belongs to another record, which may have been loaded
  // already. The map gives that holder's serial by data position; if none is found, the bytes are
  // read from there like any others.
  const bool outside = dataPos < p || dataPos >= p + recordSize;
  if (outside && map) {
    intptr_t found = 0;
    RavZBSLayerImage* h = nullptr;
    if (map->FindOld2(static_cast<intptr_t>(dataPos), &found) == 0) h = FindHolder(static_cast<uint64_t>(found));
    if (h) {
      // The file is moved past this record before sharing, because the data lies elsewhere and the
      // next read must start at the record's end.
      if (h != this && h->m_image && file->Seek(p + recordSize) == 0) {
        if (out) {
          *out = h->Retain();
          return 0;
        }
        // Without an out pointer the caller cannot take the other holder, so this one gets its own
        // clone of the pixels, marked as loaded.
        RavZTccb* source = h->GetImage();
        RavZTccb* clone = source ? source->Clone(index, id, name) : nullptr;
        if (clone) {
          RavZReleaseTccb(m_image);
          m_image = clone;
          takeStoredForm();
          m_lazy = 0;
          m_loadAttempted = 1;
          return 0;
        }
      }
    }
  }

  st = file->Seek(dataPos);
  if (st != 0) return st;
  // An existing image is needed even for a lazy load, since EnsureLoaded later calls LoadFromFile
  // on it.
  if (m_image == nullptr) return -1;
  uint32_t form = 0;
  RavZRect rect;
  st = RavZTccbPeekIif(file, &form, &rect);
  if (st != 0) return st;
  // A lazy load notes only form, rectangle and place, and skips the record. Form 3 is read at once
  // even when lazy was asked for.
  if (lazy && form != 3) {
    st = file->Seek(p + recordSize);
    if (st != 0) return st;
    m_storedForm = static_cast<int32_t>(form);
    m_storedRect = rect;
    m_lazy = 1;
    m_loadAttempted = 0;
    takeStoredForm();
  } else {
    RavZTccb* loaded = m_image->LoadFromFile(file, mergeMode, index, id, name, progress, map);
    if (loaded == nullptr) return -1;
    // The new image is not yet in the holder here, so on a failed seek it is released and the old
    // one remains.
    if (file->Seek(p + recordSize) != 0) {
      RavZReleaseTccb(loaded);
      return -1;
    }
    RavZReleaseTccb(m_image);
    m_image = loaded;
    m_storedForm = static_cast<int32_t>(form);
    m_storedRect = rect;
    m_lazy = 0;
    m_loadAttempted = 1;
    takeStoredForm();
  }
  // Files this holder under its data position, so that a later record pointing there can share it.
  // If no serial could be had the load still succeeds, and the later record reads the bytes
  // itself.
  if (map) {
    if (m_serial == 0) m_serial = RegisterHolder(this);
    if (m_serial != 0) map->Add2(static_cast<intptr_t>(m_serial), static_cast<intptr_t>(dataPos));
  }
  if (progress) {
    int64_t pos = 0;
    file->Tell(&pos);
    progress->SetPos(static_cast<int32_t>(pos > INT32_MAX ? INT32_MAX : pos));
    // A cancel seen here returns 1 although the new state is already in place; nothing is rolled
    // back.
    if (progress->IsCanceled()) return 1;
  }
  return 0;
}

// --- save -------------------------------------------------------------------------

int16_t RavZBSLayerImage::CopyStoredForm(RavZFileFormat* file, int32_t type) {
  // Writes the stored bytes without decoding them. Returns 0 when they were written, 2 when they
  // do not serve and Save should encode instead, and -1 for an error that ends the save.
  const char* path = m_path.c_str();
  if (RavZPathHasExtension(path, kJpegExtensions, 2)) {
    if (m_retained) {
      if (m_dataSize > INT32_MAX) return 2;
      RavZRect r;
      GetRect(&r);
      return RavZTccbWriteIif(file, 2, m_retained, static_cast<int32_t>(m_dataSize), r.Width(), r.Height()) == 0
                 ? 0
                 : -1;
    }
    RavZRect r;
    GetRect(&r);
    return RavZWrapFileAsRecord(path, r, file, m_fileTime) == 0 ? 0 : 2;
  }
  if (RavZPathHasExtension(path, kIifExtensions, 1)) {
    if (m_retained) return file->WriteData(m_retained, static_cast<size_t>(m_dataSize)) == 0 ? 0 : -1;
    int64_t size = 0;
    if (RavZCopyFirstChunk(path, file, m_fileTime, &size) != 0) return 2;
    m_dataSize = size;
    return 0;
  }
  // Types 2 and 3 accept only bytes of form 2, and bytes of form 3 are not copied for any type.
  if (m_dataSize <= 0 || ((type == 2 || type == 3) && m_storedForm != 2) || m_storedForm == 3) return 2;
  if (m_retained) return file->WriteData(m_retained, static_cast<size_t>(m_dataSize)) == 0 ? 0 : -1;
  if (RavZCopyFileRange(path, m_dataPosition, m_dataSize, file, m_fileTime) != 0) return 2;
  const char* target = file->GetPath();
  // While "a.doc.tmp" is being written to replace "a.doc", a holder read from "a.doc" is about to
  // lose its source. Its stored form is therefore good for this last copy only.
  if (target && RavZStripTmpExtension(target) == m_path) {
    // The document this holder was read from is being replaced: the tiles
    // must be in memory before the stored form is given up.
    if (m_lazy && !m_loadAttempted && EnsureLoaded() != 0) return -1;
    m_dataSize = 0;
    m_storedInvalid = 1;
  }
  return 0;
}

// Writes a header of zeros, then the data, then goes back to fill the header in. Where the image
// was written is kept, so that the next save into the same file can point to it instead of writing
// it twice.
int16_t RavZBSLayerImage::Save(RavZFileFormat* file, int32_t type, RavZProgress* progress,
                               RavZImageFileIOLayerInfo* info, bool reuse, RavZDupPointerMap* map,
                               uint8_t /*saveOption*/, bool force) {
  if (file == nullptr) return -1;
  // The flag is taken down before anything is written and raised only at the very end, so a save
  // that breaks off leaves nothing for a later one to refer to.
  const bool wasSaved = m_saved != 0;
  m_saved = 0;
  int64_t p = 0, q = 0, e = 0;
  int16_t st = file->Tell(&p);
  if (st == 0) st = WriteHeader(file, 0, 0, 0);
  if (st == 0) st = file->Tell(&q);
  if (st != 0) return st;
  // Without a quality in the layer info, 75 is used.
  const int32_t quality = [&] {
    const int32_t v = RavZLayerInfoQuality(info);
    return v == -1 ? 75 : v;
  }();
  const char* target = file->GetPath();
  int32_t hOffset = 0, hSize = 0, hData = 0;
  bool done = false;

  // Reference to the bytes an earlier save wrote into this same file.
  if (wasSaved && reuse && !force && m_lastType == type && !(m_reencoded && type == 2 && quality != m_lastQuality) &&
      m_writtenLength > 0 && target && m_writtenPath == target && FitsInt32(m_writtenStart - p) &&
      m_writtenStart < p && FitsInt32(m_writtenLength)) {
    // With the earlier bytes at 216 and this header at 1000 the offset is -784, which Load adds to
    // the header position to find them. The record then consists of the header alone, so its size
    // is q - p.
    hOffset = static_cast<int32_t>(m_writtenStart - p);
    hSize = static_cast<int32_t>(q - p);
    hData = static_cast<int32_t>(m_writtenLength);
    done = true;
  }
  if (!done && !m_storedInvalid && !force) {
    const int32_t previousType = m_lastType;
    m_lastType = type;
    m_writtenStart = q;
    m_reencoded = 0;
    st = CopyStoredForm(file, type);
    if (st < 0) return st;
    if (st == 0) {
      done = true;
    } else {
      // The type is put back when the stored form did not serve; the encoding branch sets it again
      // itself.
      m_lastType = previousType;
    }
  }
  // Also reached after a stored-form copy gave up, possibly with some bytes already written. Going
  // back to q lets the encoded data overwrite them.
  if (!done) {
    // Encode the pixels.
    st = file->Seek(q);
    if (st != 0) return st;
    m_reencoded = 1;
    m_lastType = type;
    if (type == 2) m_lastQuality = quality;
    m_writtenStart = q;
    EnsureLoaded();
    if (m_image == nullptr) return -1;
    st = m_image->WriteToFile(file, type, progress, info, map);
    file->Tell(&e);
    m_writtenLength = e - m_writtenStart;
    if (st != 0) return st;
    if (!FitsInt32(e - p) || !FitsInt32(m_writtenLength)) return -1;
    hOffset = static_cast<int32_t>(q - p);
    hSize = static_cast<int32_t>(e - p);
    hData = static_cast<int32_t>(m_writtenLength);
  } else if (hOffset == 0) {
    // Only a copied stored form gets here. A reference to earlier bytes starts before p, so its
    // offset is negative and never 0.
    st = file->Tell(&e);
    if (st != 0) return st;
    m_writtenLength = e - m_writtenStart;
    if (!FitsInt32(e - p) || !FitsInt32(m_writtenLength)) return -1;
    hOffset = static_cast<int32_t>(q - p);
    hSize = static_cast<int32_t>(e - p);
    hData = static_cast<int32_t>(m_writtenLength);
  }
  // Encoding is given the progress object directly, so only copied or referenced data is reported
  // here, in units of 4096 bytes. A cancel returns before the header is filled in, and the record
  // still reads as one without an image.
  if (done && progress) {
    progress->SetPos(static_cast<int32_t>(hData / 4096), true);
    if (progress->IsCanceled()) return 1;
  }
  // The end is noted first, since filling in the header moves the position back to p. The final
  // seek lets the caller write on behind the record.
  st = file->Tell(&e);
  if (st == 0) st = file->Seek(p);
  if (st == 0) st = WriteHeader(file, hOffset, hSize, hData);
  if (st == 0) st = file->Seek(e);
  if (st != 0) return st;
  m_writtenPath = target ? target : "";
  m_saved = reuse ? 1 : 0;
  return 0;
}

// --- shared image set ----------------------------------------------------------------

RavZBSSharedImageSet* RavZBSSharedImageSet::Create() { return new (std::nothrow) RavZBSSharedImageSet(); }

RavZBSSharedImageSet* RavZBSSharedImageSet::Retain() {
  ++m_count;
  return this;
}

// Counts like the holder's Release: -1 when no count is left, and the last user frees the buffers,
// entries and curves together with the set.
int16_t RavZBSSharedImageSet::Release() {
  if (m_count < 1) return -1;
  if (m_count > 1) {
    --m_count;
    return 0;
  }
  for (RavZTccb*& t : m_images) {
    RavZReleaseTccb(t);
    t = nullptr;
  }
  delete[] m_entries;
  m_entries = nullptr;
  m_entryCount = 0;
  delete m_curves;
  m_curves = nullptr;
  m_count = 0;
  delete this;
  return 0;
}

// --- appendix ----------------------------------------------------------------------

RavZBSAppendix::~RavZBSAppendix() { delete[] m_bytes; }

RavZBSAppendix* RavZBSAppendix::Clone() const {
  auto* a = new (std::nothrow) RavZBSAppendix();
  if (a == nullptr) return nullptr;
  if (a->SetData(m_kind, m_bytes, m_size) != 0) {
    delete a;
    return nullptr;
  }
  return a;
}

// The copy is made before the old bytes are deleted, so the source may be the block's own data and
// a failed allocation changes nothing. A null source with a positive size gives zeros; a size of 0
// or less empties the block.
int16_t RavZBSAppendix::SetData(int32_t kind, const void* bytes, int32_t size) {
  uint8_t* copy = nullptr;
  if (size > 0) {
    copy = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (copy == nullptr) return -1;
    if (bytes) {
      std::memcpy(copy, bytes, static_cast<size_t>(size));
    } else {
      std::memset(copy, 0, static_cast<size_t>(size));
    }
  }
  delete[] m_bytes;
  m_bytes = copy;
  m_kind = kind;
  m_size = size > 0 ? size : 0;
  return 0;
}

// Expects three words, version, kind and size, followed by the bytes. The block changes only after
// all of them were read; a negative size is taken as empty.
int16_t RavZBSAppendix::Load(RavZFileFormat* file) {
  if (file == nullptr) return -1;
  uint8_t raw[12];
  if (file->GetBytesLeft() < 12) return -1;
  int16_t st = file->ReadData(raw, sizeof raw);
  if (st != 0) return st;
  RavZByteReader r(raw, sizeof raw, file->IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  const int32_t version = r.i32();
  const int32_t kind = r.i32();
  const int32_t size = r.i32();
  if (version != 1) return RAVZ_FF_ERR_VERSION;
  uint8_t* bytes = nullptr;
  if (size > 0) {
    // The stored size is believed only as far as the file reaches.
    if (size > file->GetBytesLeft()) return -1;
    bytes = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (bytes == nullptr) return -1;
    st = file->ReadData(bytes, static_cast<size_t>(size));
    if (st != 0) {
      delete[] bytes;
      return st;
    }
  }
  delete[] m_bytes;
  m_bytes = bytes;
  m_kind = kind;
  m_size = size > 0 ? size : 0;
  return 0;
}

// The counterpart of Load: a block of 5 bytes takes 17, twelve for the header and five for the
// data. An empty block is the header alone.
int16_t RavZBSAppendix::Save(RavZFileFormat* file) const {
  if (file == nullptr) return -1;
  uint8_t raw[12];
  StoreWord(raw, 1);
  StoreWord(raw + 4, m_kind);
  StoreWord(raw + 8, m_size);
  int16_t st = file->WriteData(raw, sizeof raw);
  if (st == 0 && m_size > 0) st = file->WriteData(m_bytes, static_cast<size_t>(m_size));
  return st;
}

// --- tile cursor ---------------------------------------------------------------------

RavZTccbTileCursor::RavZTccbTileCursor(RavZTccb* image)
    : m_image(image), m_pixelSize(image ? image->GetBytesPerPixel() : 0) {}

RavZTccbTileCursor::~RavZTccbTileCursor() { Unlock(); }

// Also empties the tile rectangle, so no coordinate falls into a tile that is no longer locked.
// The image must outlive the cursor, as the destructor comes through here too.
void RavZTccbTileCursor::Unlock() {
  if (m_image && m_block.IsLocked()) m_image->UnlockBlock(&m_block, false);
  m_block = RavZTccbPixelBlock();
  m_tileRect.SetEmpty();
}

int16_t RavZTccbTileCursor::MoveTo(int32_t x, int32_t y) {
  Unlock();
  if (m_image == nullptr) return -1;
  const int32_t w = m_image->GetTileWidth();
  const int32_t h = m_image->GetTileHeight();
  if (w <= 0 || h <= 0) return -1;
  // Rounds down and not toward zero: with tiles 256 wide, x = -1 belongs to column -1, which
  // begins at -256. Plain division would give column 0.
  const int32_t col = RavZTccbFloorDiv(x, w);
  const int32_t row = RavZTccbFloorDiv(y, h);
  const int16_t st = m_image->LockBlockRead(&m_block, col, row);
  if (st != 0) {
    m_block = RavZTccbPixelBlock();
    return st;
  }
  const int64_t left = static_cast<int64_t>(col) * w;
  const int64_t top = static_cast<int64_t>(row) * h;
  m_tileRect.Set(RavZTccbSaturate(left), RavZTccbSaturate(top), RavZTccbSaturate(left + w),
                 RavZTccbSaturate(top + h));
  return 0;
}

int16_t RavZTccbTileCursor::GetPixel(int32_t x, int32_t y, void* out) {
  if (out == nullptr) return -1;
  // The tile stays locked between calls, so neighbouring pixels cost no new lock. Only a
  // coordinate outside it moves the cursor.
  if (!m_block.IsLocked() || x < m_tileRect.left || x >= m_tileRect.right || y < m_tileRect.top ||
      y >= m_tileRect.bottom) {
    const int16_t st = MoveTo(x, y);
    if (st != 0) return st;
  }
  // With tiles 256 wide, 4 bytes per pixel and a tile starting at (256, 0), pixel (258, 3) lies at
  // (3 * 256 + 2) * 4 = 3080. The caller's buffer must hold one whole pixel.
  const size_t offset = (static_cast<size_t>(y - m_tileRect.top) * m_image->GetTileWidth() +
                         static_cast<size_t>(x - m_tileRect.left)) *
                        static_cast<size_t>(m_pixelSize);
  std::memcpy(out, m_block.m_address + offset, static_cast<size_t>(m_pixelSize));
  return 0;
}

// --- file routines -----------------------------------------------------------------------

bool RavZPathHasExtension(const char* path, const char* const* extensions, int32_t count) {
  if (path == nullptr) return false;
  // Compares from the last dot on, dot included and without regard to case, so "x.JPG" matches
  // ".jpg". A path without a dot matches nothing.
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (extensions[i] && strcasecmp(dot, extensions[i]) == 0) return true;
  }
  return false;
}

int16_t RavZCopyFileRange(const char* path, int64_t offset, int64_t size, RavZFileFormat* file, int64_t fileTime) {
  if (path == nullptr || file == nullptr || offset < 0 || size < 0) return -1;
  const int64_t t = ModifiedTime(path);
  if (t == -1 || (fileTime != -1 && fileTime != t)) return -1;
  RavZFileFormat source;
  if (source.OpenRead(path) != 0) return -1;
  int16_t st = -1;
  // The range is checked against the file's length before copying, so a file that is too short
  // fails with nothing written.
  if (source.Seek(offset) == 0 && size <= source.GetBytesLeft()) st = CopyBytes(&source, file, size, false);
  source.Close();
  return st == 0 ? 0 : -1;
}

int16_t RavZWrapFileAsRecord(const char* path, const RavZRect& rect, RavZFileFormat* file, int64_t fileTime) {
  if (path == nullptr || file == nullptr) return -1;
  const int64_t t = ModifiedTime(path);
  if (t == -1 || (fileTime != -1 && fileTime != t)) return -1;
  RavZFileFormat source;
  if (source.OpenRead(path) != 0) return -1;
  const int64_t size = source.GetBytesLeft();
  int16_t st = -1;
  if (size > 0 && size <= INT32_MAX) {
    std::vector<uint8_t> bytes;
    try {
      bytes.resize(static_cast<size_t>(size));
    } catch (...) {
      bytes.clear();
    }
    // The size is above zero here, so an empty vector can only mean that the allocation failed.
    if (!bytes.empty() && source.ReadBytes(bytes.data(), bytes.size()) == 0) {
      st = RavZTccbWriteIif(file, 2, bytes.data(), static_cast<int32_t>(size), rect.Width(), rect.Height()) == 0
               ? 0
               : -1;
    }
  }
  source.Close();
  return st;
}

int16_t RavZCopyFirstChunk(const char* path, RavZFileFormat* file, int64_t fileTime, int64_t* sizeOut) {
  if (path == nullptr || file == nullptr) return -1;
  const int64_t t = ModifiedTime(path);
  if (t == -1 || (fileTime != -1 && fileTime != t)) return -1;
  RavZFileFormat source;
  if (source.OpenChunkRead(path) != 0) return RAVZ_FF_ERR_READ;
  uint32_t type = 0, key = 0, length = 0;
  int16_t st = RAVZ_FF_ERR_READ;
  while (source.NextChunk(&type, &key, &length) == 0) {
    // Chunks of other types are passed over. The first one of type 1 ends the search whether or
    // not its copy succeeds, and the size is reported only on success.
    if (type != 1) continue;
    if (CopyBytes(&source, file, length, true) == 0) {
      if (sizeOut) *sizeOut = length;
      st = 0;
    }
    break;
  }
  source.CloseChunkFile();
  return st;
}

std::string RavZStripTmpExtension(const char* path) {
  if (path == nullptr) return std::string();
  const size_t n = std::strlen(path);
  // The length test keeps the pointer inside the string for paths shorter than four characters.
  // "a.doc.tmp" becomes "a.doc"; other paths come back unchanged.
  if (n > 3 && strcasecmp(path + n - 4, ".tmp") == 0) return std::string(path, n - 4);
  return std::string(path);
}
