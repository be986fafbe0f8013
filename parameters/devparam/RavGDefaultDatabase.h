// The default parameter database: stored default parameters described by
// readers (a file, a position in it and the appendix an index recorded),
// the typed buffers that hold parameters, readers or pointers to them, and
// the staged choice of the default that fits an image best.
//
// Choosing (RavGSelectDefault): by camera name (exact, then the longest name
// the image's name begins with), then among several by ISO speed (those
// without one, then the nearest), by exposure time and by F number (those
// recording none preferred).  The same stages serve a list of parameters
// and a list of readers: they differ only in where a candidate's appendix
// comes from (RavGSelectAppendix).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <strings.h>

#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGDevelopParamAppendix.h"

// A typed buffer with the assignment the database uses.
template <class T>
class RavGDPBuffer : public RavZBuffer<T> {
 public:
  // Assigns count elements of source and keeps room for extra more (the
  // valid count becomes count).  Nothing (0) when source is this buffer's
  // own array of its valid count; -1 for a negative extra or a failed
  // allocation; a null source or count <= 0 frees the buffer (0).
  int16_t AssignFrom(const T* source, int32_t count, int32_t extra) {
    if (source && source == this->m_data && count == this->GetValidCount()) return 0;
    if (extra < 0) return -1;
    if (!source || count <= 0) {
      this->Free();
      return 0;
    }
    if (count > INT32_MAX - extra) return -1;
    // The source may lie in this buffer's own block: copy it out first.
    RavZBuffer<T> copy;
    if (this->PointsInside(source)) {
      if (!copy.AllocWithRetry(count, true, -1)) return -1;
      std::copy_n(source, count, copy.m_data);
      source = copy.m_data;
    }
    if (!this->AllocWithRetry(count + extra, true, -1)) return -1;
    std::copy_n(source, count, this->m_data);
    this->SetValidCount(count);
    return 0;
  }
};

// One stored default parameter, not loaded: its file, the position inside
// (0: the whole file is the parameter), the flag handed to the reader, and
// the appendix an index recorded for it.  Copies share the path and the
// appendix.
class RavGDevelopParamReader : public RavZObjContents {
 public:
  RavGDevelopParamReader() = default;
  RavGDevelopParamReader(const RavGDevelopParamReader& other)
      : RavZObjContents(),
        m_Offset(other.m_Offset),
        m_ReadFlag(other.m_ReadFlag),
        m_Path(other.m_Path),
        m_Appendix(other.m_Appendix) {}
  RavGDevelopParamReader& operator=(const RavGDevelopParamReader& other) {
    if (this != &other) {
      m_Offset = other.m_Offset;
      m_ReadFlag = other.m_ReadFlag;
      m_Path = other.m_Path;
      m_Appendix = other.m_Appendix;
    }
    return *this;
  }
  ~RavGDevelopParamReader() override = default;

  // The appendix the index recorded; null without one.
  const RavGDevelopParamAppendix* GetAppendix() const { return m_Appendix.GetObject(); }
  // Reads the stored parameter into target and checks that its appendix is
  // the recorded one.  -1 without a target, path or recorded appendix, or
  // when the appendices differ (logged; the parameter read stays in the
  // target, which the caller must discard); else the read's status.
  int16_t Get(RavGDevelopParam* target) const;

  uint32_t m_Offset = 0;
  uint8_t m_ReadFlag = 0;
  RavZObjContainer<RavYPathSpecA> m_Path;
  RavZObjContainer<RavGDevelopParamAppendix> m_Appendix;
};

// Whether a parameter carries an appendix: its appendix takes part only in
// a raw parameter (RAW).
inline bool RavGHasAppendix(const RavGDevelopParam& p) { return p.RAW; }

// The appendix of a candidate of the selection, or null.
inline const RavGDevelopParamAppendix* RavGSelectAppendix(const RavGDevelopParam& p) {
  return RavGHasAppendix(p) ? &p.Appendix : nullptr;
}
inline const RavGDevelopParamAppendix* RavGSelectAppendix(const RavGDevelopParamReader& r) { return r.GetAppendix(); }

namespace RavGSelectDetail {

// A camera name trimmed of blanks and tabs at both ends.
inline std::string Trimmed(const char* text) {
  std::string s(text ? text : "");
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A candidate's value of one appendix item: false when it has none.
using Getter = int16_t (RavGDevelopParamAppendix::*)(double*) const;

// The kept candidates (pointers) of a stage into out; -1 when none.
template <class T>
int16_t Keep(RavGDPBuffer<const T*>* out, const T* const* kept, int32_t n) {
  if (n <= 0) {
    out->Free();
    return -1;
  }
  return out->AssignFrom(kept, n, 0);
}

// The ISO, exposure-time and F-number stages: candidates without the value
// first, then the single nearest one to the image's value (the first on a
// tie).  Without an image value: with a fallback, as if the image had it
// when no candidate lacks the value; without, only those lacking it.
template <class T>
int16_t ByValue(RavGDPBuffer<const T*>* out, const T* const* candidates, int32_t count,
                const RavGDevelopParamAppendix* appendix, Getter get, const double* fallback) {
  if (!out) return -1;
  RavGDPBuffer<const T*> kept;
  if (count > 0 && !kept.AllocWithRetry(count, true, -1)) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const RavGDevelopParamAppendix* a = RavGSelectAppendix(*candidates[i]);
    double v = 0;
    if (!a || (a->*get)(&v) != 0) kept[n++] = candidates[i];
  }
  double image = 0;
  bool haveImage = appendix && (appendix->*get)(&image) == 0;
  if (!haveImage && fallback && n == 0) {
    image = *fallback;
    haveImage = true;
  }
  if (haveImage) {
    const T* nearest = nullptr;
    double best = 1e10;
    for (int32_t i = 0; i < count; ++i) {
      const RavGDevelopParamAppendix* a = RavGSelectAppendix(*candidates[i]);
      double v = 0;
      if (!a || (a->*get)(&v) != 0) continue;
      const double d = std::fabs(v - image);
      if (d < best) {
        best = d;
        nearest = candidates[i];
      }
    }
    if (nearest) kept[n++] = nearest;
  }
  return Keep(out, kept.m_data, n);
}

}  // namespace RavGSelectDetail

// The candidates for the image's camera name (see the file comment); the
// image flag is the appendix's TIFF/JPEG flag.
template <class T>
int16_t RavGSelectByCameraName(RavGDPBuffer<const T*>* out, const T* const* candidates, int32_t count,
                               const RavGDevelopParamAppendix* appendix, bool allowPrefix) {
  if (!out) return -1;
  RavGDPBuffer<const T*> kept;
  if (count > 0 && !kept.AllocWithRetry(count, true, -1)) return -1;
  int32_t n = 0;
  const bool imageFlag = appendix && appendix->GetTiffJpegDevelop();
  if (appendix && !appendix->CameraName().IsEmpty()) {
    const std::string name = RavGSelectDetail::Trimmed(appendix->CameraName());
    for (int32_t i = 0; i < count; ++i) {
      const RavGDevelopParamAppendix* a = RavGSelectAppendix(*candidates[i]);
      if (!a || a->CameraName().IsEmpty() || a->GetTiffJpegDevelop() != imageFlag) continue;
      const std::string theirs = RavGSelectDetail::Trimmed(a->CameraName());
      if (theirs.size() == name.size() && strncasecmp(theirs.c_str(), name.c_str(), name.size()) == 0)
        kept[n++] = candidates[i];
    }
    if (n == 0 && allowPrefix) {
      const T* best = nullptr;
      int64_t bestScore = -1;
      for (int32_t i = 0; i < count; ++i) {
        const RavGDevelopParamAppendix* a = RavGSelectAppendix(*candidates[i]);
        if (a && a->GetTiffJpegDevelop() != imageFlag) continue;
        int64_t score = 0;
        if (a && !a->CameraName().IsEmpty()) {
          const char* theirs = a->CameraName();
          const size_t length = std::char_traits<char>::length(theirs);
          if (length > name.size() || strncasecmp(name.c_str(), theirs, length) != 0) continue;
          score = static_cast<int64_t>(length);
        }
        if (score > bestScore) {
          bestScore = score;
          best = candidates[i];
        }
      }
      if (best) kept[n++] = best;
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const RavGDevelopParamAppendix* a = RavGSelectAppendix(*candidates[i]);
      if (!a || (a->CameraName().IsEmpty() && (!appendix || a->GetTiffJpegDevelop() == imageFlag)))
        kept[n++] = candidates[i];
    }
  }
  return RavGSelectDetail::Keep(out, kept.m_data, n);
}

template <class T>
int16_t RavGSelectByISO(RavGDPBuffer<const T*>* out, const T* const* candidates, int32_t count,
                        const RavGDevelopParamAppendix* appendix) {
  static const double kIso100 = 100.0;
  return RavGSelectDetail::ByValue(out, candidates, count, appendix, &RavGDevelopParamAppendix::GetISO, &kIso100);
}

template <class T>
int16_t RavGSelectByExposureTime(RavGDPBuffer<const T*>* out, const T* const* candidates, int32_t count,
                                 const RavGDevelopParamAppendix* appendix) {
  return RavGSelectDetail::ByValue(out, candidates, count, appendix, &RavGDevelopParamAppendix::GetExposureTime,
                                   nullptr);
}

template <class T>
int16_t RavGSelectByFNumber(RavGDPBuffer<const T*>* out, const T* const* candidates, int32_t count,
                            const RavGDevelopParamAppendix* appendix) {
  return RavGSelectDetail::ByValue(out, candidates, count, appendix, &RavGDevelopParamAppendix::GetFNumber, nullptr);
}

// The staged choice among count candidates; the chosen one is assigned to
// out.  0, or -1 when no candidate fits the camera name.  found (may be
// null) receives the chosen candidate's address.
template <class T>
int16_t RavGSelectDefault(T* out, const T* candidates, int32_t count, const RavGDevelopParamAppendix* appendix,
                          bool allowPrefix, const T** found = nullptr) {
  if (!candidates || count <= 0) return -1;
  RavGDPBuffer<const T*> all;
  if (!all.AllocWithRetry(count, true, -1)) return -1;
  for (int32_t i = 0; i < count; ++i) all[i] = &candidates[i];
  RavGDPBuffer<const T*> stage1, stage2, stage3, stage4;
  if (RavGSelectByCameraName(&stage1, all.m_data, count, appendix, allowPrefix) != 0) return -1;
  const T* chosen = stage1[0];
  if (stage1.GetValidCount() >= 2) {
    if (RavGSelectByISO(&stage2, stage1.m_data, stage1.GetValidCount(), appendix) == 0) {
      chosen = stage2[0];
      if (stage2.GetValidCount() >= 2) {
        if (RavGSelectByExposureTime(&stage3, stage2.m_data, stage2.GetValidCount(),
                                     static_cast<const RavGDevelopParamAppendix*>(nullptr)) == 0) {
          chosen = stage3[0];
          if (stage3.GetValidCount() >= 2 &&
              RavGSelectByFNumber(&stage4, stage3.m_data, stage3.GetValidCount(),
                                  static_cast<const RavGDevelopParamAppendix*>(nullptr)) == 0)
            chosen = stage4[0];
        }
      }
    }
  }
  if (found) *found = chosen;
  if (out && out != chosen) *out = *chosen;
  return 0;
}
