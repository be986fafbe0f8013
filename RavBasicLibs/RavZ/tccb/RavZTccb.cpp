/*
 * Implements a tiled pixel image whose tiles are reference-counted blocks in a shared section,
 * looked up by tile coordinates in a table. Init, Dup or DupRect first gives the object its tile
 * shape and fill block; a tile missing from the table reads as that fill block. Pixel access locks
 * a tile, works on its address and unlocks it, and a committed write can put a new block handle
 * into the table. The object's lock is taken before the section's lock, and release must also cope
 * with the object being destroyed while its own lock is held.
 */
#include "RavZ/tccb/RavZTccb.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"

namespace {

// Relaxed ordering is enough because only the distinctness of the numbers matters. The count
// starts at 0 and NextSerial adds 1 to the old value, so the first serial is 1.
std::atomic<uint32_t> g_serial{0};

// Low edges at the maximum and high edges at the minimum form an inverted rectangle that is
// neutral for the min/max in ExpandValidRect: the first rectangle added replaces all four edges.
constexpr int32_t kEmptyLow = std::numeric_limits<int32_t>::max();
constexpr int32_t kEmptyHigh = std::numeric_limits<int32_t>::min();

// Holds this object's lock until the enclosing scope ends, so early returns release it too. Free
// and CanDelete lock by hand instead, because the object may be gone before they return.
#define RAVZ_TCCB_GUARD() RavZSemaphoreXSpinCountedLock tccbGuard(&m_tccbLock, __LINE__, "RavZTccb")

// Fills n bytes with the repeated pattern: the pattern once, then doubling
// copies of what is already filled.
void FillPattern(unsigned char* d, size_t n, const unsigned char* pattern, size_t length) {
  // The pattern length must be above 0 because it is a divisor below; Init checks this. A pattern
  // longer than the block is cut to the block's size.
  const size_t first = std::min(n, length);
  std::memcpy(d, pattern, first);
  size_t filled = first;
  // Doubling keeps the phase as long as the copied run is a whole number of
  // patterns.
  while (filled < n) {
    // For a 3-byte pattern and 16 bytes the filled count goes 3, 6, 12, 16: the last chunk is
    // min(12, 4) = 4 and may end in mid-pattern. Source and destination never overlap, since a
    // chunk is no longer than what is filled.
    size_t chunk = std::min(filled - filled % length, n - filled);
    if (chunk == 0) chunk = std::min(length, n - filled);
    std::memcpy(d + filled, d, chunk);
    filled += chunk;
  }
}

}  // namespace

// Clamps instead of wrapping, so that coordinates computed in 64 bits stay ordered at the ends of
// the 32-bit range.
int32_t RavZTccbSaturate(int64_t v) noexcept {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Integer division truncates toward zero, which would put pixel -1 into tile 0 beside pixel 0. The
// correction rounds down: -1 / 128 gives 0 with a remainder and becomes -1. A divisor of 0 or less
// yields 0.
int32_t RavZTccbFloorDiv(int64_t a, int64_t b) noexcept {
  if (b <= 0) return 0;
  int64_t q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return RavZTccbSaturate(q);
}

// The counterpart that rounds up: 129 / 128 truncates to 1 and becomes 2, while -129 / 128
// truncates to -1, which is already the ceiling.
int32_t RavZTccbCeilDiv(int64_t a, int64_t b) noexcept {
  if (b <= 0) return 0;
  int64_t q = a / b;
  if ((a % b) != 0 && a > 0) ++q;
  return RavZTccbSaturate(q);
}

namespace {

// Combines the pixels' alpha bytes with AND (opaque) or OR (clear) in groups
// of eight and tests the top byte of each combination.
template <bool kOpaque>
bool AllAlpha(int32_t tileWidth, int32_t tileHeight, const void* tile) {
  // An empty or null tile is neither opaque nor clear, so a false answer from one test does not
  // imply the other.
  if (tileWidth <= 0 || tileHeight <= 0 || tile == nullptr) return false;
  const auto* p = static_cast<const unsigned char*>(tile);
  const size_t n = static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight);
  const uint32_t want = kOpaque ? 0xFFu : 0u;
  size_t i = 0;
  // AND stays 0xFF only if all eight alphas are 0xFF, and OR stays 0 only if all are 0, so one
  // comparison settles eight pixels. memcpy lets the tile start at an unaligned address.
  for (; i + 8 <= n; i += 8) {
    uint32_t w[8];
    std::memcpy(w, p + i * 4, sizeof w);
    uint32_t c = w[0];
    for (int k = 1; k < 8; ++k) c = kOpaque ? (c & w[k]) : (c | w[k]);
    if ((c >> 24) != want) return false;
  }
  // The up to seven pixels left over are tested singly. Byte 3 of a pixel is the same alpha byte
  // that the shift by 24 reads from a little-endian word.
  for (; i < n; ++i) {
    if (p[i * 4 + 3] != want) return false;
  }
  return true;
}

}  // namespace

bool RavZAllAlphaOpaque(int32_t tileWidth, int32_t tileHeight, const void* tile) {
  return AllAlpha<true>(tileWidth, tileHeight, tile);
}

bool RavZAllAlphaClear(int32_t tileWidth, int32_t tileHeight, const void* tile) {
  return AllAlpha<false>(tileWidth, tileHeight, tile);
}

uint32_t RavZTccb::NextSerial() noexcept { return g_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

// The name is copied, so the caller's string need not outlive the call. If that allocation fails
// the object simply has no name. There is no fill block yet, so the object is not usable for
// pixels until Init, Dup or DupRect has run.
RavZTccb::RavZTccb(RavZTccbSection* section, int32_t id, const char* name)
    : m_section(section), m_serial(NextSerial()), m_id(id) {
  if (name != nullptr && name[0] != '\0') {
    const size_t n = std::strlen(name);
    m_name = new (std::nothrow) char[n + 1];
    if (m_name != nullptr) std::memcpy(m_name, name, n + 1);
  }
}

// Gives back every tile block and the fill's use, but only while the section still has its memory;
// after Detach the section pointer is null and nothing is freed twice.
RavZTccb::~RavZTccb() {
  if (m_section != nullptr && m_section->HasMemory()) {
    RavZTccbSection* s = m_section;
    Table().ForEachHandle([s](int32_t, int32_t, int32_t h) { s->FreeBlock(h); });
    if (m_fillHandle >= 0) s->FreeBlock(m_fillHandle);
  }
  m_section = nullptr;
  m_fillHandle = -1;
  delete[] m_name;
  m_name = nullptr;
  // Free and CanDelete set this flag before a release that may destroy the object. They cannot
  // touch the lock afterwards, so the destructor unlocks it while the lock member still exists.
  if (m_releaseLocked) {
    m_releaseLocked = false;
    m_tccbLock.Unlock();
  }
}

// Gives back the blocks but leaves the object alive as an orphan for whoever still holds it. It
// takes no lock itself; the section calls it with this object's lock held. Later calls see the
// null section and return early.
void RavZTccb::Detach() {
  if (m_section != nullptr && m_section->HasMemory()) {
    RavZTccbSection* s = m_section;
    Table().ForEachHandle([s](int32_t, int32_t, int32_t h) { s->FreeBlock(h); });
    if (m_fillHandle >= 0) s->FreeBlock(m_fillHandle);
  }
  // The table must be emptied after its handles are freed, or Lookup would go on returning blocks
  // that no longer belong here.
  Table().Clear();
  m_section = nullptr;
  m_fillHandle = -1;
}

// Picks a power-of-two width near the square root of the pixels per block and gives the height
// what remains. A 65536-byte block with 4-byte pixels holds 16384 pixels, giving 128 x 128; with
// 8-byte pixels it holds 8192, whose root of about 90.5 rounds up to 128, giving 128 x 64. The
// outputs are written only on success.
bool RavZTccb::TileShape(int32_t bytesPerPixel, int32_t blockSize, int32_t* tileWidth, int32_t* tileHeight) {
  const int32_t n = blockSize;
  if (bytesPerPixel < 1 || n < 1 || bytesPerPixel > n) return false;
  const int32_t q = n / bytesPerPixel;
  // The small subtraction absorbs rounding in the logarithms: an exact power such as 128 might
  // otherwise come out just above 7, be rounded up to 8 and double the width.
  double e = std::ceil(std::log(std::sqrt(static_cast<double>(q))) / std::log(2.0) - 1e-10);
  e = std::clamp(e, -2147483648.0, 2147483647.0);
  const int32_t shift = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(e)) % 32u);
  const int32_t tw = static_cast<int32_t>(1u << shift);
  const int32_t th = (n / tw) / bytesPerPixel;
  if (th < 1) return false;
  *tileWidth = tw;
  *tileHeight = th;
  return true;
}

// Sets the tile shape and the fill block, either sharing an existing block (fillHandle of 0 or
// more) or allocating one and filling it with the pattern, or with zeros when there is none.
int16_t RavZTccb::Init(int32_t bytesPerPixel, const void* pattern, int32_t patternLength, int32_t fillHandle) {
  if (m_section == nullptr) return RAVZ_TCCB_ERR_PIN;
  const int32_t n = m_section->GetBlockSize();
  int32_t tw = 0;
  int32_t th = 0;
  if (!TileShape(bytesPerPixel, n, &tw, &th)) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  m_bytesPerPixel = bytesPerPixel;
  m_tileWidth = tw;
  m_tileHeight = th;
  m_valid = RavZRect(kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh);

  if (fillHandle >= 0) {
    const int32_t r = m_section->AddRefBlock(fillHandle);
    // The result is stored even when it is an error: a negative handle makes the destructor and
    // Detach skip the fill, and LockBlockWrite refuse to work.
    m_fillHandle = r;
    return r < 0 ? static_cast<int16_t>(r) : 0;
  }
  int32_t h = m_section->AllocBlock();
  m_fillHandle = h;
  if (h < 0) return static_cast<int16_t>(h);
  unsigned char* p = m_section->LockBlockForWrite(h, false);
  if (p == nullptr) return RAVZ_TCCB_ERR_PIN;
  if (pattern != nullptr && patternLength > 0) {
    FillPattern(p, static_cast<size_t>(n), static_cast<const unsigned char*>(pattern),
                static_cast<size_t>(patternLength));
  } else {
    std::memset(p, 0, static_cast<size_t>(n));
  }
  const int16_t st = m_section->UnlockBlockWrite(&h, p, true);
  // The commit takes the handle by address and may replace it, so the fill handle is read back
  // afterwards.
  m_fillHandle = h;
  return st;
}

// Locks by hand because ReleaseTccbEx may destroy this object, and a scope guard would then unlock
// a lock that no longer exists.
void RavZTccb::Free() {
  m_tccbLock.Lock(__LINE__, "RavZTccb");
  RavZTccbSection* s = m_section;
  if (s == nullptr) {
    m_tccbLock.Unlock();
    return;
  }
  m_releaseLocked = true;
  bool destroyed = false;
  s->ReleaseTccbEx(this, &destroyed);
  // The local flag is the only thing that may be read after the release. While it is false the
  // object still exists and must drop its own lock.
  if (!destroyed) {
    m_releaseLocked = false;
    m_tccbLock.Unlock();
  }
}

// Gives up the container's hold and tells it whether it must delete the object itself. False means
// that the object is already destroyed or that its section still deals with it, so the container
// must leave it alone.
bool RavZTccb::CanDelete() {
  m_tccbLock.Lock(__LINE__, "RavZTccb");
  RavZTccbSection* s = m_section;
  if (s == nullptr) {
    // An orphan (its section released it while this container held it):
    // nothing is left to give back, so the container deletes it.
    m_tccbLock.Unlock();
    return true;
  }
  m_releaseLocked = true;
  bool destroyed = false;
  const int16_t st = s->ReleaseTccbEx(this, &destroyed);
  if (destroyed) return false;
  m_releaseLocked = false;
  m_tccbLock.Unlock();
  // Not listed in its section: the container deletes it.
  return st == RAVZ_TCCB_ERR_NOT_LISTED;
}

RavZRect RavZTccb::GetValidRect() const {
  // Only an inverted rectangle, such as the untouched start value, is reported as all zeros; one
  // of zero width is returned as stored.
  if (m_valid.right < m_valid.left || m_valid.bottom < m_valid.top) return RavZRect(0, 0, 0, 0);
  return m_valid;
}

// Only ever grows, to the bounding box of the old and new rectangles: adding (10, 10, 20, 20) and
// then (50, 0, 60, 5) gives (10, 0, 60, 20), including the gap between them.
void RavZTccb::ExpandValidRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_valid.left = std::min(m_valid.left, left);
  m_valid.top = std::min(m_valid.top, top);
  m_valid.right = std::max(m_valid.right, right);
  m_valid.bottom = std::max(m_valid.bottom, bottom);
}

// Each output is optional. The offset is what remains after the tile's origin: with 128-wide tiles
// a point at x = 300 in tile 2 has offset 300 - 256 = 44. The product is formed in 64 bits so that
// extreme tile numbers cannot overflow.
void RavZTccb::PointToTile(int32_t x, int32_t y, int32_t* tileX, int32_t* tileY, int32_t* offsetX,
                           int32_t* offsetY) const {
  const int32_t tx = XToTileX(x);
  const int32_t ty = YToTileY(y);
  if (tileX != nullptr) *tileX = tx;
  if (tileY != nullptr) *tileY = ty;
  if (offsetX != nullptr) *offsetX = static_cast<int32_t>(static_cast<int64_t>(x) - static_cast<int64_t>(tx) * m_tileWidth);
  if (offsetY != nullptr) *offsetY = static_cast<int32_t>(static_cast<int64_t>(y) - static_cast<int64_t>(ty) * m_tileHeight);
}

void RavZTccb::RectToTileRect(const RavZRect& r, RavZRect* out) const {
  if (out != nullptr) *out = RectToTileRect(r);
}

// Right and bottom are exclusive, so the last covered pixel is divided and 1 is added: with
// 128-wide tiles, right 256 ends at tile 2 and right 257 at tile 3. An empty rectangle inside a
// tile, such as 5 to 5, still yields that tile, so emptiness must be tested on the pixels.
RavZRect RavZTccb::RectToTileRect(const RavZRect& r) const {
  return RavZRect(RavZTccbFloorDiv(r.left, m_tileWidth), RavZTccbFloorDiv(r.top, m_tileHeight),
                  RavZTccbSaturate(static_cast<int64_t>(RavZTccbFloorDiv(static_cast<int64_t>(r.right) - 1, m_tileWidth)) + 1),
                  RavZTccbSaturate(static_cast<int64_t>(RavZTccbFloorDiv(static_cast<int64_t>(r.bottom) - 1, m_tileHeight)) + 1));
}

// Keeps only tiles lying wholly inside: with 128-wide tiles, 100 to 300 gives tiles 1 to 2, that
// is tile 1 alone. If no whole tile fits the result can be inverted: 10 to 100 gives 1 to 0.
RavZRect RavZTccb::RectToInnerTileRect(const RavZRect& r) const {
  return RavZRect(RavZTccbCeilDiv(r.left, m_tileWidth), RavZTccbCeilDiv(r.top, m_tileHeight),
                  RavZTccbFloorDiv(r.right, m_tileWidth), RavZTccbFloorDiv(r.bottom, m_tileHeight));
}

RavZRect RavZTccb::TileRectToRect(const RavZRect& t) const {
  return RavZRect(TileXToX(t.left), TileYToY(t.top), TileXToX(t.right), TileYToY(t.bottom));
}

// The block's fields are reset before anything can fail, so passing a failed block to UnlockBlock
// yields "not locked" instead of releasing a stale handle.
int16_t RavZTccb::LockBlockRead(RavZTccbPixelBlock* block, int32_t x, int32_t y) {
  if (block == nullptr) return RAVZ_TCCB_ERR_PIN;
  RAVZ_TCCB_GUARD();
  block->m_tileX = x;
  block->m_tileY = y;
  block->m_written = false;
  block->m_handle = -1;
  block->m_address = nullptr;
  if (m_section == nullptr) return RAVZ_TCCB_ERR_PIN;
  // Starts from the fill and replaces it only if the table holds the tile. The special coordinate
  // pair skips the lookup and so reads the fill block itself.
  int32_t h = m_fillHandle;
  if (!(x == RAVZ_TCCB_FILL_TILE && y == RAVZ_TCCB_FILL_TILE)) {
    const int32_t t = Lookup(x, y);
    if (t >= 0) h = t;
  }
  unsigned char* p = h >= 0 ? m_section->LockBlock(h) : nullptr;
  if (p == nullptr) return RAVZ_TCCB_ERR_PIN;
  block->m_handle = h;
  block->m_address = p;
  return 0;
}

// Locks a tile for writing and leaves the table alone: the block records the handle the lock
// started from, and UnlockBlock decides whether a new one replaces it. With noCopy the caller must
// overwrite the whole tile.
int16_t RavZTccb::LockBlockWrite(RavZTccbPixelBlock* block, int32_t x, int32_t y, bool noCopy) {
  if (block == nullptr) return RAVZ_TCCB_ERR_PIN;
  RAVZ_TCCB_GUARD();
  block->m_handle = -1;
  block->m_address = nullptr;
  // The fill is shared by all absent tiles, so writing it through a tile lock is refused.
  if (x == RAVZ_TCCB_FILL_TILE && y == RAVZ_TCCB_FILL_TILE) return -1;
  block->m_tileX = x;
  block->m_tileY = y;
  block->m_written = true;
  if (m_section == nullptr || m_fillHandle < 0) return RAVZ_TCCB_ERR_PIN;
  int32_t h = Lookup(x, y);
  const bool absent = h < 0;
  if (absent) {
    // An absent tile starts from the fill block and takes one more use of it for the duration of
    // the lock. Every way out must balance that use: the failure path just below, or UnlockBlock.
    h = m_fillHandle;
    const int32_t r = m_section->AddRefBlock(h);
    if (r < 0) return static_cast<int16_t>(r);
  }
  unsigned char* p = m_section->LockBlockForWrite(h, noCopy);
  if (p == nullptr) {
    if (absent) m_section->FreeBlock(h);
    return RAVZ_TCCB_ERR_PIN;
  }
  if (noCopy) KeepBlockTail(h, p);
  block->m_handle = h;
  block->m_address = p;
  return 0;
}

void RavZTccb::KeepBlockTail(int32_t handle, unsigned char* address) {
  // A caller of a no-copy lock overwrites the tile only; where the tile
  // leaves bytes of its block unused, a fresh private block would carry
  // whatever the pool held there into content hashes, merges and the swap
  // file.  Those bytes are taken from the block being replaced (the fill's
  // for an absent tile), so that equal tiles keep equal blocks.
  const int64_t used = static_cast<int64_t>(m_tileWidth) * m_tileHeight * m_bytesPerPixel;
  const int64_t size = m_section->GetBlockSize();
  // Nothing is done when the tile fills its block exactly. With 3-byte pixels in a 65536-byte
  // block the tile is 256 x 85 and uses 65280 bytes, leaving a tail of 256.
  if (used <= 0 || used >= size) return;
  const unsigned char* old = m_section->LockBlock(handle);
  if (old == nullptr) {
    // Without the old contents a zeroed tail still gives the same bytes each time.
    std::memset(address + used, 0, static_cast<size_t>(size - used));
    return;
  }
  // Equal addresses mean the write lock handed out the block itself, whose tail is already in
  // place, and memcpy must not be given overlapping ranges.
  if (old != address) std::memcpy(address + used, old + used, static_cast<size_t>(size - used));
  m_section->UnlockBlock(handle);
}

// Ends a read or write lock. Only a write can change the table, and only with commit; without it
// the changes are discarded and the tile keeps its previous block.
int16_t RavZTccb::UnlockBlock(RavZTccbPixelBlock* block, bool commit) {
  if (block == nullptr) return RAVZ_TCCB_ERR_NOT_LOCKED;
  RAVZ_TCCB_GUARD();
  if (block->m_address == nullptr || block->m_handle < 0) return RAVZ_TCCB_ERR_NOT_LOCKED;
  int16_t st = 0;
  if (m_section == nullptr) {
    // The section released this Tccb while the tile was locked: nothing is
    // left to give back to.
    st = RAVZ_TCCB_ERR_PIN;
  } else if (block->m_written) {
    const int32_t x = block->m_tileX;
    const int32_t y = block->m_tileY;
    const bool absent = Lookup(x, y) < 0;
    // A write lock on an absent tile took one use of the fill block it
    // locked.  That use is given back to that block even when a merge has
    // given this Tccb another fill handle since.
    const bool fillUse = absent;
    int16_t growth = 0;
    if (commit && absent) {
      // Make the table slot before the commit hands the new block over, so
      // that the new block always finds its place.
      growth = Table().Set(x, y, -1);
      // With no slot to record the new block, the write is turned into a discard; the growth error
      // is reported at the end in place of the discard's own status.
      if (growth != 0) commit = false;
    }
    int32_t h = block->m_handle;
    st = m_section->UnlockBlockWrite(&h, block->m_address, commit);
    // A failed commit is followed by a discard, so that the write lock does not stay open. The
    // handle is reset before and after, which makes the test below see "unchanged" and keep the
    // old table entry.
    if (st != 0 && commit) {
      h = block->m_handle;
      m_section->UnlockBlockWrite(&h, block->m_address, false);
      h = block->m_handle;
    }
    // A different handle is the tile's new block and goes into the table. Otherwise an absent tile
    // stays absent and returns the use of the fill that LockBlockWrite added.
    if (h != block->m_handle) {
      Table().Set(x, y, h);
    } else if (fillUse) {
      m_section->FreeBlock(block->m_handle);
    }
    if (growth != 0) st = growth;
  } else {
    st = m_section->UnlockBlock(block->m_handle);
  }
  // Cleared whether or not the release succeeded, so a second unlock of the same block returns
  // "not locked" and cannot release twice.
  block->m_handle = -1;
  block->m_address = nullptr;
  return st;
}

// Adds no use of the block, so the handle is only as lasting as the tile's or fill's own hold on
// it. All absent tiles report the same handle.
int32_t RavZTccb::GetBlockHandle(int32_t x, int32_t y) {
  RAVZ_TCCB_GUARD();
  const int32_t h = Lookup(x, y);
  return h >= 0 ? h : m_fillHandle;
}

// Locks and unlocks a whole tile for a single pixel, so larger areas are better read through
// CopyRectToBuffer. A null output still performs the lock and returns its status.
int16_t RavZTccb::GetPixel(int32_t x, int32_t y, void* out) {
  int32_t tx = 0;
  int32_t ty = 0;
  int32_t ox = 0;
  int32_t oy = 0;
  PointToTile(x, y, &tx, &ty, &ox, &oy);
  RavZTccbPixelBlock b;
  int16_t st = LockBlockRead(&b, tx, ty);
  if (st != 0) return st;
  // With 128-wide tiles and 4-byte pixels, offset (5, 2) lies at (2 * 128 + 5) * 4 = 1044 bytes.
  const size_t at = (static_cast<size_t>(oy) * static_cast<size_t>(m_tileWidth) + static_cast<size_t>(ox)) *
                    static_cast<size_t>(m_bytesPerPixel);
  if (out != nullptr) std::memcpy(out, b.m_address + at, static_cast<size_t>(m_bytesPerPixel));
  return UnlockBlock(&b, false);
}

// Copies without scaling into a buffer whose rows are packed at width times the pixel size. Areas
// outside the buffer are clipped and count as success, as does a null buffer.
int16_t RavZTccb::CopyRectToBuffer(const RavZRect& src, const RavZRect& dst, void* buffer, int32_t width,
                                   int32_t height) {
  if (static_cast<int64_t>(src.right) - src.left != static_cast<int64_t>(dst.right) - dst.left ||
      static_cast<int64_t>(src.bottom) - src.top != static_cast<int64_t>(dst.bottom) - dst.top) {
    return RAVZ_TCCB_ERR_SIZES_DIFFER;
  }
  if (m_bytesPerPixel != 4 && m_bytesPerPixel != 8) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  if (buffer == nullptr || width <= 0 || height <= 0) return 0;
  // Copying source 100 to 200 to destination -20 to 80 gives dx = -120. With a 50-wide buffer the
  // source is clipped to max(100, 120) = 120 and min(200, 50 + 120) = 170, which lands on columns
  // 0 to 50.
  const int64_t dx = static_cast<int64_t>(dst.left) - src.left;
  const int64_t dy = static_cast<int64_t>(dst.top) - src.top;
  // The part of the source whose destination lies inside the buffer.
  const int64_t left = std::max<int64_t>(src.left, -dx);
  const int64_t top = std::max<int64_t>(src.top, -dy);
  const int64_t right = std::min<int64_t>(src.right, width - dx);
  const int64_t bottom = std::min<int64_t>(src.bottom, height - dy);
  if (right <= left || bottom <= top) return 0;
  const int64_t p = m_bytesPerPixel;
  const int64_t tw = m_tileWidth;
  const int64_t th = m_tileHeight;
  auto* out = static_cast<unsigned char*>(buffer);
  const int32_t row0 = RavZTccbFloorDiv(top, th);
  const int32_t row1 = RavZTccbFloorDiv(bottom - 1, th);
  const int32_t col0 = RavZTccbFloorDiv(left, tw);
  const int32_t col1 = RavZTccbFloorDiv(right - 1, tw);
  for (int64_t ty = row0; ty <= row1; ++ty) {
    const int64_t y0 = std::max(top, ty * th);
    const int64_t y1 = std::min(bottom, (ty + 1) * th);
    for (int64_t tx = col0; tx <= col1; ++tx) {
      const int64_t x0 = std::max(left, tx * tw);
      const int64_t x1 = std::min(right, (tx + 1) * tw);
      RavZTccbPixelBlock b;
      // Absent tiles deliver the fill's pixels here, so the clipped area is written completely. If
      // a lock fails, the tiles copied before it remain in the buffer.
      const int16_t st = LockBlockRead(&b, static_cast<int32_t>(tx), static_cast<int32_t>(ty));
      if (st != 0) return st;
      const size_t bytes = static_cast<size_t>((x1 - x0) * p);
      for (int64_t y = y0; y < y1; ++y) {
        // The source offset counts from the tile's origin, the destination offset from the
        // buffer's; both are formed in 64 bits.
        const unsigned char* s = b.m_address + ((y - ty * th) * tw + (x0 - tx * tw)) * p;
        unsigned char* d = out + ((y + dy) * width + (x0 + dx)) * p;
        std::memcpy(d, s, bytes);
      }
      UnlockBlock(&b, false);
    }
  }
  return 0;
}

int16_t RavZTccb::Reserve(int32_t n) {
  RAVZ_TCCB_GUARD();
  return m_section != nullptr ? m_section->Reserve(n) : 0;
}

int16_t RavZTccb::ReserveRect(const RavZRect& r, int32_t bytesPerPixel) {
  RAVZ_TCCB_GUARD();
  return m_section != nullptr ? m_section->ReserveRect(r, bytesPerPixel) : 0;
}

int16_t RavZTccb::Optimize(const RavZRect* rect, bool includePagedOut, RavZDupPointerMap* map) {
  RAVZ_TCCB_GUARD();
  if (m_section == nullptr) return 0;
  return m_section->OptimizeTccb(this, nullptr, rect, true, includePagedOut, nullptr, map);
}

int16_t RavZTccb::OptimizeWith(RavZTccb* other, const RavZRect* rect, bool collect, bool includePagedOut,
                               const RavZRect* otherRect, RavZDupPointerMap* map) {
  RAVZ_TCCB_GUARD();
  if (m_section == nullptr) return 0;
  return m_section->OptimizeTccb(this, other, rect, collect, includePagedOut, otherRect, map);
}

int16_t RavZTccb::SetReleaseCallback(RavZTccbReleaseCallback callback, void* user) {
  RAVZ_TCCB_GUARD();
  // The section's purge reads the callback, its user and the serial under
  // the section's lock, so they are written under it too, taken after this
  // Tccb's lock as everywhere.  The section cannot go while this Tccb's
  // lock is held: the section detaches a Tccb only under that lock.
  RavZTccbSection* section = m_section;
  if (section != nullptr) section->Lock();
  m_releaseCallback = callback;
  m_releaseUser = user;
  // Each registration draws a new serial, even with an unchanged callback, so it can be told from
  // the one before.
  m_serial = NextSerial();
  if (section != nullptr) section->Unlock();
  return 0;
}

// Shares the source's blocks instead of copying pixels. Both objects must belong to the same
// section, since the source's handles are used directly in this one's. The target must be newly
// made: its fill handle is overwritten without being released.
int16_t RavZTccb::Dup(RavZTccb* source) {
  if (source == nullptr || m_section == nullptr || source->m_section == nullptr) return RAVZ_TCCB_ERR_PIN;
  m_bytesPerPixel = source->m_bytesPerPixel;
  m_tileWidth = source->m_tileWidth;
  m_tileHeight = source->m_tileHeight;
  m_valid = source->m_valid;
  const int32_t f = m_section->AddRefBlock(source->m_fillHandle);
  m_fillHandle = f;
  if (f < 0) return static_cast<int16_t>(f);
  int16_t st = 0;
  // The unlock is not scoped, so the catch-all around the table copy is what guarantees that the
  // section's lock is released when the copy throws.
  m_section->Lock();
  try {
    st = Table().Dup(m_section->GetMemory(), source->Table());
  } catch (...) {
    RavZDebugAssert(0, "RavZTccb", __LINE__,
                    "RavZTccb::Dup(without Rect) : RavZTccbBlock::Dup() 内で例外がスローされました。", 0);
    st = -1;
  }
  m_section->Unlock();
  return st;
}

// Like Dup, but takes only the tiles that the rectangle touches. Border tiles come over whole, so
// pixels outside the rectangle remain in them unless clearOutside is set.
int16_t RavZTccb::DupRect(RavZTccb* source, const RavZRect& rect, bool clearOutside) {
  if (source == nullptr || m_section == nullptr || source->m_section == nullptr) return RAVZ_TCCB_ERR_PIN;
  m_bytesPerPixel = source->m_bytesPerPixel;
  m_tileWidth = source->m_tileWidth;
  m_tileHeight = source->m_tileHeight;
  const RavZRect& sv = source->m_valid;
  m_valid = RavZRect(std::max(sv.left, rect.left), std::max(sv.top, rect.top), std::min(sv.right, rect.right),
                     std::min(sv.bottom, rect.bottom));
  const int32_t f = m_section->AddRefBlock(source->m_fillHandle);
  m_fillHandle = f;
  if (f < 0) return static_cast<int16_t>(f);
  if (static_cast<int64_t>(m_valid.right) - m_valid.left <= 0 ||
      static_cast<int64_t>(m_valid.bottom) - m_valid.top <= 0) {
    // No overlap with the source's valid area is a success: the copy has the source's format and
    // fill, but no tiles.
    m_valid = RavZRect(kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh);
    return 0;
  }
  const RavZRect t = RectToTileRect(rect);
  int16_t st = 0;
  m_section->Lock();
  try {
    st = Table().Dup(m_section->GetMemory(), source->Table(), t);
  } catch (...) {
    RavZDebugAssert(0, "RavZTccb", __LINE__,
                    "RavZTccb::Dup(with Rect) : RavZTccbBlock::Dup() 内で例外がスローされました。", 0);
    st = -1;
  }
  m_section->Unlock();
  if (st != 0 || !clearOutside) return st;

  // Reset the parts of the border tiles outside the rectangle to the fill
  // contents.  Only tiles the copy holds are touched: absent ones read as
  // the fill already.
  const int64_t tw = m_tileWidth;
  const int64_t th = m_tileHeight;
  const int64_t p = m_bytesPerPixel;
  const int64_t line = tw * p;
  RavZTccbPixelBlock fill;
  if (LockBlockRead(&fill, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE) != 0) return -1;
  const unsigned char* F = fill.m_address;

  // Applies fn(tile memory) → changed to tile (x, y) when the copy holds it.
  auto clear = [&](int32_t x, int32_t y, auto&& fn) -> int16_t {
    if (Lookup(x, y) < 0) return 0;
    RavZTccbPixelBlock b;
    // A copying lock is needed because only a strip of the tile is overwritten and the rest must
    // survive.
    const int16_t s = LockBlockWrite(&b, x, y, false);
    if (s != 0) return s;
    const bool changed = fn(b.m_address);
    // An unchanged tile is discarded rather than committed, so it goes on sharing its block with
    // the source.
    return UnlockBlock(&b, changed);
  };

  // u, v, a and b are the margins in pixels above, below, left and right of the rectangle within
  // its border tiles. For columns 100 to 300 with 128-wide tiles, the tiles are 0 to 3, so a = 100
  // and b = 384 - 300 = 84.
  const int64_t u = static_cast<int64_t>(rect.top) - static_cast<int64_t>(t.top) * th;
  const int64_t v = static_cast<int64_t>(t.bottom) * th - rect.bottom;
  const int64_t a = static_cast<int64_t>(rect.left) - static_cast<int64_t>(t.left) * tw;
  const int64_t b = static_cast<int64_t>(t.right) * tw - rect.right;
  // Only the copy's stored ranges can hold tiles.
  const RavZTccbBlock& table = Table();
  // Clips a row's columns to those its table row stores. A missing row yields 0 to 0, so the loops
  // over it do not run.
  auto columns = [&](int32_t y, int64_t* x0, int64_t* x1) {
    const RavZTccbBlockRow* row = table.GetRow(y);
    *x0 = row != nullptr ? std::max<int64_t>(t.left, row->m_firstColumn) : 0;
    *x1 = row != nullptr ? std::min<int64_t>(t.right, static_cast<int64_t>(row->m_firstColumn) + row->m_columnCount) : 0;
  };
  const int64_t y0 = std::max<int64_t>(t.top, table.m_firstRow);
  const int64_t y1 = std::min<int64_t>(t.bottom, static_cast<int64_t>(table.m_firstRow) + table.m_rowCount);
  int64_t x0 = 0;
  int64_t x1 = 0;
  columns(t.top, &x0, &x1);
  for (int64_t x = x0; st == 0 && u > 0 && x < x1; ++x) {
    st = clear(static_cast<int32_t>(x), t.top,
               [&](unsigned char* m) { return RavZCopyIfChanged(m, F, static_cast<size_t>(u * line)); });
  }
  columns(t.bottom - 1, &x0, &x1);
  for (int64_t x = x0; st == 0 && v > 0 && x < x1; ++x) {
    // The bottom margin starts after the th - v rows that belong to the rectangle and runs to the
    // end of the tile.
    const int64_t at = (th - v) * line;
    st = clear(static_cast<int32_t>(x), t.bottom - 1,
               [&](unsigned char* m) { return RavZCopyIfChanged(m + at, F + at, static_cast<size_t>(v * line)); });
  }
  for (int64_t y = y0; st == 0 && a > 0 && y < y1; ++y) {
    st = clear(t.left, static_cast<int32_t>(y), [&](unsigned char* m) {
      bool changed = false;
      // The |= evaluates the copy for every row; a short-circuiting || would stop copying after
      // the first changed row.
      for (int64_t k = 0; k < th; ++k) changed |= RavZCopyIfChanged(m + k * line, F + k * line, static_cast<size_t>(a * p));
      return changed;
    });
  }
  for (int64_t y = y0; st == 0 && b > 0 && y < y1; ++y) {
    // Byte offset of the last b pixels in each row, where the right margin starts.
    const int64_t at = line - b * p;
    st = clear(t.right - 1, static_cast<int32_t>(y), [&](unsigned char* m) {
      bool changed = false;
      for (int64_t k = 0; k < th; ++k) {
        changed |= RavZCopyIfChanged(m + k * line + at, F + k * line + at, static_cast<size_t>(b * p));
      }
      return changed;
    });
  }
  // The fill stayed locked because all four passes read from it; it is released here whether or
  // not one of them failed.
  UnlockBlock(&fill, false);
  return st;
}

RavZTccb* RavZTccb::Clone(int32_t index, int32_t id, const char* name) {
  RAVZ_TCCB_GUARD();
  return m_section != nullptr ? m_section->DupTccb(this, index, id, name) : nullptr;
}

RavZTccb* RavZTccb::CreateCopyRect(const RavZRect& rect, int32_t index, int32_t id, const char* name) {
  RAVZ_TCCB_GUARD();
  return m_section != nullptr ? m_section->CopyTccbRect(rect, this, false, index, id, name) : nullptr;
}

// The empty rectangle asks the section for a copy that takes no pixels from this object.
RavZTccb* RavZTccb::CreateLike(int32_t index, int32_t id, const char* name) {
  RAVZ_TCCB_GUARD();
  return m_section != nullptr ? m_section->CopyTccbRect(RavZRect(0, 0, 0, 0), this, false, index, id, name)
                              : nullptr;
}

// The final -1 names no existing fill block; Init takes a negative handle as the request to
// allocate one from the pattern.
RavZTccb* RavZTccb::CreateTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength, int32_t index,
                               int32_t id, const char* name) {
  RAVZ_TCCB_GUARD();
  return m_section != nullptr ? m_section->CreateTccb(bytesPerPixel, pattern, patternLength, index, id, name, -1)
                              : nullptr;
}

// Returns null for an empty rectangle, a missing tile shape or a failed allocation. The caller
// owns the result and must end it with CloseSequential.
RavZTccbSequential* RavZTccb::OpenSequential(const RavZRect& rect, bool write, uint8_t mergeMode, bool forceCombine,
                                             int32_t op, const uint32_t* opValue, void* opObject) {
  if (m_section == nullptr || m_tileWidth <= 0 || m_tileHeight <= 0) return nullptr;
  if (static_cast<int64_t>(rect.right) - rect.left <= 0 || static_cast<int64_t>(rect.bottom) - rect.top <= 0) {
    return nullptr;
  }
  // The reservation's status is not examined, so opening goes on without it.
  if (write) ReserveRect(rect, m_bytesPerPixel);
  return new (std::nothrow) RavZTccbSequential(this, rect, write, mergeMode, forceCombine, op, opValue, opObject);
}

// Finish runs before the delete so that its status can still be returned. Null counts as success,
// so the result of a failed open may be passed in directly.
int16_t RavZTccb::CloseSequential(RavZTccbSequential* sequential) {
  if (sequential == nullptr) return 0;
  const int16_t st = sequential->Finish();
  delete sequential;
  return st;
}
