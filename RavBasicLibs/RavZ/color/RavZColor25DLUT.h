// A two-and-a-half-dimensional colour table over a plane of two chroma
// values: each node holds the new pair of chroma values and a lightness
// factor.  The table is filled once from a polar poly-line (all the
// floating-point work happens there, once per node) and read per pixel with
// integer bilinear interpolation in 8-bit weights.
//
// Nodes 0..N1 along the first axis and 0..N2 along the second: node i lies
// at min + i * range / (N1 - 1), so nodes 0..N1 - 1 span the axis from its
// minimum to its maximum and node N1 lies one step beyond (it is filled but
// never read).  Node (i, j) is stored at j * (N1 + 1) + i.  The factor is
// held in units of 1/Unit and clamped to -Limit..Limit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavZ/color/RavZCnvPolarPolyLine.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZObjContents.h"

template <class T, int32_t N1, int32_t N2, int32_t Unit, int32_t Limit>
class RavZColor25DLUT : public RavZObjContents {
  static_assert(N1 > 1 && N2 > 1 && Unit > 0 && Limit > 0, "a table needs nodes and units");

 public:
  static constexpr int32_t kColumns = N1 + 1;
  static constexpr int32_t kRows = N2 + 1;

  struct Node {
    T first;
    T second;
    T factor;
  };

  RavZColor25DLUT() = default;
  bool CanDelete() override { return true; }

  // Fills every node from the poly-line over min1..max1 x min2..max2 (each
  // minimum below its maximum, else -1).  -1 when the nodes cannot be
  // allocated; a conversion's failure ends the fill with its status.
  int16_t Fill(RavZCnvPolarPolyLine25D& line, int32_t min1, int32_t max1, int32_t min2, int32_t max2) {
    if (min1 >= max1 || min2 >= max2) return -1;
    if (int64_t{max1} - min1 > INT32_MAX / 256 || int64_t{max2} - min2 > INT32_MAX / 256) return -1;
    if (!m_nodes.AllocWithRetry(kColumns * kRows, true, -1)) return -1;
    const double step1 = (static_cast<double>(max1) - min1) / (N1 - 1);
    const double step2 = (static_cast<double>(max2) - min2) / (N2 - 1);
    Node* node = m_nodes.GetData();
    for (int32_t j = 0; j < kRows; ++j) {
      for (int32_t i = 0; i < kColumns; ++i, ++node) {
        RavZVector2 moved;
        double factor = 1.0;
        const int16_t st = line.Convert(RavZVector2(min1 + i * step1, min2 + j * step2), &moved, &factor);
        if (st != 0) {
          m_nodes.Free();
          return st;
        }
        node->first = static_cast<T>(std::clamp(RavZRound(moved.x), min1, max1));
        node->second = static_cast<T>(std::clamp(RavZRound(moved.y), min2, max2));
        node->factor = static_cast<T>(std::clamp(RavZRound(factor * Unit), -Limit, Limit));
      }
    }
    m_min1 = min1;
    m_max1 = max1;
    m_range1 = max1 - min1;
    m_min2 = min2;
    m_max2 = max2;
    m_range2 = max2 - min2;
    return 0;
  }

  // The node values at (u, v), interpolated between the four surrounding
  // nodes; a value at or beyond an axis end takes the end node without
  // interpolation along that axis.  false (outputs untouched) when the
  // table was never filled.
  bool Lookup(int32_t u, int32_t v, int32_t* first, int32_t* second, int32_t* factor) const {
    const Node* nodes = m_nodes.GetData();
    if (!nodes) return false;
    int32_t i = 0, w1 = 0, j = 0, w2 = 0;
    AxisPosition(u, m_min1, m_max1, m_range1, N1, &i, &w1);
    AxisPosition(v, m_min2, m_max2, m_range2, N2, &j, &w2);
    int32_t row0[3], row1[3];
    RowValues(nodes + j * kColumns, i, w1, row0);
    int32_t out[3] = {row0[0], row0[1], row0[2]};
    if (w2 != 0) {
      RowValues(nodes + (j + 1) * kColumns, i, w1, row1);
      for (int k = 0; k < 3; ++k) out[k] = (row0[k] * (256 - w2) + row1[k] * w2) / 256;
    }
    if (first) *first = out[0];
    if (second) *second = out[1];
    if (factor) *factor = out[2];
    return true;
  }

  bool IsFilled() const { return m_nodes.GetData() != nullptr; }
  const Node* GetNode(int32_t i, int32_t j) const {
    if (!m_nodes.GetData() || i < 0 || j < 0 || i >= kColumns || j >= kRows) return nullptr;
    return m_nodes.GetData() + j * kColumns + i;
  }
  int32_t GetMin1() const { return m_min1; }
  int32_t GetMax1() const { return m_max1; }
  int32_t GetMin2() const { return m_min2; }
  int32_t GetMax2() const { return m_max2; }

 private:
  // Node index and 8-bit weight of a value along one axis.  Inside the axis
  // the index stays below n - 1, so node index + 1 always lies on the axis.
  static void AxisPosition(int32_t value, int32_t lo, int32_t hi, int32_t range, int32_t n, int32_t* index,
                           int32_t* weight) {
    if (value <= lo) {
      *index = 0;
      *weight = 0;
    } else if (value >= hi) {
      *index = n - 1;
      *weight = 0;
    } else {
      const int64_t scaled = (int64_t{value} - lo) * (n - 1);
      *index = static_cast<int32_t>(scaled / range);
      *weight = static_cast<int32_t>((scaled % range) * 256 / range);
    }
  }

  static void RowValues(const Node* row, int32_t i, int32_t w, int32_t* out) {
    const Node& a = row[i];
    if (w == 0) {
      out[0] = a.first;
      out[1] = a.second;
      out[2] = a.factor;
      return;
    }
    const Node& b = row[i + 1];
    out[0] = (a.first * (256 - w) + b.first * w) / 256;
    out[1] = (a.second * (256 - w) + b.second * w) / 256;
    out[2] = (a.factor * (256 - w) + b.factor * w) / 256;
  }

  RavZBufferAligned<Node, 128> m_nodes;
  int32_t m_min1 = 0;
  int32_t m_max1 = 0;
  int32_t m_range1 = 0;
  int32_t m_min2 = 0;
  int32_t m_max2 = 0;
  int32_t m_range2 = 0;
};
