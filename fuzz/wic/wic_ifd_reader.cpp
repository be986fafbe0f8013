// The imaging factory's TIFF directory reader: the first byte chooses the
// byte order, the rest is a file whose first directory is read (at the
// header's offset) into a reader, walked through queries and every value.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wic/RavWicFactory.h"

namespace {

// Values read during the walk are added here; as the variable is volatile, the reads that feed it
// cannot be optimised away.
volatile uint32_t g_sink = 0;

// Presents one directory reader as a block list of length one, which is the form the factory takes
// to build a query reader.
class OneBlock final : public RavComObjectBase<IWICMetadataBlockReader> {
 public:
  // Takes its own reference and gives it back in the destructor, so the caller may release its
  // reader before or after this object.
  explicit OneBlock(IWICMetadataReader* r) : m_reader(r) { m_reader->AddRef(); }
  ~OneBlock() override { m_reader->Release(); }
  HRESULT QueryInterface(REFIID iid, void** o) override {
    static const IID* const kAnswered[] = {&IID_IWICMetadataBlockReader};
    return RavComQueryInterface(this, iid, o, kAnswered, 1);
  }
  HRESULT GetContainerFormat(GUID* f) override {
    *f = GUID_ContainerFormatTiff;
    return S_OK;
  }
  HRESULT GetCount(UINT* c) override {
    *c = 1;
    return S_OK;
  }
  HRESULT GetReaderByIndex(UINT i, IWICMetadataReader** r) override {
    *r = nullptr;
    if (i != 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
    // QueryInterface hands out a reference of its own, which whoever asked for the reader must
    // release.
    return m_reader->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(r));
  }
  HRESULT GetEnumerator(IEnumUnknown** e) override {
    *e = nullptr;
    return E_NOTIMPL;
  }

 private:
  IWICMetadataReader* m_reader;
};

// Visits each value that can be read and follows nested readers; the depth limit ends the descent
// after levels 0 to 10, even if directories in the file point back to each other.
void Walk(IWICMetadataReader* reader, int depth) {
  UINT count = 0;
  if (depth > 10 || FAILED(reader->GetCount(&count))) return;
  for (UINT i = 0; i < count; ++i) {
    PROPVARIANT id, value;
    if (FAILED(reader->GetValueByIndex(i, nullptr, &id, &value))) continue;
    g_sink = g_sink + value.vt + id.uiVal;
    // Touching the last byte shows whether the blob really has cbSize bytes; an empty blob has no
    // last byte to touch.
    if (value.vt == VT_BLOB && value.blob.cbSize) g_sink = g_sink + value.blob.pBlobData[value.blob.cbSize - 1];
    if (value.vt == VT_UNKNOWN) {
      IWICMetadataReader* child = nullptr;
      if (SUCCEEDED(value.punkVal->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(&child)))) {
        Walk(child, depth + 1);
        child->Release();
      }
    }
    PropVariantClear(&value);
    PropVariantClear(&id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One choice byte and the eight header bytes must be there, since the offset is taken from
  // header bytes 4 to 7.
  if (size < 9 || size > (1u << 20)) return 0;
  IStream* stream = nullptr;
  if (RavPlatformCreateMemoryStream(data + 1, size - 1, &stream) != S_OK) return 0;
  const bool big = data[0] & 1;
  const uint8_t* f = data + 1;
  // Offset bytes 00 00 00 08 give 8 in big-endian order; 08 00 00 00 give the same in
  // little-endian order.
  const uint32_t offset = big ? (uint32_t{f[4]} << 24 | f[5] << 16 | f[6] << 8 | f[7])
                              : (uint32_t{f[7]} << 24 | f[6] << 16 | f[5] << 8 | f[4]);
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  IWICComponentFactory* factory = nullptr;
  IWICMetadataReader* reader = nullptr;
  if (SUCCEEDED(stream->Seek(at, STREAM_SEEK_SET, nullptr)) && SUCCEEDED(RavWicCreateComponentFactory(&factory)) &&
      SUCCEEDED(factory->CreateMetadataReader(GUID_MetadataFormatIfd, nullptr, big ? 1 : 0, stream, &reader))) {
    Walk(reader, 0);
    auto* block = new OneBlock(reader);
    IWICMetadataQueryReader* query = nullptr;
    if (SUCCEEDED(factory->CreateQueryReaderFromBlockReader(block, &query))) {
      for (const wchar_t* path : {L"/ifd/{ushort=271}", L"/ifd/exif/{ushort=37500}", L"/ifd/sub",
                                  L"/ifd/sub/{ushort=60728}", L"/ifd/gps", L"/ifd/exif/interop", L"/ifd/sub[1]"}) {
        PROPVARIANT v;
        if (SUCCEEDED(query->GetMetadataByName(path, &v))) g_sink = g_sink + v.vt;
        PropVariantClear(&v);
      }
      query->Release();
    }
    block->Release();
    reader->Release();
  }
  if (factory) factory->Release();
  stream->Release();
  return 0;
}
