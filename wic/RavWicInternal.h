// Helpers shared by the imaging factory's objects.
#pragma once

#include <string>

#include "wic/RavWicInterfaces.h"

// The query reader at the root of a block reader ("/ifd" is its first IFD
// reader).
HRESULT RavWicCreateQueryReader(IWICMetadataBlockReader* block, IWICMetadataQueryReader** reader);

// The imaging component's text protocol: actual receives the characters
// with the terminator; a null buffer with size 0 only asks for that;
// WINCODEC_ERR_INSUFFICIENTBUFFER when size is too small.
HRESULT RavWicCopyText(const std::wstring& text, UINT size, WCHAR* buffer, UINT* actual);
