/*
 * Learns which parts of a file's blocks are read and which block follows which, and predicts from
 * that what to read ahead. SetFileSize starts a recording, RecordRead fills the block table and
 * StopRecording ends it; Merge folds one recording into another analyser, and Predict turns the
 * table into one or two byte ranges. Merge, Predict and WriteTable hold m_shareLock, while
 * recording takes no lock. A process-wide map holds analysers by name, and RavZAttachReadPattern
 * hands one to a storage.
 */
#include "RavZ/foundation/RavZFileReadAnalizer.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStringEx2.h"

namespace {

// Least probability a predicted move may have. ExtendBack and ExtendForward apply it to the
// product of all steps so far, PredictLocked to the share of a single jump.
constexpr double kThreshold = 0.4;

// Locks one or two share locks in address order, so two merges in opposite
// directions cannot deadlock.
class ShareGuard {
 public:
  ShareGuard(RavZSemaphoreXSpin* a, RavZSemaphoreXSpin* b) {
    // Merging an analyser with itself passes the same lock twice; it must be taken once.
    if (b == a) b = nullptr;
    if (b && b < a) std::swap(a, b);
    m_a = a;
    m_b = b;
    if (m_a) m_a->Lock();
    if (m_b) m_b->Lock();
  }
  ~ShareGuard() {
    if (m_b) m_b->Unlock();
    if (m_a) m_a->Unlock();
  }
  ShareGuard(const ShareGuard&) = delete;
  ShareGuard& operator=(const ShareGuard&) = delete;

 private:
  RavZSemaphoreXSpin* m_a = nullptr;
  RavZSemaphoreXSpin* m_b = nullptr;
};

}  // namespace

RavZFileReadAnalizer::RavZFileReadAnalizer(int32_t blockSize) : m_blockSize(blockSize < 1 ? 65536 : blockSize) {}

RavZFileReadAnalizer::~RavZFileReadAnalizer() {
  m_table.Free();
  m_active = false;
}

const RavZFileReadAnalizer::_BLOCK* RavZFileReadAnalizer::GetBlock(int32_t k) const {
  if (k < 0 || k >= GetTableLength()) return nullptr;
  return m_table.GetAt(k);
}

// Offsets inside a block run from 0 to m_blockSize - 1, so a lowest equal to m_blockSize marks a
// block that was not read.
bool RavZFileReadAnalizer::IsRead(int64_t k) const {
  return k >= 0 && k < GetTableLength() && m_table[static_cast<int32_t>(k)].lowest < m_blockSize;
}

// Makes block k exist and leaves the blocks already there as they are. A negative k needs no block
// and succeeds.
int16_t RavZFileReadAnalizer::GrowTable(int64_t k) {
  if (k < 0) return 0;
  const int32_t have = GetTableLength();
  if (k < have) return 0;
  if (k + 1 > INT32_MAX) return kNoMemory;
  const int32_t want = static_cast<int32_t>(k + 1);
  _BLOCK* data = have > 0 ? m_table.Resize(want) : m_table.Alloc(want, true);
  if (!data) return kNoMemory;
  for (int32_t i = have; i < want; ++i) {
    _BLOCK& b = data[i];
    // The empty state: lowest above every valid offset and highest at 0, so the first read sets
    // both through min and max.
    b.lowest = m_blockSize;
    b.highest = 0;
    b.widest = 0;
    for (int e = 0; e < 4; ++e) {
      b.next[e] = kEmptyNext;
      b.count[e] = 0;
    }
  }
  return 0;
}

// Starts a recording and answers 1 if one is running. With blocks of 65536, a size of 200000
// prepares 4 blocks (199999 / 65536 = 3); with no known size the table grows as reads arrive.
int16_t RavZFileReadAnalizer::SetFileSize(int64_t size) {
  if (m_active) return 1;
  if (size <= 0) {
    m_active = true;
    return 0;
  }
  const int16_t st = GrowTable((size - 1) / m_blockSize);
  if (st == 0) m_active = true;
  return st;
}

void RavZFileReadAnalizer::RecordRead(int64_t p, int64_t c) {
  // The last test keeps p + c from overflowing in the loop below.
  if (p < 0 || c <= 0 || p > INT64_MAX - c) return;
  const int64_t bs = m_blockSize;
  for (int64_t k = p / bs; k <= (p + c - 1) / bs; ++k) {
    if (GrowTable(k) != 0) return;
    _BLOCK& b = m_table[static_cast<int32_t>(k)];
    // Start and end of the read relative to block k, clipped to the block. With blocks of 65536, a
    // read of 1000 bytes at 65000 covers 65000 to 65535 of block 0 and 0 to 463 of block 1.
    const int64_t s = p - k * bs;
    if (s <= 0) {
      b.lowest = 0;
    } else {
      b.lowest = static_cast<int32_t>(std::min<int64_t>(b.lowest, s));
    }
    const int64_t t = p + c - 1 - k * bs;
    if (t >= bs - 1) {
      b.highest = static_cast<int32_t>(bs - 1);
    } else {
      b.highest = static_cast<int32_t>(std::max<int64_t>(b.highest, t));
    }
    // Staying in the same block is no move. A read across several blocks counts as a move from
    // each one to the next.
    if (m_lastBlock >= 0 && m_lastBlock != k) AddTransition(m_lastBlock, static_cast<int32_t>(k), 1);
    m_lastBlock = static_cast<int32_t>(k);
  }
}

int16_t RavZFileReadAnalizer::StopRecording(bool close) {
  if (!m_active) return 1;
  m_active = false;
  // The close is counted as a successor, so it lowers the share of the other moves out of the last
  // block.
  if (close && m_lastBlock >= 0) AddTransition(m_lastBlock, kClosedNext, 1);
  return 0;
}

void RavZFileReadAnalizer::AddTransition(int32_t from, int32_t to, int32_t amount) {
  if (from < 0 || from >= GetTableLength()) return;
  _BLOCK& b = m_table[from];
  // A known target is looked for first, so that no target takes up two slots. Its sum is clamped
  // instead of wrapping.
  for (int e = 0; e < 4; ++e) {
    if (b.next[e] == to) {
      const int64_t sum = static_cast<int64_t>(b.count[e]) + amount;
      b.count[e] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
      return;
    }
  }
  int slot = -1;
  for (int e = 0; e < 4 && slot < 0; ++e) {
    if (b.next[e] == kEmptyNext) slot = e;
  }
  // With all four slots taken, the smallest count gives way, the first one on a tie: counts 9, 2,
  // 5, 7 lose the 2. The new target starts at amount, without the old count.
  if (slot < 0) {
    slot = 0;
    for (int e = 1; e < 4; ++e) {
      if (b.count[e] < b.count[slot]) slot = e;
    }
  }
  b.next[slot] = to;
  b.count[slot] = amount;
}

// Block numbers and offsets mean nothing under another size, so all that was learned is dropped
// and an empty table over the same bytes is made: 4 blocks of 65536 become 3 of 100000.
int16_t RavZFileReadAnalizer::SetBlockSize(int32_t size) {
  if (size < 1) return -1;
  const int64_t covered = static_cast<int64_t>(GetTableLength()) * m_blockSize;
  m_lastBlock = -1;
  m_table.Free();
  m_blockSize = size;
  return GrowTable((covered - 1) / size);
}

// Adds other's table to this one and leaves other as it is. Block sizes must match, since blocks
// are paired by index.
int16_t RavZFileReadAnalizer::Merge(RavZFileReadAnalizer* other) {
  if (!other || other->m_blockSize != m_blockSize) return -1;
  ShareGuard guard(&m_shareLock, &other->m_shareLock);
  const int32_t otherLength = other->GetTableLength();
  if (GetTableLength() < otherLength) {
    const int16_t st = GrowTable(otherLength - 1);
    if (st != 0) return st;
  }
  if (GetTableLength() == 0 || otherLength == 0) return -1;
  for (int32_t k = 0; k < otherLength; ++k) {
    const _BLOCK& o = other->m_table[k];
    if (o.lowest >= other->m_blockSize) continue;
    _BLOCK& b = m_table[k];
    b.lowest = std::min(b.lowest, o.lowest);
    b.highest = std::max(b.highest, o.highest);
    // The largest span seen in a single merged recording. Spans 0 to 99 and 500 to 699 give a
    // lowest of 0 and a highest of 699, but a widest of 200; PredictLocked uses it to narrow a
    // range. Recording alone leaves it at 0.
    b.widest = std::max(b.widest, o.highest - o.lowest + 1);
    for (int e = 0; e < 4; ++e) {
      if (o.next[e] != kEmptyNext) AddTransition(k, o.next[e], o.count[e]);
    }
  }
  return 0;
}

// Share of the counted moves out of from that go to to, closes included: 6 of 10 gives 0.6. The
// index is not checked here, so callers test IsRead first.
double RavZFileReadAnalizer::MoveProbability(int64_t from, int64_t to, bool* hasEntry) const {
  const _BLOCK& b = m_table[static_cast<int32_t>(from)];
  int64_t all = 0;
  int64_t hit = 0;
  for (int e = 0; e < 4; ++e) {
    if (b.next[e] == kEmptyNext) continue;
    all += b.count[e];
    if (b.next[e] == to) hit += b.count[e];
  }
  *hasEntry = all > 0 && hit > 0;
  return all > 0 ? static_cast<double>(hit) / static_cast<double>(all) : 0.0;
}

int64_t RavZFileReadAnalizer::ExtendBack(int64_t position, double threshold) {
  const int64_t bs = m_blockSize;
  int64_t b = position / bs;
  const int64_t n = GetTableLength();
  double p = 1.0;
  while (b > 0 && b < n && IsRead(b)) {
    bool has = false;
    const double r = MoveProbability(b, b - 1, &has);
    if (!has) break;
    p *= r;
    if (p < threshold) break;
    --b;
  }
  int64_t result = b * bs;
  if (b < n && IsRead(b)) result += m_table[static_cast<int32_t>(b)].lowest;
  return std::min(result, position);
}

int64_t RavZFileReadAnalizer::ExtendForward(int64_t lastByte, double threshold) {
  const int64_t bs = m_blockSize;
  int64_t b = lastByte / bs;
  const int64_t n = GetTableLength();
  double p = 1.0;
  // Each step either multiplies p by at most 0.8 or by a learned probability
  // below 1 unless the block has one successor; a chain of certain moves
  // still ends at the table's end, where never-read blocks take over.
  for (;;) {
    if (b >= n || !IsRead(b)) {
      // A block without data counts as 0.8. From an unread block with p = 1 and threshold 0.4,
      // four more blocks are taken (0.4096) and the fifth is refused (0.32768).
      p *= 0.8;
    } else {
      bool has = false;
      const double r = MoveProbability(b, b + 1, &has);
      if (!has) break;
      p *= r;
    }
    if (p < threshold) break;
    ++b;
  }
  int64_t result;
  // A read block before the table's last one ends at its highest byte read; otherwise the whole
  // block is taken.
  if (b < n - 1 && IsRead(b)) {
    result = b * bs + m_table[static_cast<int32_t>(b)].highest;
  } else {
    result = (b + 1) * bs - 1;
  }
  return std::max(result, lastByte);
}

// Holds the lock around PredictLocked, which calls itself for the second range and so must not
// lock again.
int16_t RavZFileReadAnalizer::Predict(int64_t position, int64_t length, int64_t* start, int64_t* outLength,
                                      int64_t* secondStart, int64_t* secondLength, int64_t minimum, int64_t maximum) {
  RavZSemaphoreXSpinCountedLock guard(&m_shareLock);
  return PredictLocked(position, length, start, outLength, secondStart, secondLength, minimum, maximum,
                       secondStart != nullptr);
}

int16_t RavZFileReadAnalizer::PredictLocked(int64_t position, int64_t length, int64_t* start, int64_t* outLength,
                                            int64_t* secondStart, int64_t* secondLength, int64_t minimum,
                                            int64_t maximum, bool wantSecond) {
  const int64_t bs = m_blockSize;
  const int64_t n = GetTableLength();
  const int64_t last = position + length - 1;
  int64_t u = ExtendBack(position, kThreshold);
  int64_t w = ExtendForward(last, kThreshold);

  const int64_t k = u / bs;
  // Within one block, lowest to highest may join separate recordings, so the range is cut to what
  // a span of widest bytes around position can reach. With 0 to 699 read, widest 200 and position
  // 500, it becomes 301 to 699. Because t >= length, the request stays covered.
  if (k == w / bs && k < n - 1) {
    const int64_t t = m_table[static_cast<int32_t>(k)].widest;
    if (t > 0 && t >= length) {
      u = std::max(u, position - t);
      w = std::min(w, position + t - 1);
    }
  }

  int64_t s2 = -1;
  int64_t l2 = 0;
  bool cut = false;
  const int64_t L = w - u + 1;
  if (L < minimum) w = u + minimum - 1;
  // Too long a range first loses its front, but not past position; then its tail, but not before
  // the last requested byte, and that tail becomes the second range. For 0 to 999, maximum 300 and
  // a request of 50 bytes at 400, this gives 400 to 699 and then 700 to 999.
  if (L > maximum) {
    u = std::min(w - maximum + 1, position);
    if (w - u + 1 > maximum) {
      const int64_t oldW = w;
      w = std::max(u + maximum - 1, last);
      s2 = w + 1;
      l2 = oldW - w;
      cut = true;
    }
  }

  if (!cut && wantSecond) {
    const int64_t i = u / bs;
    const int64_t j = w / bs;
    if (j >= 0 && j < n) {
      const _BLOCK& bj = m_table[static_cast<int32_t>(j)];
      // R counts the moves from the range's last block to blocks outside it. Unreadable targets
      // still weigh in R, though they cannot win below: 6 moves to a read block and 4 to an unread
      // one give a share of 0.6.
      int64_t R = 0;
      for (int e = 0; e < 4; ++e) {
        if (bj.next[e] == kEmptyNext) continue;
        if (bj.next[e] < i || bj.next[e] > j) R += bj.count[e];
      }
      if (R > 0) {
        int winner = -1;
        double best = 0.0;
        for (int e = 0; e < 4; ++e) {
          const int64_t q = bj.next[e];
          if (q < 0 || q >= n || (q >= i && q <= j) || !IsRead(q)) continue;
          const double share = static_cast<double>(bj.count[e]) / static_cast<double>(R);
          if (winner < 0 || share > best) {
            winner = e;
            best = share;
          }
        }
        if (winner >= 0 && best >= kThreshold) {
          const _BLOCK& qb = m_table[bj.next[winner]];
          // The second range is predicted from the bytes read in the winning block. Passing false
          // keeps this to one extra level.
          PredictLocked(static_cast<int64_t>(bj.next[winner]) * bs + qb.lowest, qb.highest - qb.lowest + 1, &s2,
                        &l2, nullptr, nullptr, minimum, maximum, false);
        }
      }
    }
  }

  // A start of -1 means no second range, and its length is then reported as 0.
  if (s2 >= 0) {
    if (l2 < minimum) l2 = minimum;
    if (l2 > maximum) l2 = maximum;
  }
  if (start) *start = u;
  if (outLength) *outLength = w - u + 1;
  if (secondStart) *secondStart = s2;
  if (secondLength) *secondLength = s2 >= 0 ? l2 : 0;
  return 0;
}

// Answers 0 when at least one read block was written, else 1, although the heading may already be
// in text. Block 0 is listed even if unread; later runs of unread blocks shrink to one line of
// dots.
int16_t RavZFileReadAnalizer::WriteTable(RavZStringEx2& text) {
  RavZSemaphoreXSpinCountedLock guard(&m_shareLock);
  text = "";
  const int32_t n = GetTableLength();
  if (n == 0) return 1;
  text.AppendFormat("BlockSize=%d\n", m_blockSize);
  text.Append("Idx: StartPos- EndPos|  Start-  End| Bytes    Max NXT Reading Block(s).\n");
  text.Append("   :    absolute     |   relative  |\n");
  bool wroteRead = false;
  bool skipped = false;
  for (int32_t b = 0; b < n; ++b) {
    const _BLOCK& r = m_table[b];
    const bool read = r.lowest < m_blockSize;
    if (b > 0 && !read) {
      skipped = true;
      continue;
    }
    if (skipped) {
      text.Append("...\n");
      skipped = false;
    }
    if (!read) {
      text.AppendFormat("%3d:         -       |       -     |              NXT=   [   ]    [   ]    [   ]    [   ] ",
                        b);
    } else {
      const int64_t base = static_cast<int64_t>(b) * m_blockSize;
      text.AppendFormat("%3d:0x%07x-%07x|0x%05x-%05x|%6d %6d NXT=", b, static_cast<unsigned>(base + r.lowest),
                        static_cast<unsigned>(base + r.highest), static_cast<unsigned>(r.lowest),
                        static_cast<unsigned>(r.highest), r.highest - r.lowest + 1, r.widest);
      for (int e = 0; e < 4; ++e) {
        if (r.next[e] == kEmptyNext) {
          text.Append("   [   ] ");
        } else if (r.next[e] == kClosedNext) {
          text.AppendFormat("CLS[%3d] ", r.count[e]);
        } else if (r.next[e] == b + 1) {
          text.AppendFormat("%3d(%3d) ", r.next[e], r.count[e]);
        } else {
          text.AppendFormat("%3d[%3d] ", r.next[e], r.count[e]);
        }
      }
      wroteRead = true;
    }
    text.Append("\n");
  }
  if (skipped) text.Append("...\n");
  return wroteRead ? 0 : 1;
}

namespace {

struct PatternElement {
  RavZObjContainer<RavZFileReadAnalizer> analizer;

  int16_t WriteReport(const std::string& name, RavZStringEx2& text) {
    RavZFileReadAnalizer* a = analizer.GetObject();
    if (!a) return -1;
    // Builds the table apart, so text is left alone when there is nothing to report.
    RavZStringEx2 table;
    const int16_t st = a->WriteTable(table);
    if (st == 0) {
      text.Format("CameraName=%s\n", name.c_str());
      text.Append(table.GetText());
    }
    return st;
  }
};

struct PatternBase {
  RavZSemaphoreXSpin lock;
  // std::string orders byte-wise (as unsigned bytes), case sensitive.
  std::map<std::string, std::unique_ptr<PatternElement>> elements;
};

// Made on first use; C++ guarantees that threads calling at the same time get one finished object.
PatternBase& Patterns() {
  static PatternBase base;
  return base;
}

}  // namespace

// The first request for a name creates the analyser and fixes its block size. Later callers get
// the same one even if they ask for another size, and merging a recording of a different block
// size into it returns -1.
int16_t RavZFileReadAnalizerDataBase::GetAnalizer(const char* name, RavZObjContainer<RavZFileReadAnalizer>* out,
                                                  int32_t blockSize) {
  if (!out || blockSize < 1) return -1;
  PatternBase& base = Patterns();
  RavZSemaphoreXSpinCountedLock guard(&base.lock);
  try {
    std::unique_ptr<PatternElement>& slot = base.elements[name ? name : "Default"];
    if (!slot) slot = std::make_unique<PatternElement>();
    if (!slot->analizer) {
      RavZFileReadAnalizer* made = new RavZFileReadAnalizer(blockSize);
      slot->analizer.SetObject(made);
    }
    *out = slot->analizer;
  } catch (...) {
    return -1;
  }
  return 0;
}

// Joins the reports in name order and returns how many had data, stopping the count at INT16_MAX.
// The map lock is held while WriteTable takes each analyser's own lock, so code holding
// m_shareLock must not call in here.
int16_t RavZFileReadAnalizerDataBase::WriteAll(RavZStringEx2* text) {
  if (!text) return -1;
  PatternBase& base = Patterns();
  RavZSemaphoreXSpinCountedLock guard(&base.lock);
  *text = "";
  int16_t count = 0;
  for (auto& [name, element] : base.elements) {
    RavZStringEx2 section;
    if (element->WriteReport(name, section) == 0) {
      text->Append(section.GetText());
      if (count < INT16_MAX) ++count;
    }
  }
  return count;
}

// A null name shares the "Default" pattern. The storage is touched only after the analyser was
// obtained.
int16_t RavZAttachReadPattern(RavZStorage* storage, const char* name, int32_t blockSize) {
  if (!storage) return -1;
  RavZObjContainer<RavZFileReadAnalizer> pattern;
  const int16_t st = RavZFileReadAnalizerDataBase::GetAnalizer(name ? name : "Default", &pattern, blockSize);
  if (st == 0) {
    storage->EnableReadAnalysis(true);
    storage->SetReadAnalizer(pattern);
  }
  return st;
}
