// The gray-axis measurement: ratio histograms per brightness level, their
// drifts and the tables made from them.
#include "RavE/filters/RavEGrayAxisAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZProgress.h"

namespace {

constexpr double kGrayAxisTolerance = 1e-10;
// Far above what two histograms normalised here can reach: each sums to at most 65536, so their
// unshifted distance stays under about 92,682 and that first comparison is not cut short.
constexpr int64_t kFirstBound = 1073741823;
// The natural-log ratio step of one histogram bin.
const double kBinStep = (std::log(10.0 / 3.0) - std::log(0.3)) / (RAVE_GRAYAXIS_BINS - 1);

// A block adds 64 to count and its 64-pixel reference sum to sum, so sum / count is a mean pixel
// value. A negative mean marks a level without a usable histogram; Normalize sets it and the later
// steps skip the level.
struct Level {
  std::vector<int32_t> hist;  // empty until the level gets a sample
  int64_t count = 0;
  int64_t sum = 0;
  double mean = -1.0;
  int64_t norm = 0;
  double drift = 0.0;
  bool Empty() const { return mean < 0.0; }
};

struct Pass {
  Level levels[RAVE_GRAYAXIS_LEVELS];
  int64_t total = 0;
};

// The bin of every ratio in 16.16 from 0 to 10/3.
const std::vector<uint16_t>& BinTable() {
  // Built on the first call; the language makes concurrent first callers wait until it is
  // complete.
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(RAVE_GRAYAXIS_MAX_RATIO + 1, 0);
    const double lo = std::log(0.3);
    const double span = std::log(10.0 / 3.0) - lo;
    for (int32_t p = 1; p <= RAVE_GRAYAXIS_MAX_RATIO; ++p) {
      // A ratio of 1 lands in the middle of the scale, near bin 1024. Ratios under 0.3 are clamped
      // into bin 0, and entry 0, which has no logarithm, keeps its initial 0.
      const double b = std::floor((std::log(p / 65536.0) - lo) * (RAVE_GRAYAXIS_BINS - 1) / span + 0.5);
      t[p] = static_cast<uint16_t>(std::clamp(b, 0.0, double(RAVE_GRAYAXIS_BINS - 1)));
    }
    return t;
  }();
  return table;
}

// Channel indexes of the block sums and the numerator modes.
enum Numerator { kBlue = 1, kGreen = 2, kRed = 4, kBlueRed = 5 };

// The tables are borrowed and must outlive the scan. They correct the numerator only; the
// reference is read as it is.
struct ScanSetup {
  int32_t reference;  // 0 blue, 1 green, 2 red
  Numerator numerator;
  const std::vector<int32_t>* blueTable;  // linearisation, or null
  const std::vector<int32_t>* redTable;
};

// A sum through a table: 64 times the corrected mean plus the remainder,
// when the mean lies inside the table.
int64_t Linearise(uint32_t x, const std::vector<int32_t>* table) {
  // Entries are in 1/16 steps, so 4 times an entry is 64 times the corrected value. For x = 6410
  // the mean is 100 and the remainder 10; an entry of 1616 (101.0) gives 6464 + 10 = 6474. A mean
  // past the table's end passes unchanged.
  if (!table || table->empty() || uint64_t{x} >= 64 * uint64_t(table->size())) return x;
  return std::max<int64_t>(0, 4 * int64_t{(*table)[x / 64]} + (x % 64));
}

int16_t Scan(const RavEGrayAxisImage& image, const std::vector<uint8_t>& levelOf, int32_t f, const ScanSetup& s,
             RavZProgress* progress, Pass* pass) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::ScanHistgram() : スキャン", image.width);
  const std::vector<uint16_t>& binOf = BinTable();
  const int64_t top = 64 * int64_t{f};
  for (int32_t y = 0; y < image.height; ++y) {
    if (progress && progress->IsCanceled()) return 1;
    const uint32_t* row = image.sums.data() + 3 * size_t(y) * size_t(image.width);
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t* p = row + 3 * size_t(x);
      const int64_t w = p[s.reference];
      // Means below 10 or above f are skipped. This also keeps the divisor from being zero and w /
      // 64 within levelOf.
      if (w < 640 || w > top) continue;
      int64_t num = 0;
      int64_t den = w;
      switch (s.numerator) {
        case kBlue: num = Linearise(p[0], s.blueTable); break;
        case kGreen: num = p[1]; break;
        case kRed: num = Linearise(p[2], s.redTable); break;
        case kBlueRed:
          num = Linearise(p[0], s.blueTable) + Linearise(p[2], s.redTable);
          // Doubling the divisor makes the ratio that of the mean of blue and red, not of their
          // sum.
          den = 2 * w;
          break;
      }
      // Sums of 9600 over 6400 give 1.5, or 98304 in 16.16. Ratios of zero or beyond 10/3 have no
      // bin and are dropped without counting toward the total.
      const int64_t ratio = (num << 16) / den;
      if (ratio <= 0 || ratio > RAVE_GRAYAXIS_MAX_RATIO) continue;
      Level& l = pass->levels[levelOf[size_t(w / 64)]];
      if (l.hist.empty()) l.hist.assign(RAVE_GRAYAXIS_BINS, 0);
      // The weight of 64 survives the integer smoothing in Normalize: a lone block leaves 64 / 5 =
      // 12 in each of five bins, where a weight of 1 would leave 0.
      l.hist[binOf[size_t(ratio)]] += 64;
      l.count += 64;
      l.sum += w;
      pass->total += 64;
    }
  }
  return 0;
}

void Normalize(Pass* pass) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::NormalizeHistgram() :", RAVE_GRAYAXIS_LEVELS);
  const int64_t minimum = pass->total / 1024;
  std::vector<int64_t> smooth(RAVE_GRAYAXIS_BINS);
  // Must run from dark to bright. A sparse level is added to its brighter neighbour before that
  // one is judged, so a run of sparse levels gathers until it reaches the minimum; what is still
  // sparse at the last level is discarded.
  for (int32_t i = 0; i < RAVE_GRAYAXIS_LEVELS; ++i) {
    Level& l = pass->levels[i];
    auto markEmpty = [&] {
      l.mean = -1.0;
      l.norm = 0;
      std::vector<int32_t>().swap(l.hist);
    };
    if (l.count <= 0 || l.count < minimum) {
      if (l.count > 0 && i < RAVE_GRAYAXIS_LEVELS - 1) {
        Level& next = pass->levels[i + 1];
        next.count += l.count;
        next.sum += l.sum;
        if (next.hist.empty()) {
          next.hist.swap(l.hist);
        } else {
          for (int32_t k = 0; k < RAVE_GRAYAXIS_BINS; ++k) next.hist[k] += l.hist[k];
        }
      }
      markEmpty();
      continue;
    }
    l.mean = static_cast<double>(l.sum) / static_cast<double>(l.count);
    int64_t total = 0;
    for (int32_t k = 0; k < RAVE_GRAYAXIS_BINS; ++k) {
      int64_t s = 0;
      // Five-bin box average; clamping the index repeats the edge bin at both ends.
      for (int32_t d = -2; d <= 2; ++d) s += l.hist[std::clamp(k + d, 0, RAVE_GRAYAXIS_BINS - 1)];
      smooth[k] = s / 5;
      total += smooth[k];
    }
    if (total <= 0) {
      markEmpty();
      continue;
    }
    double squares = 0.0;
    for (int32_t k = 0; k < RAVE_GRAYAXIS_BINS; ++k) {
      // Scales the histogram to a sum of at most 65536 whatever the sample count, so that levels
      // of different size can be compared. The product is formed in 64 bits before the division.
      l.hist[k] = static_cast<int32_t>(smooth[k] * 65536 / total);
      squares += double(l.hist[k]) * double(l.hist[k]);
    }
    // The histogram's Euclidean length, the yardstick by which Drifts decides whether two levels
    // resemble each other.
    l.norm = RavZCeilEps(std::sqrt(squares));
  }
}

void Drifts(Pass* pass) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::CalcHistgramDiff() :", RAVE_GRAYAXIS_LEVELS);
  for (int32_t i = RAVE_GRAYAXIS_LEVELS - 1; i >= 0; --i) {
    Level& l = pass->levels[i];
    l.drift = 0.0;
    if (l.Empty() || i == 0) continue;
    double cap = 0.0;
    bool first = true;
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t j = 1; j <= 5 && i - j >= 0; ++j) {
      const Level& darker = pass->levels[i - j];
      if (darker.Empty()) continue;
      int32_t s = 0;
      int64_t d = 0;
      RavEGrayAxisBestShift(l.hist.data(), darker.hist.data(), &s, &d);
      // A match is rejected when its distance exceeds half the average norm: with two norms of
      // 4000 the limit is 2000. Rejected levels affect neither the cap nor the mean.
      if (d > (l.norm + darker.norm) / 4) continue;
      if (first) {
        // The nearest accepted level bounds the result. If it lies 1 level down with shift 0, the
        // cap is 0.5; a shift of 3 found 2 levels down then proposes 1.5 bins per level and is
        // clamped to 0.5. Zero shifts are left out of the mean but still set the cap.
        cap = (std::abs(s) + 0.5) / j;
        first = false;
      }
      if (s != 0) {
        sum += static_cast<double>(s) / j;
        ++n;
      }
    }
    if (n == 0 || sum == 0.0) continue;
    l.drift = std::clamp(sum / n, -cap, cap);
  }
}

int16_t RunPass(const RavEGrayAxisImage& image, const std::vector<uint8_t>& levelOf, int32_t f, const ScanSetup& s,
                int64_t minimum, RavZProgress* progress, Pass* pass) {
  const int16_t st = Scan(image, levelOf, f, s, progress, pass);
  if (st != 0) return st;
  // Too few samples fail the pass before any histogram is normalised; a cancelled scan has already
  // returned its 1 unchanged.
  if (pass->total < minimum) return -1;
  Normalize(pass);
  Drifts(pass);
  return 0;
}

// The conversion curve of drifts at the pass's level means, and its table.
int16_t TableOfDrifts(const Pass& pass, const double* drifts, std::vector<int32_t>* table) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::MakeUpCnvPolyLine() :", RAVE_GRAYAXIS_LEVELS);
  std::vector<double> xs{0.0};
  std::vector<double> ys{0.0};
  double running = 0.0;
  for (int32_t k = 0; k < RAVE_GRAYAXIS_LEVELS; ++k) {
    // Level means rise with k, merged levels included, so skipping the empty ones leaves the
    // points in ascending x.
    if (pass.levels[k].mean < 0.0) continue;
    running += drifts[k];
    xs.push_back(pass.levels[k].mean);
    ys.push_back(running);
  }
  const double last = ys.back();
  // Measuring from the last running sum pins the brightest usable level to y = x. A level 10 bins
  // below it is scaled by exp(-10 * kBinStep), about 0.988, so a mean of 1000 maps to about 988.
  for (size_t i = 0; i < xs.size(); ++i) ys[i] = xs[i] * std::exp((ys[i] - last) * kBinStep);
  return RavEGrayAxisTableOfCurve(xs, ys, table);
}

double EvaluateAt(RavZCurve& curve, double x) { return curve.EvaluateLinear(x, false); }

int16_t TableOfOnePass(const Pass& pass, std::vector<int32_t>* table) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::MakeUpLUT(1) :", RAVE_GRAYAXIS_LEVELS);
  double drifts[RAVE_GRAYAXIS_LEVELS];
  for (int32_t k = 0; k < RAVE_GRAYAXIS_LEVELS; ++k) drifts[k] = pass.levels[k].drift;
  return TableOfDrifts(pass, drifts, table);
}

int16_t TableOfTwoPasses(const Pass& first, const Pass& second, std::vector<int32_t>* table) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::MakeUpLUT(2) :", RAVE_GRAYAXIS_LEVELS);
  std::vector<_RAVZVECTOR2> points{{0.0, 0.0}};
  // The two passes have different level means, so the second pass's drifts become a curve over
  // brightness that can be read at the first pass's means.
  for (const Level& l : second.levels)
    if (!l.Empty()) points.push_back(_RAVZVECTOR2{l.mean, l.drift});
  if (points.size() < 2) return -1;
  RavZCurve curve;
  if (curve.SetPoints(points.data(), static_cast<int32_t>(points.size()), true) != 0) return -1;
  const double lastMean = points.back().x;
  double drifts[RAVE_GRAYAXIS_LEVELS];
  for (int32_t k = 0; k < RAVE_GRAYAXIS_LEVELS; ++k) {
    const Level& l = first.levels[k];
    drifts[k] = 0.0;
    // Beyond the second pass's brightest mean there is nothing to confirm a drift, so it stays 0;
    // the tolerance absorbs rounding when the means coincide.
    if (l.mean > lastMean + std::fabs(lastMean) * kGrayAxisTolerance) continue;
    const double u = l.drift;
    const double v = EvaluateAt(curve, l.mean);
    // Only a drift both passes agree on in sign is kept, at the smaller size: 1.5 and 0.5 give
    // 0.5, while 1.5 and -0.5 give 0. Empty levels of the first pass have drift 0 and so stay 0.
    if (u < 0.0 && v < 0.0) {
      drifts[k] = std::max(u, v);
    } else if (u > 0.0 && v > 0.0) {
      drifts[k] = std::min(u, v);
    }
  }
  return TableOfDrifts(first, drifts, table);
}

}  // namespace

int64_t RavEGrayAxisDistance(const int32_t* a, const int32_t* b, int32_t s, int64_t bound) {
  if (s < 0) {
    std::swap(a, b);
    s = -s;
  }
  const int32_t n = RAVE_GRAYAXIS_BINS;
  s = std::min(s, n);
  // Comparing squares spares a root on each step of the loop and allows the early exit. The bound
  // + 1 it returns can never pass a caller's test for being smaller than the bound.
  const double limit = double(bound) * double(bound);
  int64_t sum = 0;
  for (int32_t k = 0; k < s; ++k) sum += int64_t{a[k]} * a[k];
  for (int32_t k = n - s; k < n; ++k) sum += int64_t{a[k]} * a[k];
  if (double(sum) > limit) return bound + 1;
  for (int32_t k = 0; k < n - s; ++k) {
    // A positive s means the content of a lies s bins higher: a peak at bin 1026 in a and 1024 in
    // b lines up at s = 2.
    const int64_t d = int64_t{b[k]} - a[k + s];
    sum += d * d;
    if (double(sum) > limit) return bound + 1;
  }
  return RavZCeilEps(std::sqrt(double(sum)));
}

void RavEGrayAxisBestShift(const int32_t* a, const int32_t* b, int32_t* shift, int64_t* distance) {
  // Each distance found bounds the next search, so a hopeless shift is abandoned early.
  const int64_t d0 = RavEGrayAxisDistance(a, b, 0, kFirstBound);
  const int64_t d1 = RavEGrayAxisDistance(a, b, 1, d0);
  const int64_t dm1 = RavEGrayAxisDistance(a, b, -1, std::min(d0, d1));
  int32_t best = 0;
  int64_t bestD = d0;
  auto tryShift = [&](int32_t s) {
    const int64_t d = RavEGrayAxisDistance(a, b, s, bestD);
    // The strict comparison keeps the earlier candidate on a tie, so shift 0 wins over any equal
    // one.
    if (d < bestD) {
      bestD = d;
      best = s;
    }
  };
  // The side with the better single step is tried first, which tightens the bound early and also
  // decides ties between the larger shifts.
  if (d1 < dm1) {
    if (d1 < d0) {
      best = 1;
      bestD = d1;
    }
    for (int32_t s : {2, 3, -2, -3}) tryShift(s);
  } else {
    if (dm1 < d0) {
      best = -1;
      bestD = dm1;
    }
    for (int32_t s : {-2, -3, 2, 3}) tryShift(s);
  }
  *shift = best;
  *distance = bestD;
}

int16_t RavEGrayAxisTableOfCurve(const std::vector<double>& xs, const std::vector<double>& ys,
                                 std::vector<int32_t>* table) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterGrayAxis::MakeUpLUT", int32_t(xs.size()));
  if (!table || xs.empty() || xs.size() != ys.size()) return -1;
  std::vector<_RAVZVECTOR2> points(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) points[i] = _RAVZVECTOR2{xs[i], ys[i]};
  RavZCurve curve;
  // A single point makes no curve; the table is then filled with zeros.
  if (points.size() >= 2 && curve.SetPoints(points.data(), static_cast<int32_t>(points.size()), true) != 0) return -1;
  const double last = xs.back();
  // Means are pixel values (at most 65535): the table stays small.
  if (!(last >= 0.0) || last > 65536.0) return -1;
  const int32_t n = RavZCeilEps(last);
  table->assign(size_t(n) + 1, 0);
  for (int32_t i = 0; i <= n; ++i) {
    // For i = 100, y = 100.53 gives 1608.48 and is floored to 1608, while y = 99.47 gives 1591.52
    // and is raised to 1592: both lean toward the unchanged value 1600.
    const double y = points.size() >= 2 ? curve.EvaluateLinear(i, false) : 0.0;
    (*table)[size_t(i)] = y > i ? RavZFloorEps(16.0 * y) : RavZCeilEps(16.0 * y);
  }
  return 0;
}

int16_t RavEGrayAxisMakeTables(const RavEGrayAxisImage& image, int32_t f, RavZProgress* progress,
                               std::vector<int32_t> tables[3]) {
  // Cleared before the argument check, so even a refused call leaves no old tables behind.
  for (int32_t k = 0; k < 3; ++k) tables[k].clear();
  if (f <= 0 || image.width <= 0 || image.height <= 0 ||
      image.sums.size() != 3 * size_t(image.width) * size_t(image.height))
    return -1;
  int16_t status = 0;
  try {
    // The level of every value up to f.
    std::vector<uint8_t> levelOf(size_t(f) + 1, 0);
    // The offset of 100 keeps the darkest values from using up the levels. With f = 4095 the scale
    // is about 68.2, so the value 100 falls in level 47.
    const double scale = 255.0 / (std::log(f + 100.0) - std::log(100.0));
    for (int32_t v = 1; v <= f; ++v)
      levelOf[size_t(v)] = static_cast<uint8_t>(std::clamp((std::log(v + 100.0) - std::log(100.0)) * scale, 0.0, 255.0));
    // Totals grow by 64 per block, so this asks for 1/1024 of the blocks: 256 x 256 blocks give
    // 4096, which is 64 accepted blocks.
    const int64_t minimum = int64_t{image.width} * image.height / 16;
    std::vector<int32_t> blue, red, green;
    // Blue against green and red.
    {
      auto a1 = std::make_unique<Pass>();
      auto a2 = std::make_unique<Pass>();
      // Blue has to come first, since the red passes read its table and the green pass reads both.
      status = RunPass(image, levelOf, f, {0, kGreen, nullptr, nullptr}, minimum, progress, a1.get());
      if (status == 0) status = RunPass(image, levelOf, f, {0, kRed, nullptr, nullptr}, minimum, progress, a2.get());
      if (status == 0) status = TableOfTwoPasses(*a1, *a2, &blue);
    }
    // Red against the corrected blue and green.
    if (status == 0) {
      auto b1 = std::make_unique<Pass>();
      auto b2 = std::make_unique<Pass>();
      status = RunPass(image, levelOf, f, {2, kBlue, &blue, nullptr}, minimum, progress, b1.get());
      if (status == 0) status = RunPass(image, levelOf, f, {2, kGreen, nullptr, nullptr}, minimum, progress, b2.get());
      if (status == 0) status = TableOfTwoPasses(*b1, *b2, &red);
    }
    // Green against the mean of the corrected blue and red.
    if (status == 0) {
      auto c = std::make_unique<Pass>();
      status = RunPass(image, levelOf, f, {1, kBlueRed, &blue, &red}, minimum, progress, c.get());
      if (status == 0) status = TableOfOnePass(*c, &green);
    }
    // Results reach the caller only once all three channels have succeeded.
    if (status == 0) {
      tables[0].swap(blue);
      tables[1].swap(green);
      tables[2].swap(red);
    }
  } catch (const std::bad_alloc&) {
    // Vector growth and make_unique report exhausted memory by throwing; it is turned into a
    // status here, and the clearing below still runs.
    status = -1;
  }
  if (status != 0)
    for (int32_t k = 0; k < 3; ++k) tables[k].clear();
  return status;
}
