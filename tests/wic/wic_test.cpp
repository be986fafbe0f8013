/*
 * Tests a WIC component factory through its COM interfaces: metadata readers and path queries over
 * TIFF directories, in-memory bitmaps, and decoder information read from a registry file. For
 * metadata, bytes become a stream, the stream a reader at the first IFD, and a small block reader
 * wraps that so the factory can build a query reader on it. The fixture runs this chain once per
 * byte order, while the plain tests create and release their own factory. References are counted
 * by hand, so each helper's hand-over of ownership matters when editing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rav_comactivation.h"
#include "platform/rav_registrar.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"
#include "wic/RavWicFactory.h"

namespace {

// The caller owns the returned stream and must release it. On failure the expectation is recorded
// and the pointer, null unless the call set it, is still returned.
IStream* StreamOf(const std::vector<uint8_t>& bytes) {
  IStream* s = nullptr;
  EXPECT_EQ(RavPlatformCreateMemoryStream(bytes.data(), bytes.size(), &s), S_OK);
  return s;
}

// The first IFD's reader, made as a decoder makes it: byte order and offset
// from the header, stream positioned at the IFD.
HRESULT ReaderAtFirstIfd(IWICComponentFactory* factory, IStream* stream, IWICMetadataReader** reader) {
  uint8_t header[8];
  ULONG got = 0;
  LARGE_INTEGER at{};
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  stream->Read(header, 8, &got);
  // Only the first byte picks the order: 'M' means big-endian, anything else little-endian. The
  // bytes 8, 0, 0, 0 after an 'I' header thus give offset 8.
  const bool big = header[0] == 'M';
  const uint32_t offset = big ? (header[4] << 24 | header[5] << 16 | header[6] << 8 | header[7])
                              : (header[7] << 24 | header[6] << 16 | header[5] << 8 | header[4]);
  at.QuadPart = offset;
  // The reader is given no offset, so the stream position is what tells it where the directory
  // starts.
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  return factory->CreateMetadataReader(GUID_MetadataFormatIfd, &GUID_VendorMicrosoft,
                                       big ? WICPersistOptionBigEndian : WICPersistOptionLittleEndian, stream, reader);
}

// A block reader holding one reader, as a frame does.
class OneBlock final : public RavComObjectBase<IWICMetadataBlockReader> {
 public:
  // Takes its own reference, which lets the creator release its pointer straight after
  // construction.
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
  // Hands out a new reference through QueryInterface, which the caller must release. Any index but
  // 0 leaves the output null.
  HRESULT GetReaderByIndex(UINT i, IWICMetadataReader** r) override {
    *r = nullptr;
    if (i != 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
    return m_reader->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(r));
  }
  HRESULT GetEnumerator(IEnumUnknown** e) override {
    *e = nullptr;
    return E_NOTIMPL;
  }

 private:
  IWICMetadataReader* m_reader;
};

// The bool parameter is the byte order of the built file, true for big-endian.
class Metadata : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(RavWicCreateComponentFactory(&m_factory), S_OK); }
  // Runs even when SetUp or Open failed part way, hence the null checks.
  void TearDown() override {
    if (m_query) m_query->Release();
    if (m_factory) m_factory->Release();
  }
  // Each local reference is dropped once the next object has been made from it, so afterwards the
  // fixture holds only the query reader, which has to keep the block and its reader alive.
  void Open(const std::vector<uint8_t>& file) {
    IStream* stream = StreamOf(file);
    IWICMetadataReader* reader = nullptr;
    ASSERT_EQ(ReaderAtFirstIfd(m_factory, stream, &reader), S_OK);
    // The reader parsed everything when made: the stream may go.
    stream->Release();
    auto* block = new OneBlock(reader);
    reader->Release();
    ASSERT_EQ(m_factory->CreateQueryReaderFromBlockReader(block, &m_query), S_OK);
    block->Release();
  }

  IWICComponentFactory* m_factory = nullptr;
  IWICMetadataQueryReader* m_query = nullptr;
};

TEST_P(Metadata, QueriesResolveTagsAndNestedDirectories) {
  KvrBuilderOptions o;
  o.bigEndian = GetParam();
  o.settingsBlob.assign(96, 0);
  // Values wrap at a byte (i = 86 gives 258, stored as 2) but do not repeat within 96 entries, so
  // shifted or swapped bytes would show.
  for (int i = 0; i < 96; ++i) o.settingsBlob[i] = static_cast<uint8_t>(i * 3);
  Open(KvrBuilder(o).Build());

  PROPVARIANT v;
  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/{ushort=271}", &v), S_OK);
  ASSERT_EQ(v.vt, VT_LPSTR);
  EXPECT_STREQ(v.pszVal, "KORVEL");
  PropVariantClear(&v);

  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/exif/{ushort=34855}", &v), S_OK);
  EXPECT_EQ(v.vt, VT_UI2);
  EXPECT_EQ(v.uiVal, 100);
  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/exif/{ushort=33434}", &v), S_OK);
  // A rational arrives packed in 64 bits, numerator in the low half and denominator in the high
  // half: here 1/60.
  ASSERT_EQ(v.vt, VT_UI8);
  EXPECT_EQ(v.uhVal.u.LowPart, 1u);
  EXPECT_EQ(v.uhVal.u.HighPart, 60u);
  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/{ushort=33421}", &v), S_OK);
  ASSERT_EQ(v.vt, VT_VECTOR | VT_UI2);
  EXPECT_EQ(v.caui.cElems, 2u);
  EXPECT_EQ(v.caui.pElems[1], 2);
  PropVariantClear(&v);
  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/exif/{ushort=37500}", &v), S_OK);
  EXPECT_EQ(v.vt, VT_BLOB);
  EXPECT_EQ(std::memcmp(v.blob.pBlobData, "ZOT", 3), 0);
  PropVariantClear(&v);

  // The sub-IFD as a query reader, and the saved settings in it.
  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/sub", &v), S_OK);
  ASSERT_EQ(v.vt, VT_UNKNOWN);
  IWICMetadataQueryReader* sub = nullptr;
  ASSERT_EQ(v.punkVal->QueryInterface(IID_IWICMetadataQueryReader, reinterpret_cast<void**>(&sub)), S_OK);
  // QueryInterface gave sub its own reference, so clearing the variant does not end the nested
  // reader.
  PropVariantClear(&v);
  PROPVARIANT blob;
  // Paths given to the nested reader start at its own directory, without the /ifd/sub prefix, yet
  // its location below is reported from the root.
  ASSERT_EQ(sub->GetMetadataByName(L"/{ushort=60728}", &blob), S_OK);
  ASSERT_EQ(blob.vt, VT_BLOB);
  ASSERT_EQ(blob.blob.cbSize, 96u);
  EXPECT_EQ(std::vector<uint8_t>(blob.blob.pBlobData, blob.blob.pBlobData + 96), o.settingsBlob);
  PropVariantClear(&blob);
  WCHAR location[64];
  UINT chars = 0;
  ASSERT_EQ(sub->GetLocation(64, location, &chars), S_OK);
  EXPECT_STREQ(location, L"/ifd/sub");
  sub->Release();
  ASSERT_EQ(m_query->GetMetadataByName(L"/ifd/sub/{ushort=60728}", &blob), S_OK);
  EXPECT_EQ(blob.blob.cbSize, 96u);
  PropVariantClear(&blob);

  // Missing and malformed paths.
  const std::pair<const wchar_t*, HRESULT> misses[] = {
      {L"/ifd/{ushort=9}", WINCODEC_ERR_PROPERTYNOTFOUND},
      {L"/ifd/gps/{ushort=1}", WINCODEC_ERR_PROPERTYNOTFOUND},
      {L"/ifd/{ushort=271}/{ushort=1}", WINCODEC_ERR_PROPERTYNOTFOUND},
      {L"/ifd/sub[1]", WINCODEC_ERR_PROPERTYNOTFOUND},
      {L"/xmp", WINCODEC_ERR_PROPERTYNOTFOUND},
      {L"/ifd/{ushort=70000}", WINCODEC_ERR_INVALIDQUERYREQUEST},
      {L"ifd", WINCODEC_ERR_INVALIDQUERYREQUEST},
      {L"/ifd//exif", WINCODEC_ERR_INVALIDQUERYREQUEST},
  };
  // Well-formed paths that lead nowhere report a missing property. The last three are malformed:
  // 70000 does not fit a ushort, "ifd" lacks its leading slash, and "//" holds an empty step.
  for (const auto& [path, hr] : misses) {
    EXPECT_EQ(m_query->GetMetadataByName(path, &v), hr) << static_cast<const void*>(path);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Metadata, ::testing::Bool());

// A little-endian TIFF of hand-made directories.
struct TinyTiff {
  // The header's offset is 8, its own length, so the first directory appended becomes IFD 0.
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  void Put16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t v) {
    Put16(static_cast<uint16_t>(v));
    Put16(static_cast<uint16_t>(v >> 16));
  }
  // Appends one 12-byte entry. The caller writes the entry count before the entries and the
  // next-directory offset after them; nothing here keeps the count in step.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(tag);
    Put16(type);
    Put32(count);
    Put32(value);
  }
};

TEST(MetadataHostile, LoopsDepthAndBadValuesStayBounded) {
  IWICComponentFactory* factory = nullptr;
  ASSERT_EQ(RavWicCreateComponentFactory(&factory), S_OK);
  // IFD 0 at 8: Exif pointing back at IFD 0, sub-IFDs chaining into
  // each other (each at 8 + 2 + 12 * 3 + 4 = 50 apart), a value far past the end.
  TinyTiff t;
  // Comes to 50, where the second directory starts; it must change if IFD 0 gains or loses an
  // entry.
  const uint32_t second = 8 + 2 + 3 * 12 + 4;
  t.Put16(3);
  t.Entry(271, 2, 1000000, 0x7FFFFF00);
  t.Entry(330, 4, 1, second);
  t.Entry(34665, 4, 1, 8);
  t.Put32(0);
  t.Put16(3);
  // Four bytes fit in the value field itself, so this is the text "abc" with its terminator, not
  // an offset.
  t.Entry(305, 2, 4, 'a' | 'b' << 8 | 'c' << 16);
  // Those bytes are the count 3 and the start of entry 271, giving offsets 0x010F0003 and
  // 0x42400002, both far beyond the 92-byte file.
  t.Entry(330, 4, 2, 8);  // two offsets read from the bytes at 8, whatever they are
  // Points the second directory at itself.
  t.Entry(330, 4, 1, second);
  t.Put32(0);
  IStream* stream = StreamOf(t.b);
  IWICMetadataReader* reader = nullptr;
  ASSERT_EQ(ReaderAtFirstIfd(factory, stream, &reader), S_OK);
  UINT count = 0;
  ASSERT_EQ(reader->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);  // 271 had no readable value
  PROPVARIANT id, value;
  PropVariantInit(&id);
  id.vt = VT_UI2;
  id.uiVal = 34665;
  ASSERT_EQ(reader->GetValue(nullptr, &id, &value), S_OK);
  // The entry stays as its plain offset number instead of becoming a nested reader.
  EXPECT_EQ(value.vt, VT_UI4);  // a loop is not followed
  id.uiVal = 330;
  ASSERT_EQ(reader->GetValue(nullptr, &id, &value), S_OK);
  ASSERT_EQ(value.vt, VT_UNKNOWN);
  PropVariantClear(&value);
  reader->Release();

  // Directories that do not parse: the reader is refused.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 200, 0},
                                          std::vector<uint8_t>{'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F}}) {
    // The first input announces 200 entries and holds none; the second's header points to
    // 0x7FFFFFF0 in an 8-byte file.
    IStream* s = StreamOf(bad);
    EXPECT_EQ(ReaderAtFirstIfd(factory, s, &reader), WINCODEC_ERR_BADMETADATAHEADER);
    // The variable still held the released reader's address, so null shows that the failed call
    // overwrote it.
    EXPECT_EQ(reader, nullptr);
    s->Release();
  }
  stream->Release();
  factory->Release();
}

TEST(Bitmap, HoldsACopyAndChecksRectangles) {
  IWICComponentFactory* factory = nullptr;
  ASSERT_EQ(RavWicCreateComponentFactory(&factory), S_OK);
  std::vector<BYTE> pixels(4 * 3 * 3);
  // Each byte equals its index, so the pixel at row r, column c starts with the value 12r + 3c.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i);
  IWICBitmap* bitmap = nullptr;
  // Four pixels of three bytes need a stride of 12, so 11 is refused.
  EXPECT_EQ(factory->CreateBitmapFromMemory(4, 3, GUID_WICPixelFormat24bppRGB, 11, 36, pixels.data(), &bitmap),
            E_INVALIDARG);
  ASSERT_EQ(factory->CreateBitmapFromMemory(4, 3, GUID_WICPixelFormat24bppRGB, 12, 36, pixels.data(), &bitmap), S_OK);
  // Wiping the source proves the bitmap kept its own copy.
  pixels.assign(pixels.size(), 0);
  UINT w = 0, h = 0;
  ASSERT_EQ(bitmap->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 3u);
  BYTE out[12] = {};
  const WICRect rect = {1, 1, 2, 2};
  // Two pixels make 6 bytes a row and two rows make 12, the smallest stride and buffer that fit.
  ASSERT_EQ(bitmap->CopyPixels(&rect, 6, 12, out), S_OK);
  EXPECT_EQ(out[0], 15);  // row 1, column 1
  EXPECT_EQ(out[6], 27);
  // In turn: negative x, negative width, a right edge of 5 in a 4-wide bitmap, and a width whose
  // byte count overflows 32 bits.
  const WICRect bad[] = {{-1, 0, 1, 1}, {0, 0, -1, 1}, {3, 0, 2, 1}, {0, 0, 0x7FFFFFFF, 1}};
  for (const WICRect& r : bad) {
    BYTE untouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(bitmap->CopyPixels(&r, 6, 6, untouched), E_INVALIDARG);
    EXPECT_EQ(untouched[0], 9);
  }
  // One byte short of the 12 needed.
  EXPECT_EQ(bitmap->CopyPixels(&rect, 6, 11, out), E_INVALIDARG);
  bitmap->Release();
  factory->Release();
}

TEST(ComponentInfo, ReadsTheRegistry) {
  RavTestTempDir dir;
  // Must precede the registry update and the lookups, which are meant to share this temporary
  // file.
  setenv("KVR_REGISTRY_FILE", dir.file("r.reg").c_str(), 1);
  static const CLSID kClass = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  static const BYTE kPattern[] = {'I', 'I', 42, 0};
  static const RavRegistrarValue kInfo[] = {{"FriendlyName", REG_SZ, "Test Decoder", 0, nullptr, 0},
                                            {"FileExtensions", REG_SZ, ".abc,.def", 0, nullptr, 0},
                                            {"MimeTypes", REG_SZ, "image/a,image/b", 0, nullptr, 0},
                                            {"SupportLossless", REG_DWORD, nullptr, 1, nullptr, 0}};
  static const RavRegistrarValue kPat[] = {{"Position", REG_DWORD, nullptr, 0, nullptr, 0},
                                           {"Length", REG_DWORD, nullptr, 4, nullptr, 0},
                                           {"Pattern", REG_BINARY, nullptr, 0, kPattern, 4}};
  // Three keys describe the class itself, spelled as kClass prints; the format is carried by a
  // subkey name with no values. The fourth lists the class as an instance under another class id.
  static const RavRegistrarKey kKeys[] = {
      {0, "CLSID\\{12345678-0001-0002-0304-05060708090A}", RavRegistrarMode::None, kInfo, 4},
      {0, "CLSID\\{12345678-0001-0002-0304-05060708090A}\\Patterns\\0", RavRegistrarMode::None, kPat, 3},
      {0, "CLSID\\{12345678-0001-0002-0304-05060708090A}\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC915}",
       RavRegistrarMode::None, nullptr, 0},
      {0, "CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\{12345678-0001-0002-0304-05060708090A}",
       RavRegistrarMode::None, nullptr, 0},
  };
  ASSERT_EQ(RavRegistrarUpdate(kKeys, 4, nullptr, 0, true), S_OK);

  IWICComponentFactory* factory = nullptr;
  ASSERT_EQ(RavWicCreateComponentFactory(&factory), S_OK);
  IWICComponentInfo* info = nullptr;
  const CLSID other = {1, 1, 1, {1}};
  EXPECT_EQ(factory->CreateComponentInfo(other, &info), WINCODEC_ERR_COMPONENTNOTFOUND);
  ASSERT_EQ(factory->CreateComponentInfo(kClass, &info), S_OK);
  IWICBitmapDecoderInfo* decoder = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(&decoder)), S_OK);
  UINT actual = 0;
  EXPECT_EQ(decoder->GetFriendlyName(0, nullptr, &actual), S_OK);
  // Twelve characters plus the terminator; a null buffer of size 0 asks only for the length.
  EXPECT_EQ(actual, 13u);
  WCHAR text[8];
  EXPECT_EQ(decoder->GetFriendlyName(8, text, &actual), WINCODEC_ERR_INSUFFICIENTBUFFER);
  WCHAR ext[32];
  ASSERT_EQ(decoder->GetFileExtensions(32, ext, &actual), S_OK);
  EXPECT_STREQ(ext, L".abc,.def");
  BOOL yes = FALSE;
  // Matches the second item of the comma-separated list, so the list must be split.
  EXPECT_EQ(decoder->MatchesMimeType(L"image/b", &yes), S_OK);
  EXPECT_TRUE(yes);
  EXPECT_EQ(decoder->DoesSupportLossless(&yes), S_OK);
  EXPECT_TRUE(yes);
  GUID formats[2];
  ASSERT_EQ(decoder->GetPixelFormats(2, formats, &actual), S_OK);
  ASSERT_EQ(actual, 1u);
  EXPECT_EQ(formats[0], GUID_WICPixelFormat48bppRGB);
  const std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  IStream* s = StreamOf(tiff);
  LARGE_INTEGER at{};
  // Starting away from 0 shows that the match looks at the pattern's absolute position and then
  // puts the stream back at 5.
  at.QuadPart = 5;
  s->Seek(at, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(decoder->MatchesPattern(s, &yes), S_OK);
  EXPECT_TRUE(yes);
  ULARGE_INTEGER here{};
  at.QuadPart = 0;
  // A zero move from the current position just reports where the stream stands.
  s->Seek(at, STREAM_SEEK_CUR, &here);
  EXPECT_EQ(here.QuadPart, 5u);
  s->Release();
  decoder->Release();
  info->Release();

  // The factory through activation, once registered.
  RavWicRegisterImagingFactory();
  IWICImagingFactory* viaCom = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             reinterpret_cast<void**>(&viaCom)),
            S_OK);
  // A failed expectation does not stop the test, so the pointer may still be null.
  if (viaCom) viaCom->Release();
  factory->Release();
  unsetenv("KVR_REGISTRY_FILE");
}

}  // namespace
