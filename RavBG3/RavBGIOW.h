// The abstract image file writer: takes a top-down bitmap header and rows and
// writes one file, page by page, through a media device's byte writer.  The
// virtual operations keep their slot order so that plug-in writers can supply
// them.
#pragma once

#include <cstdint>

#include "RavBG3/RavBGIOR.h"

// The file device that writers use for a plain path when none is bound (one
// per process, made on first use).
RavBMDevice* RavBDefaultFileDevice();

class RavBGIOW : public RavBDLL {
 public:
  static constexpr int32_t kMaxWidth = 32767;
  static constexpr int32_t kMaxHeight = 32767;

  RavBGIOW();
  ~RavBGIOW() override;

  // Slots 5 onwards, in order.
  // True for a top-down header within the size limits.
  virtual bool CheckBitmapInfo(const RavBBitmapInfoHeader* header);
  virtual int32_t GetFormatKind() = 0;
  virtual int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) = 0;
  virtual int16_t GetFormatString(uint32_t code, RavBFormatValue* value) = 0;
  virtual int16_t WriteLines(int32_t count, int32_t* written, const void* rows) = 0;
  virtual int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) = 0;
  virtual int16_t SetPageCount(int32_t count) {
    m_pageCount = count;
    return 0;
  }
  virtual int32_t GetPageCount() { return m_pageCount; }
  virtual int16_t Reserved13(int32_t) { return 0; }
  virtual int16_t BeginPage(int32_t /*page*/) { return 0; }
  virtual int16_t Reserved15(int32_t, int32_t, int32_t) { return -1; }
  virtual int16_t Reserved16(int32_t, int32_t) { return -1; }
  virtual int16_t SetDataSize(int32_t /*size*/) { return -1; }
  virtual int16_t IsPageOpen(int32_t* /*page*/) { return 0; }
  virtual int16_t EndPage() { return 0; }
  virtual int16_t SetFormatStringAt(int32_t /*index*/, RavBFormatValue* /*value*/) { return -1; }
  virtual int16_t SetFormatString(uint32_t /*code*/, RavBFormatValue* /*value*/) { return -1; }
  virtual int32_t GetHeaderSize() { return 0; }
  virtual const RavBBitmapInfoHeader* GetHeaderCopy();
  virtual int16_t GetHeader(void* /*destination*/) { return -1; }
  virtual int16_t Reserved25(int32_t) { return 0; }
  virtual int16_t OpenDevice(RavBMWrite* writer);
  virtual int16_t OpenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2);
  virtual int16_t ReopenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2);
  virtual int16_t CloseFile();
  virtual bool IsOpen() { return m_openFlag != 0 || m_openFlag2 != 0; }
  virtual int16_t SetPath(const RavBFilePath* path);
  virtual int16_t GetPath(RavBFilePath* out);
  virtual int16_t SetDeviceArgs(void* arg1, void* arg2) {
    m_deviceArg1 = arg1;
    m_deviceArg2 = arg2;
    return 0;
  }
  virtual void* GetDeviceArgs(void** arg2) {
    if (arg2 != nullptr) *arg2 = m_deviceArg2;
    return m_deviceArg1;
  }
  virtual int16_t SetDevice(RavBMDevice* device) {
    m_device = device;
    return 0;
  }
  virtual RavBMDevice* GetDevice() { return m_device; }
  virtual int16_t SetProgress(RavBProgress* progress) {
    if (progress != nullptr) m_progress = progress;
    return 0;
  }
  virtual RavBProgress* GetProgress() { return m_progress; }
  virtual int16_t Prepare() { return 0; }
  virtual int16_t Finish() { return 0; }
  virtual void SetOption64(uint8_t value) { m_option64 = value; }
  virtual uint8_t GetOption64() { return m_option64; }
  virtual void SetUserPointer(void* pointer) { m_userPointer = pointer; }
  virtual void* GetUserPointer() { return m_userPointer; }
  virtual void SetOpenFlag(uint8_t value) { m_openFlag = value; }
  virtual uint8_t GetOpenFlag() { return m_openFlag; }
  virtual void SetOpen(uint8_t value) { m_openFlag = m_openFlag2 = value; }
  virtual uint8_t GetOpenFlag2() { return m_openFlag2; }
  virtual void SetOptionFlag(uint8_t value) { m_optionFlag = value; }
  virtual uint8_t GetOptionFlag() { return m_optionFlag; }
  virtual void SetOptionFlags(uint8_t value) { m_optionFlag = m_optionFlag2 = value; }
  virtual uint8_t GetOptionFlag2() { return m_optionFlag2; }
  virtual void SetUseDevice(uint8_t value) { m_useDevice = value; }
  virtual uint8_t GetUseDevice() { return m_useDevice; }
  virtual RavBMWrite* GetDeviceWriter() { return m_deviceWriter; }
  virtual void SetDeviceWriter(RavBMWrite* writer) {
    m_deviceWriter = writer;
    m_deviceWriterIsCallers = writer != nullptr ? 1 : 0;
  }
  virtual int16_t Reserved57(int32_t) { return 0; }
  virtual int16_t Reserved58(int32_t) { return -1; }
  virtual int16_t Reserved59(int32_t) { return -1; }
  virtual int32_t GetHeight();
  virtual int32_t GetWidth();
  virtual int32_t GetLineBytes();
  virtual int16_t Reserved63(int32_t) { return -1; }
  virtual int16_t Reserved64() { return 1; }
  virtual int16_t Reserved65(int32_t, int32_t, int32_t) { return -1; }
  virtual int16_t Reserved66(int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }
  virtual int16_t Reserved67() { return 0; }
  virtual int16_t Reserved68() { return 0; }
  virtual int16_t Reserved69(int32_t, int32_t, int32_t) { return -1; }
  virtual int16_t Reserved70(int32_t, int32_t, int32_t) { return -1; }

 private:
  int16_t OpenThroughDevice(const RavBFilePath* path, void* arg1, void* arg2, bool create);
  // An open without CloseFile after the one before: the device writer that
  // open made is closed and given back to its device before another is
  // taken; a caller's writer is only let go.
  void DropHeldDeviceWriter();

  RavBProgress* m_progress = nullptr;
  RavBMDevice* m_device = nullptr;
  RavBMWrite* m_deviceWriter = nullptr;
  RavBFilePath* m_path = nullptr;
  void* m_deviceArg1 = nullptr;
  void* m_deviceArg2 = nullptr;
  RavBMDevice_Mem* m_memoryDevice = nullptr;
  RavBProgress* m_ownProgress = nullptr;
  int32_t m_pageCount = 1;
  void* m_userPointer = nullptr;
  uint8_t m_openFlag = 0;
  uint8_t m_openFlag2 = 0;
  uint8_t m_optionFlag = 0;
  uint8_t m_optionFlag2 = 0;
  uint8_t m_option64 = 0;
  uint8_t m_useDevice = 1;
  uint8_t* m_headerCopy = nullptr;
  uint8_t m_deviceWriterIsCallers = 0;
};
