// The frame's metadata block: one IFD reader made by the imaging factory
// over the stream's first directory, the enumerator over the held readers,
// and the small stream and query helpers that the decoder and the frame
// share.  The codec parses no metadata itself for this.
#pragma once

#include <cstdint>
#include <vector>

#include "wic/RavWicInterfaces.h"

// The readers a frame exposes as its metadata blocks.
class DNGBlockReader {
 public:
  DNGBlockReader() = default;
  virtual ~DNGBlockReader();
  DNGBlockReader(const DNGBlockReader&) = delete;
  DNGBlockReader& operator=(const DNGBlockReader&) = delete;

  // Holds the IFD reader (its format must be the IFD format) in place of
  // any held before.
  HRESULT Initialize(IStream* stream, IWICComponentFactory* factory, IWICMetadataReader* reader);
  HRESULT GetCount(UINT* count) const;
  HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) const;
  HRESULT GetEnumerator(IEnumUnknown** enumerator) const;

 private:
  void ReleaseReaders();
  std::vector<IUnknown*> m_readers;
};

// A new enumerator over references (each referenced again), at position 0.
HRESULT KVRCreateEnumerator(const std::vector<IUnknown*>& references, IEnumUnknown** enumerator);

// Stream helpers: two or four single-byte reads in the given order (0x4949
// little-endian, 0x4D4D big-endian; another order leaves 0).
HRESULT KVRReadUInt16(IStream* stream, WORD byteOrder, WORD* value);
HRESULT KVRReadUInt32(IStream* stream, WORD byteOrder, DWORD* value);
// The first two bytes as a little-endian word (0x4949 or 0x4D4D for TIFF).
HRESULT KVRReadByteOrder(IStream* stream, WORD* order);
// The IFD reader of the stream's first directory; for the JPEG APP1 form,
// of the TIFF inside its "Exif" segment.
HRESULT KVRCreateIfdReader(IStream* stream, IWICComponentFactory* factory, IWICMetadataReader** reader);
// The JPEG APP1 form of a ".kvr" file: SOI, an APP1 marker, its length and
// "Exif", two zero bytes, then the TIFF header at this offset.
inline constexpr int kKVRApp1TiffBase = 12;
// True when the first kKVRApp1TiffBase bytes of a stream start that form.
bool KVRIsApp1Exif(const BYTE* head);
// A query reader below name: a single directory (index 0) or the index-th
// of several.
HRESULT KVRGetSubQueryReader(LPCWSTR name, UINT index, IWICMetadataQueryReader* reader,
                             IWICMetadataQueryReader** subReader);
HRESULT KVRGetFirstSubIfdReader(UINT index, IWICMetadataQueryReader* reader, IWICMetadataQueryReader** subReader);
// "/{ushort=tag}" of a query reader.
HRESULT KVRGetTagValue(IWICMetadataQueryReader* reader, UINT tag, PROPVARIANT* value);
// Copies count bytes from the source's position to the target in pieces of
// at most 65,536 bytes.
HRESULT KVRCopyStreamBytes(IStream* source, IStream* target, ULONGLONG count);
HRESULT KVRCreateComponentFactory(IWICComponentFactory** factory);
void KVRReleaseAll(IUnknown** references, UINT count);
