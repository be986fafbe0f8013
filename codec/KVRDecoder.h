// The decoder object that the class factory makes: it answers whether a
// stream holds the maker's raw file, opens it through its one frame, makes
// the preview and thumbnail as 24-bit RGB bitmaps and relays the frame's
// progress to the callbacks a client registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/KVRRawFrameDecode.h"

// A new decoder asked for iid.
HRESULT KVRCreateDecoder(REFIID iid, void** object);

// The tag whose presence in IFD 0 makes a file a DNG.
constexpr uint16_t kKVRDngVersionTag = 50706;

// The one name rule of the maker's files: the name's last part (after the
// last '/' or backslash) ends in ".kvr", in any letter case ("x.kvrx",
// "kvrshot" and "photo.kvr/raw" do not).
bool KVRHasKvrName(const std::string& name);
// The rule on the name the stream's Stat gives; true for a stream without
// a name (or whose Stat fails).  May throw std::bad_alloc.
bool KVRStreamHasKvrName(IStream* stream);

// The capability test on a stream's content and name, as QueryCapability
// makes it (the position is not restored here): a named stream must have
// the maker's name (KVRHasKvrName; an unnamed one is judged by content
// only), and its content a TIFF header (plain or in a JPEG APP1 segment)
// whose IFD 0 has no DNG version, an Exif IFD with a "ZOT" maker note and a
// colour filter array image in IFD 0.  why (may be null) receives the failed
// test as a sentence.  The information tool and kvrdecode (through
// QueryCapability) take their ".kvr" verdict from it.
bool KVRCheckStream(IStream* stream, std::string* why = nullptr);

// A development of the stream's embedded thumbnail (or preview) as a 24-bit
// RGB bitmap; null when there is none, with *failure (when given) what a
// request for it answers then: E_OUTOFMEMORY when memory ran short, else
// the contract's "no thumbnail" (WINCODEC_ERR_CODECNOTHUMBNAIL) for the
// thumbnail and WINCODEC_ERR_NOTINITIALIZED for the preview.  The stream is
// left at 0.
IWICBitmapSource* KVRDevelopPicture(IStream* stream, IWICComponentFactory* factory, bool thumbnail,
                                    HRESULT* failure = nullptr);

// The rule both the decoder and the information tool judge an embedded
// picture by (IFD 1's thumbnail, IFD 2's preview): a picture the file
// declares (JPEGInterchangeFormat and its length in the IFD, or an IFD
// the chain names but that cannot be read) must lie inside the file and
// begin as a JPEG stream (FF D8 FF); the decoder then develops it.  The fault as a sentence naming the block ("thumbnail (IFD
// 1): JPEG stream cut (694 bytes at 14624)"), empty when the picture is
// whole or the file declares none (*declared, when given, tells which).
// The stream is left at 0.
std::string KVREmbeddedPictureFault(IStream* stream, bool thumbnail, bool* declared = nullptr);
