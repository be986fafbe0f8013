/*
 * Implements vectors on the heap and matrices built as arrays of such vectors, from allocation up
 * to elimination and pseudo-inverses. Resizing frees before it allocates, so old contents are
 * lost. The column count is read from row 0. Transpose and the products build their result in a
 * local object and assign it last, so the destination may also be an operand. The pseudo-inverses
 * chain Transpose, Multiply and Inverse, and depend on Multiply placing its argument on the left.
 */
#include "RavZ/color/RavZMatrixN.h"

#include <algorithm>
#include <cmath>
#include <new>
#include "RavZ/foundation/RavZStatus.h"

void RavZVectorN::Free() {
  delete[] m_data;
  m_data = nullptr;
  m_count = 0;
}

int16_t RavZVectorN::Resize(int32_t n) {
  Free();
  if (n <= 0) return 0;
  m_data = new (std::nothrow) double[static_cast<size_t>(n)]();
  if (!m_data) return -1;
  m_count = n;
  return 0;
}

void RavZVectorN::Assign(const RavZVectorN& other) {
  // Equal counts reuse the array. When Resize fails it has already emptied this vector, so there
  // is nothing to copy into.
  if (m_count != other.m_count && Resize(other.m_count) != 0) return;
  if (m_count > 0) std::copy(other.m_data, other.m_data + m_count, m_data);
}

RavZVectorN* RavZVectorN::Scaled(RavZVectorN* out, double d) const {
  if (out->Resize(m_count) != 0) return out;
  for (int32_t i = 0; i < m_count; ++i) out->m_data[i] = m_data[i] * d;
  return out;
}

RavZMatrixN::RavZMatrixN(const RavZMatrixN& other) { Assign(other); }

RavZMatrixN::~RavZMatrixN() { FreeRows(); }

void RavZMatrixN::FreeRows() {
  delete[] m_rows;
  m_rows = nullptr;
  m_rowCount = 0;
}

int16_t RavZMatrixN::SetRowCount(int32_t n) {
  FreeRows();
  if (n <= 0) return 0;
  m_rows = new (std::nothrow) RavZVectorN[static_cast<size_t>(n)];
  if (!m_rows) return -1;
  m_rowCount = n;
  return 0;
}

int16_t RavZMatrixN::Resize(int32_t rows, int32_t columns) {
  if (rows < 0) rows = 0;
  // The row count is clamped before it stands in for the columns: (3, -1) gives 3 x 3 and (-2, -1)
  // gives 0 x 0.
  if (columns < 0) columns = rows;
  if (SetRowCount(rows) != 0) return -1;
  for (int32_t r = 0; r < rows; ++r) {
    if (m_rows[r].Resize(columns) != 0) {
      // Drops the rows already sized, so a failure never leaves a matrix with uneven rows.
      FreeRows();
      return -1;
    }
  }
  return 0;
}

void RavZMatrixN::Assign(const RavZMatrixN& other) {
  if (this == &other) return;
  if (m_rowCount != other.m_rowCount && SetRowCount(other.m_rowCount) != 0) return;
  for (int32_t r = 0; r < m_rowCount; ++r) m_rows[r].Assign(other.m_rows[r]);
}

void RavZMatrixN::SetZero() {
  for (int32_t r = 0; r < m_rowCount; ++r) {
    double* d = m_rows[r].GetData();
    std::fill(d, d + m_rows[r].GetCount(), 0.0);
  }
}

int16_t RavZMatrixN::SetIdentity() {
  if (m_rowCount != GetColumnCount()) return -1;
  SetZero();
  for (int32_t r = 0; r < m_rowCount; ++r) m_rows[r][r] = 1.0;
  return 0;
}

RavZMatrixN* RavZMatrixN::Transpose(RavZMatrixN* out) const {
  const int32_t rows = m_rowCount;
  const int32_t cols = GetColumnCount();
  RavZMatrixN t;
  if (t.Resize(cols, rows) == 0) {
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) t.m_rows[j][i] = m_rows[i][j];
  }
  out->Assign(t);
  return out;
}

RavZVectorN* RavZMatrixN::ApplyToRow(RavZVectorN* out, const RavZVectorN& v) const {
  const int32_t cols = GetColumnCount();
  RavZVectorN r;
  if (r.Resize(cols) == 0 && v.GetCount() == m_rowCount) {
    for (int32_t i = 0; i < cols; ++i) {
      double s = 0;
      for (int32_t j = 0; j < m_rowCount; ++j) s += v[j] * m_rows[j][i];
      r[i] = s;
    }
  }
  out->Assign(r);
  return out;
}

RavZMatrixN* RavZMatrixN::Multiply(RavZMatrixN* out, const RavZMatrixN& b) const {
  RavZMatrixN r;
  if (r.Resize(b.m_rowCount, GetColumnCount()) == 0) {
    for (int32_t i = 0; i < b.m_rowCount; ++i) {
      // Row i of the product is row i of b times this matrix; a row of b whose length does not fit
      // leaves zeros.
      if (b.m_rows[i].GetCount() == m_rowCount) ApplyToRow(&r.m_rows[i], b.m_rows[i]);
    }
  }
  out->Assign(r);
  return out;
}

// Reduces a copy of this matrix to the identity while applying the same row steps to out, which
// starts as the identity. For rows (0, 2) and (4, 0), column 0 swaps the rows and divides by 4,
// column 1 divides by 2, and out ends as (0, 0.25) and (0.5, 0).
int16_t RavZMatrixN::Inverse(RavZMatrixN* out) const {
  const int32_t n = m_rowCount;
  if (n != GetColumnCount()) return -1;
  RavZMatrixN w(*this);
  // The copy constructor returns no status, so a failed row allocation shows only as a wrong row
  // count.
  if (w.m_rowCount != n) return -1;
  if (out->Resize(n, n) != 0) return -1;
  out->SetIdentity();
  for (int32_t c = 0; c < n; ++c) {
    int32_t pivot = c;
    double f = w.m_rows[c][c];
    for (int32_t r = c + 1; r < n; ++r) {
      if (std::fabs(w.m_rows[r][c]) > std::fabs(f)) {
        pivot = r;
        f = w.m_rows[r][c];
      }
    }
    if (pivot != c) {
      RavZVectorN tmp(w.m_rows[c]);
      w.m_rows[c].Assign(w.m_rows[pivot]);
      w.m_rows[pivot].Assign(tmp);
      tmp.Assign(out->m_rows[c]);
      out->m_rows[c].Assign(out->m_rows[pivot]);
      out->m_rows[pivot].Assign(tmp);
    }
    // Also refuses NaN pivots, which no row exchange can repair.
    if (!(std::fabs(f) > 1e-10)) return RAVZ_ST_SINGULAR;
    // f still holds the pivot, so the diagonal can be overwritten first. In w the columns left of
    // c are already zero, while out needs its full width divided.
    w.m_rows[c][c] = 1.0;
    for (int32_t j = c + 1; j < n; ++j) w.m_rows[c][j] /= f;
    for (int32_t j = 0; j < n; ++j) out->m_rows[c][j] /= f;
    for (int32_t r = c + 1; r < n; ++r) {
      const double u = w.m_rows[r][c];
      w.m_rows[r][c] = 0;
      for (int32_t j = c + 1; j < n; ++j) w.m_rows[r][j] -= u * w.m_rows[c][j];
      for (int32_t j = 0; j < n; ++j) out->m_rows[r][j] -= u * out->m_rows[c][j];
    }
  }
  // Clears the entries above the diagonal, last column first, so row c is already a unit row when
  // it is subtracted.
  for (int32_t c = n - 1; c >= 0; --c) {
    for (int32_t r = c - 1; r >= 0; --r) {
      const double e = w.m_rows[r][c];
      w.m_rows[r][c] = 0;
      for (int32_t j = c + 1; j < n; ++j) w.m_rows[r][j] -= e * w.m_rows[c][j];
      for (int32_t j = 0; j < n; ++j) out->m_rows[r][j] -= e * out->m_rows[c][j];
    }
  }
  return 0;
}

int16_t RavZMatrixN::LeftPseudoInverse(RavZMatrixN* out) const {
  RavZMatrixN t, q, r;
  Transpose(&t);
  Multiply(&q, t);  // Aᵀ·A
  // Inverting into the local r keeps out unchanged when the product is singular.
  const int16_t st = q.Inverse(&r);
  if (st != 0) return st;
  t.Multiply(out, r);  // R·Aᵀ
  return 0;
}

int16_t RavZMatrixN::RightPseudoInverse(RavZMatrixN* out) const {
  RavZMatrixN t, q, r;
  Transpose(&t);
  t.Multiply(&q, *this);  // A·Aᵀ
  const int16_t st = q.Inverse(&r);
  if (st != 0) return st;
  r.Multiply(out, t);  // Aᵀ·R
  return 0;
}
