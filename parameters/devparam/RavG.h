// The application object: what the host program keeps for the parameter
// layer.  This library never creates one; a host builds it, installs it with
// RavGSetApplication (RavGSettings.h) and may hand over its ownership.  Here
// it carries the parameter version and the conversion flag that the version
// tests and the conversion into the raw-read parameter read.
#pragma once

#include <cstdint>

class RavG {
 public:
  RavG() = default;
  RavG(const RavG&) = delete;
  RavG& operator=(const RavG&) = delete;
  virtual ~RavG() = default;

  // The parameter version: 10, 15, 30, 40 ... (0: none).
  int32_t GetVersion() const { return m_Version; }
  void SetVersion(int32_t version) { m_Version = version; }
  // The conversion flag of the conversion into the raw-read parameter.
  bool GetConversionFlag() const { return m_ConversionFlag; }
  void SetConversionFlag(bool flag) { m_ConversionFlag = flag; }

 private:
  int32_t m_Version = 0;
  bool m_ConversionFlag = false;
};
