#include "RavZ/foundation/RavZPixelDefects.h"

#include <algorithm>
#include <vector>

RavZPixelDefects::RavZPixelDefects(const RavZPixelDefects& other) { Assign(other); }

RavZPixelDefects& RavZPixelDefects::operator=(const RavZPixelDefects& other) {
  Assign(other);
  return *this;
}

int16_t RavZPixelDefects::Assign(const RavZPixelDefects& other) {
  if (&other != this) {
    const int32_t allocated = other.m_points.GetCount();
    if (allocated > 0) {
      if (!m_points.Alloc(allocated, true)) {
        Clear();
        return -1;
      }
      std::copy_n(other.m_points.GetData(), allocated, m_points.GetData());
    } else if (m_points.GetData()) {
      m_points.Free();
    }
    m_count = std::min(other.m_count, allocated);
    m_capacity = other.m_capacity;
    m_lastX = other.m_lastX;
    m_lastY = other.m_lastY;
    if (m_lines.GetData()) m_lines.Free();
  }
  const int16_t status = MakeUpLineTable();
  if (status != 0) Clear();
  return status;
}

void RavZPixelDefects::Clear() {
  m_count = 0;
  m_capacity = 0;
  m_lastX = 0;
  m_lastY = 0;
  if (m_points.GetData()) m_points.Free();
  if (m_lines.GetData()) m_lines.Free();
}

int16_t RavZPixelDefects::Init(int32_t lastX, int32_t lastY, int32_t capacity) {
  if (m_lines.GetData()) m_lines.Free();
  m_count = 0;
  const bool inRange = lastX >= 0 && lastX <= kMaxCoordinate && lastY >= 0 && lastY <= kMaxCoordinate;
  if (!inRange || capacity < 1 || !m_points.Alloc(capacity, true)) {
    Clear();
    return -1;
  }
  m_capacity = capacity;
  m_lastX = lastX;
  m_lastY = lastY;
  return 0;
}

int16_t RavZPixelDefects::Add(int32_t x, int32_t y) {
  if (m_count >= m_capacity || m_count >= m_points.GetCount() || !m_points.GetData()) return -1;
  if (x < 0 || x > m_lastX || y < 0 || y > m_lastY) return -1;
  m_points[m_count++] = _RAVZPIXELDEFECTS_POINT{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
  return 0;
}

int16_t RavZPixelDefects::AddRect(const RavZRect& r) {
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x) {
      // Anything outside the 32-bit range is outside every image.
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return -1;
      if (Add(static_cast<int32_t>(x), static_cast<int32_t>(y)) != 0) return -1;
    }
  return 0;
}

int16_t RavZPixelDefects::Sort() {
  if (!m_points.GetData()) return -1;
  std::sort(m_points.GetData(), m_points.GetData() + m_count,
            [](const _RAVZPIXELDEFECTS_POINT& a, const _RAVZPIXELDEFECTS_POINT& b) {
              return a.y != b.y ? a.y < b.y : a.x < b.x;
            });
  return MakeUpLineTable();
}

int16_t RavZPixelDefects::MakeUpLineTable() {
  if (m_points.GetCount() == 0) return 0;
  if (!m_points.GetData() || m_lastY < 0) return -1;
  if (!m_lines.Alloc(m_lastY + 1, true)) return -1;
  const _RAVZPIXELDEFECTS_POINT* p = m_points.GetData();
  int32_t i = 0;
  for (int32_t j = 0; j <= m_lastY; ++j) {
    const int32_t first = i;
    while (i < m_count && p[i].y == j) ++i;
    m_lines[j] = _RAVZPIXELDEFECTS_LINETBL{i - first, i > first ? first : 0};
  }
  return 0;
}

const _RAVZPIXELDEFECTS_LINETBL* RavZPixelDefects::Line(int32_t y) const {
  if (y < 0 || y > m_lastY || !m_lines.GetData() || y >= m_lines.GetCount()) return nullptr;
  return m_lines.GetData() + y;
}

int32_t RavZPixelDefects::GetLineXs(int32_t y, int32_t* xs, int32_t capacity) const {
  const _RAVZPIXELDEFECTS_LINETBL* line = Line(y);
  if (!line || !xs || capacity < line->count) return -1;
  for (int32_t k = 0; k < line->count; ++k) xs[k] = m_points[line->first + k].x;
  return line->count;
}

int32_t RavZPixelDefects::GetLineCount(int32_t y) const {
  const _RAVZPIXELDEFECTS_LINETBL* line = Line(y);
  return line ? line->count : -1;
}

bool RavZPixelDefects::IsDefect(int32_t x, int32_t y) const {
  if (x < 0 || x > m_lastX || y < 0 || y > m_lastY) return true;
  const _RAVZPIXELDEFECTS_LINETBL* line = Line(y);
  if (!line || line->count <= 0) return false;
  // The row's positions ascend by x: a binary search finds what a scan
  // from the left would.
  const _RAVZPIXELDEFECTS_POINT* first = m_points.GetData() + line->first;
  const _RAVZPIXELDEFECTS_POINT* last = first + line->count;
  const _RAVZPIXELDEFECTS_POINT* p = std::lower_bound(
      first, last, x, [](const _RAVZPIXELDEFECTS_POINT& a, int32_t v) { return int32_t{a.x} < v; });
  return p != last && p->x == x;
}

// --- Line repairs ----------------------------------------------------------------------------
//
// Each listed sample of the row is replaced by the mean of its usable
// same-colour neighbours: first the eight of the nearest ring (distance
// `step`), then, while fewer than four were found, pairs further out along
// the row and beside it in the rows above and below.  A neighbour is usable
// when it lies in the window (two samples beyond either end of the span),
// inside the image and is not listed itself.
//
// A list from a file may list whole rows, so that the search finds nothing
// for a long way.  Distances at which none of the six probes is usable add
// nothing and stop nothing, so the search jumps over them: the first time a
// line's search leaves the nearest ring, tables of the next usable column
// to the right and to the left are built for the three rows over the
// window, and every later step costs a constant.

namespace {

class NeighbourSearch {
 public:
  NeighbourSearch(const RavZPixelDefects& list, int32_t x0, int32_t width, int32_t y, int32_t step)
      : m_list(list), m_lo(int64_t{x0} - 2), m_hi(int64_t{x0} + width + 1), m_y(y), m_step(step) {}

  bool Usable(int64_t c, int32_t dy) const {
    if (c < m_lo || c > m_hi || c < 0 || c > m_list.GetLastColumn()) return false;
    return !m_list.IsDefect(static_cast<int32_t>(c), m_y + dy);
  }

  // The smallest distance D >= d (in steps of `step`) at which one of the
  // six probes (x +- D in the three rows) is usable; -1 when there is none.
  // Without tables (no memory) it answers d, and the caller walks.
  int64_t NextDistance(int64_t x, int64_t d) {
    if (!m_built) Build();
    if (m_next[0].empty()) return d;
    int64_t best = -1;
    for (int r = 0; r < 3; ++r) {
      const int64_t right = x + d;
      if (right <= m_hi) {
        const int32_t c = m_next[r][static_cast<size_t>(right - m_lo)];
        if (c >= 0 && (best < 0 || c - x < best)) best = c - x;
      }
      const int64_t left = x - d;
      if (left >= m_lo) {
        const int32_t c = m_prev[r][static_cast<size_t>(left - m_lo)];
        if (c >= 0 && (best < 0 || x - c < best)) best = x - c;
      }
    }
    return best;
  }

 private:
  void Build() {
    m_built = true;
    const int64_t n = m_hi - m_lo + 1;
    try {
      for (int r = 0; r < 3; ++r) {
        const int32_t dy = (r - 1) * m_step;
        std::vector<uint8_t> usable(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
          const int64_t c = m_lo + i;
          usable[static_cast<size_t>(i)] = c >= 0 && c <= m_list.GetLastColumn() ? 1 : 0;
        }
        // Listed positions of the row within the window are not usable.
        const int32_t row = m_y + dy;
        if (row < 0 || row > m_list.GetLastRow()) {
          std::fill(usable.begin(), usable.end(), 0);
        } else {
          for (int64_t i = 0; i < n; ++i)
            if (usable[static_cast<size_t>(i)] && m_list.IsDefect(static_cast<int32_t>(m_lo + i), row))
              usable[static_cast<size_t>(i)] = 0;
        }
        std::vector<int32_t>& next = m_next[r];
        std::vector<int32_t>& prev = m_prev[r];
        next.assign(static_cast<size_t>(n), -1);
        prev.assign(static_cast<size_t>(n), -1);
        for (int64_t i = n - 1; i >= 0; --i) {
          const size_t k = static_cast<size_t>(i);
          if (usable[k])
            next[k] = static_cast<int32_t>(m_lo + i);
          else if (i + m_step < n)
            next[k] = next[k + static_cast<size_t>(m_step)];
        }
        for (int64_t i = 0; i < n; ++i) {
          const size_t k = static_cast<size_t>(i);
          if (usable[k])
            prev[k] = static_cast<int32_t>(m_lo + i);
          else if (i >= m_step)
            prev[k] = prev[k - static_cast<size_t>(m_step)];
        }
      }
    } catch (...) {
      for (auto& v : m_next) v.clear();
      for (auto& v : m_prev) v.clear();
    }
  }

  const RavZPixelDefects& m_list;
  int64_t m_lo;
  int64_t m_hi;
  int32_t m_y;
  int32_t m_step;
  bool m_built = false;
  std::vector<int32_t> m_next[3];
  std::vector<int32_t> m_prev[3];
};

// Repairs the listed samples of row y.  Add(c, dy) adds the neighbour's
// value to the running sums; Store(x, n) writes the mean of n neighbours.
template <class AddFn, class StoreFn>
int16_t CorrectLine(const RavZPixelDefects& list, const _RAVZPIXELDEFECTS_POINT* points, int32_t count,
                    int32_t x0, int32_t width, int32_t y, int32_t step, AddFn add, StoreFn store) {
  const int64_t spanEnd = int64_t{x0} + width;  // exclusive
  NeighbourSearch search(list, x0, width, y, step);
  int16_t result = 1;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t x = points[k].x;
    if (x < x0 || x >= spanEnd) continue;
    int32_t n = 0;
    auto take = [&](int64_t c, int32_t dy) {
      if (search.Usable(c, dy)) {
        add(c - x0, dy);
        ++n;
      }
    };
    for (int32_t dy = -step; dy <= step; dy += step)
      for (int32_t dx = -step; dx <= step; dx += step) take(int64_t{x} + dx, dy);
    for (int64_t d = 2 * step; n < 4 && d < width; d += step) {
      d = search.NextDistance(x, d);
      if (d < 0 || d >= width) break;
      take(x + d, 0);
      take(x - d, 0);
      if (n >= 4) break;
      take(x + d, -step);
      take(x + d, step);
      take(x - d, -step);
      take(x - d, step);
    }
    if (n == 0) {
      result = -1;
      continue;
    }
    store(x - x0, n);
    if (result == 1) result = 0;
  }
  return result;
}

}  // namespace

int16_t RavZPixelDefects::CorrectLineBayer(uint16_t* out, const uint16_t* const rows[5], int32_t x0,
                                           int32_t width, int32_t y) const {
  const _RAVZPIXELDEFECTS_LINETBL* line = Line(y);
  if (!line || !out || !rows || width <= 0) return 1;
  int64_t sum = 0;
  return CorrectLine(
      *this, m_points.GetData() + line->first, line->count, x0, width, y, 2,
      [&](int64_t i, int32_t dy) { sum += rows[dy + 2][i]; },
      [&](int64_t i, int32_t n) {
        out[i] = static_cast<uint16_t>(sum / n);
        sum = 0;
      });
}

int16_t RavZPixelDefects::CorrectLineBGR(_RAVZPIXEL48* out, const _RAVZPIXEL48* const rows[5], int32_t x0,
                                         int32_t width, int32_t y) const {
  const _RAVZPIXELDEFECTS_LINETBL* line = Line(y);
  if (!line || !out || !rows || width <= 0) return 1;
  int64_t sum[3] = {0, 0, 0};
  return CorrectLine(
      *this, m_points.GetData() + line->first, line->count, x0, width, y, 1,
      [&](int64_t i, int32_t dy) {
        for (int c = 0; c < 3; ++c) sum[c] += rows[dy + 2][i].ch[c];
      },
      [&](int64_t i, int32_t n) {
        for (int c = 0; c < 3; ++c) {
          out[i].ch[c] = static_cast<uint16_t>(sum[c] / n);
          sum[c] = 0;
        }
      });
}
