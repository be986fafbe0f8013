// TIFF directory readers and the query readers that walk them.
//
// A directory is parsed once, when its reader is made: the entries through
// the engine's IFD reader, the values outside the entries under one byte
// budget for the whole tree, and the directories that Exif (34665), GPS
// (34853), interoperability (40965) and sub-IFD (330) entries point at as
// nested readers held in those entries' values (VT_UNKNOWN, or a vector of
// variants for several sub-IFDs).  A nested directory that does not parse,
// or that was already read, stays a plain number.  Values convert as the
// imaging component does: UNDEFINED to VT_BLOB, ASCII to VT_LPSTR,
// rationals to 64-bit pairs (numerator low), counts above one to vectors.
#include <cstring>
#include <cwchar>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RavY/RavYStorageIStream.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "wic/RavWicFactory.h"
#include "wic/RavWicInternal.h"

namespace {

// The variant has no destructor, so copying an Entry copies only pointers. Exactly one copy may
// own the contents; that is the one in IfdReader::m_entries once it has been stored there.
struct Entry {
  uint16_t tag = 0;
  PROPVARIANT value{};
};

// One parsed directory. ParseIfd fills m_entries before it hands the reader out, and the interface
// methods only read them afterwards, so lookups need neither the stream nor the parser again.
class IfdReader final : public RavComObjectBase<IWICMetadataReader> {
 public:
  explicit IfdReader(const GUID& format) : m_format(format) {}
  ~IfdReader() override {
    // Clearing a value also releases nested readers held in it, so dropping the root frees the
    // whole tree that no caller still references.
    for (Entry& e : m_entries) PropVariantClear(&e.value);
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICMetadataReader};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT GetMetadataFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_format;
    return S_OK;
  }
  HRESULT GetMetadataHandlerInfo(IWICMetadataHandlerInfo** handler) override {
    if (handler) *handler = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(m_entries.size());
    return S_OK;
  }
  // schema, id and value may each be null when not wanted. The index counts stored entries: a tag
  // that ParseIfd skipped leaves no gap, so it can differ from the position in the file's
  // directory.
  HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) override {
    if (index >= m_entries.size()) return E_INVALIDARG;
    if (schema) PropVariantInit(schema);
    if (id) {
      PropVariantInit(id);
      id->vt = VT_UI2;
      id->uiVal = m_entries[index].tag;
    }
    if (value) return PropVariantCopy(value, &m_entries[index].value);
    return S_OK;
  }
  HRESULT GetValue(const PROPVARIANT* /*schema*/, const PROPVARIANT* id, PROPVARIANT* value) override {
    if (id == nullptr || value == nullptr) return E_INVALIDARG;
    // The old contents are overwritten without being freed, so the caller has to clear a used
    // variant first. When the tag is missing, the variant stays empty.
    PropVariantInit(value);
    uint32_t tag;
    // Both widths are compared as 32 bits. An id of 70000 in a VT_UI4 therefore matches nothing
    // instead of wrapping to tag 4464.
    if (id->vt == VT_UI2) tag = id->uiVal;
    else if (id->vt == VT_UI4) tag = id->ulVal;
    else return E_INVALIDARG;
    // A linear search in directory order, so with a duplicate tag the first entry wins.
    for (const Entry& e : m_entries)
      if (e.tag == tag) return PropVariantCopy(value, &e.value);
    return WINCODEC_ERR_PROPERTYNOTFOUND;
  }
  HRESULT GetEnumerator(IWICEnumMetadataItem** enumerator) override {
    if (enumerator) *enumerator = nullptr;
    return E_NOTIMPL;
  }

  std::vector<Entry> m_entries;

 private:
  GUID m_format;
};

// Shared by the parse of a whole tree, so the limits hold for all nested directories together and
// not for each one separately.
struct ParseState {
  RavZStorage* storage = nullptr;
  bool big = false;
  uint64_t size = 0;
  // Start offsets already tried, including those whose parse failed. A pointer back to a parent is
  // refused here, which ends loops.
  std::set<uint64_t> visited;
  uint64_t valueBytes = 0;
  int directories = 0;
};

template <class T>
bool MakeVector(PROPVARIANT& v, VARTYPE type, const uint8_t* bytes, uint32_t count) {
  // Computed in 64 bits, since a 32-bit count times an 8-byte element could exceed 32 bits.
  const uint64_t n = static_cast<uint64_t>(count) * sizeof(T);
  // PropVariantClear frees vectors with the matching CoTaskMemFree, so new or malloc must not be
  // used for them.
  auto* elements = static_cast<T*>(CoTaskMemAlloc(static_cast<SIZE_T>(n)));
  if (elements == nullptr) return false;
  // A tag of count 0 has no value bytes (and may have no pointer to them).
  if (n != 0) std::memcpy(elements, bytes, static_cast<size_t>(n));
  // The type is set only after the allocation succeeded, so a failure leaves the variant empty.
  // The counted arrays of a PROPVARIANT share one layout of count and pointer, so caub serves for
  // wider elements too; cElems still counts elements, not bytes.
  v.vt = static_cast<VARTYPE>(VT_VECTOR | type);
  v.caub.cElems = count;
  v.caub.pElems = reinterpret_cast<UCHAR*>(elements);
  return true;
}

template <class T>
T Load(const uint8_t* p) {
  T v;
  // Copying avoids a misaligned read, because the value bytes need not be aligned for T.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The tag's value (native-order bytes) as a variant; false when memory runs
// out or the bytes do not match the count.
bool ConvertTag(const RavZTiffExifTag& tag, PROPVARIANT& v) {
  PropVariantInit(&v);
  const RavZByteView bytes = tag.GetValueBytes();
  const uint32_t count = tag.GetCount();
  const uint64_t need = tag.GetValueByteSize();
  // This check covers the reads below: with enough bytes for the count, neither the single-value
  // loads nor the vector copies run past the end.
  if (bytes.size() < need) return false;
  const uint8_t* p = bytes.data();
  const bool one = count == 1;
  switch (tag.GetType()) {
    case 1:  // BYTE
      if (one) { v.vt = VT_UI1; v.bVal = p[0]; return true; }
      return MakeVector<uint8_t>(v, VT_UI1, p, count);
    case 6:  // SBYTE
      if (one) { v.vt = VT_I1; v.cVal = static_cast<char>(p[0]); return true; }
      return MakeVector<uint8_t>(v, VT_I1, p, count);
    case 2: {  // ASCII: up to the first zero
      // Text without a closing zero is cut at the value's size and gets a terminator of its own.
      // Six bytes holding AB, zero, CD, zero give just "AB".
      size_t n = 0;
      while (n < need && p[n] != 0) ++n;
      auto* text = static_cast<char*>(CoTaskMemAlloc(n + 1));
      if (text == nullptr) return false;
      if (n) std::memcpy(text, p, n);
      text[n] = 0;
      v.vt = VT_LPSTR;
      v.pszVal = text;
      return true;
    }
    case 7: {  // UNDEFINED
      v.vt = VT_BLOB;
      v.blob.cbSize = count;
      v.blob.pBlobData = nullptr;
      if (count == 0) return true;
      v.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(count));
      if (v.blob.pBlobData == nullptr) return false;
      std::memcpy(v.blob.pBlobData, p, count);
      return true;
    }
    case 3:  // SHORT
      if (one) { v.vt = VT_UI2; v.uiVal = Load<uint16_t>(p); return true; }
      return MakeVector<uint16_t>(v, VT_UI2, p, count);
    case 8:  // SSHORT
      if (one) { v.vt = VT_I2; v.iVal = Load<int16_t>(p); return true; }
      return MakeVector<int16_t>(v, VT_I2, p, count);
    case 4: case 13:  // LONG, IFD
      if (one) { v.vt = VT_UI4; v.ulVal = Load<uint32_t>(p); return true; }
      return MakeVector<uint32_t>(v, VT_UI4, p, count);
    case 9:  // SLONG
      if (one) { v.vt = VT_I4; v.lVal = Load<int32_t>(p); return true; }
      return MakeVector<int32_t>(v, VT_I4, p, count);
    case 5: case 10: {  // RATIONAL, SRATIONAL: numerator in the low half
      const bool sign = tag.GetType() == 10;
      std::vector<uint64_t> pairs(count);
      for (uint32_t i = 0; i < count; ++i) {
        // The halves are loaded separately, since each is in native order by itself. 1/125 becomes
        // 125 << 32 | 1 = 0x0000007D00000001. For the signed type the same bits go out as VT_I8,
        // and a reader has to take both halves as signed 32-bit numbers.
        const uint32_t num = Load<uint32_t>(p + 8 * i), den = Load<uint32_t>(p + 8 * i + 4);
        pairs[i] = static_cast<uint64_t>(den) << 32 | num;
      }
      if (one) {
        v.vt = sign ? VT_I8 : VT_UI8;
        v.uhVal.QuadPart = pairs[0];
        return true;
      }
      return MakeVector<uint64_t>(v, sign ? VT_I8 : VT_UI8, reinterpret_cast<const uint8_t*>(pairs.data()), count);
    }
    case 11:  // FLOAT
      if (one) { v.vt = VT_R4; v.fltVal = Load<float>(p); return true; }
      return MakeVector<float>(v, VT_R4, p, count);
    case 12:  // DOUBLE
      if (one) { v.vt = VT_R8; v.dblVal = Load<double>(p); return true; }
      return MakeVector<double>(v, VT_R8, p, count);
    default:
      // The entry is still stored, so it counts in GetCount, and GetValue succeeds with an empty
      // variant.
      return true;  // an unknown type: an empty value
  }
}

IfdReader* ParseIfd(ParseState& state, uint64_t position, int depth, const GUID& format);

// Replaces a pointer entry's value by the reader(s) of the directories it
// names; leaves it when none parses.
void AttachChildren(ParseState& state, Entry& entry, int depth, const GUID& format) {
  // The offsets are copied out because the variant that holds them is replaced at the end. Only
  // 32-bit values are followed; a pointer stored as another type stays as it is.
  std::vector<uint32_t> offsets;
  const PROPVARIANT& v = entry.value;
  if (v.vt == VT_UI4) offsets.push_back(v.ulVal);
  else if (v.vt == (VT_VECTOR | VT_UI4))
    offsets.assign(v.caul.pElems, v.caul.pElems + v.caul.cElems);
  else return;
  std::vector<IfdReader*> children;
  for (uint32_t offset : offsets) {
    // Directories that fail are dropped and the rest close up. If the first of three offsets does
    // not parse, index 0 means the second one.
    if (IfdReader* child = ParseIfd(state, offset, depth + 1, format)) children.push_back(child);
  }
  if (children.empty()) return;
  PROPVARIANT replaced;
  PropVariantInit(&replaced);
  // The form follows the number of offsets, not of successes: two offsets with one good directory
  // still give a vector, of one element.
  if (children.size() == 1 && offsets.size() == 1) {
    replaced.vt = VT_UNKNOWN;
    // The reference from ParseIfd moves into the variant without an AddRef; PropVariantClear
    // releases it later.
    replaced.punkVal = children[0];
  } else {
    auto* elements = static_cast<PROPVARIANT*>(CoTaskMemAlloc(children.size() * sizeof(PROPVARIANT)));
    if (elements == nullptr) {
      for (IfdReader* c : children) c->Release();
      return;
    }
    for (size_t i = 0; i < children.size(); ++i) {
      PropVariantInit(&elements[i]);
      elements[i].vt = VT_UNKNOWN;
      elements[i].punkVal = children[i];
    }
    replaced.vt = VT_VECTOR | VT_VARIANT;
    replaced.capropvar.cElems = static_cast<ULONG>(children.size());
    replaced.capropvar.pElems = elements;
  }
  PropVariantClear(&entry.value);
  entry.value = replaced;
}

IfdReader* ParseIfd(ParseState& state, uint64_t position, int depth, const GUID& format) {
  // The root has depth 0, so depth 8 is still read and depth 9 refused. The count includes
  // directories that turn out not to parse, which bounds the work as well as the result.
  if (depth > kRavWicMaxIfdDepth || state.directories >= kRavWicMaxIfdCount) return nullptr;
  // The two bytes are the entry count that starts a TIFF directory.
  if (position + 2 > state.size || !state.visited.insert(position).second) return nullptr;
  ++state.directories;
  if (RavZTiffExifIFD::SeekAbsolute(state.storage, position) != 0) return nullptr;
  RavZTiffExifIFD ifd;
  if (ifd.Read(state.storage, state.big, 0, true, 0, false, 0xFFFF) != 0) return nullptr;
  // The deleter calls Release, so an early return or an exception also frees the entries and
  // children gathered so far.
  std::unique_ptr<IfdReader, void (*)(IfdReader*)> reader(new (std::nothrow) IfdReader(format),
                                                          [](IfdReader* r) { r->Release(); });
  if (!reader) return nullptr;
  for (int32_t i = 0; i < ifd.GetTagCount(); ++i) {
    RavZTiffExifTag* tag = ifd.GetTagPointer(i);
    if (tag == nullptr) continue;
    uint32_t offset = 0, size = 0;
    // True when the value lies elsewhere in the stream. Other values are already in the tag and go
    // straight to ConvertTag.
    if (tag->GetValueLocation(offset, size)) {
      // Values outside the entry: within the stream and the reader's budget.
      if (static_cast<uint64_t>(offset) + size > state.size || state.valueBytes + size > kRavWicMaxValueBytes)
        continue;
      // Charged before the read, so a value that then fails still uses up budget. The limit of 64
      // MiB also keeps size within the signed LONG passed to ReadData.
      state.valueBytes += size;
      std::vector<uint8_t> bytes;
      try {
        bytes.resize(size);
      } catch (const std::exception&) {
        continue;
      }
      // A value that cannot be read drops only its own tag; the remaining entries are still
      // parsed.
      if (RavZTiffExifIFD::SeekAbsolute(state.storage, offset) != 0 ||
          RavZStorage::ReadData(state.storage, bytes.data(), static_cast<LONG>(size)) != 0 ||
          tag->SetValueFromBytes(RavZByteView(bytes.data(), size), state.big) != 0)
        continue;
    }
    Entry entry;
    entry.tag = tag->GetTagNumber();
    if (!ConvertTag(*tag, entry.value)) {
      PropVariantClear(&entry.value);
      continue;
    }
    try {
      // On success the vector's copy owns the contents, so the local entry must not be cleared. If
      // the push throws, it is still the only owner and is cleared.
      reader->m_entries.push_back(entry);
    } catch (const std::exception&) {
      PropVariantClear(&entry.value);
      return nullptr;
    }
  }
  // Nested directories after all values, so each parse starts from a
  // finished parent.
  for (Entry& e : reader->m_entries) {
    // Children go into vectors of their own readers, so this directory's entries do not move while
    // AttachChildren holds a reference to one.
    switch (e.tag) {
      case 34665: AttachChildren(state, e, depth, GUID_MetadataFormatExif); break;
      case 34853: AttachChildren(state, e, depth, GUID_MetadataFormatGps); break;
      case 40965: AttachChildren(state, e, depth, GUID_MetadataFormatInterop); break;
      case 330: AttachChildren(state, e, depth, GUID_MetadataFormatSubIfd); break;
      default: break;
    }
  }
  return reader.release();
}

// --- Query readers ------------------------------------------------------------------

// A query reader over one metadata reader (a directory), or over a block
// reader (the root, whose "/ifd" is the block's first IFD reader).
class QueryReader final : public RavComObjectBase<IWICMetadataQueryReader> {
 public:
  // Exactly one of reader and block is given: the root gets a block, the others a directory.
  // Methods rely on this and use m_reader unchecked when m_block is null. The added reference
  // keeps a directory alive after its parent reader is released.
  QueryReader(IWICMetadataReader* reader, IWICMetadataBlockReader* block, std::wstring location)
      : m_reader(reader), m_block(block), m_location(std::move(location)) {
    if (m_reader) m_reader->AddRef();
    if (m_block) m_block->AddRef();
  }
  ~QueryReader() override {
    if (m_reader) m_reader->Release();
    if (m_block) m_block->Release();
  }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICMetadataQueryReader};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    // The root answers with the file's container format, a nested reader with the format of its
    // directory, such as GUID_MetadataFormatExif.
    if (m_block) return m_block->GetContainerFormat(format);
    return m_reader->GetMetadataFormat(format);
  }
  HRESULT GetLocation(UINT maxLength, WCHAR* text, UINT* actual) override {
    return RavWicCopyText(m_location, maxLength, text, actual);
  }
  HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) override;
  HRESULT GetEnumerator(IEnumString** enumerator) override {
    if (enumerator) *enumerator = nullptr;
    return E_NOTIMPL;
  }

 private:
  IWICMetadataReader* m_reader;
  IWICMetadataBlockReader* m_block;
  std::wstring m_location;
};

// One path component: a name ("ifd", "exif", "gps", "interop", "sub") or a
// tag "{ushort=N}" (also "{uint=N}"), with an optional "[index]".
struct Component {
  bool isTag = false;
  std::wstring name;
  uint32_t tag = 0;
  uint32_t index = 0;
  bool hasIndex = false;
};

bool ParseComponent(const std::wstring& text, Component& c) {
  std::wstring body = text;
  const size_t bracket = body.find(L'[');
  if (bracket != std::wstring::npos) {
    // The closing bracket must come last with at least one character before it. In "sub[]" the
    // bracket is at 3 and the size is 5, so 3 + 2 >= 5 rejects it.
    if (body.back() != L']' || bracket + 2 >= body.size()) return false;
    uint64_t index = 0;
    for (size_t i = bracket + 1; i + 1 < body.size(); ++i) {
      if (body[i] < L'0' || body[i] > L'9') return false;
      index = index * 10 + static_cast<uint64_t>(body[i] - L'0');
      // Checked after each digit, so a long run of digits cannot overflow the sum.
      if (index > 0xFFFF) return false;
    }
    c.index = static_cast<uint32_t>(index);
    c.hasIndex = true;
    // The index is cut off first, so names and tags can both carry one, as in "{ushort=330}[1]".
    body = body.substr(0, bracket);
  }
  if (body.size() > 2 && body.front() == L'{' && body.back() == L'}') {
    const size_t eq = body.find(L'=');
    if (eq == std::wstring::npos) return false;
    const std::wstring type = body.substr(1, eq - 1);
    if (type != L"ushort" && type != L"uint") return false;
    uint64_t tag = 0;
    const size_t first = eq + 1;
    // Rejects a missing number. In "{ushort=}" first is 8 and the size is 9, so no digit lies
    // before the brace.
    if (first + 1 >= body.size()) return false;
    for (size_t i = first; i + 1 < body.size(); ++i) {
      if (body[i] < L'0' || body[i] > L'9') return false;
      tag = tag * 10 + static_cast<uint64_t>(body[i] - L'0');
      if (tag > 0xFFFF) return false;
    }
    c.isTag = true;
    c.tag = static_cast<uint32_t>(tag);
    return true;
  }
  if (body.empty()) return false;
  c.name = body;
  return true;
}

// Names are case-sensitive, and 0 stands for unknown. "ifd" is not listed because it is valid only
// at the root of a block reader, so "/ifd/ifd" finds nothing.
uint16_t NamedTag(const std::wstring& name) {
  if (name == L"exif") return 34665;
  if (name == L"gps") return 34853;
  if (name == L"interop") return 40965;
  if (name == L"sub") return 330;
  return 0;
}

HRESULT QueryReader::GetMetadataByName(LPCWSTR name, PROPVARIANT* value) {
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  PropVariantInit(value);
  const std::wstring path(name);
  if (path.empty() || path[0] != L'/' || path.size() > 1024) return WINCODEC_ERR_INVALIDQUERYREQUEST;
  std::vector<Component> parts;
  size_t at = 1;
  // The bound includes path.size() so that a trailing slash yields an empty last component, which
  // ParseComponent rejects. The entire path is parsed before the walk, so a syntax error is
  // reported even when an earlier part does not exist.
  while (at <= path.size()) {
    const size_t slash = path.find(L'/', at);
    const std::wstring text = path.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
    Component c;
    if (!ParseComponent(text, c)) return WINCODEC_ERR_INVALIDQUERYREQUEST;
    parts.push_back(c);
    if (slash == std::wstring::npos) break;
    at = slash + 1;
  }
  // Walk: the current reader, starting from this one (or the block's IFD).
  IWICMetadataReader* current = m_reader;
  if (current) current->AddRef();
  // The root's "/" is dropped, since each step adds its own slash; otherwise the first would give
  // "//ifd".
  std::wstring location = m_location == L"/" ? L"" : m_location;
  PROPVARIANT found;
  PropVariantInit(&found);
  HRESULT hr = S_OK;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Component& c = parts[i];
    // This releases the directory found in the previous step. The walk stays valid because current
    // holds its own reference to it.
    PropVariantClear(&found);
    if (current == nullptr) {
      // The root of a block reader: only "ifd" (its first IFD reader).
      if (c.isTag || c.name != L"ifd" || m_block == nullptr) {
        hr = WINCODEC_ERR_PROPERTYNOTFOUND;
        break;
      }
      IWICMetadataReader* ifd = nullptr;
      // Without an index c.index is 0, which selects the first reader.
      hr = m_block->GetReaderByIndex(c.index, &ifd);
      if (FAILED(hr)) {
        hr = WINCODEC_ERR_PROPERTYNOTFOUND;
        break;
      }
      found.vt = VT_UNKNOWN;
      found.punkVal = ifd;
    } else {
      PROPVARIANT id;
      PropVariantInit(&id);
      id.vt = VT_UI2;
      // The cast loses nothing, as ParseComponent limits tags to 0xFFFF.
      id.uiVal = static_cast<USHORT>(c.isTag ? c.tag : NamedTag(c.name));
      if (!c.isTag && id.uiVal == 0) {
        hr = WINCODEC_ERR_PROPERTYNOTFOUND;
        break;
      }
      hr = current->GetValue(nullptr, &id, &found);
      if (FAILED(hr)) break;
      // A named directory must be a directory; an index picks one of several.
      if (!c.isTag || c.hasIndex) {
        if (found.vt == (VT_VECTOR | VT_VARIANT)) {
          const bool last = i + 1 == parts.size();
          if (!c.hasIndex && last) {
            // The whole list: each directory as a query reader.
            for (ULONG k = 0; k < found.capropvar.cElems && SUCCEEDED(hr); ++k) {
              // found is the copy that GetValue made, so replacing its elements does not change
              // the directory's stored entries.
              PROPVARIANT& e = found.capropvar.pElems[k];
              if (e.vt != VT_UNKNOWN) continue;
              IWICMetadataReader* child = nullptr;
              hr = e.punkVal->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(&child));
              if (FAILED(hr)) break;
              auto* q = new (std::nothrow) QueryReader(child, nullptr, location + L"/" + c.name + L"[" +
                                                                           std::to_wstring(k) + L"]");
              // The new query reader has taken its own reference, so the one from QueryInterface
              // is given back whether or not the allocation worked.
              child->Release();
              if (q == nullptr) {
                hr = E_OUTOFMEMORY;
                break;
              }
              e.punkVal->Release();
              e.punkVal = q;
            }
            if (FAILED(hr)) break;
            if (current) current->Release();
            *value = found;
            return S_OK;
          }
          // Inside a path a name without an index means the first directory:
          // "/ifd/sub/{ushort=256}" reads from sub-IFD 0.
          const uint32_t k = c.hasIndex ? c.index : 0;
          if (k >= found.capropvar.cElems || found.capropvar.pElems[k].vt != VT_UNKNOWN) {
            hr = WINCODEC_ERR_PROPERTYNOTFOUND;
            break;
          }
          PROPVARIANT one;
          // Copied before the list is cleared, because clearing it releases the element's
          // reference.
          hr = PropVariantCopy(&one, &found.capropvar.pElems[k]);
          if (FAILED(hr)) break;
          PropVariantClear(&found);
          found = one;
        } else if (c.hasIndex && c.index != 0) {
          hr = WINCODEC_ERR_PROPERTYNOTFOUND;
          break;
        }
        // A pointer whose directory did not parse is still a number. "/ifd/exif" then finds
        // nothing, while "/ifd/{ushort=34665}" returns that number.
        if (!c.isTag && found.vt != VT_UNKNOWN) {
          hr = WINCODEC_ERR_PROPERTYNOTFOUND;
          break;
        }
      }
    }
    location += L"/" + (c.isTag ? L"{ushort=" + std::to_wstring(c.tag) + L"}" : c.name);
    if (i + 1 < parts.size()) {
      // Descend: the value must be a directory.
      if (found.vt != VT_UNKNOWN) {
        hr = WINCODEC_ERR_PROPERTYNOTFOUND;
        break;
      }
      IWICMetadataReader* next = nullptr;
      hr = found.punkVal->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(&next));
      if (FAILED(hr)) break;
      // next already has its reference, so the old directory can go without ending the one below
      // it.
      if (current) current->Release();
      current = next;
    }
  }
  if (current) current->Release();
  if (FAILED(hr)) {
    PropVariantClear(&found);
    return hr;
  }
  if (found.vt == VT_UNKNOWN) {
    // A directory comes out as a query reader over it.
    IWICMetadataReader* dir = nullptr;
    hr = found.punkVal->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(&dir));
    // dir holds a separate reference, so the variant can be cleared before the result is checked,
    // and both outcomes leave nothing behind.
    PropVariantClear(&found);
    if (FAILED(hr)) return hr;
    auto* q = new (std::nothrow) QueryReader(dir, nullptr, location);
    dir->Release();
    if (q == nullptr) return E_OUTOFMEMORY;
    value->vt = VT_UNKNOWN;
    value->punkVal = q;
    return S_OK;
  }
  *value = found;
  return S_OK;
}

}  // namespace

HRESULT RavWicCreateIfdReader(IStream* stream, DWORD options, IWICMetadataReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  if (stream == nullptr) return E_INVALIDARG;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &here);
  if (FAILED(hr)) return hr;
  try {
    RavYStorageIStream storage(stream);
    ParseState state;
    state.storage = &storage;
    state.big = (options & WICPersistOptionBigEndian) != 0;
    // A negative size becomes 0, and ParseIfd then refuses any position.
    state.size = static_cast<uint64_t>(storage.GetSize() < 0 ? 0 : storage.GetSize());
    IfdReader* root = ParseIfd(state, here.QuadPart, 0, GUID_MetadataFormatIfd);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    // The position is put back before root is checked, so the caller's stream is also rewound when
    // no directory was found.
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    if (root == nullptr) return WINCODEC_ERR_BADMETADATAHEADER;
    *reader = root;
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RavWicCreateQueryReader(IWICMetadataBlockReader* block, IWICMetadataQueryReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  if (block == nullptr) return E_INVALIDARG;
  auto* q = new (std::nothrow) QueryReader(nullptr, block, L"/");
  if (q == nullptr) return E_OUTOFMEMORY;
  *reader = q;
  return S_OK;
}

HRESULT RavWicCopyText(const std::wstring& text, UINT size, WCHAR* buffer, UINT* actual) {
  if (actual == nullptr) return E_INVALIDARG;
  // One more for the terminator: "/ifd" needs 5, and a buffer of 4 characters is refused.
  const uint64_t needed = text.size() + 1;
  if (needed > 0xFFFFFFFFu) return E_FAIL;
  *actual = static_cast<UINT>(needed);
  // A null buffer with a non-zero size is treated as a caller's mistake rather than as a question
  // for the length.
  if (buffer == nullptr) return size == 0 ? S_OK : E_INVALIDARG;
  if (size < needed) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  // The count includes the terminator that c_str supplies, so no separate write is needed.
  std::wmemcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  return S_OK;
}
