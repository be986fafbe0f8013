// The front of the quick raw path.  Given a storage (or a path) and a
// reader code, the host creates the per-maker quick reader, opens it,
// prepares the fast development chain's settings from the caller's raw-read
// parameter, from the reader's own settings or from a per-sensor set-up,
// opens a RavFDevelop chain whose source lines come from the reader, and
// then hands out developed lines one by one.  For the maker's own format it
// can deliver the embedded preview instead (the parameter's source choice
// 100).
//
// The caller opens, reads exactly `height` lines with GetLine (or GetLine8,
// or SkipLine) top to bottom, and closes; an open closes whatever was open.
// After an open the caller may read the three development multipliers, the
// output profile slot and the colour-match object that describe the
// output.  One caller thread at a time; no exception leaves an operation.
#pragma once

#include <cstdint>
#include <memory>

#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStorage.h"
#include "fastdevelop/RavFDevelop.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadBase.h"
#include "rawread/RavBRawReadFixed.h"
#include "rawread/RavBRawReadRGB.h"

class RavBRawReadHost : public RavBRawReadTypeDefine {
 public:
  static constexpr int32_t kToneEntries = 4088;

  RavBRawReadHost();
  RavBRawReadHost(const RavBRawReadHost&) = delete;
  RavBRawReadHost& operator=(const RavBRawReadHost&) = delete;
  virtual ~RavBRawReadHost();

  // The short form: a parameter made from the arguments (brightness and
  // white balance fixed or relative to the camera's, the shrink factor, the
  // two defect corrections, the camera matrix choice).
  virtual int16_t Open(RavZStorage* storage, bool ownsStorage, int32_t readerCode, int32_t* width, int32_t* height,
                       double exposure, double wbGainR, double wbGainB, bool wantScan1, bool wantScan2,
                       double* scan1, double* scan2, int32_t shrink, bool defectCorrection1, int32_t matrixChoice,
                       int32_t* toneKind, bool defectCorrection2, bool wbFixed, bool exposureFixed);
  // The short form on a file; code -1 takes the code from the file name's
  // extension (the table without ".rgb" and ".korvel_raw1").
  virtual int16_t OpenFile(const char* path, int32_t* width, int32_t* height, double exposure, double wbGainR,
                           double wbGainB, bool wantScan1, bool wantScan2, double* scan1, double* scan2,
                           int32_t readerCode, int32_t shrink, bool defectCorrection1, int32_t matrixChoice,
                           int32_t* toneKind, bool defectCorrection2, bool wbFixed, bool exposureFixed);
  // The one real open.  crop (sensor coordinates before the shrink) is
  // widened by 12 pixels on every side with even left and top edges.
  // ownsStorage hands the storage to the host only when the open succeeds
  // (Close deletes it then); a refused open leaves it with the caller.  A
  // storage the host owns already stays its own: a refused reopen of it
  // frees it once if the refusal ended the open before.
  virtual int16_t OpenWithParam(RavZStorage* storage, bool ownsStorage, const RavBRawReadParam* param,
                                int32_t readerCode, int32_t* width, int32_t* height, int32_t* toneKind,
                                bool wantScan1, bool wantScan2, double* scan1, double* scan2, const RavZRect* crop,
                                int32_t* originX, int32_t* originY);
  virtual int16_t OpenFileWithParam(const char* path, const RavBRawReadParam* param, int32_t readerCode,
                                    int32_t* width, int32_t* height, int32_t* toneKind, bool wantScan1,
                                    bool wantScan2, double* scan1, double* scan2);
  virtual int16_t Close();
  // The next developed line: width pixels of four 16-bit channels, or in
  // preview mode of four bytes (blue, green, red, 255); null on failure.
  virtual uint8_t* GetLine();
  // Pulls the next line without handing it out: the line buffer, or null
  // in preview mode and when the chain fails.
  virtual uint8_t* SkipLine();
  // 0 with the developed size, -1 when nothing is open.
  virtual int16_t GetSize(int32_t* width, int32_t* height);
  // The next line as four bytes per pixel (blue, green, red, 255): the
  // chain's 8-bit line, or the preview's line; null on failure.
  virtual uint8_t* GetLine8();

  // The per-sensor level set-up: stores the three multipliers, then sets
  // the family up by reader code.  0 for the families that have one, -1
  // for the others and where the family's set-up refuses the values
  // (RavBQuickReaderDefaults: a multiplier of 0, code 61 without a usable
  // white).
  int16_t SetSensorLevels(RavFDevelopParam* param, double exposure, double wbA, double wbB, bool colorMatrix,
                          int32_t toneKind, int32_t readerCode);
  // The Vudiv family's set-up (code 90); 0.
  static int16_t SetSensorLevelsVudiv(RavFDevelopParam* param, double exposure, double wbA, double wbB);
  // The reader code of a file name's extension (case-insensitive, from the
  // last "."), -1 when none; withAll: the table of OpenFileWithParam, else
  // OpenFile's.
  static int32_t ReaderCodeOfPath(const char* path, bool withAll);

  // Results of the last open that reached them.
  double lastWbGainR = 1.0;
  double lastWbGainB = 1.0;
  double lastExposure = 1.0;
  int32_t profileSlot = -1;
  RavZColorMatch colorMatch;

  // State, for the tests.
  int32_t GetLineCount() const { return m_lineCount; }
  bool IsScreenNailMode() const { return m_screenNailMode; }
  RavBRawReadBase* GetReader() const { return m_reader.get(); }
  RavFDevelop* GetDevelop() const { return m_develop.get(); }
  const _RAVFIMAGEINFO& GetImageDescriptor() const { return m_imageDescriptor; }
  const RavBRawReadKyoceraInfo& GetKyoceraInfo() const { return m_kyoceraInfo; }
  bool IsKyoceraInfoValid() const { return m_kyoceraInfoValid; }
  // Samples per source line of the last callback (the reader's full
  // resolution).
  int32_t GetLastSourceWidth() const { return m_lastSourceWidth; }

 private:
  // Source lines of the chain: the reader's next line as gray 48-bit
  // pixels, width x shrink of them (the development), width (the scan).
  static int16_t DevelopSource(void* host, void* line);
  static int16_t GraySource(void* host, void* line);
  int16_t FeedGray(void* line, int32_t n);
  void AttachStorage(RavZStorage* storage, bool owned);
  // After an open by path with an unowned file storage: the host owns it
  // when status is 0 and it holds it, else it is deleted (as before the
  // host took storages unowned, a success that kept none still answers 0);
  // answers the open's status.
  int16_t AdoptFileStorage(RavZStorage* storage, int16_t status);
  int16_t OpenWithParamBody(RavZStorage* storage, const RavBRawReadParam& param, int32_t readerCode, int32_t* width,
                            int32_t* height, int32_t* toneKind, bool wantScan1, bool wantScan2, double* scan1,
                            double* scan2, const RavZRect* crop, int32_t* originX, int32_t* originY);

  std::unique_ptr<RavBRawReadBase> m_reader;
  RavZStorage* m_storage = nullptr;
  bool m_storageOwned = false;  // the holder's owned flag
  LONG m_attachPosition = 0;    // the storage's position when it was attached
  std::unique_ptr<RavFDevelop> m_develop;
  RavZBufferINT8U m_lineBuffer;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_originX = 0;
  int32_t m_originY = 0;
  int32_t m_lineCount = 0;
  _RAVFIMAGEINFO m_imageDescriptor{};
  bool m_ownsStorage = false;
  RavBRawReadKyoceraInfo m_kyoceraInfo{};
  bool m_kyoceraInfoValid = false;
  // Sensor overrides of the per-sensor set-ups: cleared, never filled.
  uint16_t m_overrideTone[4096] = {};
  bool m_overrideToneValid = false;
  RavZMatrix3 m_overrideMatrices[2];
  bool m_overrideMatricesValid = false;
  uint16_t m_overrideBlack[3] = {0, 0, 0};
  bool m_overrideBlackValid = false;
  RavBRawReadScreenNail m_screenNail;
  bool m_screenNailMode = false;
  int32_t m_lastSourceWidth = 0;
};
