// The engine's own raw container: a raw file (32-bit big-endian width and
// height, then 16-bit big-endian samples), a JPEG beside it whose EXIF
// describes the shot, and a ".log" text with the debug log of the automatic
// white-balance calculation.  RavZTiffExifTELMORANRAW is the TIFF/EXIF object
// of a container; RavZTiffExifTELMORANAWBLog holds the parsed log (the
// development record the container's input carries).
//
// The log is untrusted text: the grid and rectangle counts it gives are
// bounded by its own length before anything is allocated.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector3.h"
#include "RavZ/tiffexif/RavZFileFormatChecker.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

class RavZTiffExifTELMORANAWBLog {
 public:
  // One element of the hard-scan grid: five values as the log gives them.
  struct _AWB_HARDSCAN_ELEMENT {
    int32_t values[5];
  };

  // Empty serial, zeroed matrix and table, empty lists, then Reset.
  RavZTiffExifTELMORANAWBLog();
  RavZTiffExifTELMORANAWBLog(const RavZTiffExifTELMORANAWBLog& other);
  // Every field in declared order; assigning a log to itself keeps its grid.
  RavZTiffExifTELMORANAWBLog& operator=(const RavZTiffExifTELMORANAWBLog& other);
  ~RavZTiffExifTELMORANAWBLog();

  // Every field to its "not set" value except the linearisation table.
  void Reset();
  void Clear() { Reset(); }
  // The grid when it holds at least one element, else null.
  const RavZBuffer<_AWB_HARDSCAN_ELEMENT>* GetPoints() const;

  // Parses the log from the storage's position: 0; -1 without the start
  // line (the log then keeps its values); the ini reader's status.
  int16_t Parse(RavZStorage* storage);
  // The one-line summary of the log.  0.
  int16_t FormatSummary(RavZString& out) const;
  // Grid of rows x columns elements (rows only: no elements); 0 when it
  // already has these dimensions, -1 for a bad size or a failed allocation
  // (the grid then empty).
  int16_t AllocateHardScanGrid(int32_t rows, int32_t columns, bool rowsOnly);

  // Fields in declared order (the names the container's input uses).
  uint8_t m_present = 0;          // valid: a log was parsed
  uint8_t m_bytes[4] = {};        // version, 255 = none
  RavZString m_name;              // camera serial
  int32_t m_values1[7] = {};      // scan kind, version, result, BDN, two steps, AP
  double m_levels[2] = {};        // Bv, Bv with flash (100.0 = none)
  int32_t m_values2[4] = {};      // scan time, calculation kind, version, result
  double m_doubles1[7] = {};      // result WB (2), inspection factor, compensated WB (2), inspected WB (2)
  int32_t m_values3[4] = {};      // statistics width, height, total count, valid count
  double m_double2 = 0.0;         // UV deviation
  int32_t m_value4 = 0;           // calculation time
  double m_doubles3[4] = {};      // brightness, dynamic factor, WB adjustment (2)
  RavZVector3 m_vectors[3];       // colour matrix, by rows
  int32_t m_value5 = 0;           // dynamic time
  RavZBuffer<_AWB_HARDSCAN_ELEMENT> m_points;  // hard-scan grid, row by row
  int32_t m_pointValues[2] = {};  // grid columns W and rows H
  uint8_t m_pointFlag = 0;        // grid made with rows only
  uint8_t m_flag = 0;             // linearisation table present
  uint16_t m_table[256] = {};     // linearisation table (not touched by Reset)
  RavZBuffer<_RAVZRECT> m_rects;  // face rectangles
};

class RavZTiffExifTELMORANRAW : public RavZTiffExif {
 public:
  RavZTiffExifTELMORANRAW() = default;
  RavZTiffExifTELMORANRAW(const RavZTiffExifTELMORANRAW& other);
  ~RavZTiffExifTELMORANRAW() override = default;

  int32_t GetClassType() const override { return 140; }
  RavZTiffExif* Dup() const override;
  // Size from the raw file, EXIF from the JPEG source, log from the ".log"
  // source; Model is always the container's fixed text.
  int16_t Read(RavZStorage* storage) override;
  virtual int16_t CopyFrom(const RavZTiffExifTELMORANRAW& other);

  // Each argument holding a storage is shared into its source; null or empty
  // empties it.  0.
  int16_t SetSourceFiles(const RavZObjContainer<RavZStorage>* jpeg, const RavZObjContainer<RavZStorage>* log);
  int32_t GetRawDataFormat() const { return 4097; }
  int16_t GetRawDataOffset(int64_t* offset) const;
  int16_t GetWhiteLevels(uint16_t out[3]) const;
  int16_t GetImageSize(int32_t* width, int32_t* height) const;
  int16_t GetImageRect(RavZRect* out) const;
  double GetScaleValue() const { return 1.0; }
  int16_t GetWBRatios(double* first, double* second) const;
  double GetFocalReferenceValue() const { return 7.15; }
  const RavZTiffExifTELMORANAWBLog& GetLog() const { return m_log; }

 private:
  RavZObjContainer<RavZStorage> m_jpegSource;
  RavZObjContainer<RavZStorage> m_logSource;
  int32_t m_width = 0;
  int32_t m_height = 0;
  RavZTiffExifTELMORANAWBLog m_log;
};
