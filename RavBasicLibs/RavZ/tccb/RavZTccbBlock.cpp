#include "RavZ/tccb/RavZTccbBlock.h"

#include <algorithm>
#include <limits>
#include <new>

#include "RavZ/foundation/RavZMemVirtual.h"

namespace {

// Largest span of rows, or of columns in one row, that a table grows to:
// 2^20 tiles is over 64 million pixels at the narrowest tiles of 64 KiB
// blocks, so only hostile coordinates reach it, and they must not make the
// table allocate gigabytes of empty entries.
constexpr int64_t kMaxSpan = int64_t{1} << 20;

}  // namespace

int16_t RavZTccbBlockRow::Set(int32_t c, int32_t h) {
  if (m_handles == nullptr || m_columnCount == 0) {
    auto* a = new (std::nothrow) int32_t[1];
    if (a == nullptr) return RAVZ_TCCB_ERR_ALLOC;
    delete[] m_handles;
    a[0] = h;
    m_handles = a;
    m_firstColumn = c;
    m_columnCount = 1;
    return 0;
  }
  const int64_t f = m_firstColumn;
  const int64_t k = m_columnCount;
  if (c < f) {
    const int64_t n = f + k - c;
    if (n > kMaxSpan) return RAVZ_TCCB_ERR_ALLOC;
    auto* a = new (std::nothrow) int32_t[static_cast<size_t>(n)];
    if (a == nullptr) return RAVZ_TCCB_ERR_ALLOC;
    a[0] = h;
    std::fill(a + 1, a + (f - c), -1);
    std::copy(m_handles, m_handles + k, a + (f - c));
    delete[] m_handles;
    m_handles = a;
    m_firstColumn = c;
    m_columnCount = static_cast<int32_t>(n);
  } else if (c < f + k) {
    m_handles[c - f] = h;
  } else {
    const int64_t n = c - f + 1;
    if (n > kMaxSpan) return RAVZ_TCCB_ERR_ALLOC;
    auto* a = new (std::nothrow) int32_t[static_cast<size_t>(n)];
    if (a == nullptr) return RAVZ_TCCB_ERR_ALLOC;
    std::copy(m_handles, m_handles + k, a);
    std::fill(a + k, a + (n - 1), -1);
    a[n - 1] = h;
    delete[] m_handles;
    m_handles = a;
    m_columnCount = static_cast<int32_t>(n);
  }
  return 0;
}

int16_t RavZTccbBlockRow::Dup(RavZMemVirtual* vm, const RavZTccbBlockRow& src, int64_t left, int64_t right) {
  Clear();
  const int64_t from = std::max<int64_t>(left, src.m_firstColumn);
  const int64_t to = std::min<int64_t>(right, static_cast<int64_t>(src.m_firstColumn) + src.m_columnCount);
  if (to <= from) return 0;
  const int64_t n = to - from;
  auto* a = new (std::nothrow) int32_t[static_cast<size_t>(n)];
  if (a == nullptr) return RAVZ_TCCB_ERR_ALLOC;
  std::fill(a, a + n, -1);
  m_handles = a;
  m_firstColumn = static_cast<int32_t>(from);
  m_columnCount = static_cast<int32_t>(n);
  const int32_t* s = src.m_handles + (from - src.m_firstColumn);
  for (int64_t i = 0; i < n; ++i) {
    const int32_t h = s[i];
    if (h >= 0) {
      const int32_t r = vm->AddRefHandle(h);
      if (r < 0) return static_cast<int16_t>(r);
    }
    a[i] = h;
  }
  return 0;
}

void RavZTccbBlockRow::Clear() noexcept {
  delete[] m_handles;
  m_handles = nullptr;
  m_firstColumn = 0;
  m_columnCount = 0;
}

void RavZTccbBlockRow::TakeFrom(RavZTccbBlockRow& other) noexcept {
  m_handles = other.m_handles;
  m_firstColumn = other.m_firstColumn;
  m_columnCount = other.m_columnCount;
  other.m_handles = nullptr;
  other.m_columnCount = 0;
  other.m_firstColumn = 0;
}

int16_t RavZTccbBlock::Set(int32_t x, int32_t y, int32_t h) {
  if (m_rows == nullptr || m_rowCount == 0) {
    auto* rows = new (std::nothrow) RavZTccbBlockRow[1];
    if (rows == nullptr) return RAVZ_TCCB_ERR_ALLOC;
    const int16_t st = rows[0].Set(x, h);
    if (st != 0) {
      delete[] rows;
      return st;
    }
    delete[] m_rows;
    m_rows = rows;
    m_firstRow = y;
    m_rowCount = 1;
    return 0;
  }
  const int64_t f = m_firstRow;
  const int64_t k = m_rowCount;
  if (y >= f && y < f + k) return m_rows[y - f].Set(x, h);

  const int64_t first = std::min<int64_t>(f, y);
  const int64_t n = std::max<int64_t>(f + k, static_cast<int64_t>(y) + 1) - first;
  if (n > kMaxSpan) return RAVZ_TCCB_ERR_ALLOC;
  auto* rows = new (std::nothrow) RavZTccbBlockRow[static_cast<size_t>(n)];
  if (rows == nullptr) return RAVZ_TCCB_ERR_ALLOC;
  // The new row first, so that a failure leaves the old table untouched.
  const int16_t st = rows[y - first].Set(x, h);
  if (st != 0) {
    delete[] rows;
    return st;
  }
  for (int64_t i = 0; i < k; ++i) rows[f - first + i].TakeFrom(m_rows[i]);
  delete[] m_rows;
  m_rows = rows;
  m_firstRow = static_cast<int32_t>(first);
  m_rowCount = static_cast<int32_t>(n);
  return 0;
}

int16_t RavZTccbBlock::Dup(RavZMemVirtual* vm, const RavZTccbBlock& src) {
  Clear();
  if (src.m_rowCount <= 0) return 0;
  auto* rows = new (std::nothrow) RavZTccbBlockRow[static_cast<size_t>(src.m_rowCount)];
  if (rows == nullptr) return RAVZ_TCCB_ERR_ALLOC;
  m_rows = rows;
  m_firstRow = src.m_firstRow;
  m_rowCount = src.m_rowCount;
  for (int32_t i = 0; i < src.m_rowCount; ++i) {
    const int16_t st = rows[i].Dup(vm, src.m_rows[i], std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max());
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZTccbBlock::Dup(RavZMemVirtual* vm, const RavZTccbBlock& src, const RavZRect& tileRect) {
  Clear();
  const int64_t from = std::max<int64_t>(src.m_firstRow, tileRect.top);
  const int64_t to = std::min<int64_t>(static_cast<int64_t>(src.m_firstRow) + src.m_rowCount, tileRect.bottom);
  if (to <= from || tileRect.right <= tileRect.left) return 0;
  const int64_t n = to - from;
  auto* rows = new (std::nothrow) RavZTccbBlockRow[static_cast<size_t>(n)];
  if (rows == nullptr) return RAVZ_TCCB_ERR_ALLOC;
  m_rows = rows;
  m_firstRow = static_cast<int32_t>(from);
  m_rowCount = static_cast<int32_t>(n);
  for (int64_t i = 0; i < n; ++i) {
    const int16_t st = rows[i].Dup(vm, src.m_rows[from - src.m_firstRow + i], tileRect.left, tileRect.right);
    if (st != 0) return st;
  }
  return 0;
}

void RavZTccbBlock::Clear() noexcept {
  delete[] m_rows;
  m_rows = nullptr;
  m_firstRow = 0;
  m_rowCount = 0;
}
