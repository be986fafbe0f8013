// The decoder object that the class factory makes: it answers whether a
// stream holds the maker's raw file, opens it through its one frame, makes
// the preview and thumbnail as 24-bit RGB bitmaps and relays the frame's
// progress to the callbacks a client registered.
#pragma once

#include <string>
#include <vector>

#include "codec/KVRRawFrameDecode.h"

// A new decoder asked for iid.
HRESULT KVRCreateDecoder(REFIID iid, void** object);

// The capability test on a stream's content and name, as QueryCapability
// makes it (the position is not restored here); why (may be null) receives
// the failed test as a sentence.
bool KVRCheckStream(IStream* stream, std::string* why = nullptr);

// A development of the stream's embedded thumbnail (or preview) as a 24-bit
// RGB bitmap; null when there is none, with *failure (when given) what a
// request for it answers then: E_OUTOFMEMORY when memory ran short, else
// the contract's "no thumbnail" (WINCODEC_ERR_CODECNOTHUMBNAIL) for the
// thumbnail and WINCODEC_ERR_NOTINITIALIZED for the preview.  The stream is
// left at 0.
IWICBitmapSource* KVRDevelopPicture(IStream* stream, IWICComponentFactory* factory, bool thumbnail,
                                    HRESULT* failure = nullptr);
