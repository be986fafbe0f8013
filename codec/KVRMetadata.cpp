/*
 * Finds a stream's first TIFF directory and has the imaging component factory make a metadata
 * reader for it, then helps callers keep, list and query such readers. KVRCreateIfdReader reads
 * the byte order first, because the directory offset can be decoded only with it, and for a JPEG
 * APP1 file it works on a memory copy of the segment. DNGBlockReader holds references to readers
 * and gives them out singly or through an enumerator with references of its own. The remaining
 * helpers look up query values, copy stream bytes and make the factory. Results are HRESULTs, and
 * a returned interface carries a reference the caller must release.
 */
#include "codec/KVRMetadata.h"

#include <cstdio>
#include <cwchar>
#include <exception>

#include "codec/KVRCodecModule.h"
#include "platform/rav_com.h"
#include "platform/rav_comactivation.h"
#include "platform/rav_memory.h"

namespace {

// A COM enumerator over a private list of references, usable only once Fill has succeeded. Its
// constructor and destructor pair the module lock and unlock, so each living enumerator, clones
// included, counts once.
class DNGEnumUnknown final : public RavComObjectBase<IEnumUnknown> {
 public:
  DNGEnumUnknown() { KVRModuleLock(); }
  ~DNGEnumUnknown() override {
    for (IUnknown* r : m_items)
      if (r) r->Release();
    KVRModuleUnlock();
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IEnumUnknown};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }

  // Takes a reference to each non-null element (nulls stay null).
  HRESULT Fill(const std::vector<IUnknown*>& source) {
    try {
      for (IUnknown* r : source) {
        IUnknown* held = nullptr;
        // Asking for IUnknown adds the reference that the destructor releases. An element that
        // refuses is kept as null, so positions still match the source.
        if (r != nullptr && FAILED(r->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held)))) held = nullptr;
        m_items.push_back(held);
      }
    } catch (const std::exception&) {
      return E_FAIL;
    }
    // Set only after the whole list is copied; until then Next, Skip, Reset and Clone answer
    // WINCODEC_ERR_WRONGSTATE.
    m_initialised = true;
    return S_OK;
  }

  HRESULT Next(ULONG count, IUnknown** elements, ULONG* fetched) override {
    if (elements == nullptr) return E_INVALIDARG;
    // Clears the whole output first, so slots that are not filled are null on every later return.
    for (ULONG i = 0; i < count; ++i) elements[i] = nullptr;
    if (fetched) *fetched = 0;
    if (!m_initialised) return WINCODEC_ERR_WRONGSTATE;
    // Without fetched a caller could not tell how many elements a short answer holds, so it may be
    // null only for a count of one.
    if (count != 1 && fetched == nullptr) return E_INVALIDARG;
    if (m_position >= m_items.size()) return S_FALSE;
    const size_t left = m_items.size() - m_position;
    // With 3 items, position 2 and count 2, left is 1: one element is given, the position becomes
    // 3 and the answer is S_FALSE.
    const ULONG n = static_cast<ULONG>(count < left ? count : left);
    for (ULONG i = 0; i < n; ++i) {
      elements[i] = m_items[m_position + i];
      // The caller gets a reference of its own; the list keeps the one it holds.
      if (elements[i]) elements[i]->AddRef();
    }
    m_position += n;
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (!m_initialised) return WINCODEC_ERR_WRONGSTATE;
    // Cannot wrap below zero, because Next and Skip never move the position past the end.
    const size_t left = m_items.size() - m_position;
    // With 2 items left, a count of 2 ends at the end with S_OK, while a count of 3 ends there too
    // but answers S_FALSE.
    if (count >= left) {
      m_position = m_items.size();
      return count == left ? S_OK : S_FALSE;
    }
    m_position += count;
    return S_OK;
  }
  HRESULT Reset() override {
    if (!m_initialised) return WINCODEC_ERR_WRONGSTATE;
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumUnknown** enumerator) override {
    if (enumerator == nullptr) return E_INVALIDARG;
    *enumerator = nullptr;
    if (!m_initialised) return WINCODEC_ERR_WRONGSTATE;
    auto* copy = new (std::nothrow) DNGEnumUnknown();
    if (copy == nullptr) return E_NOTIMPL;
    // The clone continues from the same element; Fill leaves the position alone.
    copy->m_position = m_position;
    if (FAILED(copy->Fill(m_items))) {
      copy->Release();
      return E_NOTIMPL;
    }
    *enumerator = copy;
    return S_OK;
  }

 private:
  bool m_initialised = false;
  // Owned references; an entry may be null, so each use tests it.
  std::vector<IUnknown*> m_items;
  size_t m_position = 0;
};

// Reads exactly n bytes or fails. A stream that ends early may answer with a success code, which
// is turned into E_FAIL here so that callers need to test only FAILED.
HRESULT ReadBytes(IStream* stream, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(&out[i], 1, &read);
    if (hr != S_OK || read != 1) return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

HRESULT SeekTo(IStream* stream, ULONGLONG position) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(position);
  return stream->Seek(at, STREAM_SEEK_SET, nullptr);
}

}  // namespace

HRESULT KVRCreateEnumerator(const std::vector<IUnknown*>& references, IEnumUnknown** enumerator) {
  if (enumerator == nullptr) return E_INVALIDARG;
  *enumerator = nullptr;
  auto* e = new (std::nothrow) DNGEnumUnknown();
  if (e == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = e->Fill(references);
  if (FAILED(hr)) {
    e->Release();
    return hr;
  }
  *enumerator = e;
  return S_OK;
}

DNGBlockReader::~DNGBlockReader() { ReleaseReaders(); }

// Empties the list after releasing it, so a later call, such as the destructor's, releases nothing
// twice.
void DNGBlockReader::ReleaseReaders() {
  for (IUnknown* r : m_readers)
    if (r) r->Release();
  m_readers.clear();
}

HRESULT DNGBlockReader::Initialize(IStream* stream, IWICComponentFactory* factory, IWICMetadataReader* reader) {
  if (stream == nullptr || factory == nullptr) return E_INVALIDARG;
  if (reader == nullptr) return E_FAIL;
  GUID format = GUID_NULL;
  const HRESULT hr = reader->GetMetadataFormat(&format);
  if (FAILED(hr)) return hr;
  if (format != GUID_MetadataFormatIfd) return E_INVALIDARG;
  // Readers held from before are dropped only after the new one has passed the format test; a
  // refusal above leaves them in place.
  ReleaseReaders();
  IUnknown* unknown = nullptr;
  if (FAILED(reader->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return E_FAIL;
  try {
    m_readers.push_back(unknown);
  } catch (const std::exception&) {
    unknown->Release();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT DNGBlockReader::GetCount(UINT* count) const {
  if (count == nullptr) return E_INVALIDARG;
  *count = static_cast<UINT>(m_readers.size());
  return S_OK;
}

HRESULT DNGBlockReader::GetReaderByIndex(UINT index, IWICMetadataReader** reader) const {
  if (reader == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  if (index >= m_readers.size()) return WINCODEC_ERR_VALUEOUTOFRANGE;
  if (m_readers[index] == nullptr) return E_FAIL;
  return m_readers[index]->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(reader));
}

HRESULT DNGBlockReader::GetEnumerator(IEnumUnknown** enumerator) const {
  if (enumerator == nullptr) return E_INVALIDARG;
  return KVRCreateEnumerator(m_readers, enumerator);
}

// Reads two bytes at the current position: 01 02 gives 0x0201 for order 0x4949 and 0x0102 for
// 0x4D4D. With another order the bytes are still consumed, and the value stays 0 with S_OK.
HRESULT KVRReadUInt16(IStream* stream, WORD order, WORD* value) {
  if (stream == nullptr || value == nullptr) return E_INVALIDARG;
  *value = 0;
  BYTE b[2];
  const HRESULT hr = ReadBytes(stream, b, 2);
  if (FAILED(hr)) return hr;
  if (order == 0x4949) *value = static_cast<WORD>(b[0] + 256 * b[1]);
  else if (order == 0x4D4D) *value = static_cast<WORD>(256 * b[0] + b[1]);
  return S_OK;
}

HRESULT KVRReadUInt32(IStream* stream, WORD order, DWORD* value) {
  if (stream == nullptr || value == nullptr) return E_INVALIDARG;
  *value = 0;
  BYTE b[4];
  const HRESULT hr = ReadBytes(stream, b, 4);
  if (FAILED(hr)) return hr;
  // The top byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as an int
  // would reach the sign bit.
  if (order == 0x4949) *value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
  else if (order == 0x4D4D) *value = static_cast<DWORD>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  return S_OK;
}

HRESULT KVRReadByteOrder(IStream* stream, WORD* order) {
  if (stream == nullptr || order == nullptr) return E_INVALIDARG;
  const HRESULT hr = SeekTo(stream, 0);
  if (FAILED(hr)) return hr;
  // Both bytes of a TIFF order mark are equal, so reading them as little-endian gives the right
  // mark for either order.
  return KVRReadUInt16(stream, 0x4949, order);
}

HRESULT KVRCreateIfdReader(IStream* stream, IWICComponentFactory* factory, IWICMetadataReader** reader) {
  if (reader != nullptr) *reader = nullptr;
  if (stream == nullptr || factory == nullptr || reader == nullptr) return E_INVALIDARG;
  // The JPEG APP1 form: the TIFF's offsets count from its own header inside
  // the "Exif" segment, so the reader is given the segment's TIFF bytes
  // alone (one segment holds at most 65,527 of them).
  IStream* tiff = stream;
  IStream* segment = nullptr;
  BYTE head[kKVRApp1TiffBase];
  HRESULT hr = SeekTo(stream, 0);
  if (FAILED(hr)) return hr;
  // A stream too short for this head is not refused here; it goes on as a plain TIFF, whose
  // reading seeks back to 0.
  if (SUCCEEDED(ReadBytes(stream, head, kKVRApp1TiffBase)) && KVRIsApp1Exif(head)) {
    const ULONG length = static_cast<ULONG>(head[4]) << 8 | head[5];  // counts itself and "Exif\0\0"
    // The length covers its own 2 bytes and the 6 of the Exif mark, leaving length - 8 for the
    // TIFF. A length of 16 leaves just the 8-byte TIFF header, the least accepted.
    if (length < 8 + 8) return WINCODEC_ERR_BADMETADATAHEADER;
    std::vector<BYTE> bytes(length - 8);
    ULONG read = 0;
    hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (FAILED(hr)) return hr;
    if (read != bytes.size()) return WINCODEC_ERR_BADMETADATAHEADER;
    hr = RavPlatformCreateMemoryStream(bytes.data(), bytes.size(), &segment);
    if (FAILED(hr)) return hr;
    tiff = segment;
  }
  WORD order = 0;
  hr = KVRReadByteOrder(tiff, &order);
  DWORD offset = 0;
  // The directory's offset stands at byte 4 of the TIFF header, and the factory is given the
  // stream placed at that directory.
  if (SUCCEEDED(hr)) hr = SeekTo(tiff, 4);
  if (SUCCEEDED(hr)) hr = KVRReadUInt32(tiff, order, &offset);
  if (SUCCEEDED(hr)) hr = SeekTo(tiff, offset);
  if (SUCCEEDED(hr))
    hr = factory->CreateMetadataReader(GUID_MetadataFormatIfd, &GUID_VendorMicrosoft,
                                       order == 0x4D4D ? WICPersistOptionBigEndian : WICPersistOptionDefault, tiff,
                                       reader);
  // The original stream was read through the segment, so it goes back to 0; a plain TIFF stream is
  // left where the reader's creation put it.
  if (segment != nullptr) {
    segment->Release();
    SeekTo(stream, 0);
  }
  return hr;
}

// Needs 12 readable bytes. Bytes 4 and 5 hold the segment length, which varies, and are not
// compared.
bool KVRIsApp1Exif(const BYTE* head) {
  return head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE1 && head[6] == 'E' &&
         head[7] == 'x' && head[8] == 'i' && head[9] == 'f' && head[10] == 0 && head[11] == 0;
}

HRESULT KVRGetSubQueryReader(LPCWSTR name, UINT index, IWICMetadataQueryReader* reader,
                             IWICMetadataQueryReader** subReader) {
  if (subReader != nullptr) *subReader = nullptr;
  if (reader == nullptr || subReader == nullptr) return E_INVALIDARG;
  PROPVARIANT value;
  PropVariantInit(&value);
  HRESULT hr = reader->GetMetadataByName(name, &value);
  if (SUCCEEDED(hr)) {
    IUnknown* unknown = nullptr;
    // A single value counts as a list of one, so only index 0 fits it; a list takes any index
    // below its count.
    if (value.vt == VT_UNKNOWN) {
      if (index == 0) unknown = value.punkVal;
      else hr = E_INVALIDARG;
    } else if (value.vt == (VT_VECTOR | VT_VARIANT)) {
      if (index < value.capropvar.cElems && value.capropvar.pElems[index].vt == VT_UNKNOWN)
        unknown = value.capropvar.pElems[index].punkVal;
      else hr = E_INVALIDARG;
    } else {
      hr = E_UNEXPECTED;
    }
    // The pointer is borrowed from value, so the caller's reference must be taken before
    // PropVariantClear. A null pointer in a value of the right type ends as E_UNEXPECTED.
    if (unknown != nullptr)
      hr = unknown->QueryInterface(IID_IWICMetadataQueryReader, reinterpret_cast<void**>(subReader));
    else if (SUCCEEDED(hr)) hr = E_UNEXPECTED;
  }
  PropVariantClear(&value);
  return hr;
}

HRESULT KVRGetFirstSubIfdReader(UINT index, IWICMetadataQueryReader* reader, IWICMetadataQueryReader** subReader) {
  return KVRGetSubQueryReader(L"/ifd/sub", index, reader, subReader);
}

// Tag 50706 is asked for as "/{ushort=50706}". The caller clears the value it receives.
HRESULT KVRGetTagValue(IWICMetadataQueryReader* reader, UINT tag, PROPVARIANT* value) {
  if (reader == nullptr || value == nullptr) return E_INVALIDARG;
  wchar_t name[256];
  if (std::swprintf(name, 256, L"/{ushort=%u}", tag) < 0) {
    PropVariantInit(value);
    return E_FAIL;
  }
  return reader->GetMetadataByName(name, value);
}

// Copies up to count bytes between the streams' current positions, in pieces: 100,000 bytes go as
// 65,536 and 34,464. A source that ends early stops the copy with S_OK, so success does not prove
// that count bytes were copied.
HRESULT KVRCopyStreamBytes(IStream* source, IStream* target, ULONGLONG count) {
  if (count == 0) return S_OK;
  if (source == nullptr || target == nullptr) return E_INVALIDARG;
  constexpr ULONG kPiece = 65536;
  auto* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, kPiece));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  while (count > 0 && SUCCEEDED(hr)) {
    const ULONG want = count < kPiece ? static_cast<ULONG>(count) : kPiece;
    ULONG read = 0;
    hr = source->Read(buffer, want, &read);
    if (FAILED(hr) || read == 0) break;
    ULONG done = 0;
    while (done < read && SUCCEEDED(hr)) {
      ULONG written = 0;
      hr = target->Write(buffer + done, read - done, &written);
      // A write that succeeds without taking a byte would otherwise repeat this loop forever.
      if (SUCCEEDED(hr) && written == 0) hr = E_FAIL;
      done += written;
    }
    count -= read;
  }
  LocalFree(buffer);
  return hr == S_FALSE ? S_OK : hr;
}

HRESULT KVRCreateComponentFactory(IWICComponentFactory** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  IWICImagingFactory* imaging = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&imaging));
  if (FAILED(hr)) return hr;
  hr = imaging->QueryInterface(IID_IWICComponentFactory, reinterpret_cast<void**>(factory));
  imaging->Release();
  return hr;
}

// Skips null entries and leaves the pointers in the array as they were, so the caller must not use
// or release them again.
void KVRReleaseAll(IUnknown** references, UINT count) {
  if (references == nullptr) return;
  for (UINT i = 0; i < count; ++i)
    if (references[i]) references[i]->Release();
}
