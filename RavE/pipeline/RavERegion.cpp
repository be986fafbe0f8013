// Regions: row crossings, inside test, subdivision, collinear removal, loop
// splitting and growing or shrinking by margins.
//
// The operations copy the ring into a plain array first (the ring is a
// linked list) and work on that; a failed allocation answers -1.
#include "RavE/pipeline/RavERegion.h"

#include <cmath>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZFig2Line.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

using Points = std::vector<RavZVector2>;

// Inflate takes margins this close to 0 as no margin at all.
constexpr double kEpsilon = 1e-10;
// Crossings this close to a segment's end do not count when loops are traced.
constexpr double kEndTolerance = 0.01;
// Distance of a crossing while none has been found.
constexpr double kNoCrossing = 1e10;
// Loops LargestLoop splits a region into at most.
constexpr int32_t kMaxLoops = 64;

// Takes a snapshot of the ring, which is what lets the operations below write to the very region
// they read from. A missing element becomes a default point, so indices and count still match the
// ring. The vector may throw when memory runs out, so callers need a try block.
Points ReadPoints(const RavZPolygon2& polygon) {
  Points p;
  const int32_t n = polygon.GetCount();
  p.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2* v = polygon.GetPointAt(i);
    p.push_back(v ? *v : RavZVector2());
  }
  return p;
}

// Replaces the ring's points; false when an element cannot be made (the ring
// is then empty).
bool WritePoints(RavZPolygon2& polygon, const RavZVector2* points, size_t n) {
  // The old points go first, so the source array must not belong to this ring.
  polygon.RemoveAll();
  for (size_t i = 0; i < n; ++i) {
    if (!polygon.AddPoint(points[i])) {
      polygon.RemoveAll();
      return false;
    }
  }
  return true;
}

// SetPoints on an array: 0 points empty, 1 or 2 refused, else copied.
int16_t SetFromArray(RavZPolygon2& polygon, const RavZVector2* points, size_t n) {
  // Refused before the ring is touched, so the target keeps its former points.
  if (n == 1 || n == 2) return -1;
  return WritePoints(polygon, points, n) ? 0 : -1;
}

// Positive when b turns from the x axis towards the y axis relative to a: (1,0) and (0,1) give 1.
// With y pointing down, that is clockwise on screen.
double Cross(const RavZVector2& a, const RavZVector2& b) { return a.x * b.y - a.y * b.x; }
double Dot(const RavZVector2& a, const RavZVector2& b) { return a.x * b.x + a.y * b.y; }

// Walks the edges a to b and collects, in ascending order, the x values where the outline crosses
// the row y. A corner on the row is handled only by the edge that starts there, so that the two
// edges meeting in it do not both count it. Answers -1 as soon as a crossing no longer fits into
// values.
int32_t CrossingsOf(const Points& p, double y, double* values, int32_t capacity) {
  const size_t n = p.size();
  if (n < 3) return 0;
  int32_t count = 0;
  // Inserts x after any equal values; false when the array is full.
  auto record = [&](double x) {
    if (count >= capacity) return false;
    int32_t at = count;
    while (at > 0 && values[at - 1] > x) --at;
    for (int32_t k = count; k > at; --k) values[k] = values[k - 1];
    values[at] = x;
    ++count;
    return true;
  };
  // The edge that leads into p[0] is the closing one, so its direction must be known before the
  // loop starts.
  double previous = p[0].y - p[n - 1].y;
  for (size_t i = 0; i < n; ++i) {
    const RavZVector2& a = p[i];
    const RavZVector2& b = p[(i + 1) % n];
    double direction = b.y - a.y;
    if (a.y == y) {
      if (direction == 0) {
        // A horizontal edge on the row: its start is one end of a plateau.
        if (!record(a.x)) return -1;
        // Pretends that the outline has turned back, so the far end of the plateau is recorded
        // only if it really does. For the rectangle (0,0), (4,0), (4,2), (0,2) and row 0, the
        // closing edge gives -2, x = 0 is recorded and the direction becomes 2; the next edge also
        // has 2, so x = 4 is recorded and the pair 0, 4 results.
        direction = -previous;
      } else if ((direction > 0 && previous > 0) || (direction < 0 && previous < 0)) {
        // The outline passes through the row at a; a turning point adds none.
        if (!record(a.x)) return -1;
      }
    } else if (b.y != y && ((a.y < y && y < b.y) || (b.y < y && y < a.y))) {
      // Linear interpolation back from b. For a = (0,0), b = (10,4) and y = 1 it gives 10 + 10 * 3
      // / -4 = 2.5. The divisor cannot be 0, as y lies strictly between the two ends.
      if (!record(b.x + (b.x - a.x) * (b.y - y) / (a.y - b.y))) return -1;
    }
    previous = direction;
  }
  return count;
}

Points RemoveCollinearPoints(const Points& p) {
  Points kept;
  const size_t n = p.size();
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Neighbours come from p and not from kept, so a dropped point still serves to judge the next
    // one. Adding n first keeps the unsigned index from wrapping below 0.
    const RavZVector2& prev = p[(i + n - 1) % n];
    const RavZVector2& c = p[i];
    const RavZVector2& next = p[(i + 1) % n];
    if (!RavZVector2::IsOnLine(prev, next, c)) kept.push_back(c);
  }
  return kept;
}

// Sums the signed angles between successive edges, in radians. A simple ring gives 2 pi or -2 pi
// depending on its direction, for instance four times pi / 2 for a square, while the two halves of
// a figure eight cancel out.
double TurnOf(const Points& p) {
  const size_t n = p.size();
  if (n < 3) return 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const RavZVector2 ePrev = p[i] - p[(i + n - 1) % n];
    const RavZVector2 e = p[(i + 1) % n] - p[i];
    const double c = Cross(ePrev, e);
    const double d = Dot(ePrev, e);
    // Repeated points give an edge of length 0. The test is needed because atan2 answers pi for a
    // second argument of negative zero, which would distort the sum.
    if (c != 0 || d != 0) sum += std::atan2(c, d);
  }
  return sum;
}

// Traces the loops of the outline (at most capacity).  Returns their count,
// or -1.  A jump onto a segment followed by the step to its successor can
// revisit the same crossings without ever returning to the loop's start
// segment; a ring of L segments can yield no more than 4 L^2 points, so a
// trace that emits more is refused rather than followed forever.
int32_t TraceLoops(const Points& p, std::vector<Points>& loops, int32_t capacity) {
  loops.clear();
  if (capacity < 1) return 0;
  const size_t n = p.size();
  // Three edges or fewer cannot cross each other away from their shared corners, so the outline is
  // its own loop. This holds for an empty ring too, which yields one empty loop.
  if (n < 4) {
    loops.push_back(p);
    return 1;
  }
  std::vector<RavZFig2LineP> seg;
  seg.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const RavZVector2& a = p[i];
    const RavZVector2& b = p[(i + 1) % n];
    // After this, segment numbers can differ from point numbers; everything below counts in
    // segments.
    if (RavZVector2::IsZeroLength(b - a)) continue;
    RavZFig2LineP s;
    if (s.Set(a, b) != 0) return -1;
    seg.push_back(s);
  }
  const size_t len = seg.size();
  if (len < 4) {
    loops.push_back(p);
    return 1;
  }
  // The 4ull makes the product 64 bits wide. The limit covers all loops together: 10 segments
  // allow 400 points.
  const uint64_t maxPoints = 4ull * len * len;
  uint64_t emitted = 0;
  std::vector<uint8_t> visited(len, 0);
  size_t start = 0;
  for (;;) {
    Points loop;
    size_t idx = start;
    for (;;) {
      if (++emitted > maxPoints) return -1;
      loop.push_back(RavZVector2(seg[idx].x, seg[idx].y));
      // Marked only when a loop passes the segment's start. A segment joined at a crossing stays
      // unmarked, as the piece before the crossing belongs to another loop.
      visited[idx] = 1;
      // A working copy, because each jump replaces it by the rest of the segment jumped to.
      RavZFig2LineP cur = seg[idx];
      for (;;) {
        double best = kNoCrossing;
        size_t bestSeg = len;
        _RAVZVECTOR2 bestPoint{0, 0};
        // Leaves out the segment itself and its two neighbours, which touch it at shared corners.
        // With 4 segments only the opposite one, k = 2, remains.
        for (size_t k = 2; k + 2 <= len; ++k) {
          const size_t m = (idx + k) % len;
          _RAVZVECTOR2 q{0, 0};
          double ta = 0;
          double tb = 0;
          if (RavZFig2LineP::IntersectSegments(&q, cur, seg[m], &ta, &tb, kEndTolerance) != 0 && ta < best) {
            best = ta;
            bestSeg = m;
            bestPoint = q;
          }
        }
        if (bestSeg == len) break;
        if (++emitted > maxPoints) return -1;
        loop.push_back(bestPoint);
        const RavZFig2LineP& next = seg[(bestSeg + 1) % len];
        if (cur.Set(bestPoint, _RAVZVECTOR2{next.x, next.y}) != 0) return -1;
        // Continues on the crossed segment from the crossing to its end, and the search for
        // crossings starts again there. For (0,0), (4,4), (4,0), (0,4) the first loop becomes
        // (0,0), (2,2), (0,4) and the second (4,4), (4,0), (2,2).
        idx = bestSeg;
      }
      idx = (idx + 1) % len;
      if (idx == start) break;
    }
    // A loop of 1 or 2 points cannot be a region.
    if (loop.size() == 1 || loop.size() == 2) return -1;
    loops.push_back(std::move(loop));
    if (static_cast<int32_t>(loops.size()) >= capacity) break;
    size_t first = len;
    for (size_t i = 0; i < len; ++i) {
      if (!visited[i]) {
        first = i;
        break;
      }
    }
    if (first == len) break;
    start = first;
  }
  return static_cast<int32_t>(loops.size());
}

// The loop with the most points; -1 when tracing fails or every loop is empty.
int16_t LargestOf(const Points& p, Points& out) {
  std::vector<Points> loops;
  if (TraceLoops(p, loops, kMaxLoops) < 0) return -1;
  const Points* best = nullptr;
  for (const Points& l : loops) {
    // The strict comparison lets the earlier loop win a tie. Area plays no part: a small loop of
    // five points beats a large one of three.
    if (!best || l.size() > best->size()) best = &l;
  }
  if (!best || best->empty()) return -1;
  out = *best;
  return 0;
}

}  // namespace

RavERegion::RavERegion(const RavERegion& other) : RavZObjContents(other) { *this = other; }

RavERegion::RavERegion(const RavZListTemplate<RavZVector2>& points) { SetPoints(&points); }

RavERegion::~RavERegion() { m_polygon.RemoveAll(); }

RavERegion* RavERegion::Clone() const {
  RavERegion* r = new (std::nothrow) RavERegion;
  if (r) *r = *this;
  return r;
}

RavERegion& RavERegion::operator=(const RavERegion& other) {
  // Needed because the next step empties this ring, which would also be the source.
  if (&other == this) return *this;
  m_polygon.RemoveAll();
  const int32_t n = other.m_polygon.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2* v = other.m_polygon.GetPointAt(i);
    if (!v || !m_polygon.AddPoint(*v)) break;
  }
  return *this;
}

// A null or empty list empties the region and counts as success, whereas 1 or 2 points are refused
// with the old outline intact. If a point cannot be added later on, the region ends up empty.
int16_t RavERegion::SetPoints(const RavZListTemplate<RavZVector2>* points) {
  if (!points || points->GetCount() == 0) {
    m_polygon.RemoveAll();
    return 0;
  }
  const int32_t n = points->GetCount();
  if (n < 3) return -1;
  m_polygon.RemoveAll();
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2* v = points->GetAt(i);
    if (!v || !m_polygon.AddPoint(*v)) {
      m_polygon.RemoveAll();
      return -1;
    }
  }
  return 0;
}

int16_t RavERegion::SetPoints(const _RAVZVECTOR2* points, int32_t count) {
  if (!points || count <= 0) {
    m_polygon.RemoveAll();
    return 0;
  }
  if (count < 3) return -1;
  m_polygon.RemoveAll();
  for (int32_t i = 0; i < count; ++i) {
    if (!m_polygon.AddPoint(points[i])) {
      m_polygon.RemoveAll();
      return -1;
    }
  }
  return 0;
}

RavERegion& RavERegion::SetRect(const RavZRect& rect) {
  // The right and bottom of a pixel rectangle are exclusive, so the outline ends just past the
  // last pixel's coordinate: for 0 to 10 the right side lies at 9.00000001. Pixel 9 is then inside
  // and pixel 10 outside.
  constexpr double kInside = 0.99999999;
  const double l = rect.left;
  const double t = rect.top;
  const double r = static_cast<double>(rect.right) - kInside;
  const double b = static_cast<double>(rect.bottom) - kInside;
  const _RAVZVECTOR2 corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  SetPoints(corners, 4);
  return *this;
}

int16_t RavERegion::GetPoints(RavZListTemplate<RavZVector2>* points) const {
  if (!points) return -1;
  points->RemoveAll();
  const int32_t n = m_polygon.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2* v = m_polygon.GetPointAt(i);
    if (!v || !points->AddTail(*v)) return -1;
  }
  return 0;
}

RavZVector2 RavERegion::GetPoint(int32_t i) const {
  const RavZVector2* v = m_polygon.GetPointAt(i);
  return v ? *v : RavZVector2();
}

void RavERegion::GetBounds(RavZRect* out) const {
  if (!out) return;
  const int32_t n = m_polygon.GetCount();
  if (n == 0) {
    out->SetEmpty();
    return;
  }
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2 v = GetPoint(i);
    if (i == 0 || v.x < minX) minX = v.x;
    if (i == 0 || v.y < minY) minY = v.y;
    if (i == 0 || v.x > maxX) maxX = v.x;
    if (i == 0 || v.y > maxY) maxY = v.y;
  }
  // Rounds outwards so that the rectangle covers the outline: 1.3 to 4.2 becomes 1 to 5.
  out->Set(RavZFloorEps(minX), RavZFloorEps(minY), RavZCeilEps(maxX), RavZCeilEps(maxY));
}

int32_t RavERegion::Intersections(double y, double* values, int32_t capacity) const {
  if (m_polygon.GetCount() < 3) return 0;
  // Without an array a row that meets the outline answers -1, and one that misses it 0.
  if (!values) capacity = 0;
  try {
    return CrossingsOf(ReadPoints(m_polygon), y, values, capacity);
  } catch (...) {
    return -1;
  }
}

bool RavERegion::Contains(const _RAVZVECTOR2& point) const {
  double c[32];
  const int32_t n = Intersections(point.y, c, 32);
  // Crossings are read in pairs as entry and exit, and points on the border count as inside. A
  // count of -1 or 0 skips the loop and answers false.
  for (int32_t k = 0; k + 1 < n; k += 2) {
    if (c[k] <= point.x && point.x <= c[k + 1]) return true;
  }
  return false;
}

int16_t RavERegion::Subdivide(RavERegion* out, int32_t k) const {
  if (!out) return -1;
  if (k < 0) k = 0;
  try {
    const Points p = ReadPoints(m_polygon);
    const size_t n = p.size();
    // Computed in 64 bits, as both factors may be near the 32-bit limit; the check keeps the new
    // count within int32_t.
    const uint64_t total = static_cast<uint64_t>(n) * (static_cast<uint64_t>(k) + 1);
    if (total > static_cast<uint64_t>(INT32_MAX)) return -1;
    Points q;
    q.reserve(static_cast<size_t>(total));
    const double parts = static_cast<double>(k) + 1;
    for (size_t i = 0; i < n; ++i) {
      const RavZVector2& a = p[i];
      const RavZVector2& b = p[(i + 1) % n];
      q.push_back(a);
      // The weights add up to 1. With k = 3 the edge from (0,0) to (4,0) gets the extra points
      // (1,0), (2,0) and (3,0).
      for (int32_t j = 1; j <= k; ++j) q.push_back(a * ((parts - j) / parts) + b * (j / parts));
    }
    return SetFromArray(out->m_polygon, q.data(), q.size());
  } catch (...) {
    return -1;
  }
}

int16_t RavERegion::RemoveCollinear(RavERegion* out) const {
  if (!out) return -1;
  try {
    const Points kept = RemoveCollinearPoints(ReadPoints(m_polygon));
    // If no point survives, out becomes empty and the answer is 0; with 1 or 2 survivors it is -1
    // and out stays as it was.
    return SetFromArray(out->m_polygon, kept.data(), kept.size());
  } catch (...) {
    return -1;
  }
}

// A 0 can mean a figure eight, fewer than three points or a failed allocation.
double RavERegion::TotalTurn() const {
  if (m_polygon.GetCount() < 3) return 0;
  try {
    return TurnOf(ReadPoints(m_polygon));
  } catch (...) {
    return 0;
  }
}

// The array out must have room for capacity regions. After -1 some of its first entries may
// already be overwritten.
int32_t RavERegion::SplitLoops(RavERegion* out, int32_t capacity) const {
  if (!out || capacity < 1) return -1;
  try {
    std::vector<Points> loops;
    const int32_t n = TraceLoops(ReadPoints(m_polygon), loops, capacity);
    if (n < 0) return -1;
    for (int32_t i = 0; i < n; ++i) {
      if (SetFromArray(out[i].m_polygon, loops[i].data(), loops[i].size()) != 0) return -1;
    }
    return n;
  } catch (...) {
    return -1;
  }
}

int16_t RavERegion::LargestLoop(RavERegion* out) const {
  if (!out) return -1;
  try {
    Points best;
    if (LargestOf(ReadPoints(m_polygon), best) != 0) return -1;
    return WritePoints(out->m_polygon, best.data(), best.size()) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

// Moves every edge outwards by the margins, or inwards for negative ones, and rebuilds each corner
// where two neighbouring moved lines meet. Collinear points are removed first, since they would
// give neighbours on the same line with no single meeting point.
int16_t RavERegion::Inflate(RavERegion* out, double dx, double dy) const {
  if (!out) return -1;
  try {
    const Points original = ReadPoints(m_polygon);
    const Points s = RemoveCollinearPoints(original);
    if (s.size() == 1 || s.size() == 2) return -1;  // as RemoveCollinear would answer
    if (s.size() < 3 || (RavZIsZero(dx, kEpsilon) && RavZIsZero(dy, kEpsilon))) {
      // Writes the original points, so collinear ones survive when nothing is to be moved.
      if (out != this && !WritePoints(out->m_polygon, original.data(), original.size())) return -1;
      return 0;
    }
    const size_t n = s.size();
    // The side an edge moves to depends on its direction, so the edges of a ring that turns the
    // other way are reversed below.
    const bool forward = TurnOf(s) > 0;
    std::vector<RavZFig2Line> lines(n);
    for (size_t i = 0; i < n; ++i) {
      RavZVector2 a = forward ? s[i] : s[(i + 1) % n];
      RavZVector2 b = forward ? s[(i + 1) % n] : s[i];
      // For the square 0 to 10 with margins of 1 the top edge runs right and moves to y = -1, the
      // right edge runs down and moves to x = 11. The shift in the other axis only slides such an
      // edge along its own line.
      const double moveY = a.x < b.x ? -dy : dy;
      a.y += moveY;
      b.y += moveY;
      const double moveX = a.y < b.y ? dx : -dx;
      a.x += moveX;
      b.x += moveX;
      lines[i].x = a.x;
      lines[i].y = a.y;
      const int16_t st = lines[i].SetDirection(b - a);
      if (st != 0) return st;
    }
    Points vertices(n);
    for (size_t i = 0; i < n; ++i) {
      const RavZFig2Line& prev = lines[(i + n - 1) % n];
      const RavZFig2Line& cur = lines[i];
      // Solves cur + t * direction = a point on prev, with t = k / h. A zero h means parallel
      // lines, and a zero k as well means that both are the same line.
      const double h = cur.dx * prev.dy - cur.dy * prev.dx;
      const double k = (prev.x - cur.x) * prev.dy - (prev.y - cur.y) * prev.dx;
      if (h == 0) {
        if (k != 0) return -1;  // parallel and distinct
        vertices[i] = RavZVector2(cur.x, cur.y);
      } else {
        vertices[i] = RavZVector2(cur.x + cur.dx * (k / h), cur.y + cur.dy * (k / h));
      }
    }
    Points best;
    // Moved edges can cross each other, for instance at a narrow neck, so only the loop with the
    // most points is kept.
    if (LargestOf(vertices, best) != 0) return -1;
    return WritePoints(out->m_polygon, best.data(), best.size()) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}
