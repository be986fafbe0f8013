// The reader facade: reads an image file without knowing its format.  It
// opens a path (through the device and reader registries), a memory block or
// an engine storage, keeps the reader that accepted it and drives that reader
// in its calling order, selecting image 0 and the full size on its own when
// the caller did not.  Without a reader every operation answers a fixed
// default.  Every operation catches exceptions raised below it: status
// operations then answer -14, value operations their default.
//
// Statuses: 0 success, -1 failure, -3 bad argument, -6 no reader held (or the
// memory source could not be opened), -8 already open, -14 an exception was
// caught; any other value is the reader's own status.
#pragma once

#include <cstdint>

#include "RavBG3/RavBGIOAccess.h"

class RavZStorage;

class RavBGIORDerive {
 public:
  RavBGIORDerive() = default;
  RavBGIORDerive(const RavBGIORDerive&) = delete;
  RavBGIORDerive& operator=(const RavBGIORDerive&) = delete;

  // Slots in order.
  // Opens the held reader (OpenFile) and sets rows top row first.
  virtual int16_t Reopen(const RavBFilePath* path, const void* data, int32_t size);
  virtual int16_t OpenStorage(RavZStorage* storage, int32_t kind, RavBGIORAccess* readers);
  virtual int16_t OpenName(const char* path, RavBMDeviceAccess* devices, RavBGIORAccess* readers,
                           RavBProgress* progress);
  // Null registries are replaced by the process defaults.  The reader chosen
  // by the extension is the only one tried.
  virtual int16_t Open(const RavBFilePath* path, RavBMDeviceAccess* devices, RavBGIORAccess* readers,
                       RavBProgress* progress);
  // Reads the caller's bytes (kept until Close) with the registry's reader of
  // kind `kind`.
  virtual int16_t OpenMemory(const void* data, int32_t size, int32_t kind, RavBGIORAccess* readers);
  virtual int16_t Close();
  virtual int16_t SelectSize(int32_t width, int32_t height);
  virtual int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex);
  virtual int32_t GetImageInfoSize();
  virtual RavBBitmapInfoHeader* AllocImageInfo();
  virtual int16_t GetImageInfo(RavBBitmapInfoHeader* info);
  virtual const uint8_t* SkipAndReadLines(int32_t skip, int32_t count, int32_t* countOut, void* buffer);
  // Begins reading when needed (a failure goes to *countOut, null answered).
  virtual const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer);
  virtual int16_t Rewind();
  virtual int32_t GetFormatKind();
  virtual int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value);
  virtual int16_t GetFormatString(uint32_t code, RavBFormatValue* value);
  virtual int16_t SetFormatString(uint32_t code, RavBFormatValue* value);
  virtual int32_t GetThumbnailSize();
  virtual int16_t GetThumbnail(void* buffer);
  virtual int16_t SetBackgroundColor(const void* colour);
  virtual bool IsFileOpen();
  virtual int16_t SetReadOption(int32_t value);
  virtual int32_t GetImageBytes();
  virtual int16_t SelectImage(int32_t index);
  virtual bool IsSelected(int32_t* index);
  virtual int16_t CloseImage();
  virtual int32_t GetRowOrder();
  virtual int32_t GetImageCount();
  virtual int32_t GetSizeCount();
  virtual int16_t GetImagePosition(int32_t* x, int32_t* y);
  virtual int32_t GetCurrentLine();
  // Width, height and row bytes are cached from BeginRead to EndRead.
  virtual int32_t GetHeight();
  virtual int32_t GetWidth();
  virtual int32_t GetRowBytes();
  virtual int16_t BeginRead();
  virtual int16_t EndRead();
  virtual int16_t SetFilePath(const RavBFilePath* path);
  virtual int16_t GetFilePath(RavBFilePath* out);
  virtual int16_t SetMemory(const void* data, int32_t size);
  virtual const void* GetMemory(int32_t* size);
  virtual int16_t SetDevice(RavBMDevice* device);
  virtual RavBMDevice* GetDevice();
  // Without a reader the progress is kept for the next Open.
  virtual int16_t SetProgress(RavBProgress* progress);
  virtual RavBProgress* GetProgress();
  virtual int16_t SetByteReader(RavBMRead* reader);
  virtual RavBMRead* GetByteReader();
  virtual uint8_t IsOpen() { return m_open; }
  virtual uint8_t IsImageSelected();
  virtual int16_t SetRowOrder(int32_t order);
  virtual void SetImageCount(int32_t count);
  virtual void SetSizeCount(int32_t count);
  virtual void SetOpen(uint8_t value) { m_open = value; }
  virtual void SetImageSelected(uint8_t value);
  virtual void SetUseDevice(uint8_t value);
  virtual uint8_t GetUseDevice();
  virtual void SetImagePosition(int32_t x, int32_t y);
  virtual void SetCurrentLine(int32_t line);
  virtual void SetReading(uint8_t value);
  virtual uint8_t IsReading();
  // The reader's number, else the one saved when a reader was given back.
  virtual int32_t GetErrorNo();
  virtual int16_t SkipLines(int32_t rows);
  virtual int16_t Attach(int32_t value);
  virtual int16_t Detach();
  virtual uint8_t IsAttached();
  virtual int16_t SetReader(RavBGIOR* reader) {
    m_reader = reader;
    return 0;
  }
  virtual RavBGIOR* GetReader() { return m_reader; }
  virtual int32_t GetInterfaceLevel() { return 1; }
  virtual int16_t GetClassTag(char* text);
  virtual ~RavBGIORDerive();

  // The registry that Close hands the reader back to (for a reader that the
  // owner put in with SetReader from a registry of its own).
  void SetReaderAccess(RavBGIORAccess* readers) { m_readerAccess = readers; }
  RavBGIORAccess* GetReaderAccess() const { return m_readerAccess; }

 protected:
  // Selects image 0 unless an image is selected.
  int16_t EnsureSelected();
  // Ensures an image is selected and a size chosen (the full size unless the
  // caller chose one).
  int16_t EnsureReady();
  // A size fact: the value kept at open when there is one, else the
  // reader's answer (0 when the reader cannot be made ready).
  int32_t SizeFact(int32_t kept, int32_t (RavBGIOR::*fact)());

 private:
  // Gives back whatever reader and device an earlier failed or abandoned
  // open left behind.
  void ReleaseHeld();
  // Gives back the reader held after its open failed, keeping its error
  // number; releases the device and the memory source.
  void DropFailedReader();
  int16_t OpenOwnedSource(RavBMRead_Mem* byteReader, int32_t kind, RavBGIORAccess* readers);

  RavBMDeviceAccess* m_deviceAccess = nullptr;
  RavBGIORAccess* m_readerAccess = nullptr;
  RavBMDevice* m_device = nullptr;
  RavBGIOR* m_reader = nullptr;
  uint8_t m_sizeChosen = 0;
  RavBProgress* m_pendingProgress = nullptr;
  int32_t m_cachedWidth = 0;
  int32_t m_cachedHeight = 0;
  int32_t m_cachedRowBytes = 0;
  uint8_t m_open = 0;
  RavBMRead_Mem* m_memoryByteReader = nullptr;
  RavBGIOR* m_memoryReader = nullptr;
  int32_t m_savedErrorNo = 0;
};
