/*
 * Fits a cubic between the third and fourth of six samples and evaluates it in integers. The
 * interpolating methods set the samples, prepare coefficients A, B and C, then evaluate them and
 * add the third sample. The precise and coarse coefficients have different scales, so each needs
 * its own evaluation.
 */
#include "RavZ/bitmap/RavZRealZoom.h"

#include <new>

RavZRealZoom::~RavZRealZoom() {
  delete[] m_first;
  delete[] m_second;
}

bool RavZRealZoom::EnsureTables() {
  if (m_tablesReady) return true;
  m_first = new (std::nothrow) int32_t[6]();
  m_second = new (std::nothrow) int32_t[6]();
  // Either allocation may have failed alone; both pointers are cleared so the destructor frees
  // nothing twice and a later call can try again.
  if (!m_first || !m_second) {
    delete[] m_first;
    delete[] m_second;
    m_first = m_second = nullptr;
    return false;
  }
  m_tablesReady = true;
  return true;
}

void RavZRealZoom::Prepare() {
  const int32_t* s = m_samples;
  int32_t* d = m_first;
  int32_t* e = m_second;
  // Differences are scaled by 128 to keep fraction bits through the divisions below. For samples
  // 0, 10, 20, 30, 40, 50 each is 1280, the curvatures are 0 and C is 163840; fraction 512 gives v
  // = 64, adds 5 and yields 25.
  for (int k = 1; k <= 5; ++k) d[k] = (s[k] - s[k - 1]) * 128;
  e[1] = d[2] - d[1];
  e[2] = d[3] - e[1] / 4 - d[2];
  e[3] = d[4] - (e[2] * 17) / 64 - d[3];
  e[4] = d[5] - (e[3] * 17) / 64 - d[4];
  // Back substitution must run from e[4] down, as each step uses the finished value after it.
  e[4] = (e[4] * 64) / 239;
  e[3] = ((e[3] - e[4]) * 64) / 239;
  e[2] = ((e[2] - e[3]) * 4) / 15;
  m_a = e[3] - e[2];
  m_b = int64_t{e[2]} * 384;
  m_c = (d[3] - 2 * e[2] - e[3]) * 128;
}

// Works on unscaled samples and divides by 4 at each elimination step, so small curvatures
// truncate to 0.
void RavZRealZoom::PrepareCoarse() {
  const int32_t* s = m_samples;
  const int32_t t = (s[0] - 2 * s[1] + s[2]) / 4;
  const int32_t e1 = (s[1] - 2 * s[2] + s[3]) - t;
  const int32_t e2 = (s[2] - 2 * s[3] + s[4]) - e1 / 4;
  const int32_t e3 = ((s[3] - 2 * s[4] + s[5]) - e2 / 4) / 4;
  const int32_t m3 = (e2 - e3) / 4;
  const int32_t m2 = (e1 - m3) / 4;
  m_a = m3 - m2;
  m_b = 3 * m2;
  m_c = (s[3] - s[2]) - 2 * m2 - m3;
}

int64_t RavZRealZoom::Evaluate64(int32_t fraction) const {
  const int64_t v = fraction / 8;
  return ((((m_a * v + m_b) * v) / 128 + m_c) * v) / 2097152;
}

int32_t RavZAreaBase::Interpolate8(const int32_t* samples, int32_t fraction) {
  // Without tables the third sample itself, floored at 0, stands in for the interpolated value.
  if (!m_zoom.EnsureTables()) return samples[2] > 0 ? samples[2] : 0;
  m_zoom.SetSamples(samples);
  m_zoom.Prepare();
  const int32_t a = fraction / 8;
  // For 8-bit samples B stays far inside 32 bits.
  const int32_t b = static_cast<int32_t>(m_zoom.m_b);
  const int32_t r = a * (a * (m_zoom.m_a * a + b) / 128 + m_zoom.m_c) / 2097152 + samples[2];
  return r > 0 ? r : 0;
}

int32_t RavZAreaBase::Interpolate16(const int32_t* samples, int32_t fraction) {
  if (!m_zoom.EnsureTables()) return samples[2] > 0 ? samples[2] : 0;
  m_zoom.SetSamples(samples);
  m_zoom.Prepare();
  const int64_t r = m_zoom.Evaluate64(fraction) + samples[2];
  return r > 0 ? static_cast<int32_t>(r) : 0;
}

int32_t RavZAreaBase::InterpolateCoarse(const int32_t* samples, int32_t fraction) {
  m_zoom.SetSamples(samples);
  m_zoom.PrepareCoarse();
  const int32_t a = fraction / 8;
  const int32_t b = static_cast<int32_t>(m_zoom.m_b);
  const int32_t r = ((((m_zoom.m_a * a) / 128 + b) * a) / 128 + m_zoom.m_c) * a / 128 + samples[2];
  return r > 0 ? r : 0;
}
