/*
 * Encodes sample arrays into compressed raw streams in the layouts of several makers. The encoders
 * mostly predict a sample from earlier ones, write how many bits the difference takes, and then
 * write the difference itself. Canon and Nikon take their Huffman tables from the decoder classes,
 * so both sides share one set; the other codes are spelled out here. Where a step loses precision,
 * the encoder goes on from the decoded value, as a decoder must.
 */
#include "support/raw_maker_encoders.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"

namespace rav_test {

// Counts the bits of the magnitude: 0 gives 0, 5 gives 3, -8 gives 4. The negation is done in 64
// bits because the lowest int32_t has no positive counterpart in 32.
int BitSize(int32_t v)
{
  uint32_t a = static_cast<uint32_t>(v < 0 ? -int64_t(v) : v);
  int n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  return n;
}

namespace {

// MSB-first bit writer, optionally stuffing 0x00 after every 0xFF.
struct MsbWriter {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int n = 0;
  bool stuff = false;
  void Put(uint32_t bits, int len)
  {
    for (int i = len - 1; i >= 0; --i) {
      acc = (acc << 1) | ((bits >> i) & 1);
      if (++n == 8) {
        Emit();
      }
    }
  }
  void Emit()
  {
    out.push_back(static_cast<uint8_t>(acc));
    if (stuff && static_cast<uint8_t>(acc) == 0xFF)
      out.push_back(0);
    acc = 0;
    n = 0;
  }
  void Flush()
  {
    if (n > 0) {
      acc <<= 8 - n;
      Emit();
    }
  }
};

struct MakerCode {
  uint32_t code;
  int len;
};

// Gives out codes as JPEG does, counting up within a length and doubling at each new one: two
// codes of length 2 and one of length 3 are 00, 01 and 100. A symbol listed twice keeps its first
// code.
std::map<int, MakerCode> CanonicalCodes(const uint8_t* counts, const uint8_t* symbols, int count)
{
  std::map<int, MakerCode> m;
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < counts[len - 1] && k < count; ++i, ++k) {
      if (!m.count(symbols[k]))
        m[symbols[k]] = MakerCode{code, len};
      ++code;
    }
    code <<= 1;
  }
  return m;
}

// The JPEG form of a signed value: a negative one is stored as v + 2^n - 1, so its top bit is 0.
// With n = 3, 5 gives 101 and -5 gives 010. n must be at least BitSize(v).
uint32_t ValueBits(int32_t v, int n)
{
  return static_cast<uint32_t>(v >= 0 ? v : v + (1 << n) - 1) & ((1u << n) - 1);
}

const MakerCode& Lookup(const std::map<int, MakerCode>& m, int s)
{
  auto it = m.find(s);
  if (it == m.end())
    throw std::runtime_error("symbol not in table");
  return it->second;
}

}  // namespace

std::vector<uint8_t> EncodeCanon(const std::vector<uint16_t>& samples, int width, int height, int pair,
                                 bool lowBits, int offset)
{
  return EncodeCanonValues(std::vector<int32_t>(samples.begin(), samples.end()), width, height, pair, lowBits,
                           offset);
}

// The stream is the low-bit area if asked for, then offset filler bytes, then the coded data.
// width must be a multiple of 8, as 8 rows are cut into width / 8 blocks of 64.
std::vector<uint8_t> EncodeCanonValues(const std::vector<int32_t>& samples, int width, int height, int pair,
                                       bool lowBits, int offset)
{
  const uint8_t* sym;
  int count;
  const uint8_t* counts = RavZDecompressorCanon::TableCounts(pair, 0, &sym, &count);
  const auto first = CanonicalCodes(counts, sym, count);
  counts = RavZDecompressorCanon::TableCounts(pair, 1, &sym, &count);
  const auto second = CanonicalCodes(counts, sym, count);

  std::vector<uint8_t> stream;
  if (lowBits)
    stream.assign(static_cast<size_t>(width) * height / 4, 0);
  stream.insert(stream.end(), static_cast<size_t>(offset), 0x5A);
  MsbWriter w;
  w.stuff = true;
  int32_t base[2] = {512, 512};
  int64_t counter = 0;
  int32_t carry = 0;
  const int blocks = width / 8;
  for (int g = 0; g * 8 < height; ++g) {
    std::vector<int32_t> group(static_cast<size_t>(width) * 8, 0);
    for (int r = 0; r < 8 && g * 8 + r < height; ++r)
      for (int c = 0; c < width; ++c)
        group[static_cast<size_t>(r * width + c)] = samples[static_cast<size_t>((g * 8 + r) * width + c)];
    if (lowBits) {
      // Four samples share a byte, the first in the lowest bits: 1, 2, 3, 0 give 0x39. The shift
      // after this loop leaves only the upper bits for the coded stream.
      for (size_t j = 0; j < group.size() / 4; ++j) {
        uint8_t byte = 0;
        for (int k = 0; k < 4; ++k)
          byte |= static_cast<uint8_t>((group[4 * j + k] & 3) << (2 * k));
        stream[static_cast<size_t>(width) * 2 * g + j] = byte;
      }
      for (auto& v : group)
        v >>= 2;
    }
    for (int b = 0; b < blocks; ++b) {
      int32_t d[64];
      // A block is a run of 64 samples in row order, not an 8 by 8 square. Each is predicted from
      // the sample two places before it, starting again from 512 in each row.
      for (int i = 0; i < 64; ++i) {
        if (counter % width == 0)
          base[0] = base[1] = 512;
        ++counter;
        const int32_t s = group[static_cast<size_t>(b * 64 + i)];
        d[i] = s - base[i & 1];
        base[i & 1] = s;
      }
      // The first difference is itself coded against the previous block's; carry runs through the
      // whole image and isn't reset with the rows.
      const int32_t dc = d[0] - carry;
      carry = d[0];
      int n = BitSize(dc);
      const MakerCode& c0 = Lookup(first, n);
      w.Put(c0.code, c0.len);
      if (n)
        w.Put(ValueBits(dc, n), n);
      int last = 0;
      for (int i = 1; i < 64; ++i)
        if (d[i])
          last = i;
      int run = 0;
      for (int i = 1; i <= last; ++i) {
        if (d[i] == 0) {
          ++run;
          continue;
        }
        // The symbol has 4 bits for the run, so a longer one first sends 0xF0 for 16 zeros at a
        // time: a run of 20 is 0xF0 and then 4.
        while (run > 15) {
          const MakerCode& z = Lookup(second, 0xF0);
          w.Put(z.code, z.len);
          run -= 16;
        }
        n = BitSize(d[i]);
        const MakerCode& c = Lookup(second, (run << 4) | n);
        w.Put(c.code, c.len);
        w.Put(ValueBits(d[i], n), n);
        run = 0;
      }
      if (last < 63) {
        const MakerCode& eob = Lookup(second, 0);
        w.Put(eob.code, eob.len);
      }
    }
  }
  w.Flush();
  stream.insert(stream.end(), w.out.begin(), w.out.end());
  return stream;
}

// From splitRow on, the second table is used, whose symbols can drop low bits; a splitRow of 0
// means no split. Before the split, recon equals values.
std::vector<uint8_t> EncodeNikon(const std::vector<int32_t>& values, int width, int height, int tree, int splitRow,
                                 const int32_t predictors[4], std::vector<int32_t>* recon)
{
  const uint8_t* sym;
  int count;
  const uint8_t* counts = RavZDecompressorNikon::TreeCounts(tree, &sym, &count);
  const auto before = CanonicalCodes(counts, sym, count);
  const int after = tree == 0 ? 4 : (tree == 2 ? 5 : tree);
  counts = RavZDecompressorNikon::TreeCounts(after, &sym, &count);
  const auto afterCodes = CanonicalCodes(counts, sym, count);
  // Walking from the end leaves the symbol listed first for each length, and no other of that
  // length has a shorter code.
  std::map<int, int> afterByLen;  // length -> symbol
  for (int i = count - 1; i >= 0; --i)
    afterByLen[sym[i] & 15] = sym[i];

  MsbWriter w;
  int32_t vpred[2][2] = {{predictors[0], predictors[1]}, {predictors[2], predictors[3]}};
  int32_t hpred[2] = {0, 0};
  if (recon)
    recon->assign(values.size(), 0);
  for (int r = 0; r < height; ++r) {
    const bool split = splitRow > 0 && r >= splitRow;
    for (int c = 0; c < width; ++c) {
      // A reference, so the update below also stores the new predictor. The first two columns are
      // predicted from two rows up, the rest from two columns to the left.
      int32_t& pred = c < 2 ? vpred[r & 1][c] : hpred[c & 1];
      const int32_t target = values[static_cast<size_t>(r * width + c)];
      const int32_t d = target - pred;
      const int n = BitSize(d);
      int32_t v = d;
      if (!split) {
        const MakerCode& code = Lookup(before, n);
        w.Put(code.code, code.len);
        if (n)
          w.Put(ValueBits(d, n), n);
      } else {
        const int s = afterByLen.at(n);
        // The symbol's high half says how many low bits are dropped. With n = 5 and shl = 2, d =
        // 21 sends u = 5 and decodes to 22; d = -21 sends 2 and decodes to -22.
        const int shl = s >> 4;
        const MakerCode& code = Lookup(afterCodes, s);
        w.Put(code.code, code.len);
        if (shl == 0) {
          if (n)
            w.Put(ValueBits(d, n), n);
        } else {
          const int ub = n - shl;
          int32_t u = d >= 0 ? (d >> shl) : ((d + (1 << n)) >> shl);
          // The top bit of u tells the sign, so a negative difference must keep it clear: with the
          // same sizes d = -16 would give 4 and is held at 3.
          if (d < 0 && u > (1 << (ub - 1)) - 1)
            u = (1 << (ub - 1)) - 1;
          if (d >= 0 && u < (1 << (ub - 1)))
            u = 1 << (ub - 1);
          w.Put(static_cast<uint32_t>(u), ub);
          v = static_cast<int32_t>((2u * static_cast<uint32_t>(u) + 1u) << shl) >> 1;
          if (((v >> (n - 1)) & 1) == 0)
            v -= 1 << n;
        }
      }
      // Goes on from the decoded value, not from target, so the loss in one sample doesn't add up
      // along the row.
      pred += v;
      if (c < 2)
        hpred[c] = pred;
      if (recon)
        (*recon)[static_cast<size_t>(r * width + c)] = pred;
    }
  }
  w.Flush();
  return w.out;
}

// Columns run from right to left, each with its even rows first and then the odd ones: 0, 2 to 14,
// then 1, 3 to 15 for 16 rows. sum carries over from column to column.
std::vector<uint8_t> EncodeSony(const std::vector<uint16_t>& samples, int width, int height,
                                std::vector<uint16_t>* paddedOut)
{
  const int padded = (height + 15) / 16 * 16;
  MsbWriter w;
  uint16_t sum = 0;
  if (paddedOut)
    paddedOut->assign(static_cast<size_t>(width) * padded, 0);
  for (int col = width - 1; col >= 0; --col) {
    for (int i = 0; i <= padded;) {
      const uint16_t target = i < height ? samples[static_cast<size_t>(i * width + col)] : sum;
      // The difference wraps at 16 bits: 65535 after 0 is -1, which takes one value bit instead of
      // 16.
      const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(target - sum));
      const int len = BitSize(d);
      switch (len) {
        case 0: w.Put(3, 3); break;
        case 1: w.Put(3, 2); break;
        case 2: w.Put(2, 2); break;
        case 3: w.Put(2, 3); break;
        default: w.Put(1, len - 1); break;  // len-2 zeros then 1
      }
      if (len)
        w.Put(ValueBits(d, len), len);
      sum = target;
      if (paddedOut && i < padded - 1)
        (*paddedOut)[static_cast<size_t>(i) * width + col] = sum;
      i += 2;
      if (i == padded)
        i = 1;
      else if (i > padded)
        break;
    }
  }
  w.Flush();
  return w.out;
}

namespace {

// A block's difference bits, written as the decoder will refill them.
void WriteDiffWords(std::vector<uint8_t>& out, const std::vector<std::pair<int32_t, int>>& diffs, int primeBits,
                    int refillBits)
{
  std::vector<uint8_t> bits;  // one entry per bit, LSB-first order
  for (const auto& [d, len] : diffs)
    for (int i = 0; i < len; ++i)
      bits.push_back(static_cast<uint8_t>((ValueBits(d, len) >> i) & 1));
  // Replays the decoder's refills, with total counting the bits it fetches. Four differences of 10
  // bits with 32-bit refills fetch 64 bits for 40, and the resize adds the other 24 as zeros.
  int have = primeBits;
  int64_t total = primeBits;
  for (const auto& [d, len] : diffs) {
    while (have < len) {
      have += refillBits;
      total += refillBits;
    }
    have -= len;
  }
  bits.resize(static_cast<size_t>(total), 0);
  for (size_t w = 0; w < bits.size(); w += 16) {
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i)
      word |= uint32_t(bits[w + static_cast<size_t>(i)]) << i;
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word));
  }
}

}  // namespace

std::vector<uint8_t> EncodeKodakCFA(const std::vector<uint16_t>& samples, int width, int height,
                                    const std::vector<int>& rawBlocks, bool bigEndian)
{
  std::vector<uint8_t> out;
  for (int r = 0; r < height; ++r) {
    const uint16_t* row = samples.data() + static_cast<size_t>(r) * width;
    // blk starts again in each row, so a number in rawBlocks picks that block in every row.
    for (int c0 = 0, blk = 0; c0 < width; c0 += 256, ++blk) {
      const int n = std::min(256, width - c0);
      bool raw = false;
      for (int b : rawBlocks)
        raw = raw || b == blk;
      if (raw) {
        for (int c = 0; c < n; c += 8) {
          uint16_t s[8] = {};
          for (int k = 0; k < 8 && c + k < n; ++k)
            s[k] = row[c0 + c + k] & 0xFFF;
          // Samples 2 to 7 fill the low 12 bits of six words, and samples 0 and 1 are split over
          // the top four: 0xABC as sample 0 and 0x123 as sample 2 give a first word of 0xA123.
          const uint16_t wv[6] = {
              static_cast<uint16_t>(((s[0] >> 8) & 15) << 12 | s[2]), static_cast<uint16_t>(((s[1] >> 8) & 15) << 12 | s[3]),
              static_cast<uint16_t>(((s[0] >> 4) & 15) << 12 | s[4]), static_cast<uint16_t>(((s[1] >> 4) & 15) << 12 | s[5]),
              static_cast<uint16_t>((s[0] & 15) << 12 | s[6]),        static_cast<uint16_t>((s[1] & 15) << 12 | s[7])};
          for (uint16_t v : wv) {
            if (bigEndian) {
              out.push_back(static_cast<uint8_t>(v >> 8));
              out.push_back(static_cast<uint8_t>(v));
            } else {
              out.push_back(static_cast<uint8_t>(v));
              out.push_back(static_cast<uint8_t>(v >> 8));
            }
          }
        }
        continue;
      }
      std::vector<std::pair<int32_t, int>> diffs;
      int32_t pred[2] = {0, 0};
      for (int i = 0; i < n; ++i) {
        const int32_t d = row[c0 + i] - pred[i & 1];
        pred[i & 1] = row[c0 + i];
        diffs.emplace_back(d, BitSize(d));
      }
      for (int i = 0; i < n; i += 2)
        out.push_back(static_cast<uint8_t>(diffs[i].second | (i + 1 < n ? diffs[i + 1].second << 4 : 0)));
      // A block of 100 has 50 length bytes; 16 bits ahead of the refills bring these back to a
      // multiple of 4 bytes.
      WriteDiffWords(out, diffs, n % 8 == 4 ? 16 : 0, 32);
    }
  }
  return out;
}

std::vector<uint8_t> EncodeKodakYCbCr(const std::vector<KodakPixel>& px, int width, int height)
{
  std::vector<uint8_t> out;
  const int even = (width + 1) & ~1;
  for (int r = 0; r < height; r += 2) {
    const KodakPixel* a = px.data() + static_cast<size_t>(r) * width;
    // Rows are taken in pairs, so height must be even.
    const KodakPixel* b = a + width;
    for (int c0 = 0; c0 < width; c0 += 128) {
      while (out.size() % 4)
        out.push_back(0);
      // Three lengths per column, rounded up to a multiple of 4: 10 columns need 30 and get 32. A
      // full piece of 128 columns has 384.
      const int len = std::min((even - c0 + 1) * 3 / 4 * 4, 384);
      std::vector<std::pair<int32_t, int>> diffs;
      int32_t y0 = 0, y1 = 0, cb = 0, cr = 0;
      for (int c = c0; c < std::min(c0 + 128, width); c += 2) {
        // With an odd width, the missing right-hand pixel is coded as a difference of 0.
        const bool two = c + 1 < width;
        const int32_t d0 = a[c].y - y0;
        const int32_t d1 = two ? a[c + 1].y - a[c].y : 0;
        const int32_t d2 = b[c].y - y1;
        const int32_t d3 = two ? b[c + 1].y - b[c].y : 0;
        const int32_t d4 = a[c].cb - cb, d5 = a[c].cr - cr;
        y0 = a[c].y + d1;
        y1 = b[c].y + d3;
        cb = a[c].cb;
        cr = a[c].cr;
        for (int32_t d : {d0, d1, d2, d3, d4, d5})
          diffs.emplace_back(d, BitSize(d));
      }
      std::vector<uint8_t> nib(static_cast<size_t>(len), 0);
      for (size_t i = 0; i < diffs.size() && i < nib.size(); ++i)
        nib[i] = static_cast<uint8_t>(diffs[i].second);
      for (int i = 0; i < len; i += 2)
        out.push_back(static_cast<uint8_t>(nib[static_cast<size_t>(i)] | nib[static_cast<size_t>(i + 1)] << 4));
      WriteDiffWords(out, diffs, 0, 16);
    }
  }
  return out;
}

namespace {

// Bits most significant first, flushed as 32-bit words.
class PhaseOneBitWriter {
 public:
  explicit PhaseOneBitWriter(bool bigEndian) : m_big(bigEndian) {}
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      m_word = m_word << 1 | ((value >> i) & 1);
      if (++m_bits == 32) Flush();
    }
  }
  std::vector<uint8_t> Finish() {
    if (m_bits > 0) {
      m_word <<= 32 - m_bits;
      Flush();
    }
    return m_out;
  }

 private:
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      const int shift = m_big ? 24 - 8 * i : 8 * i;
      m_out.push_back(static_cast<uint8_t>(m_word >> shift));
    }
    m_word = 0;
    m_bits = 0;
  }
  bool m_big;
  uint32_t m_word = 0;
  int m_bits = 0;
  std::vector<uint8_t> m_out;
};

}  // namespace

std::vector<uint8_t> EncodePhaseOneRow(const uint16_t* pixels, int width, bool bigEndian) {
  static const int kLengths[10] = {8, 7, 6, 9, 11, 10, 5, 12, 14, 13};
  PhaseOneBitWriter out(bigEndian);
  int32_t predictor[2] = {0, 0};
  int length[2] = {0, 0};
  const int whole = width / 8 * 8;
  for (int x = 0; x < whole; x += 8) {
    // 14 marks samples stored whole in 16 bits; it stays when no length up to 13 fits.
    int chosen[2] = {14, 14};
    for (int j = 0; j < 2; ++j) {
      for (int n = 5; n <= 13 && chosen[j] == 14; ++n) {
        int32_t p = predictor[j];
        bool fits = true;
        for (int i = x + j; i < x + 8; i += 2) {
          const int32_t d = pixels[i] - p;
          // n bits hold 1 - 2^(n-1) to 2^(n-1), for 5 bits -15 to 16; the offset added when
          // writing turns that into 0 to 31.
          fits = fits && d >= 1 - (1 << (n - 1)) && d <= (1 << (n - 1));
          p = pixels[i];
        }
        if (fits) chosen[j] = n;
      }
      // A single 1 keeps the length. length starts at 0, which is never chosen, so the first group
      // sends both lengths.
      if (chosen[j] == length[j]) {
        out.Put(1, 1);
        continue;
      }
      int index = 0;
      while (kLengths[index] != chosen[j]) ++index;
      // k zeros and a closing 1 choose a pair in kLengths, and one more bit its member; 5 zeros
      // need no closing 1. Length 9 at index 3 is 00, 1, 1.
      const int k = index / 2 + 1;
      out.Put(0, k);
      if (k < 5) out.Put(1, 1);
      out.Put(static_cast<uint32_t>(index % 2), 1);
      length[j] = chosen[j];
    }
    for (int i = x; i < x + 8; ++i) {
      const int n = length[i & 1];
      if (n == 14) {
        out.Put(pixels[i], 16);
      } else {
        out.Put(static_cast<uint32_t>(pixels[i] - predictor[i & 1] - 1 + (1 << (n - 1))), n);
      }
      predictor[i & 1] = pixels[i];
    }
  }
  for (int i = whole; i < width; ++i) out.Put(pixels[i], 16);
  return out.Finish();
}

}  // namespace rav_test
