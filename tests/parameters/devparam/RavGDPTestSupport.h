// Helpers of the parameter-layer tests: ini objects from text and back, and
// an application object installed for the length of a scope.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"

// Reads ini text into ini (sections replaced).
inline void RavGDPTestReadText(RavZIniFileIO* ini, const std::string& text) {
  RavZStorageMemBrowse view(text.data(), static_cast<LONG>(text.size()));
  ASSERT_EQ(ini->Read(&view), 0) << text;
}

// The text of an ini object ("" for one without sections).
inline std::string RavGDPTestWriteText(RavZIniFileIO* ini) {
  RavZStorageMemoryWrite sink;
  if (ini->Write(&sink, false) != 0) return std::string();
  LONG size = sink.GetSize();
  std::string text(static_cast<size_t>(size), '\0');
  sink.Seek(0, RAVZ_SEEK_SET);
  sink.Read(text.data(), size);
  return text;
}

// A section's value ("<missing>" without the section or key).
inline std::string RavGDPTestValue(RavZIniFileIO* ini, const char* section, const char* key) {
  RavZIniFileIOSection* s = ini->FindSection(section, nullptr, false, true);
  RavZString value;
  if (!s || s->GetString(key, &value) != 0) return "<missing>";
  return std::string(static_cast<const char*>(value));
}

// Installs an application object of the given parameter version (and the
// switches asked for) for the scope; restores the defaults after.
class RavGDPTestHost {
 public:
  explicit RavGDPTestHost(int32_t version, bool marine = false) {
    m_app.SetVersion(version);
    RavGSetApplication(&m_app, false);
    RavGSetSwitch(RavGSwitch::MarineVersion, marine);
  }
  ~RavGDPTestHost() {
    RavGSetApplication(nullptr, false);
    RavGSetSwitch(RavGSwitch::MarineVersion, false);
    RavGDPUpdateBiasEVBounds();
  }
  RavGDPTestHost(const RavGDPTestHost&) = delete;
  RavGDPTestHost& operator=(const RavGDPTestHost&) = delete;
  RavG& App() { return m_app; }

 private:
  RavG m_app;
};
