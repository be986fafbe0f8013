#include "RavBG3/RavBGIOW.h"

#include <cstdlib>
#include <new>

#include "RavBG3/RavBMDevice_MSDOS.h"

RavBMDevice* RavBDefaultFileDevice() { return RavBProcessObject<RavBMDevice_MSDOS>(); }

RavBGIOW::RavBGIOW() {
  m_ownProgress = new (std::nothrow) RavBProgress;
  m_progress = m_ownProgress;
}

RavBGIOW::~RavBGIOW() {
  if (m_deviceWriter != nullptr && m_deviceWriterIsCallers == 0 && m_device != nullptr) {
    m_device->DeleteWriter(m_deviceWriter);
  }
  delete m_path;
  delete m_ownProgress;
  delete[] m_headerCopy;
  delete m_memoryDevice;
}

bool RavBGIOW::CheckBitmapInfo(const RavBBitmapInfoHeader* header) {
  if (header == nullptr) return false;
  if (header->biWidth <= 0 || header->biWidth > kMaxWidth) return false;
  if (header->biHeight >= 0 || header->biHeight < -kMaxHeight) return false;
  const int64_t pixels = static_cast<int64_t>(header->biWidth) * -static_cast<int64_t>(header->biHeight);
  return pixels <= static_cast<int64_t>(kMaxWidth) * kMaxHeight;
}

const RavBBitmapInfoHeader* RavBGIOW::GetHeaderCopy() {
  delete[] m_headerCopy;
  m_headerCopy = nullptr;
  const int32_t size = GetHeaderSize();
  if (size < static_cast<int32_t>(sizeof(RavBBitmapInfoHeader))) return nullptr;
  auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(size)]();
  if (block == nullptr) return nullptr;
  if (GetHeader(block) != 0) {
    delete[] block;
    return nullptr;
  }
  m_headerCopy = block;
  return reinterpret_cast<const RavBBitmapInfoHeader*>(block);
}

void RavBGIOW::DropHeldDeviceWriter() {
  if (m_deviceWriter != nullptr && m_deviceWriterIsCallers == 0 && m_device != nullptr) {
    m_deviceWriter->Close();
    m_device->DeleteWriter(m_deviceWriter);
  }
  m_deviceWriter = nullptr;
  m_deviceWriterIsCallers = 0;
}

int16_t RavBGIOW::OpenDevice(RavBMWrite* writer) {
  if (writer != m_deviceWriter) DropHeldDeviceWriter();
  SetDeviceWriter(writer);
  if (m_progress != nullptr) {
    const int16_t status = m_progress->Begin();
    if (status != 0) return status;
  }
  SetOpen(1);
  return 0;
}

int16_t RavBGIOW::OpenThroughDevice(const RavBFilePath* path, void* arg1, void* arg2, bool create) {
  if (path != nullptr) {
    if (m_path == nullptr) {
      m_path = new (std::nothrow) RavBFilePath;
      if (m_path == nullptr) return -2;
    }
    m_path->Assign(*path);
  }
  if (arg1 != nullptr) SetDeviceArgs(arg1, arg2);
  if (m_device == nullptr) {
    if (m_deviceArg1 != nullptr && m_deviceArg2 != nullptr) {
      if (m_memoryDevice == nullptr && create) m_memoryDevice = new (std::nothrow) RavBMDevice_Mem;
      m_device = m_memoryDevice;
    } else if (m_path != nullptr) {
      m_device = RavBDefaultFileDevice();
    }
  }
  if (m_useDevice == 1) {
    if (m_path == nullptr) return -3;
    if (m_device == nullptr) return -1;
    DropHeldDeviceWriter();
    RavBMWrite* writer = m_device->NewWriter();
    if (writer == nullptr) return -1;
    m_deviceWriter = writer;
    m_deviceWriterIsCallers = 0;
    const int16_t status = create ? writer->Create(m_path->GetFullPath()) : writer->OpenExisting(m_path->GetFullPath());
    if (status != 0) return status;
  }
  if (m_progress != nullptr) {
    const int16_t status = m_progress->Begin();
    if (status != 0) return status;
  }
  SetOpen(1);
  return 0;
}

int16_t RavBGIOW::OpenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2) {
  return OpenThroughDevice(path, deviceArg1, deviceArg2, true);
}

int16_t RavBGIOW::ReopenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2) {
  return OpenThroughDevice(path, deviceArg1, deviceArg2, false);
}

int16_t RavBGIOW::CloseFile() {
  SetOpen(0);
  int16_t status = 0;
  if (m_useDevice == 1 && m_deviceWriter != nullptr && m_device != nullptr) {
    status = m_deviceWriter->Close();
    if (m_deviceWriterIsCallers == 0) m_device->DeleteWriter(m_deviceWriter);
  }
  m_deviceWriter = nullptr;
  m_deviceWriterIsCallers = 0;
  if (m_progress != nullptr) m_progress->End();
  delete m_path;
  m_path = nullptr;
  return status;
}

int16_t RavBGIOW::SetPath(const RavBFilePath* path) {
  if (path == nullptr) return -3;
  if (m_path == nullptr) {
    m_path = new (std::nothrow) RavBFilePath;
    if (m_path == nullptr) return -2;
  }
  m_path->Assign(*path);
  return 0;
}

int16_t RavBGIOW::GetPath(RavBFilePath* out) {
  if (m_path == nullptr || out == nullptr) return -1;
  out->Assign(*m_path);
  return 0;
}

int32_t RavBGIOW::GetHeight() {
  const RavBBitmapInfoHeader* header = GetHeaderCopy();
  if (header == nullptr || header->biHeight == INT32_MIN) return 0;
  return std::abs(header->biHeight);
}

int32_t RavBGIOW::GetWidth() {
  const RavBBitmapInfoHeader* header = GetHeaderCopy();
  return header != nullptr ? header->biWidth : 0;
}

int32_t RavBGIOW::GetLineBytes() {
  const RavBBitmapInfoHeader* header = GetHeaderCopy();
  return header != nullptr ? RavBDibRowBytes(header->biWidth, header->biBitCount) : 0;
}
