// Reader and writer registries: class indexes run first over the classes of
// loaded plug-in modules, then over the built-in classes.  A file is matched
// to a reader or writer by its extension alone (without regard to case).
#pragma once

#include "RavBG3/RavBGIOR_G3NoExifDLL.h"
#include "RavBG3/RavBGIOW_G3NoExifDLL.h"
#include "RavBG3/RavBGIOW_G3_JPGNoExifDLL.h"
#include "RavBG3/RavBGIOR_BMP.h"
#include "RavBG3/RavBGIOR_FPX.h"
#include "RavBG3/RavBGIOR_PCD.h"
#include "RavBG3/RavBGIOR_IMG.h"
#include "RavBG3/RavBGIOR_PCT.h"
#include "RavBG3/RavBGIOR_PCX.h"
#include "RavBG3/RavBGIOR_PSD.h"
#include "RavBG3/RavBGIOR_TGA.h"
#include "RavBG3/RavBGIOR_JPG3NoDLL.h"
#include "RavBG3/RavBGIOW_BMP.h"
#include "RavBG3/RavBGIOW_DC1.h"
#include "RavBG3/RavBGIOW_FPX.h"
#include "RavBG3/RavBMDevice_MSDOS.h"

class RavBGIORAccess : public RavBDLLAccess {
 public:
  RavBGIORAccess();
  int32_t GetClassCount() override { return BuiltInCount(); }
  virtual RavBGIOR* NewReaderForName(const char* text);
  virtual RavBGIOR* NewReaderForPath(const RavBFilePath* path);
  virtual int16_t DeleteReader(RavBGIOR* reader);
  virtual int16_t RegisterPluginFolder();
  virtual RavBGIOR* NewReader(int32_t index);
  virtual RavBGIOR* NewReaderOfKind(int32_t kind);

 protected:
  // Number of built-in classes and a new built-in reader of built-in index i
  // (null past the last).
  virtual int32_t BuiltInCount() { return 1; }
  virtual RavBGIOR* NewBuiltIn(int32_t index);
};

class RavBGIORAccessAllNoExifDLL : public RavBGIORAccess {
 public:
  int32_t GetClassCount() override { return GetPluginClassCount() + 23; }
  RavBGIOR* NewReaderOfKind(int32_t kind) override;

 protected:
  int32_t BuiltInCount() override { return 23; }
  RavBGIOR* NewBuiltIn(int32_t index) override;
};

// JPEG only; plug-in classes are ignored.
class RavBGIORAccess_JpegNoDLL : public RavBGIORAccess {
 public:
  int32_t GetClassCount() override { return 1; }
  RavBGIOR* NewReader(int32_t index) override;
  int16_t DeleteReader(RavBGIOR* reader) override;
  RavBGIOR* NewReaderForPath(const RavBFilePath* path) override;
  void SetMatchAny(bool on) { m_matchAny = on ? 1 : 0; }

 private:
  uint8_t m_matchAny = 0;
};

class RavBGIOWAccess : public RavBDLLAccess {
 public:
  RavBGIOWAccess();
  int32_t GetClassCount() override { return 1; }
  virtual RavBGIOW* NewWriterForName(const char* text);
  virtual RavBGIOW* NewWriterForPath(const RavBFilePath* path);
  virtual int16_t DeleteWriter(RavBGIOW* writer);
  virtual int16_t RegisterPluginFolder();
  virtual RavBGIOW* NewWriter(int32_t index);

 protected:
  virtual int32_t BuiltInCount() { return 1; }
  virtual RavBGIOW* NewBuiltIn(int32_t index);
  // True for a writer whose extension is that of path (the writer is kept).
  static bool Matches(RavBGIOW* writer, const RavBFilePath* path);
};

class RavBGIOWAccessAllNoExifDLL : public RavBGIOWAccess {
 public:
  int32_t GetClassCount() override { return GetPluginClassCount() + 11; }
  int16_t DeleteWriter(RavBGIOW* writer) override;

 protected:
  int32_t BuiltInCount() override { return 7; }
  RavBGIOW* NewBuiltIn(int32_t index) override;
};

class RavBGIOWAccessAllNoExifDLL2 : public RavBGIOWAccessAllNoExifDLL {
 public:
  int32_t GetClassCount() override { return GetPluginClassCount() + 12; }
  // Tries indexes 0 to 8, skipping indexes without a writer.
  RavBGIOW* NewWriterForPath(const RavBFilePath* path) override;

 protected:
  int32_t BuiltInCount() override { return 9; }
};

class RavBGIOWAccess_JpegNoDLL : public RavBGIOWAccess {
 public:
  int32_t GetClassCount() override { return 1; }
  RavBGIOW* NewWriter(int32_t index) override;
  int16_t DeleteWriter(RavBGIOW* writer) override;
  RavBGIOW* NewWriterForPath(const RavBFilePath* path) override;
  void SetMatchAny(bool on) { m_matchAny = on ? 1 : 0; }

 private:
  uint8_t m_matchAny = 0;
};

// Process defaults.  Null makes a process-wide plain registry the default
// (readers and writers: after a plug-in scan).
void RavBSetDefaultReaderAccess(RavBGIORAccess* access);
void RavBSetDefaultWriterAccess(RavBGIOWAccess* access);
void RavBSetDefaultDeviceAccess(RavBMDeviceAccess* access);
RavBGIORAccess* RavBGetDefaultReaderAccess();
RavBGIOWAccess* RavBGetDefaultWriterAccess();
RavBMDeviceAccess* RavBGetDefaultDeviceAccess();
