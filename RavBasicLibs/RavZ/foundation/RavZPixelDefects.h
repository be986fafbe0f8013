// The list of known defective sensor positions of one image: single pixels
// and short runs that a camera records in its maker note or raw file.
//
// Fillers (the maker-note readers) call Init with the image's last column,
// last row and a capacity, Add the positions and Sort once at the end; from
// then on the list is read only, and copies are taken where other owners
// (raw information, development stages, fast development) need it.  Sorting
// orders the positions by row and column and builds a per-row table (count
// and index of the row's first position), so a row's defects are found
// without a search.  The table stores indices, not addresses, so a copied or
// moved list never points into another list's storage; copies still rebuild
// it from the copied positions.
//
// Positions outside the image are refused when added and answer "defective"
// when asked, so a repair never takes a made-up border sample as a good
// neighbour.  The repairs replace each listed sample by the mean of its good
// same-colour neighbours in a window of five rows (CorrectLineBayer) or of
// its good neighbours in three rows (CorrectLineBGR).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"

struct _RAVZPIXELDEFECTS_POINT {
  uint16_t x;
  uint16_t y;
};
static_assert(sizeof(_RAVZPIXELDEFECTS_POINT) == 4);

// One row of the line table: the number of listed positions in the row and
// the index of the first of them in the points (0 when the row has none).
struct _RAVZPIXELDEFECTS_LINETBL {
  int32_t count;
  int32_t first;
};
static_assert(sizeof(_RAVZPIXELDEFECTS_LINETBL) == 8);

class RavZPixelDefects {
 public:
  // The largest last column and last row a list accepts.
  static constexpr int32_t kMaxCoordinate = 65535;

  RavZPixelDefects() noexcept {}
  // Copies the positions, count, capacity and bounds, then builds the line
  // table from them.  A copy that cannot be allocated is an empty list.
  RavZPixelDefects(const RavZPixelDefects& other);
  RavZPixelDefects& operator=(const RavZPixelDefects& other);
  ~RavZPixelDefects() = default;

  // The assignment with its status: 0, or -1 when the copy could not be
  // allocated (the list is then empty).  Copying a list onto itself only
  // rebuilds the line table.
  int16_t Assign(const RavZPixelDefects& other);

  // Room for `capacity` positions inside 0..lastX, 0..lastY; count 0, no
  // line table.  -1 (and an empty list with capacity 0) for a bound outside
  // 0..65535, a capacity below 1 or no memory.
  int16_t Init(int32_t lastX, int32_t lastY, int32_t capacity);
  // Empties the list: count, capacity and bounds 0, storage freed.
  void Clear();
  // Appends (x, y): -1 without change when the list is full, the position
  // lies outside the bounds or there is no storage; else 0.
  int16_t Add(int32_t x, int32_t y);
  int16_t AddPoint(const RavZPoint& p) { return Add(p.x, p.y); }
  // Adds every position of the rectangle, row by row; stops at the first
  // refused position with -1 (earlier ones stay).  0, also when empty.
  int16_t AddRect(const RavZRect& r);
  // Orders the positions by row, then column, and builds the line table.
  // -1 without storage.
  int16_t Sort();
  // Builds the line table from sorted positions: 0 (nothing built when no
  // positions were ever allocated) or -1 without memory.
  int16_t MakeUpLineTable();

  // Writes the columns of row y's positions in order and returns their
  // number; -1 for a row outside 0..last row, without a line table, or when
  // `capacity` cannot hold them (nothing written then).
  int32_t GetLineXs(int32_t y, int32_t* xs, int32_t capacity) const;
  // The number of row y's positions; -1 outside 0..last row or without a
  // line table.
  int32_t GetLineCount(int32_t y) const;
  // True outside the image; false without a line table; else whether
  // (x, y) is listed.
  bool IsDefect(int32_t x, int32_t y) const;

  // Replaces the listed samples of Bayer row y in `out` (width samples from
  // column x0) by the mean of their good same-colour neighbours.  rows[0..4]
  // are the source rows y - 2 .. y + 2 at column x0, each readable from two
  // samples before to two after the span.  1 when nothing of the row lies in
  // the span (or no line table), 0 when every listed sample was replaced,
  // -1 when any had no usable neighbour (it keeps its value).
  int16_t CorrectLineBayer(uint16_t* out, const uint16_t* const rows[5], int32_t x0, int32_t width,
                           int32_t y) const;
  // The same for a row of three-channel pixels with distance-1 neighbours
  // (rows[1..3] are used; each channel is averaged on its own).
  int16_t CorrectLineBGR(_RAVZPIXEL48* out, const _RAVZPIXEL48* const rows[5], int32_t x0, int32_t width,
                         int32_t y) const;

  int32_t GetCount() const { return m_count; }
  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetLastColumn() const { return m_lastX; }
  int32_t GetLastRow() const { return m_lastY; }
  bool HasLineTable() const { return m_lines.GetData() != nullptr; }
  // The position at index i (0 .. count - 1), or null.
  const _RAVZPIXELDEFECTS_POINT* GetPoint(int32_t i) const {
    return (i >= 0 && i < m_count) ? m_points.GetData() + i : nullptr;
  }

 private:
  // The line-table entry of row y, or null.
  const _RAVZPIXELDEFECTS_LINETBL* Line(int32_t y) const;

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RavZBufferAligned<_RAVZPIXELDEFECTS_POINT, 128> m_points;
  int32_t m_lastX = 0;
  int32_t m_lastY = 0;
  RavZBufferAligned<_RAVZPIXELDEFECTS_LINETBL, 128> m_lines;
};
