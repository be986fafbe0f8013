// Sparse two-level tile table of a tiled image buffer: rows of block handles,
// each row covering only the span of columns that were ever written in it.
// Tile coordinates may be negative; both ranges grow to either side.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStatus.h"

class RavZMemVirtual;

// Status of a table or buffer that cannot be allocated.
inline constexpr int16_t RAVZ_TCCB_ERR_ALLOC = RAVZ_ST_ALLOC;

class RavZTccbBlockRow {
 public:
  RavZTccbBlockRow() noexcept = default;
  RavZTccbBlockRow(const RavZTccbBlockRow&) = delete;
  RavZTccbBlockRow& operator=(const RavZTccbBlockRow&) = delete;
  ~RavZTccbBlockRow() { delete[] m_handles; }

  // Handle at column c, -1 outside the stored span.
  int32_t Get(int32_t c) const noexcept {
    const int64_t i = static_cast<int64_t>(c) - m_firstColumn;
    return (i >= 0 && i < m_columnCount) ? m_handles[i] : -1;
  }
  // Stores h at column c, growing the span; -10003 when the array cannot grow
  // (the row is then unchanged).
  int16_t Set(int32_t c, int32_t h);
  // Copies the source's columns within [left, right - 1]; every copied
  // handle >= 0 takes one use.  The first failing use stops the copy, the
  // rest of the row holding -1, and its status is returned.
  int16_t Dup(RavZMemVirtual* vm, const RavZTccbBlockRow& src, int64_t left, int64_t right);
  void Clear() noexcept;
  // Moves the other row's array here (this row must be empty).
  void TakeFrom(RavZTccbBlockRow& other) noexcept;

  int32_t m_firstColumn = 0;
  int32_t m_columnCount = 0;
  int32_t* m_handles = nullptr;
};

class RavZTccbBlock {
 public:
  RavZTccbBlock() noexcept = default;
  RavZTccbBlock(const RavZTccbBlock&) = delete;
  RavZTccbBlock& operator=(const RavZTccbBlock&) = delete;
  ~RavZTccbBlock() { Clear(); }

  // Handle at tile (x, y); -1 outside the stored ranges.
  int32_t Lookup(int32_t x, int32_t y) const noexcept {
    const int64_t i = static_cast<int64_t>(y) - m_firstRow;
    return (i >= 0 && i < m_rowCount) ? m_rows[i].Get(x) : -1;
  }
  const RavZTccbBlockRow* GetRow(int32_t y) const noexcept {
    const int64_t i = static_cast<int64_t>(y) - m_firstRow;
    return (i >= 0 && i < m_rowCount) ? &m_rows[i] : nullptr;
  }
  // Stores h at (x, y), growing the ranges; -10003 when they cannot grow or
  // would span more than 2^20 rows or columns (the table is then unchanged).
  int16_t Set(int32_t x, int32_t y, int32_t h);
  // Whole copy of the source (this table must be empty); see the row form.
  int16_t Dup(RavZMemVirtual* vm, const RavZTccbBlock& src);
  // Copy of the part of the source inside the tile rectangle.
  int16_t Dup(RavZMemVirtual* vm, const RavZTccbBlock& src, const RavZRect& tileRect);
  void Clear() noexcept;

  // Calls f(x, y, handle) for every stored handle >= 0, rows top to bottom.
  template <class F>
  void ForEachHandle(F&& f) const {
    for (int32_t r = 0; r < m_rowCount; ++r) {
      const RavZTccbBlockRow& row = m_rows[r];
      for (int32_t c = 0; c < row.m_columnCount; ++c) {
        if (row.m_handles[c] >= 0) f(row.m_firstColumn + c, m_firstRow + r, row.m_handles[c]);
      }
    }
  }

  int32_t m_firstRow = 0;
  int32_t m_rowCount = 0;
  RavZTccbBlockRow* m_rows = nullptr;
};
