// The file device (class tag "MS-DOS"): a byte reader that holds a whole file
// in memory, a byte writer over a file handle, a folder lister, and the device
// registry that hands this device out for every path.
#pragma once

#include <string>
#include <vector>

#include "RavBG3/RavBMDevice.h"
#include "platform/rav_file.h"

// Reads the whole file at Open (files of 1 to 2^31-1 bytes); a file shortened
// by another process later cannot fault the reader.
class RavBMRead_MSDOS : public RavBMRead {
 public:
  ~RavBMRead_MSDOS() override;
  int16_t Open(const char* path, const void* data, int32_t size) override;
  int16_t Close() override;
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) override;
  int16_t Seek(int32_t offset, int32_t origin) override;
  int16_t SeekStart(int32_t offset) override { return Seek(offset, 2); }
  int32_t GetPosition() override { return m_position; }
  int32_t GetSize() override { return m_data != nullptr ? m_size : -1; }
  bool IsOpen() override { return m_data != nullptr; }

 private:
  uint8_t* m_data = nullptr;
  int32_t m_size = -1;
  int32_t m_position = 0;
};

class RavBMWrite_MSDOS : public RavBMWrite {
 public:
  ~RavBMWrite_MSDOS() override;
  int16_t Create(const char* path) override { return OpenWith(path, CREATE_ALWAYS); }
  int16_t OpenExisting(const char* path) override { return OpenWith(path, OPEN_EXISTING); }
  int16_t Close() override;
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Write(int32_t count, int32_t* countOut, const void* buffer) override;
  int16_t Seek(int32_t offset, int32_t origin) override;
  int16_t SeekStart(int32_t offset) override { return Seek(offset, 2); }
  int32_t Tell() override;
  int32_t GetSize() override;
  bool IsOpen() override { return m_file != INVALID_HANDLE_VALUE; }

 private:
  int16_t OpenWith(const char* path, DWORD disposition);

  HANDLE m_file = INVALID_HANDLE_VALUE;
  uint8_t* m_block = nullptr;
  int32_t m_capacity = 0;
};

class RavBMDir_MSDOS : public RavBMDir {
 public:
  ~RavBMDir_MSDOS() override { Close(); }
  int16_t Open(const RavBFilePath* path) override;
  int16_t Close() override;
  int32_t GetCount() override { return m_listed != 0 ? static_cast<int32_t>(m_entries.size()) : 0; }
  int16_t Next(RavBFilePath* out) override;
  int16_t Position(int32_t index, int32_t origin) override;

 private:
  std::vector<std::string> m_entries;
  size_t m_cursor = 0;
  uint8_t m_listed = 0;
};

class RavBMDevice_MSDOS : public RavBMDevice {
 public:
  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  RavBMRead* NewReader() override;
  RavBMWrite* NewWriter() override;
  RavBMDir* NewDir() override;
};

class RavBMDeviceAccess : public RavBDLLAccess {
 public:
  int16_t ScanFolder() override { return 0; }
  int32_t GetClassCount() override { return 1; }
  // Index 0: a new file device; null otherwise.
  RavBDLL* NewObject(int32_t index) override;
  int16_t DeleteObject(RavBDLL* object) override;

  RavBMDevice* NewDevice(int32_t index) { return static_cast<RavBMDevice*>(NewObject(index)); }
  int16_t DeleteDevice(RavBMDevice* device) { return DeleteObject(device); }
  virtual RavBMDevice* NewDeviceByIndex(int32_t index) { return NewDevice(index); }
  virtual RavBMDevice* NewDeviceForName(const char* text);
  virtual RavBMDevice* NewDeviceForPath(const RavBFilePath* path);
  virtual int16_t ReleaseDevice(RavBMDevice* device) { return DeleteDevice(device); }
  virtual int16_t Reserved13() { return 0; }
};
