// The copy-pen retouch: strokes and keys, and the block walk of the
// post-process.
#include "RavE/filters/RavEISFilterCopyPen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

namespace {

// Pixels of an image are replaced by weighted sums of source pixels, in units of 1/4096, following
// records that a stroke manager keeps per block. SetCopyParam builds the manager and also the keys
// and changed region that GetCacheManKey hands on. PostProcess then binds the manager to the
// image, walks the blocks under the rectangle, reads the source cells each block needs into the
// manager's snapshot and calls RetouchBlock to blend the records. Without a manager from
// SetCopyParam, PostProcess answers -1.
constexpr int32_t kCopyPenPixelBytes = 6;

// Integer division in C++ truncates toward zero, so negative values take their own path to round
// down: -1 gives -1 here, not 0.
int64_t FloorDiv4096(int64_t v) { return v >= 0 ? v / 4096 : -((-v + 4095) / 4096); }

uint16_t ClampU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// One row of the image over [left, right): read, or written back.
int16_t ReadRow(RavZTccb* image, int32_t left, int32_t right, int32_t y, uint8_t* buffer) {
  RavZTccbLineAccess access;
  const RavZRect r(left, y, right, y + 1);
  int16_t st = access.Open(image, 1, false, &r);
  if (st == 0) st = access.GetLine(buffer);
  // The access is closed after a failed open or read as well; the status returned is the one from
  // before the close.
  access.Close(nullptr);
  return st;
}

// The whole span is written, so the buffer must first have been filled by ReadRow, or the pixels
// between the retouched ones would be lost.
int16_t WriteRow(RavZTccb* image, int32_t left, int32_t right, int32_t y, const uint8_t* buffer) {
  RavZTccbLineAccess access;
  const RavZRect r(left, y, right, y + 1);
  int16_t st = access.Open(image, 1, true, &r, false);
  if (st == 0) st = access.PutLine(buffer);
  access.Close(nullptr);
  return st;
}

}  // namespace

// Rounds outward so that no touched pixel is dropped: with reduction 4, the edges 5, -3, 9, 10
// become 1, -1, 3, 3. Plain integer division would turn -3 / 4 into 0 and cut off a row.
RavZRect RavEISFilterCopyPen::ReduceRect(const RavZRect& rect, int32_t reduction) {
  if (reduction <= 1) return rect;
  auto down = [reduction](int32_t v) { return static_cast<int32_t>(std::floor(double(v) / reduction)); };
  auto up = [reduction](int32_t v) { return static_cast<int32_t>(std::ceil(double(v) / reduction)); };
  return RavZRect(down(rect.left), down(rect.top), up(rect.right), up(rect.bottom));
}

// Each path returns 0. With invalid strokes, a reduction below 1 or a manager that cannot be set
// up, the stage keeps its earlier manager, keys and region.
int16_t RavEISFilterCopyPen::SetCopyParam(const RavZObjContainer<RavZPixelCopyParam>& current,
                                          const RavZObjContainer<RavZPixelCopyParam>& previous, int32_t reduction,
                                          bool marking) {
  // 1. A manager for the current strokes.
  if (current.IsInvalid() || reduction < 1) return 0;
  auto* manager = new (std::nothrow) RavZPixelCopyMgr;
  if (!manager) return 0;
  // The new manager is held locally until SetParam succeeds; only then does it replace the current
  // one.
  RavZObjContainer<RavZPixelCopyMgr> held(manager);
  if (manager->SetParam(current, reduction) != 0) return 0;
  m_manager = held;
  // 2. The keys.
  m_marking = marking;
  m_strokeKey = current.GetCacheKey();
  m_strokeKey.AddInt32(static_cast<uint32_t>(reduction));
  m_strokeKey.AddFlag(marking);
  // 3-5. The previous strokes and where they differ.
  m_changed.SetEmpty();
  // Without previous strokes the key is reset to unset, which GetCacheManKey takes as no changed
  // region to report.
  if (previous.IsInvalid()) {
    m_previousKey = RavZCacheManKey();
    return 0;
  }
  // Built in the same way as the stroke key, with the current reduction and marking, so the two
  // keys differ only by the strokes.
  m_previousKey = previous.GetCacheKey();
  m_previousKey.AddInt32(static_cast<uint32_t>(reduction));
  m_previousKey.AddFlag(marking);
  m_changed = ReduceRect(current->ChangedRect(previous.GetObject()), reduction);
  return 0;
}

int16_t RavEISFilterCopyPen::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  if (!m_manager) return 0;
  if (key2 && rect) {
    if (!m_previousKey.IsSet()) {
      key2->AddKey(m_strokeKey);
    } else if (!key2->IsSet() || rect->IsEmpty()) {
      // The region to render again is where the strokes changed.
      *key2 = *key;
      key2->AddKey(m_previousKey);
      *rect = m_changed;
    } else {
      // The stages before have already reported a region of their own, so the strokes' region is
      // joined to it instead of replacing it.
      key2->AddKey(m_previousKey);
      *rect |= m_changed;
    }
  }
  // Added last, because the copy into key2 above has to take the key before the current strokes
  // are in it.
  key->AddKey(m_strokeKey);
  return 0;
}

int16_t RavEISFilterCopyPen::RetouchBlock(RavZTccb* image, const RavZRect& within, int32_t index,
                                          RavZProgress* progress) {
  RavZPixelCopyMgr& mgr = *m_manager.GetObject();
  int32_t count = 0;
  int16_t st = mgr.OpenCell(index, &count);
  if (st != 0) return st;
  // The records row by row: the packing keeps the order in which the
  // strokes met the block, which may step back a row.
  std::vector<const _RAVZPIXELCOPY_PACK*> records;
  // The records are kept as pointers, so the cell stays open until the last one is used. A failed
  // push_back is caught here so that the cell is closed before returning.
  try {
    while (const _RAVZPIXELCOPY_PACK* rec = mgr.NextRecord()) records.push_back(rec);
  } catch (const std::bad_alloc&) {
    mgr.CloseCell();
    return -1;
  }
  // Sorting lets each row be read and written once. It has to be stable: when two records meet the
  // same pixel, the later one blends over the earlier one's result, so their order counts.
  std::stable_sort(records.begin(), records.end(),
                   [](const _RAVZPIXELCOPY_PACK* a, const _RAVZPIXELCOPY_PACK* b) { return a->y < b->y; });
  const int32_t bpp = image->GetBytesPerPixel();
  const int32_t width = within.Width();
  RavZBufferINT8U row;
  if (!row.AllocWithRetry(std::max(1, width * std::max(bpp, 1)), true, -1)) {
    mgr.CloseCell();
    return -1;
  }
  // INT32_MIN stands for no row loaded yet, so nothing is written before the first read.
  int32_t current = INT32_MIN;
  for (const _RAVZPIXELCOPY_PACK* rec : records) {
    if (progress && progress->IsCanceled()) {
      st = 1;
      break;
    }
    const int32_t x = rec->x;
    const int32_t y = rec->y;
    // This check also keeps the offset x - within.left inside the row buffer.
    if (x < within.left || x >= within.right || y < within.top || y >= within.bottom) continue;
    if (y != current) {
      if (current != INT32_MIN && (st = WriteRow(image, within.left, within.right, current, row.GetData())) != 0)
        break;
      if ((st = ReadRow(image, within.left, within.right, y, row.GetData())) != 0) break;
      current = y;
    }
    // Only 48-bit pixels are retouched.
    if (bpp != kCopyPenPixelBytes) continue;
    uint16_t own[3];
    uint8_t* at = row.GetData() + size_t(x - within.left) * kCopyPenPixelBytes;
    std::memcpy(own, at, sizeof own);
    int64_t sum[3] = {0, 0, 0};
    // Starts at one whole and loses each tap's weight; what remains belongs to the pixel's own
    // value.
    int64_t rest = 4096;
    const _RAVZPIXELCOPY_PACKSOURCE* taps = rec->GetSources();
    for (int32_t k = 0; k < rec->count && st == 0; ++k) {
      uint16_t px[3];
      if (mgr.GetSourcePixel(taps[k].x, taps[k].y, px) != 0) {
        st = -1;
        break;
      }
      rest -= taps[k].weight;
      for (int32_t c = 0; c < 3; ++c) sum[c] += int64_t{taps[k].weight} * px[c];
    }
    if (st != 0) break;
    // One tap of weight 1024 and value 8000 on a pixel of 4000 leaves a rest of 3072: (8192000 +
    // 12288000) / 4096 = 5000. When the taps use up the whole weight, the old pixel no longer
    // counts.
    if (rest > 0)
      for (int32_t c = 0; c < 3; ++c) sum[c] += rest * own[c];
    // With marking, a blended channel 2 of 10000 becomes (28672000 + 5033164) / 4096 = 8228, and 0
    // becomes 1228: high values sink and low ones rise.
    uint16_t out[3];
    out[0] = ClampU16(FloorDiv4096(sum[0]));
    out[1] = ClampU16(FloorDiv4096(sum[1]));
    // The marking tints channel 2 of every retouched pixel.
    out[2] = ClampU16(m_marking ? FloorDiv4096(sum[2] * 7 / 10 + 5033164) : FloorDiv4096(sum[2]));
    std::memcpy(at, out, sizeof out);
  }
  // After a cancel or an error the row in progress is dropped, while rows already written stay in
  // the image.
  if (st == 0 && current != INT32_MIN) st = WriteRow(image, within.left, within.right, current, row.GetData());
  const int16_t closed = mgr.CloseCell();
  return st != 0 ? st : closed;
}

int16_t RavEISFilterCopyPen::PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) {
  // 1. The manager, prepared and bound to the image.
  if (!m_manager || !image) return -1;
  RavZPixelCopyMgr& mgr = *m_manager.GetObject();
  int16_t st = 0;
  // Preparation is done once per manager; BeginPass runs on each call.
  if (!mgr.IsPrepared() && (st = mgr.Prepare(divider)) != 0) return st;
  if ((st = mgr.BeginPass(image)) != 0) return st;
  if (rect.IsEmpty()) return 0;
  // 2. The blocks from the one of the first pixel to the one of the last.
  const RavZPoint first = RavZPixelCopyCellOf(rect.left, rect.top);
  // Right and bottom are exclusive, hence the -1. The empty rectangle has already returned, so
  // last cannot come before first.
  const RavZPoint last = RavZPixelCopyCellOf(rect.right - 1, rect.bottom - 1);
  RavZRect sourceImage;
  GetSourceImageRect(&sourceImage);
  // 3. The progress counts the blocks with work.
  int32_t work = 0;
  for (int32_t r = first.y; r <= last.y; ++r)
    for (int32_t c = first.x; c <= last.x; ++c)
      if (mgr.GetSrcBlock(mgr.GetCellIndex(c, r))) ++work;
  RavZProgressDivide blocks;
  // At least one part is passed on, even when no block has work.
  if (divider) blocks.SetParent(divider, std::max(work, 1));
  RavZProgress* progress = divider ? &blocks : nullptr;
  int32_t done = 0;
  // 4. Block rows, then blocks.
  for (int32_t r = first.y; r <= last.y && st == 0; ++r) {
    for (int32_t c = first.x; c <= last.x && st == 0; ++c) {
      if (progress && progress->IsCanceled()) {
        // The status 1 means cancelled; it also ends the outer loop through its st == 0 condition.
        st = 1;
        break;
      }
      const int32_t index = mgr.GetCellIndex(c, r);
      const RavZPixelCopyMgr::RavZPixelCopySrcBlock* sources = mgr.GetSrcBlock(index);
      if (!sources) continue;
      if (divider) blocks.SetPos(++done, false);
      // The source cells this block reads, each read once.
      for (int32_t i = 0; i < sources->GetCount() && st == 0; ++i) {
        const RavZPoint cell = *sources->GetAt(i);
        // Neighbouring blocks can share source cells, and a cell that is ready is not read again.
        if (mgr.IsSourceReady(cell.x, cell.y)) continue;
        const RavZRect area = RavZPixelCopyCellRect(cell.x, cell.y) & sourceImage;
        if (!area.IsEmpty()) st = ReadSourceRect(mgr.GetSnapshot(), area, nullptr);
        // Marked only after a successful read. A cell wholly outside the source image has nothing
        // to read but is marked too, so it is not looked at again.
        if (st == 0) st = mgr.MarkSourceReady(cell.x, cell.y);
      }
      // The block is cut to the requested rectangle, so pixels outside it stay as they are even
      // when their block has records.
      if (st == 0) st = RetouchBlock(image, RavZPixelCopyCellRect(c, r) & rect, index, progress);
    }
  }
  // 5.
  if (divider) blocks.End();
  return st;
}
