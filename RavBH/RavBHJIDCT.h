// Inverse DCT of the JPEG decoders: the separable Arai-Agui-Nakajima
// factorisation in two forms.
//
// IdctAAN is the accurate kernel of the coefficient writers: 12-bit
// fixed-point constants, every product rounded, 32-bit results.  The fast
// kernels IdctFast8/6/4/2 serve the fast baseline decoder: the same
// butterflies with the constant products replaced by a shift and a small
// integer factor, reading only the top-left N x N coefficients, 16-bit
// results.  Both take a scaled dequantisation table that folds the AAN output
// scale factors into the quantisation steps, so each coefficient costs one
// multiplication.  Outputs are quarter units: four times the sample value,
// without the +128 level shift.
//
// Entries and products are 32-bit (a 16-bit entry wraps for steps above
// about 133 at (1, 1)); products are limited to a range far beyond what any
// valid image produces, so that hostile coefficients cannot overflow the
// butterflies.
#pragma once

#include <cstdint>

// Scaled table: entry (i, j) = round(quant[8i + j] x s[i] x s[j] x 128),
// halves up, where s are the AAN scale factors.
void RavBHJBuildScaledQuantTable(const uint16_t* quant, int32_t* table);

// Full inverse DCT; out rows are rowStride 32-bit values apart.
void RavBHJIdctAAN(const int32_t* table, const int16_t* coef, int32_t* out, int32_t rowStride);

// Fast inverse DCTs from the top-left N x N coefficients (the others are
// never read); 64 outputs in natural order.
void RavBHJIdctFast8(const int32_t* table, const int16_t* coef, int16_t* out);
void RavBHJIdctFast6(const int32_t* table, const int16_t* coef, int16_t* out);
void RavBHJIdctFast4(const int32_t* table, const int16_t* coef, int16_t* out);
void RavBHJIdctFast2(const int32_t* table, const int16_t* coef, int16_t* out);

// Per-component inverse DCT object of the coefficient writers.
class RavBHJIDCT {
public:
    // Prepares the scaled table of a quantisation table (64 steps, natural
    // order).
    void SetQuantTable(const uint16_t* quant) { RavBHJBuildScaledQuantTable(quant, m_table); }
    void Transform(const int16_t* coef, int32_t* out, int32_t rowStride) const
    {
        RavBHJIdctAAN(m_table, coef, out, rowStride);
    }
    const int32_t* ScaledTable() const { return m_table; }

private:
    int32_t m_table[64] = {};
};
