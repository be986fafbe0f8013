/*
 * Turns blend modes into lookup tables, so that blending a channel value takes one table read, and
 * keeps opacity as a separate table of 256 alpha weights. SetMode builds one table for all three
 * channels, while SetModeAndWeights builds one per channel and then merges equal ones. The setting
 * class creates its blend object on demand and drops it again when plain opaque drawing is enough.
 * Its setters lead into SetOpacity, which decides between those states and refreshes the alpha
 * weights. The setting is stored as a fixed-size record, and reading also accepts an older form.
 */
#include "RavZ/foundation/RavZBlend.h"

#include <cmath>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"

namespace {

constexpr size_t kTableBytes = 65536;

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Result of one blend code for value below b and value above s.
int32_t BlendCode(int32_t code, int32_t b, int32_t s) {
  switch (code) {
    case 3: return Clamp255(b * s / 255);
    case 4: return Clamp255(255 - (255 - s) * (255 - b) / 255);
    // The halves meet at s: for s = 200, b = 127 and b = 128 both give 200. Code 7 uses the same
    // formulas but splits on s, so there s = 127 and s = 128 both return b.
    case 5: return Clamp255(b < 128 ? b * s / 127 : s + (b - 128) * (255 - s) / 127);
    case 6: {
      // The two divisors make e run from exactly 1 at s = 0 to exactly -1 at s = 255. The exponent
      // on b / 255 thus goes from 2 (darker) through 1 at s = 128 to 0.5 (brighter).
      const double e = s <= 128 ? (128.0 - s) / 128.0 : (128.0 - s) / 127.0;
      const double c = 255.0 * std::pow(b / 255.0, std::pow(2.0, e));
      return Clamp255(static_cast<int32_t>(c));
    }
    case 7: return Clamp255(s < 128 ? b * s / 127 : s + (b - 128) * (255 - s) / 127);
    case 8:
      // Guards the division below, whose divisor would be 0 for s = 255.
      if (s == 255) return b > 0 ? 255 : 0;
      return Clamp255(b * 255 / (255 - s));
    case 9:
      if (s == 0) return b == 255 ? 255 : 0;
      // A sum below 255 makes the numerator negative and clamps to 0: b = s = 100 gives -140,
      // hence 0. The line above keeps s = 0 out of the divisor.
      return Clamp255((b + s - 255) * 255 / s);
    case 10: return b < s ? b : s;
    case 11: return b > s ? b : s;
    case 12: return s > b ? s - b : b - s;
    case 13: return Clamp255(b + s * (255 - 2 * b) / 255);
    case 14: return Clamp255(b + s);
    case 15: return b >= s ? b - s : 0;
    case 17: return s == 0 ? 255 : Clamp255(b * 255 / s);
    case 19: return b ^ s;
    // Codes without a case simply take the value above, which is what code 2 of RAVZ_BLEND_OPACITY
    // relies on.
    default: return s;
  }
}

inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

void RavZBlendTableBuild(uint8_t* table, int32_t mode, const uint8_t* /*first*/,
                         const uint8_t* second) {
  // In both cases the call returns silently and a given table keeps its former contents.
  if (!table || (mode & RAVZ_BLEND_COLOUR_FAMILY)) return;
  const int32_t code = mode & 0xFF;
  for (int32_t b = 0; b < 256; ++b) {
    const int32_t w = second ? second[b] : 255;
    uint8_t* row = table + b * 256;
    for (int32_t s = 0; s < 256; ++s) {
      const int32_t c = BlendCode(code, b, s);
      // Mixes the blended value with the one below by the row's weight. For b = 100, c = 200 and w
      // = 128 the entry is 38300 / 255 = 150; w = 0 leaves the value below unchanged.
      row[s] = static_cast<uint8_t>(Clamp255((c * w + (255 - w) * b) / 255));
    }
  }
}

void RavZBlendBuildCurve(int32_t* curve, int32_t knee, int32_t strength, int32_t offset) {
  int32_t n = knee + offset;
  n = n < 0 ? 0 : (n > 255 ? 255 : n);
  // Strength 0 gives exponent 1, a nearly straight curve; strength 50 gives 2, which bends both
  // halves away from the line around the knee.
  const double d = strength / 50.0 + 1.0;
  auto clamp = [](double v) {
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v));
  };
  // For knee 100, strength 50 and offset 0, entry 50 becomes 0.25 * 100 = 25. With n = 0 the loop
  // does not run, so nothing is divided by zero.
  for (int32_t i = 0; i < n; ++i) {
    curve[i] = clamp(offset + std::trunc(std::pow(static_cast<double>(i) / n, d) * n));
  }
  // Mirrors the lower half, working down from 255 to n + 1. With n = 255 it does not run, so span
  // is never 0 inside it.
  for (int32_t j = 0; 255 - j > n; ++j) {
    const double span = 255.0 - n;
    curve[255 - j] = clamp(offset - std::trunc(std::pow(j / span, d) * span) + 255);
  }
  curve[n] = clamp(offset + n);
}

RavZBlend::RavZBlend() = default;

int32_t RavZBlend::SetMode(int32_t mode) {
  m_mode = mode;
  // This mode needs no tables; those already present stay as they are.
  if (mode == RAVZ_BLEND_NORMAL) return 1;
  if (!(m_channel[0].IsOwned() && m_channel[0].GetSize() == kTableBytes)) {
    // Channels 1 and 2 may borrow channel 0's buffer, so they let go before it is allocated anew.
    m_channel[1].Free();
    m_channel[2].Free();
    m_channel[0].Allocate(kTableBytes);
  }
  // Without weights the three channels blend alike, so a single 64 KiB table serves them all.
  m_channel[1].ShareFrom(m_channel[0]);
  m_channel[2].ShareFrom(m_channel[0]);
  // V0 keeps its contents; borrowers of U0 let go before it is refilled.
  m_second[0].Detach();
  for (RavZLookUpTable* t : {&m_first[1], &m_first[2], &m_second[1], &m_second[2]}) t->Free();
  if (!(m_first[0].IsOwned() && m_first[0].GetSize() == 256)) {
    m_first[0].Allocate(256);
  }
  if (m_first[0].GetData()) {
    std::memset(m_first[0].GetData(), 255, 256);
    for (RavZLookUpTable* t : {&m_first[1], &m_first[2], &m_second[1], &m_second[2]}) {
      t->ShareFrom(m_first[0]);
    }
  }
  RavZBlendTableBuild(m_channel[0].GetData(), mode, nullptr, nullptr);
  // Alpha weights that already exist survive a change of mode; full opacity is just the starting
  // value.
  if (!m_alpha.GetData()) BuildProportionalAlpha(255);
  // The state starts out nonzero, so the first call that gets this far builds both curves and
  // later calls skip them.
  if (m_curveState != 0) {
    m_curveState = 0;
    RavZBlendBuildCurve(m_curve1, 82, 0, 0);
    RavZBlendBuildCurve(m_curve2, 160, 0, 0);
  }
  return 1;
}

bool RavZBlend::SetModeAndWeights(int32_t mode, const uint8_t* u0, const uint8_t* u1,
                                  const uint8_t* u2, const uint8_t* v0, const uint8_t* v1,
                                  const uint8_t* v2) {
  m_mode = mode;
  // The colour family has no per-channel tables, so the mode is stored, the tables stay untouched
  // and the caller gets false.
  if (mode & RAVZ_BLEND_COLOUR_FAMILY) return false;
  const uint8_t* us[3] = {u0, u1, u2};
  const uint8_t* vs[3] = {v0, v1, v2};
  // Every weight table is dropped first, so no table borrows a buffer that
  // is about to be refilled.
  for (int k = 0; k < 3; ++k) {
    m_second[k].Free();
    m_first[k].Free();
  }
  auto assign = [](RavZLookUpTable& t, const uint8_t* src) {
    if (!src) return;
    bool all255 = true;
    for (int i = 0; i < 256 && all255; ++i) all255 = src[i] == 255;
    // A weight of 255 everywhere equals no weight table, since RavZBlendTableBuild assumes 255
    // when given null; leaving the table empty saves memory.
    if (all255) return;
    if (t.Allocate(256)) std::memcpy(t.GetData(), src, 256);
  };
  for (int k = 0; k < 3; ++k) {
    assign(m_first[k], us[k]);
    assign(m_second[k], vs[k]);
  }
  for (int k = 0; k < 3; ++k) {
    if (!m_second[k].GetData()) continue;
    for (int j = 0; j < 3; ++j) {
      // The search takes the lowest equal U table. The next loop may turn a higher U into a
      // borrower, and this choice ensures that no V depends on that one.
      if (m_first[j].IsOwned() && m_second[k].IsEqual(m_first[j])) {
        m_second[k].ShareFrom(m_first[j]);
        break;
      }
    }
  }
  for (int k = 1; k < 3; ++k) {
    // Sharing points to lower indexes only, so two tables can never borrow from each other.
    for (int j = 0; j < k; ++j) {
      if (m_first[k].IsOwned() && m_first[j].IsOwned() && m_first[k].IsEqual(m_first[j])) {
        m_first[k].ShareFrom(m_first[j]);
        break;
      }
    }
    for (int j = 0; j < k; ++j) {
      if (m_second[k].IsOwned() && m_second[j].GetData() && m_second[k].IsEqual(m_second[j])) {
        m_second[k].ShareFrom(m_second[j]);
        break;
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    // After SetMode, channels 1 and 2 borrow channel 0, but here each needs a buffer of its own
    // because its weights may differ.
    if (!(m_channel[k].IsOwned() && m_channel[k].GetSize() == kTableBytes)) {
      m_channel[k].Allocate(kTableBytes);
    }
  }
  // Ownership settled above: no table borrows another any more.
  for (int k = 0; k < 3; ++k) {
    RavZBlendTableBuild(m_channel[k].GetData(), mode, m_first[k].GetData(), m_second[k].GetData());
  }
  // Equal results are merged again; with no weights at all, channels 1 and 2 end up sharing
  // channel 0.
  ShareEqualTables();
  if (!m_alpha.GetData()) BuildProportionalAlpha(255);
  return true;
}

void RavZBlend::BuildAlphaTable(int32_t alphaMode, uint8_t threshold, uint8_t opacity) {
  if (alphaMode == 0) {
    BuildProportionalAlpha(opacity);
    return;
  }
  if (!(m_alpha.IsOwned() && m_alpha.GetSize() == 1024) && !m_alpha.Allocate(1024)) return;
  // Alpha modes other than 0 and 1 get a table of the right size, but its contents are not set
  // here.
  if (alphaMode != 1) return;
  int32_t a[256];
  // The comparison is strict: with threshold 127 and opacity 255, alpha 127 gets 0 and alpha 128
  // gets the full weight 0x80007F.
  for (int32_t i = 0; i < 256; ++i) a[i] = i > threshold ? opacity * 32897 : 0;
  std::memcpy(m_alpha.GetData(), a, sizeof(a));
}

void RavZBlend::BuildProportionalAlpha(uint8_t opacity) {
  if (!(m_alpha.IsOwned() && m_alpha.GetSize() == 1024) && !m_alpha.Allocate(1024)) return;
  int32_t a[256];
  // The product is rounded down to 8 bits before scaling: alpha 128 at opacity 128 gives 64, then
  // 64 * 32897 = 2105408.
  for (int32_t i = 0; i < 256; ++i) a[i] = (i * opacity / 255) * 32897;
  std::memcpy(m_alpha.GetData(), a, sizeof(a));
}

void RavZBlend::ShareEqualTables() {
  for (int k = 1; k < 3; ++k) {
    for (int j = 0; j < k; ++j) {
      if (m_channel[k].IsOwned() && m_channel[j].GetData() && m_channel[k].IsEqual(m_channel[j])) {
        m_channel[k].ShareFrom(m_channel[j]);
        break;
      }
    }
  }
}

void RavZBlend::CopyFrom(const RavZBlend& other) {
  if (&other == this) return;
  // SetMode prepares the buffers and the mode first; the copies below then replace the contents it
  // built.
  SetMode(other.m_mode);
  m_channel[0].CopyFrom(other.m_channel[0]);
  m_alpha.CopyFrom(other.m_alpha);
  for (int k = 1; k < 3; ++k) {
    // A channel that borrows channel 0 in the source borrows this object's own channel 0 here,
    // which keeps the sharing within the copy.
    if (other.m_channel[k].Borrows(other.m_channel[0])) {
      m_channel[k].ShareFrom(m_channel[0]);
    } else {
      m_channel[k].CopyFrom(other.m_channel[k]);
    }
  }
  m_curveState = other.m_curveState;
  std::memcpy(m_curve1, other.m_curve1, sizeof(m_curve1));
  std::memcpy(m_curve2, other.m_curve2, sizeof(m_curve2));
  std::memcpy(m_keyColour, other.m_keyColour, 3);
  std::memcpy(m_replacement1, other.m_replacement1, 4);
  std::memcpy(m_replacement2, other.m_replacement2, 4);
  m_threshold = other.m_threshold;
  m_spareFlag = other.m_spareFlag;
  std::memcpy(m_keyFlags, other.m_keyFlags, 5);
  std::memcpy(m_rangeLow, other.m_rangeLow, 3);
  std::memcpy(m_rangeHigh, other.m_rangeHigh, 3);
  std::memcpy(m_replacement3, other.m_replacement3, 4);
  m_rect = other.m_rect;
  m_reserved = other.m_reserved;
  m_map.CopyFrom(other.m_map);
  m_markFlag = other.m_markFlag;
}

RavZLookUpTable* RavZBlend::GetTable(int32_t index) {
  if (index >= 0 && index < 3) return &m_channel[index];
  return index == 3 ? &m_alpha : nullptr;
}

const RavZLookUpTable* RavZBlend::GetTable(int32_t index) const {
  return const_cast<RavZBlend*>(this)->GetTable(index);
}

const int32_t* RavZBlend::GetAlphaWeights() const {
  return m_alpha.HasData(1024) ? reinterpret_cast<const int32_t*>(m_alpha.GetData()) : nullptr;
}

bool RavZBlend::IsLineMode() const {
  // The family bit lies outside the group mask and has to be tested separately: 0x8800 has the
  // marks group but is not a line mode.
  if (m_mode & RAVZ_BLEND_COLOUR_FAMILY) return false;
  const int32_t group = m_mode & RAVZ_BLEND_GROUP_MASK;
  return group == RAVZ_BLEND_MARKS || group == RAVZ_BLEND_CROP;
}

int16_t RavZBlend::ReadV1(RavZFileFormat* file) {
  if (!file) return -1;
  uint8_t data[4 + 1536];
  const int16_t status = file->ReadData(data, sizeof(data));
  if (status != 0) return status;
  uint32_t mode;
  std::memcpy(&mode, data, 4);
  // Only the mode word depends on byte order; the weights are single bytes.
  if (file->IsByteSwapped()) mode = Swap32(mode);
  const uint8_t* t = data + 4;
  // The file stores U and V alternately for each channel, 256 bytes each, while the call wants the
  // three U tables first. Hence the steps of 512, with V starting at 256.
  return SetModeAndWeights(static_cast<int32_t>(mode), t, t + 512, t + 1024, t + 256, t + 768,
                           t + 1280)
             ? 0
             : -1;
}

RavZBlendSetting::~RavZBlendSetting() { DeleteBlend(); }

void RavZBlendSetting::DeleteBlend() {
  delete m_blend;
  m_blend = nullptr;
}

RavZBlend* RavZBlendSetting::GetBlend() {
  if (!m_blend) {
    m_blend = new (std::nothrow) RavZBlend();
    if (m_blend) m_blend->SetMode(RAVZ_BLEND_OPACITY);
  }
  return m_blend;
}

int32_t RavZBlendSetting::SetOpacity(uint8_t opacity) {
  const int32_t mode = GetCurrentMode();
  // Stored before the branches, because SetMode below calls back into this method with m_opacity.
  m_opacity = opacity;
  if (mode == RAVZ_BLEND_NORMAL) return 1;
  if (mode == RAVZ_BLEND_OPAQUE) {
    // Creates the blend object. The nested SetOpacity call then finds mode RAVZ_BLEND_OPACITY and
    // builds the weights, so the recursion ends there.
    if (opacity != 255) SetMode(RAVZ_BLEND_OPACITY, false);
    return 1;
  }
  if (mode == RAVZ_BLEND_OPACITY && opacity == 255 && m_alphaMode == 0) {
    // Full opacity with proportional alpha needs no blend object, so it is deleted; pointers from
    // GetBlend or PeekBlend are invalid afterwards.
    SetMode(RAVZ_BLEND_OPAQUE, false);
    return 1;
  }
  if (RavZBlend* blend = GetBlend()) blend->BuildAlphaTable(m_alphaMode, m_threshold, opacity);
  return 1;
}

int32_t RavZBlendSetting::SetMode(int32_t mode, bool keep) {
  if (mode == RAVZ_BLEND_NORMAL) return 1;
  if (mode == RAVZ_BLEND_OPAQUE) {
    // With keep set, the object and its mode stay, and so GetCurrentMode does not change.
    if (!keep) DeleteBlend();
    return 1;
  }
  RavZBlend* blend = GetBlend();
  if (!blend) return 0;
  blend->SetMode(mode);
  // Refreshes the alpha weights for the new mode. For RAVZ_BLEND_OPACITY at opacity 255 and alpha
  // mode 0 this deletes the object again.
  return SetOpacity(m_opacity);
}

int32_t RavZBlendSetting::SetAlphaMode(uint8_t threshold, int32_t alphaMode) {
  m_threshold = threshold;
  m_alphaMode = alphaMode;
  return SetOpacity(m_opacity);
}

void RavZBlendSetting::CopyFrom(const RavZBlendSetting& other) {
  if (&other == this) return;
  // A source without a blend object is plain opaque, and the copy has to become so too.
  if (!other.m_blend) {
    DeleteBlend();
  } else {
    if (!m_blend) m_blend = new (std::nothrow) RavZBlend();
    if (m_blend) m_blend->CopyFrom(*other.m_blend);
  }
  m_opacity = other.m_opacity;
  m_threshold = other.m_threshold;
  m_alphaMode = other.m_alphaMode;
}

int16_t RavZBlendSetting::Write(RavZFileFormat* file) const {
  if (!file) return -1;
  // Zero-filled, so the bytes after the threshold at offset 20 are written as zeros.
  uint8_t r[RAVZ_BLEND_RECORD_SIZE] = {};
  auto put32 = [&r](size_t at, uint32_t v) {
    // Shifts put the low byte first whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  r[0] = 2;
  r[1] = m_opacity;
  put32(4, 1);
  put32(8, RAVZ_BLEND_RECORD_SIZE);
  put32(12, static_cast<uint32_t>(m_blend ? m_blend->m_mode : RAVZ_BLEND_OPAQUE));
  put32(16, static_cast<uint32_t>(m_blend ? m_alphaMode : 0));
  r[20] = m_blend ? m_threshold : 0;
  return file->WriteData(r, sizeof(r));
}

int16_t RavZBlendSetting::Read(RavZFileFormat* file) {
  if (!file) return -1;
  int64_t start = 0;
  int16_t status = file->Tell(&start);
  if (status != 0) return status;
  uint8_t version = 0;
  status = file->ReadData(&version, 1);
  if (status != 0) return status;
  // Version 0 is a lone byte: the setting stays as it was and the file is left just behind it.
  if (version == 0) return 0;
  if (version == 1) {
    uint8_t opacity = 0;
    status = file->ReadData(&opacity, 1);
    if (status != 0) return status;
    RavZBlend* blend = GetBlend();
    if (!blend) return -1;
    status = blend->ReadV1(file);
    if (status != 0) return status;
    // Comes after ReadV1, so that the opacity is applied to the mode just loaded.
    SetOpacity(opacity);
    return 0;
  }
  // The fixed record includes the version byte, so reading starts over from its beginning.
  status = file->Seek(start);
  if (status != 0) return status;
  uint8_t r[RAVZ_BLEND_RECORD_SIZE];
  status = file->ReadData(r, sizeof(r));
  if (status != 0) return status;
  RavZByteReader in(r, sizeof(r),
                    file->IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  in.skip(1);
  const uint8_t opacity = in.u8();
  // Skips bytes 2 to 7, bringing the reader to the record size at offset 8; mode, alpha mode and
  // threshold follow at 12, 16 and 20.
  in.skip(6);
  const uint32_t size = in.u32();
  const int32_t mode = in.i32();
  const int32_t alphaMode = in.i32();
  const uint8_t threshold = in.u8();
  // A size below the bytes already consumed would make the final seek land inside this record.
  if (in.failed() || size < RAVZ_BLEND_RECORD_SIZE) return -1;
  SetMode(mode, false);
  SetOpacity(opacity);
  SetAlphaMode(threshold, alphaMode);
  // Moves on by the stored size, so a longer record is skipped whole: start 1000 and size 300 lead
  // to 1300, 20 bytes beyond the part read.
  return file->Seek(start + static_cast<int64_t>(size));
}
