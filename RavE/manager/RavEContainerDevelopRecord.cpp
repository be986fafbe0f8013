/*
 * Copies and resets the development record member by member. The default constructor ends in
 * Clear, so a new record and a cleared one hold the same values, and the copy constructor ends in
 * the assignment operator. A member added to the class therefore needs a line in both Clear and
 * operator=.
 */
#include "RavE/manager/RavEContainerDevelopRecord.h"

#include <algorithm>
#include <cstring>

namespace {

// Taking both arrays by reference makes a length mismatch a compile error, so the tables in Clear
// must match their members' sizes.
template <class T, size_t N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
  std::copy(from, from + N, to);
}

}  // namespace

RavEContainerDevelopRecord::RavEContainerDevelopRecord() {
  for (RavZVector3& v : m_vectors) v = RavZVector3();
  Clear();
}

RavEContainerDevelopRecord::RavEContainerDevelopRecord(const RavEContainerDevelopRecord& other)
    : m_name(other.m_name) {
  for (RavZVector3& v : m_vectors) v = RavZVector3();
  *this = other;
}

RavEContainerDevelopRecord::~RavEContainerDevelopRecord() = default;

RavEContainerDevelopRecord& RavEContainerDevelopRecord::operator=(const RavEContainerDevelopRecord& other) {
  m_present = other.m_present;
  CopyArray(m_bytes, other.m_bytes);
  if (this != &other) m_name = other.m_name;
  CopyArray(m_values1, other.m_values1);
  CopyArray(m_levels, other.m_levels);
  CopyArray(m_values2, other.m_values2);
  CopyArray(m_doubles1, other.m_doubles1);
  CopyArray(m_values3, other.m_values3);
  m_double2 = other.m_double2;
  m_value4 = other.m_value4;
  CopyArray(m_doubles3, other.m_doubles3);
  for (int i = 0; i < 3; ++i) m_vectors[i] = other.m_vectors[i];
  m_value5 = other.m_value5;
  if (this != &other) {
    const int32_t n = other.m_points.GetValidCount();
    // An empty source or a failed allocation leaves this record without points, and the assignment
    // still completes.
    if (n > 0 && m_points.Alloc(n, true)) {
      for (int32_t i = 0; i < n; ++i) m_points[i] = other.m_points[i];
    } else {
      m_points.Free();
    }
    m_rects = other.m_rects;
  }
  CopyArray(m_pointValues, other.m_pointValues);
  m_pointFlag = other.m_pointFlag;
  m_flag = other.m_flag;
  CopyArray(m_table, other.m_table);
  return *this;
}

void RavEContainerDevelopRecord::Clear() {
  m_present = 0;
  std::fill(std::begin(m_bytes), std::end(m_bytes), uint8_t{255});
  m_name.Empty();
  // The defaults go by position: 100 at index 2 here and at index 3 of the next table, -1
  // elsewhere.
  const int32_t values1[7] = {-1, -1, 100, -1, -1, -1, -1};
  CopyArray(m_values1, values1);
  m_levels[0] = m_levels[1] = 100.0;
  const int32_t values2[4] = {-1, -1, -1, 100};
  CopyArray(m_values2, values2);
  std::fill(std::begin(m_doubles1), std::end(m_doubles1), -1.0);
  std::fill(std::begin(m_values3), std::end(m_values3), -1);
  m_double2 = -1.0;
  m_value4 = -1;
  std::fill(std::begin(m_doubles3), std::end(m_doubles3), -1.0);
  for (RavZVector3& v : m_vectors) v = RavZVector3();
  m_value5 = -1;
  m_points.Free();
  m_pointValues[0] = m_pointValues[1] = 0;
  m_pointFlag = 0;
  m_flag = 0;
  m_rects.Free();
}

// The pointer refers to the record's own buffer, so it must not outlive the record, and an
// assignment or Clear changes what it shows.
const RavZBuffer<_RAVECONTAINERPOINT>* RavEContainerDevelopRecord::GetPoints() const {
  return m_points.GetValidCount() >= 1 ? &m_points : nullptr;
}
