#include "imagefileio/RavNImageFileIO.h"

#include <mutex>

#include "imagefileio/RavNImageSizeProbe.h"
#include <new>

// Reader.

RavNImageFileIORead::RavNImageFileIORead(RavBMDeviceAccess* devices, RavBGIORAccess* readers, int32_t isPrototype)
    : m_isPrototype(isPrototype), m_deviceAccess(devices), m_readerAccess(readers) {}

RavZImageFileIOLayerInfo* RavNImageFileIORead::NewLayerInfo() { return new (std::nothrow) RavNImageFileIOLayerInfo(); }

RavZImageFileIORead* RavNImageFileIORead::Clone() {
  return new (std::nothrow) RavNImageFileIORead(m_deviceAccess, m_readerAccess, 0);
}

void RavNImageFileIORead::Delete(RavZImageFileIORead* object) {
  if (object != this) delete object;
}

int16_t RavNImageFileIORead::Open(const char* /*path*/) {
  if (m_isPrototype != 0 || m_deviceAccess == nullptr || m_readerAccess == nullptr) return -10004;
  return OpenFacade_stub();
}

int16_t RavNImageFileIORead::GetImageSizeOfFile(const char* path, int32_t* width, int32_t* height) {
  if (path == nullptr || *path == '\0') return -10004;
  const RavBFilePath filePath(path);
  const std::string extension = RavBFilePath::LowerAscii(filePath.GetExtension());
  if (extension != "bmp" && extension != "tif") {
    const int16_t status = RavZImageFileIORead::GetImageSizeOfFile(path, width, height);
    return status == 0 ? 0 : -10004;
  }
  RavBMRead_MSDOS file;
  if (file.Open(path, nullptr, 0) != 0) return -10004;
  int32_t got = 0;
  int16_t status = 0;
  const uint8_t* bytes = file.ReadBlock(file.GetSize(), &got, nullptr, &status);
  if (bytes == nullptr) return -10004;
  const RavZByteView view(bytes, static_cast<uint64_t>(got));
  return extension == "bmp" ? RavNProbeBmpSize(view, width, height) : RavNProbeTifSize(view, width, height);
}

int16_t RavNImageFileIORead::GetLayerInfo(RavZImageFileIOLayerInfo* /*info*/, int32_t /*image*/) { return -10005; }

int16_t RavNImageFileIORead::BeginRead(int32_t /*bits*/, int32_t /*image*/, int32_t /*layer*/) { return -10005; }

int16_t RavNImageFileIORead::OpenDevice(RavZImageFileFIO* /*stream*/, const char* /*type*/) {
  if (m_isPrototype != 0) return -10004;
  return OpenFacade_stub();
}

int16_t RavNImageFileIORead::OpenMemory(const void* /*bytes*/, int32_t /*size*/, const char* /*type*/) {
  if (m_isPrototype != 0) return -10004;
  return OpenFacade_stub();
}

// Writer.

RavNImageFileIOWrite::RavNImageFileIOWrite(RavBMDeviceAccess* devices, RavBGIOWAccess* writers, int32_t isPrototype)
    : m_isPrototype(isPrototype), m_deviceAccess(devices), m_writerAccess(writers) {}

RavNImageFileIOWrite::~RavNImageFileIOWrite() {
  if (m_writer != nullptr && m_writerAccess != nullptr) m_writerAccess->DeleteWriter(m_writer);
  if (m_device != nullptr && m_deviceAccess != nullptr) m_deviceAccess->ReleaseDevice(m_device);
}

RavZImageFileIOLayerInfo* RavNImageFileIOWrite::NewLayerInfo() { return new (std::nothrow) RavNImageFileIOLayerInfo(); }

RavZImageFileIOWrite* RavNImageFileIOWrite::Clone() {
  return new (std::nothrow) RavNImageFileIOWrite(m_deviceAccess, m_writerAccess, 0);
}

void RavNImageFileIOWrite::Delete(RavZImageFileIOWrite* object) {
  if (object != this) delete object;
}

int16_t RavNImageFileIOWrite::Open(const char* path) {
  if (m_isPrototype != 0 || m_deviceAccess == nullptr || m_writerAccess == nullptr) return -10005;
  Close();
  RavBMDevice* device = m_deviceAccess->NewDeviceForName(path);
  if (device == nullptr) return -10005;
  RavBGIOW* writer = m_writerAccess->NewWriterForName(path);
  if (writer == nullptr) {
    m_deviceAccess->ReleaseDevice(device);
    return -10005;
  }
  m_device = device;
  m_writer = writer;
  m_path.SetFullPath(path);
  const std::string extension = RavBFilePath::LowerAscii(m_path.GetExtension());
  m_targetKind = extension == "gif" ? 2 : extension == "psd" ? 1 : 0;
  return 0;
}

int16_t RavNImageFileIOWrite::Close() {
  if (m_writer != nullptr) {
    m_writer->EndPage();
    m_writer->CloseFile();
    m_writerAccess->DeleteWriter(m_writer);
    m_writer = nullptr;
  }
  if (m_device != nullptr) {
    m_deviceAccess->ReleaseDevice(m_device);
    m_device = nullptr;
  }
  return 0;
}

int16_t RavNImageFileIOWrite::BeginWrite(RavZImageFileIOLayerInfo* /*info*/, int32_t /*inputBits*/) {
  if (m_writer == nullptr) return -10005;
  return WritePath_stub();
}

int16_t RavNImageFileIOWrite::WriteLine(const uint8_t* /*row*/) { return WritePath_stub(); }

int16_t RavNImageFileIOWrite::EndWrite() { return WritePath_stub(); }

int16_t RavNImageFileIOWrite::OpenDevice(RavZImageFileFIO* /*stream*/, const char* /*type*/) {
  if (m_isPrototype != 0) return -10005;
  return WritePath_stub();
}

int16_t RavNImageFileIOWrite::OpenMemory(const char* /*type*/) {
  if (m_isPrototype != 0) return -10005;
  return WritePath_stub();
}

// Start-up.

namespace {

struct Registries {
  RavBGIORAccessAllNoExifDLL readers;
  RavBGIOWAccessAllNoExifDLL2 writers2;
  RavBGIOWAccessAllNoExifDLL writers;
  RavBMDeviceAccess devices;
};

Registries* TheRegistries() {
  static std::once_flag once;
  static Registries* registries = nullptr;
  std::call_once(once, [] { registries = new (std::nothrow) Registries; });
  return registries;
}

std::mutex g_prototypeLock;
RavNImageFileIORead* g_reader = nullptr;
RavNImageFileIOWrite* g_writer = nullptr;

}  // namespace

int16_t RavNImageFileIOStartup(RavNWriterRegistry which) {
  Registries* registries = TheRegistries();
  if (registries == nullptr) return -1;
  RavBGIOWAccess* writers = which == RavNWriterRegistry::kAllNoExifDLL
                                ? static_cast<RavBGIOWAccess*>(&registries->writers)
                                : static_cast<RavBGIOWAccess*>(&registries->writers2);
  RavBSetDefaultReaderAccess(&registries->readers);
  RavBSetDefaultWriterAccess(writers);
  RavBSetDefaultDeviceAccess(&registries->devices);
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  delete g_reader;
  delete g_writer;
  g_reader = new (std::nothrow) RavNImageFileIORead(&registries->devices, &registries->readers, 1);
  g_writer = new (std::nothrow) RavNImageFileIOWrite(&registries->devices, writers, 1);
  return g_reader != nullptr && g_writer != nullptr ? 0 : -1;
}

void RavNImageFileIOShutdown() {
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  delete g_reader;
  delete g_writer;
  g_reader = nullptr;
  g_writer = nullptr;
}

RavZImageFileIORead* RavNGetImageFileReader() {
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  return g_reader;
}

RavZImageFileIOWrite* RavNGetImageFileWriter() {
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  return g_writer;
}
