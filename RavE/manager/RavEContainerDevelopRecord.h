// The development record that travels with a file of the engine's own raw
// container: the container's TIFF/EXIF object holds one as read from the
// file, and the container's input copies it when it opens the file and
// builds part of its cache key from the record's point list.
//
// A plain record that its owners fill.  Clear puts every field to its
// "not set" value (-1 for most values, 100 where a neutral level is meant);
// the 256-entry table is left as it is.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector3.h"

// One entry of the record's point list: five values.
struct _RAVECONTAINERPOINT {
  int32_t values[5];
};

class RavEContainerDevelopRecord {
 public:
  // Init: empty name, zeroed vectors and table, empty lists, then Clear.
  RavEContainerDevelopRecord();
  // A copy; the name goes inline up to 127 characters, into a heap block
  // above.
  RavEContainerDevelopRecord(const RavEContainerDevelopRecord& other);
  // Every field in declared order; assigning a record to itself leaves its
  // point list as it is.
  RavEContainerDevelopRecord& operator=(const RavEContainerDevelopRecord& other);
  ~RavEContainerDevelopRecord();

  // Every field to its cleared value except the 256-entry table.
  void Clear();
  // The point list when it holds at least one entry, else null.
  const RavZBuffer<_RAVECONTAINERPOINT>* GetPoints() const;

  // Fields in declared order.
  uint8_t m_present = 0;                 // 0: the file carried no record
  uint8_t m_bytes[4] = {};               // cleared to 255
  RavZString m_name;                     // cleared to empty
  int32_t m_values1[7] = {};             // -1, -1, 100, -1, -1, -1, -1
  double m_levels[2] = {};               // 100.0 = not set
  int32_t m_values2[4] = {};             // -1, -1, -1, 100
  double m_doubles1[7] = {};             // -1.0
  int32_t m_values3[4] = {};             // -1
  double m_double2 = 0.0;                // -1.0
  int32_t m_value4 = 0;                  // -1
  double m_doubles3[4] = {};             // -1.0
  RavZVector3 m_vectors[3];              // 0.0
  int32_t m_value5 = 0;                  // -1
  RavZBuffer<_RAVECONTAINERPOINT> m_points;
  int32_t m_pointValues[2] = {};         // 0
  uint8_t m_pointFlag = 0;               // 0
  uint8_t m_flag = 0;                    // 0
  uint16_t m_table[256] = {};            // not touched by Clear
  RavZBuffer<_RAVZRECT> m_rects;         // cleared to empty
};
