/*
 * Decodes one row per call by looking up the next 16 bits in a table, reading the difference bits
 * that follow and adding the difference to running predictors. Open picks the tree, points the bit
 * reader at a new storage reader and builds the table. DecodeRows then has to be called in row
 * order, since the row counter selects the predictors and the moment of the tree switch. An
 * invalid code or exhausted data blocks further rows until the next successful Open.
 */
#include "RavZ/decompress/RavZDecompressorNikon.h"

#include <new>

namespace {

struct NikonTree {
  uint8_t counts[16];
  uint8_t symbols[15];
  int count;
};

// A tree may list fewer symbols than it has codes: the lengths of the first one add up to 14 for
// 13 symbols, so count ends the table build and the 10-bit code of all ones stays invalid.
const NikonTree kTrees[6] = {
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}, {5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12}, 13},
    {{0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12}, 13},
    {{0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}, {5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14}, 15},
    {{0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14}, 15},
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
     {0x39, 0x5a, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12},
     14},
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0},
     {8, 0x5c, 0x4b, 0x3a, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14},
     15},
};

}  // namespace

const uint8_t* RavZDecompressorNikon::TreeCounts(int32_t t, const uint8_t** symbols, int* symbolCount)
{
  const NikonTree& tree = kTrees[t < 0 || t > 5 ? 0 : t];
  *symbols = tree.symbols;
  *symbolCount = tree.count;
  return tree.counts;
}

RavZDecompressorNikon::RavZDecompressorNikon() = default;
RavZDecompressorNikon::~RavZDecompressorNikon() = default;

void RavZDecompressorNikon::BuildTable(int32_t tree)
{
  RavZDCBuildLookup(m_table.data(), kTrees[tree].counts, kTrees[tree].symbols, kTrees[tree].count);
}

int16_t RavZDecompressorNikon::Open(RavZStorage* storage, const _NikonDecodeParam* param, int32_t tree)
{
  if (!storage || tree < 0 || tree > 3)
    return -1;
  m_tree = tree;
  m_splitRow = kNoSplit;
  if (param && param->splitRow > 0 && param->splitRow != kNoSplit) {
    m_splitRow = param->splitRow;
    if (tree == 0)
      m_tree = 4;
    else if (tree == 2)
      m_tree = 5;
  }
  try {
    m_table.resize(65536);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Follows the tree passed in, not m_tree, so the shift stays the same after the split.
  m_shift = (tree == 1 || tree == 2 || tree == 3) ? 0 : 2;
  m_reader = std::make_unique<RavZStorageReader>(storage);
  m_bits.Reset(&m_reader->Buffer(), false);
  m_bits.Fill();
  m_rowCounter = 0;
  m_failed = false;
  m_hpred[0] = m_hpred[1] = 0;
  for (auto& p : m_vpred)
    p[0] = p[1] = 0;
  m_curve = nullptr;
  if (param && param->curvePresent) {
    m_curve = &param->curve;
    m_vpred[0][0] = static_cast<uint32_t>(param->predictors[0]);
    m_vpred[0][1] = static_cast<uint32_t>(param->predictors[1]);
    m_vpred[1][0] = static_cast<uint32_t>(param->predictors[2]);
    m_vpred[1][1] = static_cast<uint32_t>(param->predictors[3]);
  }
  BuildTable(tree);
  m_haveTree = true;
  return 0;
}

int16_t RavZDecompressorNikon::DecodeRows(uint16_t* row, int32_t count)
{
  if (!m_reader || !m_haveTree || m_failed || !row)
    return -1;
  // The rows come from the caller; the image they make up still counts.
  if (!m_limits.Allows(count, int64_t(m_rowCounter) + 1, 2))
    return -1;
  bool split = m_rowCounter > m_splitRow;
  // For trees 1 and 3 this rebuilds the same table, and as their symbols are below 16, the split
  // branch decodes them like the plain one.
  if (m_rowCounter == m_splitRow) {
    BuildTable(m_tree);
    split = true;
  }
  const RavZDCHuffmanItem* table = m_table.data();
  const int parity = m_rowCounter & 1;
  const int32_t n = m_curve ? m_curve->GetValidCount() : 0;
  const uint16_t* curve = m_curve ? m_curve->GetData() : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    m_bits.Fill();
    const RavZDCHuffmanItem& e = table[m_bits.Peek(16)];
    if (e.length <= 0) {
      m_failed = true;
      return -1;
    }
    m_bits.Drop(e.length);
    const int32_t s = e.symbol;
    int32_t v;
    if (!split) {
      v = RavZDCExtend(m_bits.Take(s), s);
    } else {
      const int len = s & 15;
      const int shl = s >> 4;
      if (shl == 0) {
        v = RavZDCExtend(m_bits.Take(len), len);
      } else {
        // Symbol 0x5a has len 10 and shl 5, so 5 bits are read. A value of 16 gives (33 << 5) >> 1
        // = 528, kept because bit 9 is set; a value of 0 gives 16, then 16 - 1024 = -1008.
        v = len > shl ? static_cast<int32_t>(m_bits.Take(len - shl)) : 0;
        v = static_cast<int32_t>(((2u * static_cast<uint32_t>(v) + 1u) << shl)) >> 1;
        if (len > 0 && ((v >> (len - 1)) & 1) == 0)
          v -= 1 << len;
      }
    }
    uint32_t value;
    if (i < 2) {
      // The first two samples continue from the same column two rows up, later ones from two
      // columns to the left.
      m_vpred[parity][i] += static_cast<uint32_t>(v);
      m_hpred[i] = m_vpred[parity][i];
      value = m_hpred[i];
    } else {
      m_hpred[i & 1] += static_cast<uint32_t>(v);
      value = m_hpred[i & 1];
    }
    // Only the output is clamped; the predictor keeps its negative value for the samples that
    // follow.
    const int32_t sv = static_cast<int32_t>(value) < 0 ? 0 : static_cast<int32_t>(value);
    if (n > 0 && curve)
      row[i] = curve[sv < n ? sv : n - 1];
    else
      row[i] = static_cast<uint16_t>(static_cast<uint32_t>(sv) << m_shift);
  }
  if (m_bits.Overrun()) {
    m_failed = true;
    return -1;
  }
  ++m_rowCounter;
  return 0;
}

int16_t RavZDecompressorNikon::Close()
{
  m_haveTree = false;
  m_reader.reset();
  m_curve = nullptr;
  return 0;
}
