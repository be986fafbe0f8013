// The imaging factory of this system: the one object through which codecs
// and clients get the imaging component's services.  It makes
//   - metadata readers for TIFF directories (IFD format only), parsed when
//     made from the directory at the stream's position;
//   - query readers over a metadata block reader, which resolve paths such
//     as "/ifd/{ushort=271}", "/ifd/exif/{ushort=33434}" and "/ifd/sub";
//   - bitmaps that hold a copy of 24-bit RGB pixels from memory;
//   - colour contexts (Exif colour space or profile bytes);
//   - component information read from the registry.
// The factory is a built-in class: RavWicRegisterImagingFactory makes
// CoCreateInstance(CLSID_WICImagingFactory) find it.
#pragma once

#include "wic/RavWicInterfaces.h"

// Registers the factory class with the activation layer (idempotent).
void RavWicRegisterImagingFactory();

// A new factory (one reference), as CoCreateInstance would give it.
HRESULT RavWicCreateComponentFactory(IWICComponentFactory** factory);

// Limits of the directory parser: nested directories (Exif, GPS,
// interoperability, sub-IFDs) are followed to this depth, each directory at
// most once, at most this many directories and value bytes per reader.
constexpr int kRavWicMaxIfdDepth = 8;
constexpr int kRavWicMaxIfdCount = 64;
constexpr uint64_t kRavWicMaxValueBytes = 64u << 20;

// The reader of the TIFF directory at the stream's current position
// (offsets count from the stream's start; options WICPersistOptionBigEndian
// for big-endian files).  WINCODEC_ERR_BADMETADATAHEADER when the directory
// does not parse.
HRESULT RavWicCreateIfdReader(IStream* stream, DWORD options, IWICMetadataReader** reader);
