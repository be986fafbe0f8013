/*
 * Tests a raw-image codec through its COM interfaces: progress reports and cancelling during a
 * pixel copy, then the metadata readers, the reader enumerator, native bytes and colour contexts
 * of a frame. Each test builds a file in memory with KvrBuilder, opens it as an OpenFile and
 * checks that initialize succeeded before using the decoder or frame. In the progress tests,
 * Register hooks Record up to the decoder, file.Copy drives the callbacks, and the Recorder
 * collects the values to be compared afterwards. The metadata tests call the frame directly and
 * compare status codes and outputs.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/KVRIds.h"
#include "frontend_test_support.h"

namespace {

class Metadata : public CodecFrontEnd {};
class Progress : public CodecFrontEnd {};

// Shared between a test and its callback: the test sets failFrom, and Record fills in the rest.
struct Recorder {
  std::vector<double> values;
  // Progress ends at 1.0, so the default of 2.0 means the callback does not cancel.
  double failFrom = 2.0;  // fail at the first value at or above this
  // Limits the callback to one failure per Recorder, so a later copy with the same registration
  // can run to its end.
  bool failedOnce = false;
};

// Stores the value before deciding on failure, so the report that triggers the cancel is in values
// too. With failFrom 0.5, the first value at or above 0.5 returns E_ABORT and all later ones
// return S_OK.
HRESULT Record(void* data, ULONG frame, WICProgressOperation operation, double progress) {
  auto* r = static_cast<Recorder*>(data);
  EXPECT_EQ(frame, 0u);
  EXPECT_EQ(operation, WICProgressOperationCopyPixels);
  r->values.push_back(progress);
  if (!r->failedOnce && progress >= r->failFrom) {
    r->failedOnce = true;
    return E_ABORT;
  }
  return S_OK;
}

// Passes the address of r as the callback's data, so r must stay alive through each later Copy on
// this file. The null callback is tried first and must be refused under the same flags.
void Register(OpenFile& file, Recorder& r, DWORD flags) {
  ComPtr<IWICBitmapCodecProgressNotification> n;
  ASSERT_EQ(file.decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, n.Out()), S_OK);
  EXPECT_EQ(n->RegisterProgressNotification(nullptr, nullptr, flags), E_INVALIDARG);
  ASSERT_EQ(n->RegisterProgressNotification(Record, &r, flags), S_OK);
}

constexpr DWORD kCopy = WICProgressOperationCopyPixels;

TEST_F(Progress, FlagsSelectWhatIsDelivered) {
  const struct {
    DWORD flags;
    bool beginOnly, full, frequentOnly;
  } cases[] = {
      {kCopy | WICProgressNotificationBegin, true, false, false},
      {kCopy | WICProgressNotificationBegin | WICProgressNotificationFrequent | WICProgressNotificationEnd, false, true,
       false},
      {kCopy | WICProgressNotificationFrequent, false, false, true},
      {WICProgressNotificationAll, false, false, false},  // no operation bit: nothing
  };
  // A new file and Recorder per case keep registrations and cached results from carrying over.
  for (const auto& c : cases) {
    OpenFile file(KvrBuilder().Build());
    ASSERT_EQ(file.initialize, S_OK);
    Recorder r;
    Register(file, r, c.flags);
    file.Copy();
    if (c.beginOnly) {
      EXPECT_EQ(r.values, std::vector<double>{0.0});
    } else if (c.full) {
      // At least one report must lie between the begin and the end.
      ASSERT_GE(r.values.size(), 3u);
      EXPECT_EQ(r.values.front(), 0.0);
      EXPECT_EQ(r.values.back(), 1.0);
      // Sorting alone would accept a repeated 0.0; the count shows that the frequent reports do
      // not repeat the begin value.
      EXPECT_EQ(std::count(r.values.begin(), r.values.end(), 0.0), 1);
      EXPECT_TRUE(std::is_sorted(r.values.begin(), r.values.end()));
    } else if (c.frequentOnly) {
      EXPECT_FALSE(r.values.empty());
      for (double v : r.values) EXPECT_TRUE(v != 0.0 && v != 1.0) << v;
    } else {
      EXPECT_TRUE(r.values.empty());
    }
  }
}

TEST_F(Progress, CancelsEndTheCallAndKeepWhatIsDone) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  Recorder r;
  r.failFrom = 0.5;
  Register(file, r, kCopy | WICProgressNotificationFrequent | WICProgressNotificationEnd);
  HRESULT hr = S_OK;
  const int before = file.Frame()->DevelopCount();
  // The callback aborts at the first value from 0.5 up, and the caller sees KVR_E_CANCELLED rather
  // than the callback's own E_ABORT.
  file.Copy(&hr);
  EXPECT_EQ(hr, KVR_E_CANCELLED);
  EXPECT_EQ(r.values.back(), 1.0);  // the last report, also after a cancel
  file.Copy(&hr);
  EXPECT_EQ(hr, S_OK);
  // Both copies count as a development: the cancelled one left no result for the second to reuse.
  EXPECT_EQ(file.Frame()->DevelopCount(), before + 2);

  // A cancel while copying keeps the cache.
  Recorder late;
  // High enough that developing is already finished when the abort comes, unlike the 0.5 above.
  late.failFrom = 0.95;
  OpenFile second(KvrBuilder().Build());
  ASSERT_EQ(second.initialize, S_OK);
  Register(second, late, kCopy | WICProgressNotificationFrequent);
  second.Copy(&hr);
  EXPECT_EQ(hr, KVR_E_CANCELLED);
  const int developed = second.Frame()->DevelopCount();
  second.Copy(&hr);
  EXPECT_EQ(hr, S_OK);
  // An unchanged count shows that the repeated copy took its pixels from the cache.
  EXPECT_EQ(second.Frame()->DevelopCount(), developed);
}

TEST_F(Metadata, BlockReaderQueriesEnumeratorAndNativeBytes) {
  KvrBuilderOptions o;
  // Gives the file a 96-byte blob, found again below as tag 60728 with the same size.
  o.settingsBlob.assign(96, 0);
  OpenFile file(KvrBuilder(o).Build());
  ASSERT_EQ(file.initialize, S_OK);
  ComPtr<IWICMetadataBlockReader> block;
  ASSERT_EQ(file.frame->QueryInterface(IID_IWICMetadataBlockReader, block.Out()), S_OK);
  GUID format;
  ASSERT_EQ(block->GetContainerFormat(&format), S_OK);
  EXPECT_EQ(format, KVRContainerFormatId);
  UINT count = 0;
  ASSERT_EQ(block->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<IWICMetadataReader> reader;
  EXPECT_EQ(block->GetReaderByIndex(1, &reader), WINCODEC_ERR_VALUEOUTOFRANGE);
  ASSERT_EQ(block->GetReaderByIndex(0, &reader), S_OK);
  ASSERT_EQ(reader->GetMetadataFormat(&format), S_OK);
  EXPECT_EQ(format, GUID_MetadataFormatIfd);

  ComPtr<IWICMetadataQueryReader> query;
  ASSERT_EQ(file.frame->GetMetadataQueryReader(&query), S_OK);
  PROPVARIANT v;
  ASSERT_EQ(query->GetMetadataByName(L"/ifd/{ushort=271}", &v), S_OK);
  EXPECT_STREQ(v.pszVal, "KORVEL");
  PropVariantClear(&v);
  ComPtr<IWICMetadataQueryReader> sub;
  ASSERT_EQ(KVRGetFirstSubIfdReader(0, query.p, &sub), S_OK);
  EXPECT_EQ(KVRGetFirstSubIfdReader(1, query.p, &sub), E_INVALIDARG);
  // Fetched again so that the tag read does not depend on what the refused call left in sub.
  ASSERT_EQ(KVRGetFirstSubIfdReader(0, query.p, &sub), S_OK);
  ASSERT_EQ(KVRGetTagValue(sub.p, 60728, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BLOB);
  EXPECT_EQ(v.blob.cbSize, 96u);
  PropVariantClear(&v);
  // Tag 271 holds a string, not a nested reader, so asking for a sub-reader there fails.
  EXPECT_EQ(KVRGetSubQueryReader(L"/ifd/{ushort=271}", 0, query.p, &sub), E_UNEXPECTED);

  // The enumerator: one reader, then the end.
  ComPtr<IEnumUnknown> e;
  ASSERT_EQ(block->GetEnumerator(&e), S_OK);
  // Non-null markers, never dereferenced, make it visible that the refused Next clears both slots.
  IUnknown* items[2] = {reinterpret_cast<IUnknown*>(1), reinterpret_cast<IUnknown*>(1)};
  // The fetched count may be omitted only when a single item is requested.
  EXPECT_EQ(e->Next(2, items, nullptr), E_INVALIDARG);
  EXPECT_EQ(items[0], nullptr);
  EXPECT_EQ(items[1], nullptr);
  ULONG fetched = 9;
  ASSERT_EQ(e->Next(1, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  ASSERT_NE(items[0], nullptr);
  items[0]->Release();
  EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ASSERT_EQ(e->Reset(), S_OK);
  // Skipping 5 with one reader available reports S_FALSE and leaves the position at the end, so
  // the following Next yields nothing.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  ComPtr<IEnumUnknown> clone;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // Two requested and one available: S_FALSE still delivers a reader, which the caller has to
  // release.
  ASSERT_EQ(clone->Next(2, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  items[0]->Release();

  // No native bytes in this format.
  ComPtr<IDNGSampleGetNativeBytes> native;
  ASSERT_EQ(file.frame->QueryInterface(IID_IDNGSampleGetNativeBytes, native.Out()), S_OK);
  ULONG bytes = 9;
  ASSERT_EQ(native->GetNativeBytesCount(&bytes), S_OK);
  EXPECT_EQ(bytes, 0u);
  ComPtr<IStream> target;
  ASSERT_EQ(RavPlatformCreateMemoryStream(nullptr, 0, &target), S_OK);
  // With zero native bytes the call still succeeds, yet a null stream is refused.
  EXPECT_EQ(native->GetNativeBytes(target.p), S_OK);
  EXPECT_EQ(native->GetNativeBytes(nullptr), E_INVALIDARG);

  // Colour contexts: sRGB then uncalibrated.
  ComPtr<IWICComponentFactory> factory;
  ASSERT_EQ(KVRCreateComponentFactory(&factory), S_OK);
  IWICColorContext* contexts[2] = {};
  factory->CreateColorContext(&contexts[0]);
  factory->CreateColorContext(&contexts[1]);
  UINT actual = 0;
  ASSERT_EQ(file.frame->GetColorContexts(2, contexts, &actual), S_OK);
  EXPECT_EQ(actual, 2u);
  UINT space = 0;
  contexts[1]->GetExifColorSpace(&space);
  EXPECT_EQ(space, 0xFFFFu);
  EXPECT_EQ(file.raw->SetDestinationColorContext(contexts[1]), S_OK);
  ComPtr<IWICColorContext> blank;
  factory->CreateColorContext(&blank);
  // A context that was never initialized cannot be a destination.
  EXPECT_EQ(file.raw->SetDestinationColorContext(blank.p), E_INVALIDARG);
  contexts[0]->Release();
  contexts[1]->Release();
}

// The frame's two colour contexts into arrays of every size: the first
// min(count, 2) entries filled (the destination's space first), the frame's
// count answered whatever the array's size; an array with a null or used
// entry among those is refused with none of them filled.
TEST_F(Metadata, ColourContextsFillTheArrayAndCountWhatWasFilled) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  ComPtr<IWICComponentFactory> factory;
  ASSERT_EQ(KVRCreateComponentFactory(&factory), S_OK);
  // kFresh is created but uninitialized, kNull stays a null pointer, and kUsed already holds
  // colour space 2.
  enum Entry { kFresh, kNull, kUsed };
  const struct {
    // Passed to the call separately from the length of entries, so a case can place an entry
    // beyond the count.
    UINT count;
    std::vector<Entry> entries;
    HRESULT status;
    UINT actual;
  } cases[] = {
      {0, {kFresh, kFresh}, S_OK, 77},  // nothing changes
      {1, {kFresh}, S_OK, 1},
      {2, {kFresh, kFresh}, S_OK, 2},
      {3, {kFresh, kFresh, kFresh}, S_OK, 2},  // the third is left alone
      {1, {kFresh, kNull}, S_OK, 1},           // beyond the count: not read
      {2, {kFresh, kNull}, E_INVALIDARG, 0},
      {1, {kUsed}, WINCODEC_ERR_WRONGSTATE, 0},
      {2, {kFresh, kUsed}, WINCODEC_ERR_WRONGSTATE, 0},
  };
  for (const auto& c : cases) {
    std::vector<IWICColorContext*> contexts(c.entries.size(), nullptr);
    for (size_t i = 0; i < contexts.size(); ++i) {
      if (c.entries[i] == kNull) continue;
      ASSERT_EQ(factory->CreateColorContext(&contexts[i]), S_OK);
      if (c.entries[i] == kUsed) {
        ASSERT_EQ(contexts[i]->InitializeFromExifColorSpace(2), S_OK);
      }
    }
    // 77 is a marker: it survives only if the call leaves the output alone, as the zero-count case
    // expects.
    UINT actual = 77;
    EXPECT_EQ(file.frame->GetColorContexts(c.count, contexts.data(), &actual), c.status) << c.count;
    EXPECT_EQ(actual, c.actual) << c.count;
    for (size_t i = 0; i < contexts.size(); ++i) {
      if (contexts[i] == nullptr) continue;
      UINT space = 0;
      const HRESULT hr = contexts[i]->GetExifColorSpace(&space);
      if (c.entries[i] == kUsed) {
        // A refused context keeps the colour space it had.
        EXPECT_EQ(space, 2u);
      } else if (SUCCEEDED(c.status) && i < std::min<UINT>(c.count, 2)) {
        EXPECT_EQ(hr, S_OK) << c.count << " " << i;
        EXPECT_EQ(space, i == 0 ? 1u : 0xFFFFu) << c.count << " " << i;
      } else {
        // For {kFresh, kUsed} with count 2, entry 0 must still be uninitialized, so all entries
        // have to be checked before the first is filled.
        EXPECT_EQ(hr, WINCODEC_ERR_NOTINITIALIZED) << c.count << " " << i;  // not filled
      }
      contexts[i]->Release();
    }
  }
  UINT actual = 0;
  // A null array with count 0 asks for the number available and gets 2, whereas a non-null array
  // with count 0 left the marker unchanged above.
  EXPECT_EQ(file.frame->GetColorContexts(0, nullptr, &actual), S_OK);
  EXPECT_EQ(actual, 2u);
  EXPECT_EQ(file.frame->GetColorContexts(2, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
