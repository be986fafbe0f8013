#include "rawread/RavBRawReadHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZRawValueBounds.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/develop/RavBQuickReaderDefaults.h"

namespace {

struct HostExtension {
  const char* extension;
  int32_t code;
};

// The pseudo-extensions, in lookup order.
constexpr HostExtension kHostExtensions[] = {
    {".rgb", 1000},          {".kodak_raw0", 0},       {".sharp_raw0", 10},       {".nikon_raw0", 20},
    {".nef", 22},            {".fuji_raw0", 30},       {".kvr", 42},              {".korvel_raw1", 41},
    {".mamiya_raw0", 50},    {".mamiya_raw1", 51},     {".mamiya_raw2", 52},      {".mamiya_raw3", 53},
    {".olympus_raw0", 60},   {".orf", 61},             {".kyocera_raw0", 70},     {".kyocera_raw1", 72},
    {".kyocera_def_raw1", 73}, {".sanyo_raw0", 80},    {".vudiv_raw0", 90},       {".chinon_raw0", 100},
    {".chinon_raw1", 101},   {".panasonic_raw0", 200}, {".mrw", 210},             {".crw", 220},
    {".sr2", 230},
};

// The tone kind of a tone-table code, or -1 to keep the one found.
int32_t HostToneKindOfCode(int32_t code) {
  for (int32_t kind = 0; kind <= 3; ++kind)
    if (code == kind || code == 10000 + kind || code == 11000 + kind) return kind;
  return -1;
}

bool HostIsListedFamily(int32_t code) {
  switch (code) {
    case 21: case 30: case 40: case 41: case 42: case 50: case 51: case 52: case 53: case 60: case 61:
    case 70: case 74: case 72: case 73: case 80: case 100: case 101: case 200:
      return true;
    default:
      return false;
  }
}

// A level computed in doubles, truncated toward zero into 32 bits (a value
// that is not a number gives 0, an infinite one the nearest end).
int32_t HostTrunc32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double HostVudivP(int32_t v) { return std::pow(v / 255.0, 2.2); }

RavZMatrix3 HostVudivMatrix(const int32_t (&v)[9]) {
  RavZMatrix3 m;
  for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = HostVudivP(v[i]);
  return m;
}

}  // namespace

RavBRawReadHost::RavBRawReadHost() = default;

RavBRawReadHost::~RavBRawReadHost() {
  Close();
  if (m_storage && m_storageOwned) delete m_storage;
  m_storage = nullptr;
}

int32_t RavBRawReadHost::ReaderCodeOfPath(const char* path, bool withAll) {
  if (!path) return -1;
  const char* dot = std::strrchr(path, '.');
  if (!dot) return -1;
  for (const HostExtension& e : kHostExtensions) {
    if (!withAll && (e.code == 1000 || e.code == 41)) continue;
    if (strcasecmp(dot, e.extension) == 0) return e.code;
  }
  return -1;
}

void RavBRawReadHost::AttachStorage(RavZStorage* storage, bool owned) {
  if (m_storage && m_storage != storage && m_storageOwned) delete m_storage;
  m_storage = storage;
  m_storageOwned = storage != nullptr && owned;
  m_attachPosition = storage ? std::max<LONG>(0, storage->GetPosition()) : 0;
}

// --- Opens ---------------------------------------------------------------------------------

// The file storage of an open by path is opened unowned and taken only when
// the open succeeds: a failed open has let go of it (its Close deletes only
// an owned storage), so it is deleted here, once, whether or not the
// failure came before the host took it.
int16_t RavBRawReadHost::AdoptFileStorage(RavZStorage* storage, int16_t status) {
  if (status == 0 && m_storage == storage) {
    m_ownsStorage = true;
    m_storageOwned = true;
    return 0;
  }
  if (m_storage == storage) Close();
  delete storage;
  return status;
}

int16_t RavBRawReadHost::Open(RavZStorage* storage, bool ownsStorage, int32_t readerCode, int32_t* width,
                              int32_t* height, double exposure, double wbGainR, double wbGainB, bool wantScan1,
                              bool wantScan2, double* scan1, double* scan2, int32_t shrink, bool defectCorrection1,
                              int32_t matrixChoice, int32_t* toneKind, bool defectCorrection2, bool wbFixed,
                              bool exposureFixed) {
  try {
    RavZBuffer<RavBRawReadParam> holder;
    RavBRawReadParam* param = holder.AllocWithRetry(1, true, -1);
    if (!param) return -1;
    param->SetBrightness(exposureFixed ? 2 : 3, &exposure, nullptr, 0);
    const double zero = 0.0;
    param->SetWB(wbFixed ? 2 : 3, &wbGainR, &wbGainB, &zero, &zero);
    param->SetShrink(shrink);
    param->SetQuickReaderOptions(param->GetFastMode(), defectCorrection1 ? 1 : 0, defectCorrection2 ? 1 : 0,
                                 param->GetSourceChoice());
    RavZMatrix3 identity;
    identity.SetIdentity();
    const double gamma = 2.2;
    const int32_t none = -1;
    const bool flag = false;
    param->SetCM(matrixChoice == 1 ? 11 : 10, &identity, &gamma, &none, &none, &flag);
    return OpenWithParam(storage, ownsStorage, param, readerCode, width, height, toneKind, wantScan1, wantScan2,
                         scan1, scan2, nullptr, nullptr, nullptr);
  } catch (...) {
    return -1;
  }
}

int16_t RavBRawReadHost::OpenFile(const char* path, int32_t* width, int32_t* height, double exposure,
                                  double wbGainR, double wbGainB, bool wantScan1, bool wantScan2, double* scan1,
                                  double* scan2, int32_t readerCode, int32_t shrink, bool defectCorrection1,
                                  int32_t matrixChoice, int32_t* toneKind, bool defectCorrection2, bool wbFixed,
                                  bool exposureFixed) {
  try {
    if (!path) return -1;
    // The path is held in a string of its own length (no fixed buffer).
    const RavZString name(path);
    if (readerCode == -1) readerCode = ReaderCodeOfPath(name, false);
    if (readerCode == -1) return kRavBRawReadNoCode;
    RavZStorageFile* storage = new (std::nothrow) RavZStorageFile(name);
    if (!storage) return -1;
    if (const int16_t st = storage->Reopen(1); st != 0) {
      delete storage;
      return st;
    }
    const int16_t st = Open(storage, false, readerCode, width, height, exposure, wbGainR, wbGainB, wantScan1,
                            wantScan2, scan1, scan2, shrink, defectCorrection1, matrixChoice, toneKind,
                            defectCorrection2, wbFixed, exposureFixed);
    return AdoptFileStorage(storage, st);
  } catch (...) {
    return -1;
  }
}

int16_t RavBRawReadHost::OpenFileWithParam(const char* path, const RavBRawReadParam* param, int32_t readerCode,
                                           int32_t* width, int32_t* height, int32_t* toneKind, bool wantScan1,
                                           bool wantScan2, double* scan1, double* scan2) {
  try {
    if (!path) return -1;
    const RavZString name(path);
    if (readerCode == -1) readerCode = ReaderCodeOfPath(name, true);
    if (readerCode == -1) return kRavBRawReadNoCode;
    RavZStorageFile* storage = new (std::nothrow) RavZStorageFile(name);
    if (!storage) return -1;
    if (const int16_t st = storage->Reopen(1); st != 0) {
      delete storage;
      return st;
    }
    const int16_t st = OpenWithParam(storage, false, param, readerCode, width, height, toneKind, wantScan1,
                                     wantScan2, scan1, scan2, nullptr, nullptr, nullptr);
    return AdoptFileStorage(storage, st);
  } catch (...) {
    return -1;
  }
}

int16_t RavBRawReadHost::OpenWithParam(RavZStorage* storage, bool ownsStorage, const RavBRawReadParam* param,
                                       int32_t readerCode, int32_t* width, int32_t* height, int32_t* toneKind,
                                       bool wantScan1, bool wantScan2, double* scan1, double* scan2,
                                       const RavZRect* crop, int32_t* originX, int32_t* originY) {
  try {
    if (readerCode == -1) return kRavBRawReadNoCode;
    const RavBRawReadParam defaults;
    const int16_t st = OpenWithParamBody(storage, param ? *param : defaults, readerCode, width, height, toneKind,
                                         wantScan1, wantScan2, scan1, scan2, crop, originX, originY);
    // An owned storage passes to the host only here, with the open made.
    if (st == 0 && ownsStorage && m_storage == storage) {
      m_ownsStorage = true;
      m_storageOwned = true;
    }
    return st;
  } catch (...) {
    Close();
    return -1;
  }
}

int16_t RavBRawReadHost::OpenWithParamBody(RavZStorage* storage, const RavBRawReadParam& param,
                                           int32_t readerCode, int32_t* width, int32_t* height,
                                           int32_t* toneKind, bool wantScan1, bool wantScan2, double* scan1,
                                           double* scan2, const RavZRect* crop, int32_t* originX,
                                           int32_t* originY) {
  // 2. Defect corrections need a defect map, which nothing attaches: a
  // parameter asking for either fails before anything changes.
  if (param.GetQuickSwitch1() == 1 || param.GetQuickSwitch2() == 1) return -1;

  // 3. The working record (the chain copies what it needs).  A shrink
  // below 1 would divide sizes by zero: it counts as 1.
  auto work = std::make_unique<RavFDevelopParam>();
  const int32_t s = std::max(1, param.GetShrink());
  work->shrink = s;

  // 4. End the previous open and take the storage, unowned: a refusal from
  // here on leaves it with the caller.  A reopen of the storage the host
  // already owns keeps it owned, so that this Close does not free it and a
  // refusal's Close frees it once.
  const bool ownedBefore = storage != nullptr && storage == m_storage && m_ownsStorage && m_storageOwned;
  if (ownedBefore) m_storageOwned = false;
  Close();
  m_ownsStorage = ownedBefore;
  AttachStorage(storage, ownedBefore);

  // 5. The maker's preview in place of the raw data.
  if (readerCode == kRavBRawReadKorvelKVRCode && param.GetSourceChoice() == 100) {
    m_screenNailMode = true;
    int32_t w = 0, h = 0;
    const int16_t st = m_screenNail.Open(storage, &w, &h);
    if (st != 0) {
      Close();
      return st;
    }
    m_width = w;
    m_height = h;
    m_lineCount = 0;
    if (width) *width = w;
    if (height) *height = h;
    return 0;
  }

  // 6. The reader.
  m_reader.reset(RavBRawReadCreate(readerCode));
  if (!m_reader) {
    Close();
    return -1;
  }
  if (readerCode == kRavBRawReadRGBCode) {
    auto* rgb = static_cast<RavBRawReadRGB*>(m_reader.get());
    rgb->SetFrameSize(352, 287);
    rgb->SetGamma(1.0);
  }

  // 7. The crop, in sensor pixels, widened by 12 on every side with even
  // left and top edges.
  RavZRect rect;
  const RavZRect* readerCrop = nullptr;
  if (crop) {
    int64_t l = crop->left, t = crop->top, r = crop->right, b = crop->bottom;
    if (s != 1) {
      l *= s;
      t *= s;
      r *= s;
      b *= s;
    }
    l -= 12;
    t -= 12;
    if (l & 1) ++l;
    if (t & 1) ++t;
    r += 12;
    b += 12;
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 2, INT32_MAX)); };
    rect.Set(clamp32(l), clamp32(t), clamp32(r), clamp32(b));
    readerCrop = &rect;
  }

  // 8-9. The reader's open and the developed size.
  auto failReader = [this](int16_t st) {
    if (m_reader) m_reader->Close();
    Close();
    return st;
  };
  int32_t w = 0, h = 0, ox = 0, oy = 0;
  if (const int16_t st = m_reader->Open(storage, &w, &h, readerCrop, &ox, &oy); st != 0) {
    Close();
    return st;
  }
  m_width = w / s;
  m_height = h / s;
  m_originX = ox / s;
  m_originY = oy / s;
  if (width) *width = m_width;
  if (height) *height = m_height;
  if (originX) *originX = m_originX;
  if (originY) *originY = m_originY;

  // 10-11. Output size, the chain and its descriptor.
  int32_t outW = 0, outH = 0;
  if (m_reader->GetOutputSize(&outW, &outH) != 0) {
    outW = m_width;
    outH = m_height;
  }
  m_develop.reset(new (std::nothrow) RavFDevelop);
  if (!m_develop) return failReader(-1);
  if (const int16_t st = m_develop->Init(nullptr); st != 0) return failReader(st);
  std::memset(&m_imageDescriptor, 0, sizeof m_imageDescriptor);
  m_imageDescriptor.x = m_originX;
  m_imageDescriptor.y = m_originY;
  m_imageDescriptor.width = m_width;
  m_imageDescriptor.height = m_height;
  m_imageDescriptor.pixelFormat = 48;
  m_imageDescriptor.refWidth = outW;
  m_imageDescriptor.refHeight = outH;
  profileSlot = -1;

  // 12. Development settings: the reader's own, or the per-sensor set-up.
  int16_t st = m_reader->GetDevelopSettings(work.get(), &param, &profileSlot);
  if (st == 0) {
    if (toneKind) *toneKind = -1;
  } else {
    double wbA = 1.0, wbB = 1.0, exposure = 1.0;
    bool usable = true;
    int32_t kind = 1;
    m_kyoceraInfoValid = false;
    if (m_reader->GetReaderCode() == kRavBRawReadKyoceraCode) {
      auto* kyocera = dynamic_cast<RavBRawReadKyocera*>(m_reader.get());
      if (kyocera && kyocera->ReadCameraInfo(&m_kyoceraInfo) == 0) {
        m_kyoceraInfoValid = true;
        kind = m_kyoceraInfo.toneKind;
        const int32_t wbMethod = param.GetWB(nullptr, nullptr, nullptr, nullptr);
        if (wbMethod == 1 || wbMethod == 3) {
          wbA = m_kyoceraInfo.gainRatio1;
          wbB = m_kyoceraInfo.gainRatio2;
        }
        const int32_t brightMethod = param.GetBrightness(nullptr, nullptr, nullptr);
        if (brightMethod == 1 || brightMethod == 3) {
          exposure = m_kyoceraInfo.exposure;
          // The header's exposure divides every white: one beyond the
          // bound every raw input shares (10 EV either way) develops the
          // whole picture black or white.
          if (!RavZRawExposureUsable(std::log2(exposure))) usable = false;
        }
      }
    }
    const int32_t cmMethod = param.GetCM(nullptr, nullptr, nullptr, nullptr, nullptr);
    const bool colorMatrix = cmMethod == 11 || cmMethod == 102;
    if (const int32_t k = HostToneKindOfCode(param.GetToneCurveTable(nullptr, nullptr, nullptr)); k >= 0) kind = k;
    st = usable ? SetSensorLevels(work.get(), exposure, wbA, wbB, colorMatrix, kind, readerCode) : int16_t{-1};
    if (st == 0) st = param.MakeUpFastDevelopParam(work.get());
    if (toneKind) *toneKind = kind;
    if (st != 0) {
      m_develop->End();
      return failReader(st);
    }
  }
  work->shrink = std::max(1, work->shrink);

  // 13.1-2. What the caller reads of the output.
  lastWbGainR = work->wbGainR;
  lastWbGainB = work->wbGainB;
  lastExposure = work->exposureGain;
  if (work->toneTableValid) {
    std::vector<_RAVZVECTOR2> points(kToneEntries);
    for (int32_t i = 0; i < kToneEntries; ++i)
      points[static_cast<size_t>(i)] = _RAVZVECTOR2{i / 4087.0, work->toneTable[1][i] / 4087.0};
    RavZCurve curve;
    curve.SetPoints(points.data(), kToneEntries, false);
    colorMatch.SetToneParams(work->gamma[1], 4087.0, &curve, 100.0, 1.0, 1.0, 1.0);
  } else {
    colorMatch.SetToneParams(work->gamma[1], 4087.0, nullptr, 100.0, 1.0, 1.0, 1.0);
  }
  colorMatch.SetMatrices(nullptr, work->colorMatrixCount >= 1 ? &work->colorMatrix[0] : nullptr);

  // 13.3. The scan pass over the whole stream, then the reader from its
  // start again.
  if (work->shrink == 1 && (wantScan1 || wantScan2)) {
    auto copy = std::make_unique<RavFDevelopParam>();
    *copy = *work;
    m_lineCount = 0;
    st = m_develop->Analyze(&m_imageDescriptor, &GraySource, this, copy.get(), 0);
    if (st == 0) {
      if (wantScan1) work->scanResult1 = copy->scanResult1;
      if (wantScan2) work->scanResult2 = copy->scanResult2;
      if (scan1) *scan1 = work->scanResult1;
      if (scan2) *scan2 = work->scanResult2;
      m_reader->Close();
      // Back to where the storage stood when it was attached (the reader's
      // base), not to its first byte; the second open keeps the rectangle
      // of the first so that the lines cover the same area.
      st = storage ? storage->Seek(m_attachPosition, RAVZ_SEEK_SET) : int16_t{-1};
      if (st == 0) {
        int32_t w2 = 0, h2 = 0;
        st = m_reader->Open(storage, &w2, &h2, readerCrop, nullptr, nullptr);
      }
    }
  }

  // 13.4. The development chain.
  m_lineCount = 0;
  if (st == 0) {
    _RAVFDEFECTEXTRA extra;
    static_assert(sizeof extra == sizeof m_kyoceraInfo, "the extra block is the Kyocera record");
    std::memcpy(extra.bytes, &m_kyoceraInfo, sizeof extra.bytes);
    st = m_develop->OpenEx(&m_imageDescriptor, nullptr, &DevelopSource, work.get(), nullptr, &extra);
    if (st == 0 && !m_lineBuffer.AllocWithRetry(static_cast<int32_t>(std::min<int64_t>(int64_t{m_width} * 8, INT32_MAX)),
                                                 true, -1))
      st = -1;
  }
  if (st != 0) {
    if (m_develop) m_develop->End();
    return failReader(st);
  }
  return 0;
}

// --- Lines ---------------------------------------------------------------------------------

int16_t RavBRawReadHost::FeedGray(void* line, int32_t n) {
  if (!m_reader || !line) return -1;
  const uint16_t* samples = m_reader->ReadLine();
  if (!samples) return -1;
  m_lastSourceWidth = n;
  auto* px = static_cast<_RAVZPIXEL48*>(line);
  for (int32_t i = 0; i < n; ++i) px[i].ch[0] = px[i].ch[1] = px[i].ch[2] = samples[i];
  return 0;
}

int16_t RavBRawReadHost::DevelopSource(void* host, void* line) {
  auto* self = static_cast<RavBRawReadHost*>(host);
  const int32_t s = self->m_develop ? std::max(1, self->m_develop->GetParam().shrink) : 1;
  return self->FeedGray(line, self->m_width * s);
}

int16_t RavBRawReadHost::GraySource(void* host, void* line) {
  auto* self = static_cast<RavBRawReadHost*>(host);
  return self->FeedGray(line, self->m_width);
}

uint8_t* RavBRawReadHost::GetLine() {
  if (m_screenNailMode) {
    uint8_t* line = m_screenNail.ReadLine();
    if (line) ++m_lineCount;
    return line;
  }
  if (!m_develop || !m_lineBuffer.GetData()) return nullptr;
  if (m_develop->GetLine16(this, m_lineBuffer.GetData()) != 0) return nullptr;
  ++m_lineCount;
  return m_lineBuffer.GetData();
}

uint8_t* RavBRawReadHost::GetLine8() {
  if (m_screenNailMode) return GetLine();
  if (!m_develop || !m_lineBuffer.GetData()) return nullptr;
  if (m_develop->GetLine(this, m_lineBuffer.GetData()) != 0) return nullptr;
  ++m_lineCount;
  return m_lineBuffer.GetData();
}

uint8_t* RavBRawReadHost::SkipLine() {
  if (m_screenNailMode || !m_develop || !m_lineBuffer.GetData()) return nullptr;
  // A line the chain could not make is not a skipped line.
  if (m_develop->GetLine16(this, m_lineBuffer.GetData()) != 0) return nullptr;
  ++m_lineCount;
  return m_lineBuffer.GetData();
}

int16_t RavBRawReadHost::GetSize(int32_t* width, int32_t* height) {
  if (!m_reader && !m_screenNailMode) return -1;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 0;
}

int16_t RavBRawReadHost::Close() {
  if (m_screenNailMode) {
    m_screenNail.Close();
    m_screenNailMode = false;
    // The preview's decoder leaves the storage where it stopped; a reader
    // puts it back itself, the preview does it here, so that the next open
    // of the same storage starts where this one did.
    if (m_storage) m_storage->Seek(m_attachPosition, RAVZ_SEEK_SET);
  }
  if (m_reader) {
    m_reader->Close();
    m_reader.reset();
  }
  if (m_develop) {
    m_develop->Close();
    m_develop->End();
    m_develop.reset();
  }
  m_lineBuffer.Free();
  if (m_ownsStorage && m_storageOwned && m_storage) delete m_storage;
  m_storage = nullptr;
  m_storageOwned = false;
  m_width = m_height = 0;
  return 0;
}

// --- Per-sensor set-ups --------------------------------------------------------------------

int16_t RavBRawReadHost::SetSensorLevels(RavFDevelopParam* param, double exposure, double wbA, double wbB,
                                         bool colorMatrix, int32_t toneKind, int32_t readerCode) {
  if (!param) return -1;
  param->wbGainR = wbA;
  param->wbGainB = wbB;
  param->exposureGain = exposure;
  if (readerCode == kRavBRawReadVudivCode) {
    SetSensorLevelsVudiv(param, exposure, wbA, wbB);
    return 0;
  }
  if (readerCode == kRavBRawReadRGBCode) {
    for (int c = 0; c < 3; ++c) {
      param->blackLevel[c] = 0;
      param->whiteLevel[c] = 4087;
      param->gamma[c] = 2.2;
    }
    param->preSharpLevel = 0;
    param->demosaicMethod = 0;
    param->demosaicParam[4] = 0;
    param->demosaicParam[5] = 3;
    return 0;
  }
  if (!HostIsListedFamily(readerCode)) return -1;
  // The family set-up reads the host's sensor overrides (cleared here).  A
  // set-up that refuses its values (a gain or brightness of 0 it would
  // divide by, code 61 without a usable white) fails the open: the block
  // would develop with the chain's stale defaults.  The tone kind picks the tone table
  // (code 61's built-in ones, the reader's for 70 and 74) and the
  // colour-matrix flag the second camera matrix (70 and 74).
  RavBQuickReaderData data;
  data.toneIndex = toneKind;
  data.matrixIndex = colorMatrix ? 1 : 0;
  data.blackValid = m_overrideBlackValid;
  std::copy(std::begin(m_overrideBlack), std::end(m_overrideBlack), data.blackLevels);
  data.matrixValid = m_overrideMatricesValid;
  data.matrices = m_overrideMatrices;
  data.matrixCount = 2;
  data.toneValid = m_overrideToneValid;
  data.toneTables = m_overrideTone;
  data.toneTableCount = 1;
  return RavBQuickReaderDefaults(param, readerCode, exposure, wbA, wbB, &data);
}

int16_t RavBRawReadHost::SetSensorLevelsVudiv(RavFDevelopParam* param, double exposure, double wbA, double wbB) {
  if (!param) return 0;
  const double x = exposure, a = wbA, b = wbB;
  for (int c = 0; c < 3; ++c) param->blackLevel[c] = 0;
  param->whiteLevel[0] = HostTrunc32(HostVudivP(234) * 32767 / HostVudivP(249) / x / b);
  param->whiteLevel[1] = HostTrunc32(HostVudivP(243) * 32767 / HostVudivP(238) / x);
  param->whiteLevel[2] = HostTrunc32(HostVudivP(223) * 32767 / HostVudivP(237) / x / a);
  for (int c = 0; c < 3; ++c) param->clipLevel[c] = 32384;
  auto q = [](int32_t v) { return HostTrunc32(HostVudivP(v) * 4087); };
  param->levelPointCount = 2;
  const int32_t points[3][4] = {{q(106), q(50), q(249), q(249)}, {q(100), q(47), q(238), q(238)},
                                {q(106), q(50), q(237), q(237)}};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) param->levelPoints[c][i] = points[c][i];
  param->preSharpLevel = 0;
  param->demosaicMethod = 0;
  param->demosaicParam[4] = 0;
  param->demosaicParam[5] = 3;

  // Seven hue-sector matrices A_k x inverse(B_k).
  static constexpr int32_t kA[7][9] = {
      {249, 238, 237, 136, 74, 68, 255, 217, 129},   {249, 238, 237, 255, 217, 129, 112, 190, 110},
      {249, 238, 237, 112, 190, 110, 122, 243, 255}, {249, 238, 237, 122, 243, 255, 163, 179, 250},
      {249, 238, 237, 163, 179, 250, 86, 67, 232},   {249, 238, 237, 86, 67, 232, 147, 86, 252},
      {249, 238, 237, 147, 86, 252, 136, 74, 68}};
  static constexpr int32_t kB[7][9] = {
      {255, 245, 245, 135, 95, 89, 246, 217, 180},   {255, 245, 245, 246, 217, 180, 165, 186, 154},
      {255, 245, 245, 165, 186, 154, 195, 236, 248}, {255, 245, 245, 195, 236, 248, 190, 198, 228},
      {255, 245, 245, 190, 198, 228, 103, 115, 195}, {255, 245, 245, 103, 115, 195, 151, 139, 211},
      {255, 245, 245, 151, 139, 211, 135, 95, 89}};
  param->colorMatrixCount = 7;
  for (int k = 0; k < 7; ++k) {
    const RavZMatrix3 ak = HostVudivMatrix(kA[k]);
    RavZMatrix3 inv;
    if (HostVudivMatrix(kB[k]).Inverse(&inv) != 0) inv.SetIdentity();
    param->colorMatrix2[k] = inv;
    param->colorMatrix[k] = ak.Multiply(inv);
  }
  param->detailParam[0] = 140;
  param->detailParam[1] = 5;
  param->detailParam[10] = 100;
  param->detailParam[11] = 64;
  param->detailParam[13] = 144;
  param->detailParam[14] = 50;
  for (double& g : param->gamma) g = 2.2;

  // The family's spline tone curve (inputs 0, 32, 128, 240, 255, outputs
  // 0, 20, 128, 240, 255), applied between 2.2-gamma encoding and decoding;
  // the tables are filled but left switched off, as the family has always
  // developed without them (docs/kept-behaviours.md).
  RavZCurve spline;
  const _RAVZVECTOR2 knots[5] = {{0.0, 0.0}, {32 / 255.0, 20 / 255.0}, {128 / 255.0, 128 / 255.0},
                                 {240 / 255.0, 240 / 255.0}, {1.0, 1.0}};
  if (spline.SetPoints(knots, 5, false) == 0) {
    for (int32_t i = 0; i < RavFDevelopParam::kToneEntries; ++i) {
      const double encoded = std::pow(i / 4087.0, 1 / 2.2);
      const double y = std::clamp(spline.EvaluateSpline(encoded, 0, 0, true), 0.0, 1.0);
      const auto v = static_cast<uint16_t>(std::floor(std::pow(y, 2.2) * 4087 + 0.5));
      for (auto& row : param->toneTable) row[i] = v;
    }
  }
  param->toneTableValid = false;
  return 0;
}
