// The imaging factory and its small objects: memory bitmaps, colour contexts
// and component information from the registry.
#include "wic/RavWicFactory.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/rav_codepage.h"
#include "platform/rav_comactivation.h"
#include "platform/rav_registry.h"
#include "platform/rav_string.h"
#include "wic/RavWicInternal.h"

namespace {

// Bytes per pixel of the formats a memory bitmap holds; 0 for others.
UINT FormatBytes(const GUID& format) {
  // Three 8-bit channels take 3 bytes and three 16-bit channels take 6. Init turns the 0 for other
  // formats into an unknown-format error, so a new format needs a line here before a bitmap can
  // hold it.
  if (format == GUID_WICPixelFormat24bppRGB) return 3;
  if (format == GUID_WICPixelFormat48bppRGB) return 6;
  return 0;
}

// Holds its own copy of the caller's pixels, packed with no padding: a row is exactly m_width *
// m_bytes bytes, whatever stride the source had. Init has to succeed before the object is handed
// out; until then the size is 0 by 0.
class MemoryBitmap final : public RavComObjectBase<IWICBitmap> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICBitmapSource, &IID_IWICBitmap};
    return RavComQueryInterface(this, iid, object, kAnswered, 2);
  }
  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = m_width;
    *height = m_height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_format;
    return S_OK;
  }
  HRESULT GetResolution(double* x, double* y) override {
    if (x == nullptr || y == nullptr) return E_INVALIDARG;
    *x = m_dpiX;
    *y = m_dpiY;
    return S_OK;
  }
  // Only the stored numbers change. The pixels are not resampled, and the values are kept as
  // given, without a range check.
  HRESULT SetResolution(double x, double y) override {
    m_dpiX = x;
    m_dpiY = y;
    return S_OK;
  }
  // Both accepted formats store colour directly in the pixel, so there is no palette to give.
  HRESULT CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    // A null rect means the whole bitmap. The casts to INT cannot go negative: Init caps the
    // pixels at 2^31 bytes with at least 3 bytes each, which keeps both dimensions far below the
    // INT limit.
    WICRect r = {0, 0, static_cast<INT>(m_width), static_cast<INT>(m_height)};
    if (rect) r = *rect;
    // Signs are tested before the casts to unsigned below. Otherwise X = -1 with Width = 1 would
    // wrap round to a sum of 0 and pass the bounds test.
    if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0) return E_INVALIDARG;
    // The sums are made in 64 bits so that a large offset plus a large extent cannot wrap and look
    // as if it were inside the bitmap.
    if (static_cast<uint64_t>(r.X) + static_cast<uint64_t>(r.Width) > m_width ||
        static_cast<uint64_t>(r.Y) + static_cast<uint64_t>(r.Height) > m_height)
      return E_INVALIDARG;
    // An empty rectangle inside the bounds succeeds before the buffer is looked at, so a null
    // buffer is fine here. It also keeps Height - 1 below from going negative.
    if (r.Width == 0 || r.Height == 0) return S_OK;
    const uint64_t row = static_cast<uint64_t>(r.Width) * m_bytes;
    if (buffer == nullptr || stride < row) return E_INVALIDARG;
    // The last row needs only its pixels, not a full stride. For 10 by 4 pixels at 3 bytes and
    // stride 32, the need is 32 * 3 + 30 = 126 bytes, not 128.
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(r.Height - 1) + row > bufferSize) return E_INVALIDARG;
    // The source offset is counted in pixels and then scaled to bytes. With m_width 100, X 10, Y 2
    // and 3 bytes per pixel, the first row starts at (2 * 100 + 10) * 3 = 630.
    for (INT y = 0; y < r.Height; ++y)
      std::memcpy(buffer + static_cast<size_t>(stride) * static_cast<size_t>(y),
                  m_pixels.data() + (static_cast<size_t>(r.Y + y) * m_width + static_cast<size_t>(r.X)) * m_bytes,
                  static_cast<size_t>(row));
    return S_OK;
  }

  // Checks the caller's description of the buffer, then copies the pixels, so the buffer need not
  // outlive the call. Size and format are stored last, and a failed call leaves the bitmap
  // reporting 0 by 0.
  HRESULT Init(UINT width, UINT height, const GUID& format, UINT stride, UINT size, const BYTE* buffer) {
    m_bytes = FormatBytes(format);
    if (m_bytes == 0) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    if (width == 0 || height == 0 || buffer == nullptr) return E_INVALIDARG;
    const uint64_t row = static_cast<uint64_t>(width) * m_bytes;
    // Height is already known to be non-zero, so height - 1 cannot wrap. Passing this test also
    // means row * height is no more than size, so the product in the next test fits easily in 64
    // bits.
    if (stride < row || static_cast<uint64_t>(stride) * (height - 1) + row > size) return E_INVALIDARG;
    if (row * height > (1ull << 31)) return E_OUTOFMEMORY;
    // An allocation failure becomes an HRESULT here, so that the exception does not leave through
    // the COM-style call.
    try {
      m_pixels.resize(static_cast<size_t>(row * height));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    // Copies row by row because the source may have padding after each row, which the packed store
    // leaves out.
    for (UINT y = 0; y < height; ++y)
      std::memcpy(m_pixels.data() + row * y, buffer + static_cast<uint64_t>(stride) * y, static_cast<size_t>(row));
    m_width = width;
    m_height = height;
    m_format = format;
    return S_OK;
  }

 private:
  UINT m_width = 0, m_height = 0, m_bytes = 0;
  GUID m_format = GUID_NULL;
  double m_dpiX = 72.0, m_dpiY = 72.0;
  std::vector<BYTE> m_pixels;
};

// A context is filled once, either with profile bytes or with an Exif colour space value. m_type
// records which, and the getter for the other kind answers WINCODEC_ERR_NOTINITIALIZED.
class ColorContext final : public RavComObjectBase<IWICColorContext> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICColorContext};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT InitializeFromFilename(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT InitializeFromMemory(const BYTE* buffer, UINT size) override {
    if (buffer == nullptr || size == 0) return E_INVALIDARG;
    // A second initialisation is refused and leaves the first content untouched.
    if (m_type != WICColorContextUninitialized) return WINCODEC_ERR_WRONGSTATE;
    try {
      m_profile.assign(buffer, buffer + size);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    // Set only after the copy has worked, so a context whose allocation failed still counts as
    // uninitialised and can be tried again.
    m_type = WICColorContextProfile;
    return S_OK;
  }
  // 1 sRGB, 2 the wide colour space, 0xFFFF uncalibrated.
  HRESULT InitializeFromExifColorSpace(UINT value) override {
    if (value != 1 && value != 2 && value != 0xFFFF) return E_INVALIDARG;
    if (m_type != WICColorContextUninitialized) return WINCODEC_ERR_WRONGSTATE;
    m_exif = value;
    m_type = WICColorContextExifColorSpace;
    return S_OK;
  }
  HRESULT GetType(WICColorContextType* type) override {
    if (type == nullptr) return E_INVALIDARG;
    *type = m_type;
    return S_OK;
  }
  HRESULT GetProfileBytes(UINT size, BYTE* buffer, UINT* actual) override {
    if (actual == nullptr) return E_INVALIDARG;
    if (m_type != WICColorContextProfile) return WINCODEC_ERR_NOTINITIALIZED;
    *actual = static_cast<UINT>(m_profile.size());
    // A null buffer is a size query. The needed size is already in *actual, and it is also there
    // when the buffer turns out to be too small, so the caller can allocate and call again.
    if (buffer == nullptr) return S_OK;
    if (size < m_profile.size()) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::memcpy(buffer, m_profile.data(), m_profile.size());
    return S_OK;
  }
  HRESULT GetExifColorSpace(UINT* value) override {
    if (value == nullptr) return E_INVALIDARG;
    if (m_type != WICColorContextExifColorSpace) return WINCODEC_ERR_NOTINITIALIZED;
    *value = m_exif;
    return S_OK;
  }

 private:
  WICColorContextType m_type = WICColorContextUninitialized;
  UINT m_exif = 0;
  std::vector<BYTE> m_profile;
};

// Converts UTF-8 to wide text in two calls, the first only measuring. Text that cannot be
// converted gives an empty string.
std::wstring Widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  // The length of -1 makes the count include the terminator, which is cut off here: "abc" measures
  // 4 and ends up with length 3.
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// The registered information of one component (its CLSID key's values).
class ComponentInfo final : public RavComObjectBase<IWICBitmapDecoderInfo> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICComponentInfo, &IID_IWICBitmapCodecInfo, &IID_IWICBitmapDecoderInfo};
    // The list runs from the general interface to the specific one, so its order matters: a
    // component that is not a decoder answers only for the first entry.
    return RavComQueryInterface(this, iid, object, kAnswered, m_decoder ? 3 : 1);
  }

  // Reads the registry once into members, from which the getters answer; later registry changes
  // show only in MatchesPattern, which reads its keys afresh. Only a missing CLSID key is an
  // error, other absent keys and values being optional. Call it once per object, since the lists
  // are appended to.
  HRESULT Load(REFCLSID clsid) {
    char guid[39];
    RavPlatformGuidToString(clsid, guid);
    const std::string path = std::string("CLSID\\") + guid;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return WINCODEC_ERR_COMPONENTNOTFOUND;
    m_clsid = clsid;
    // A missing value is stored as empty text, and a missing flag below as 0, so a lookup cannot
    // tell absent from empty.
    for (const char* name : {"Author", "Version", "SpecVersion", "FriendlyName", "ColorManagementVersion",
                             "DeviceManufacturer", "DeviceModels", "MimeTypes", "FileExtensions", "VendorGUID",
                             "ContainerFormat"})
      m_texts.push_back({name, Text(key, name)});
    for (const char* name : {"SupportAnimation", "SupportChromaKey", "SupportLossless", "SupportMultiframe"})
      m_flags.push_back({name, Dword(key, name)});
    RegCloseKey(key);
    HKEY formats = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (path + "\\Formats").c_str(), 0, KEY_READ, &formats) == ERROR_SUCCESS) {
      char name[64];
      for (DWORD i = 0;; ++i) {
        // Reset on each pass because RegEnumKeyExA overwrites it with the length of the name it
        // returned.
        DWORD chars = sizeof name;
        if (RegEnumKeyExA(formats, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        GUID g;
        // Each subkey's name is itself the pixel format GUID; names that do not parse are skipped.
        if (RavPlatformGuidFromString(name, &g)) m_formats.push_back(g);
      }
      RegCloseKey(formats);
    }
    // A decoder is one listed among the decoder category's instances.
    char category[39];
    RavPlatformGuidToString(CATID_WICBitmapDecoders, category);
    HKEY instance = nullptr;
    // Opening the key serves purely as a test that it exists; nothing is read from it. The outcome
    // decides both the component type and which interfaces QueryInterface answers.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + category + "\\Instance\\" + guid).c_str(), 0,
                      KEY_READ, &instance) == ERROR_SUCCESS) {
      m_decoder = true;
      RegCloseKey(instance);
    }
    return S_OK;
  }

  HRESULT GetComponentType(WICComponentType* type) override {
    if (type == nullptr) return E_INVALIDARG;
    *type = m_decoder ? WICDecoder : WICPixelFormat;
    return S_OK;
  }
  HRESULT GetCLSID(CLSID* clsid) override {
    if (clsid == nullptr) return E_INVALIDARG;
    *clsid = m_clsid;
    return S_OK;
  }
  HRESULT GetSigningStatus(DWORD* status) override {
    if (status == nullptr) return E_INVALIDARG;
    *status = 1;  // authorised
    return S_OK;
  }
  HRESULT GetAuthor(UINT n, WCHAR* t, UINT* a) override { return Out("Author", n, t, a); }
  HRESULT GetVendorGUID(GUID* vendor) override { return OutGuid("VendorGUID", vendor); }
  HRESULT GetVersion(UINT n, WCHAR* t, UINT* a) override { return Out("Version", n, t, a); }
  HRESULT GetSpecVersion(UINT n, WCHAR* t, UINT* a) override { return Out("SpecVersion", n, t, a); }
  HRESULT GetFriendlyName(UINT n, WCHAR* t, UINT* a) override { return Out("FriendlyName", n, t, a); }
  HRESULT GetContainerFormat(GUID* format) override { return OutGuid("ContainerFormat", format); }
  HRESULT GetPixelFormats(UINT size, GUID* formats, UINT* actual) override {
    if (actual == nullptr) return E_INVALIDARG;
    *actual = static_cast<UINT>(m_formats.size());
    if (formats == nullptr) return S_OK;
    // The size counts GUIDs, not bytes, and *actual already holds the number needed.
    if (size < m_formats.size()) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    for (size_t i = 0; i < m_formats.size(); ++i) formats[i] = m_formats[i];
    return S_OK;
  }
  HRESULT GetColorManagementVersion(UINT n, WCHAR* t, UINT* a) override {
    return Out("ColorManagementVersion", n, t, a);
  }
  HRESULT GetDeviceManufacturer(UINT n, WCHAR* t, UINT* a) override { return Out("DeviceManufacturer", n, t, a); }
  HRESULT GetDeviceModels(UINT n, WCHAR* t, UINT* a) override { return Out("DeviceModels", n, t, a); }
  HRESULT GetMimeTypes(UINT n, WCHAR* t, UINT* a) override { return Out("MimeTypes", n, t, a); }
  HRESULT GetFileExtensions(UINT n, WCHAR* t, UINT* a) override { return Out("FileExtensions", n, t, a); }
  HRESULT DoesSupportAnimation(BOOL* s) override { return Flag("SupportAnimation", s); }
  HRESULT DoesSupportChromakey(BOOL* s) override { return Flag("SupportChromaKey", s); }
  HRESULT DoesSupportLossless(BOOL* s) override { return Flag("SupportLossless", s); }
  HRESULT DoesSupportMultiframe(BOOL* s) override { return Flag("SupportMultiframe", s); }
  // Compares the given type with each whole entry of the comma-separated list, exactly and with
  // case. In "image/a,image/b" the comma is at 7, so the second entry starts at 8.
  HRESULT MatchesMimeType(LPCWSTR mime, BOOL* matches) override {
    if (mime == nullptr || matches == nullptr) return E_INVALIDARG;
    *matches = FALSE;
    const std::wstring list = Widen(Find("MimeTypes"));
    size_t at = 0;
    // Equality is allowed so that a list ending in a comma still gives a last, empty entry; substr
    // accepts a start equal to the length.
    while (at <= list.size()) {
      const size_t comma = list.find(L',', at);
      const std::wstring one = list.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
      if (one == mime) *matches = TRUE;
      if (comma == std::wstring::npos) break;
      at = comma + 1;
    }
    return S_OK;
  }
  HRESULT MatchesPattern(IStream* stream, BOOL* matches) override;
  HRESULT CreateInstance(IWICBitmapDecoder** decoder) override {
    if (decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    // Goes through normal COM activation with the CLSID that Load stored, so the decoder's own
    // module makes the object.
    return CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                            reinterpret_cast<void**>(decoder));
  }

 private:
  static std::string Text(HKEY key, const char* name) {
    DWORD type = 0, size = 0;
    // The first query only learns type and size. Anything other than a REG_SZ of 1 to 65536 bytes
    // reads as empty text, which also bounds the allocation below.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size == 0 || size > 65536)
      return {};
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return {};
    return std::string(reinterpret_cast<const char*>(data.data()));
  }
  // Gives 0 for a value that is missing or of another type, the same as for a stored 0.
  // MatchesPattern relies on this: an absent Length makes the pattern unusable.
  static DWORD Dword(HKEY key, const char* name) {
    DWORD type = 0, value = 0, size = 4;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return 0;
    return value;
  }
  std::string Find(const char* name) const {
    for (const auto& [n, v] : m_texts)
      if (_stricmp(n.c_str(), name) == 0) return v;
    return {};
  }
  // Shared path of the text getters: find the stored UTF-8 text, widen it, and leave the size and
  // buffer handling to RavWicCopyText.
  HRESULT Out(const char* name, UINT size, WCHAR* text, UINT* actual) const {
    return RavWicCopyText(Widen(Find(name)), size, text, actual);
  }
  HRESULT OutGuid(const char* name, GUID* out) const {
    if (out == nullptr) return E_INVALIDARG;
    *out = GUID_NULL;
    // A missing value is found as empty text, so absent and malformed GUIDs end in the same
    // property-not-found error.
    return RavPlatformGuidFromString(Find(name).c_str(), out) ? S_OK : WINCODEC_ERR_PROPERTYNOTFOUND;
  }
  HRESULT Flag(const char* name, BOOL* out) const {
    if (out == nullptr) return E_INVALIDARG;
    *out = FALSE;
    // A non-zero number of whatever size becomes TRUE, and a name that was not loaded leaves FALSE
    // with S_OK.
    for (const auto& [n, v] : m_flags)
      if (_stricmp(n.c_str(), name) == 0) *out = v != 0 ? TRUE : FALSE;
    return S_OK;
  }

  CLSID m_clsid = GUID_NULL;
  bool m_decoder = false;
  std::vector<std::pair<std::string, std::string>> m_texts;
  std::vector<std::pair<std::string, DWORD>> m_flags;
  std::vector<GUID> m_formats;
};

// Tests the stream against the byte patterns in the numbered subkeys 0, 1, 2 and so on under
// Patterns. One match is enough. No match is still S_OK, with *matches left FALSE.
HRESULT ComponentInfo::MatchesPattern(IStream* stream, BOOL* matches) {
  if (stream == nullptr || matches == nullptr) return E_INVALIDARG;
  *matches = FALSE;
  char guid[39];
  RavPlatformGuidToString(m_clsid, guid);
  const std::string base = std::string("CLSID\\") + guid + "\\Patterns";
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  // Seeking by zero from the current place moves nothing but reports the position, which is needed
  // to put the stream back at the end.
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &here);
  if (FAILED(hr)) return hr;
  // The numbering must have no gaps: if 0 and 2 exist but 1 does not, the loop ends at 1 and 2 is
  // not tried. At most 64 patterns are looked at.
  for (int i = 0; i < 64 && !*matches; ++i) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (base + "\\" + std::to_string(i)).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      break;
    const DWORD position = Dword(key, "Position"), length = Dword(key, "Length");
    BYTE pattern[64] = {};
    DWORD type = 0, size = sizeof pattern;
    // A pattern longer than 64 bytes makes the query fail. Requiring length <= size therefore also
    // keeps the later read and comparison within their 64-byte arrays.
    const bool ok = RegQueryValueExA(key, "Pattern", nullptr, &type, pattern, &size) == ERROR_SUCCESS &&
                    type == REG_BINARY && length > 0 && length <= size;
    RegCloseKey(key);
    // An unusable entry is passed over without ending the search, unlike a missing key. The key is
    // closed first so that this path does not leak it.
    if (!ok) continue;
    LARGE_INTEGER at{};
    at.QuadPart = position;
    BYTE read[64] = {};
    ULONG got = 0;
    // Position counts from the start of the stream, not from where the caller left it. A short
    // read is no match: a pattern of length 8 cannot match when only 5 bytes remain there.
    if (SUCCEEDED(stream->Seek(at, STREAM_SEEK_SET, nullptr)) && SUCCEEDED(stream->Read(read, length, &got)) &&
        got == length && std::memcmp(read, pattern, length) == 0)
      *matches = TRUE;
  }
  // The loop has moved the stream, so the caller's position is put back whether or not a pattern
  // matched.
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return S_OK;
}

// Makes the objects above and passes on the reference each one is created with, which the caller
// must release. The factory keeps no state of its own and does not track what it made.
class Factory final : public RavComObjectBase<IWICComponentFactory> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICImagingFactory, &IID_IWICComponentFactory};
    return RavComQueryInterface(this, iid, object, kAnswered, 2);
  }
  HRESULT CreateComponentInfo(REFCLSID component, IWICComponentInfo** info) override {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    auto* made = new (std::nothrow) ComponentInfo();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = made->Load(component);
    if (FAILED(hr)) {
      // Releasing the creation reference destroys the half-loaded object, while *info stays null
      // for the caller.
      made->Release();
      return hr;
    }
    *info = made;
    return S_OK;
  }
  HRESULT CreateColorContext(IWICColorContext** context) override {
    if (context == nullptr) return E_INVALIDARG;
    *context = new (std::nothrow) ColorContext();
    return *context ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                 UINT bufferSize, BYTE* buffer, IWICBitmap** bitmap) override {
    if (bitmap == nullptr) return E_INVALIDARG;
    *bitmap = nullptr;
    auto* made = new (std::nothrow) MemoryBitmap();
    if (made == nullptr) return E_OUTOFMEMORY;
    // The object is published only after Init has accepted and copied the pixels; on failure it is
    // released and *bitmap stays null.
    const HRESULT hr = made->Init(width, height, format, stride, bufferSize, buffer);
    if (FAILED(hr)) {
      made->Release();
      return hr;
    }
    *bitmap = made;
    return S_OK;
  }
  HRESULT CreateMetadataReader(REFGUID format, const GUID* /*vendor*/, DWORD options, IStream* stream,
                               IWICMetadataReader** reader) override {
    if (reader == nullptr) return E_INVALIDARG;
    *reader = nullptr;
    if (stream == nullptr) return E_INVALIDARG;
    // Only the IFD format has a reader here; the vendor preference plays no part in the choice.
    if (format != GUID_MetadataFormatIfd) return WINCODEC_ERR_COMPONENTNOTFOUND;
    return RavWicCreateIfdReader(stream, options, reader);
  }
  HRESULT CreateQueryReaderFromBlockReader(IWICMetadataBlockReader* block, IWICMetadataQueryReader** reader) override {
    return RavWicCreateQueryReader(block, reader);
  }
};

// Common way to a factory for both class activation and RavWicCreateComponentFactory. Aggregation
// is refused, so outer must be null.
HRESULT CreateFactory(IUnknown* outer, REFIID iid, void** object) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* factory = new (std::nothrow) Factory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, object);
  // QueryInterface took its own reference on success, so the creation reference is dropped either
  // way. On success the caller holds the only one; on failure this destroys the factory.
  factory->Release();
  return hr;
}

}  // namespace

// Ties the imaging factory's CLSID to CreateFactory, so that activation by class needs no
// registered module for it.
void RavWicRegisterImagingFactory() { RavComRegisterBuiltinClass(CLSID_WICImagingFactory, CreateFactory); }

// Makes the factory directly, without depending on RavWicRegisterImagingFactory having run. The
// caller owns the returned reference.
HRESULT RavWicCreateComponentFactory(IWICComponentFactory** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  return CreateFactory(nullptr, IID_IWICComponentFactory, reinterpret_cast<void**>(factory));
}
