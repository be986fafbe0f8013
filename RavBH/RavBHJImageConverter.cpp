/*
 * Converts in both directions through lookup tables that std::call_once fills before any pointer
 * to them is handed out; they are only read afterwards. The constructor settles the colour code,
 * and ConvertRow picks its loop by that code alone.
 */
#include "RavBH/RavBHJImageConverter.h"

#include <cmath>
#include <mutex>

namespace {

RavBHJYCbCrTables g_tables;
std::once_flag g_tablesOnce;

void BuildTables()
{
    constexpr int32_t kY = 16384, kCbG = -5637, kCrG = -11699, kCrR = 22970, kCbB = 29032;
    for (int32_t i = 0; i < 4096; ++i) {
        // Undoes the 12-bit masking of the index: 4095 stands for -1 and 2048 for -2048. Samples
        // outside -2048..2047 wrap around.
        const int32_t v = i < 2048 ? i : i - 4096;
        g_tables.y[i] = kY * v + (v >= 0 ? 8413184 : 8404992);  // 128.375 and 128.25 in 16.16
        // Adds half a step away from zero, so v = 0 gives k / 2 and not 0. The 128 level shift
        // sits in the y table alone.
        auto entry = [v](int32_t k) { return k * v + (v >= 0 ? k / 2 : -(k / 2)); };
        g_tables.cbG[i] = entry(kCbG);
        g_tables.crG[i] = entry(kCrG);
        g_tables.crR[i] = entry(kCrR);
        g_tables.cbB[i] = entry(kCbB);
    }
}

int32_t g_input[8][256];
std::once_flag g_inputOnce;

void BuildInputTables()
{
    static const double kWeights[8] = {0.299, 0.587, 0.114, -0.16874, -0.33126, 0.5, -0.41869, -0.08131};
    // The floor matters for negative weights: x = 1 in table 3 gives -42.7, stored as -43, where a
    // bare cast would give -42.
    for (int t = 0; t < 8; ++t)
        for (int x = 0; x < 256; ++x)
            g_input[t][x] = static_cast<int32_t>(std::floor(x * kWeights[t] * 256.0 + 0.5));
}

}  // namespace

RavBHJInputWeights RavBHJImageConverter::InputWeights(int32_t component)
{
    std::call_once(g_inputOnce, BuildInputTables);
    switch (component) {
    case 0:
        // The bias is -128 * 256. White sums to 19519 + 38319 + 7442 = 65280 and ends at 32512,
        // which is 127 * 256.
        return {g_input[0], g_input[1], g_input[2], -32768};
    case 1:
        return {g_input[3], g_input[4], g_input[5], 0};
    default:
        return {g_input[5], g_input[6], g_input[7], 0};
    }
}

const RavBHJYCbCrTables& RavBHJGetYCbCrTables()
{
    std::call_once(g_tablesOnce, BuildTables);
    return g_tables;
}

RavBHJImageConverter::RavBHJImageConverter(RavBHJFrameHeader& frame)
{
    if (frame.colourCode == 0) {
        if (frame.components == 1)
            frame.colourCode = 2;
        else if (frame.components == 3)
            frame.colourCode =
                frame.comp[0].id == 82 && frame.comp[1].id == 71 && frame.comp[2].id == 66 ? 3 : 1;
        else
            frame.colourCode = 4;
    }
    m_code = frame.colourCode;
    if (m_code == 1)
        m_tables = &RavBHJGetYCbCrTables();
}

void RavBHJImageConverter::ConvertRow(const int32_t* p0, const int32_t* p1, const int32_t* p2, int32_t count,
                                      uint8_t* out, int32_t pixelBytes) const
{
    if (m_code == 1) {
        const RavBHJYCbCrTables& t = *m_tables;
        for (int32_t i = 0; i < count; ++i, out += pixelBytes)
            RavBHJYCbCrPixel(t, p0[i], p1[i], p2[i], out);
    } else if (m_code == 3) {
        for (int32_t i = 0; i < count; ++i, out += pixelBytes) {
            out[0] = RavBHJQuarterToByte(p2[i]);
            out[1] = RavBHJQuarterToByte(p1[i]);
            out[2] = RavBHJQuarterToByte(p0[i]);
        }
    } else {
        // Every code other than 1 and 3 lands here and shows plane 0 as grey.
        for (int32_t i = 0; i < count; ++i, out += pixelBytes)
            out[0] = out[1] = out[2] = RavBHJQuarterToByte(p0[i]);
    }
}
