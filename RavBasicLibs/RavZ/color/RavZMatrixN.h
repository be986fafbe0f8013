// Vectors and matrices of doubles of any size, for small least-squares
// problems (spectral synthesis, inverse filter kernels, coefficient tables).
// Vectors multiply from the left as rows: A.ApplyToRow(v) is v·A and
// A.Multiply(out, B) is out = B·A.  Statuses: 0, -1 for a failed allocation
// or mismatched sizes, -10101 for a singular matrix.
#pragma once

#include <cstdint>

class RavZVectorN {
 public:
  RavZVectorN() = default;
  RavZVectorN(const RavZVectorN& other) { Assign(other); }
  RavZVectorN& operator=(const RavZVectorN& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  ~RavZVectorN() { Free(); }

  // Frees the array and allocates n zeros (n < 0 counts as 0); -1 and an
  // empty vector when the allocation fails.
  int16_t Resize(int32_t n);
  // Copies other, reallocating when the counts differ.
  void Assign(const RavZVectorN& other);
  // A new vector with every element times d (empty when allocation fails).
  RavZVectorN* Scaled(RavZVectorN* out, double d) const;
  RavZVectorN operator*(double d) const {
    RavZVectorN r;
    Scaled(&r, d);
    return r;
  }

  int32_t GetCount() const { return m_count; }
  double* GetData() { return m_data; }
  const double* GetData() const { return m_data; }
  double& operator[](int32_t i) { return m_data[i]; }
  double operator[](int32_t i) const { return m_data[i]; }
  void Free();

 private:
  int32_t m_count = 0;
  double* m_data = nullptr;
};

class RavZMatrixN {
 public:
  RavZMatrixN() = default;
  RavZMatrixN(const RavZMatrixN& other);
  RavZMatrixN& operator=(const RavZMatrixN& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  ~RavZMatrixN();

  // n <= 0: no rows, 0.  Otherwise n empty rows (-1 and no rows when the
  // allocation fails).  Existing rows are freed first.
  int16_t SetRowCount(int32_t n);
  // rows x columns zeros; columns < 0 makes the matrix square.
  int16_t Resize(int32_t rows, int32_t columns);
  void Assign(const RavZMatrixN& other);
  void SetZero();
  // -1 unless square.
  int16_t SetIdentity();
  RavZMatrixN* Transpose(RavZMatrixN* out) const;
  // out = v·this, resized to the column count; all zero when v's count is
  // not the row count.
  RavZVectorN* ApplyToRow(RavZVectorN* out, const RavZVectorN& v) const;
  RavZVectorN operator*(const RavZVectorN& v) const {
    RavZVectorN r;
    ApplyToRow(&r, v);
    return r;
  }
  // out = b·this (b's row count x this column count).
  RavZMatrixN* Multiply(RavZMatrixN* out, const RavZMatrixN& b) const;
  RavZMatrixN operator*(const RavZMatrixN& b) const {
    RavZMatrixN r;
    Multiply(&r, b);
    return r;
  }
  // Gauss-Jordan inverse with partial pivoting; a pivot within 1e-10 of zero
  // gives -10101.
  int16_t Inverse(RavZMatrixN* out) const;
  // (Aᵀ·A)⁻¹·Aᵀ for a matrix with more rows than columns; out untouched on
  // failure.
  int16_t LeftPseudoInverse(RavZMatrixN* out) const;
  // Aᵀ·(A·Aᵀ)⁻¹ for a matrix with fewer rows than columns.
  int16_t RightPseudoInverse(RavZMatrixN* out) const;

  int32_t GetRowCount() const { return m_rowCount; }
  int32_t GetColumnCount() const { return m_rowCount > 0 ? m_rows[0].GetCount() : 0; }
  RavZVectorN& operator[](int32_t r) { return m_rows[r]; }
  const RavZVectorN& operator[](int32_t r) const { return m_rows[r]; }

 private:
  void FreeRows();

  int32_t m_rowCount = 0;
  RavZVectorN* m_rows = nullptr;
};
