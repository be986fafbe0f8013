#include "RavY/RavYStorageIStream.h"

namespace {

// Size of the stream, capped at 2^31 - 1; 0 when it cannot be learnt.  The
// stream's position is left where it was.
LONG RavYStreamSize(IStream* stream) {
  STATSTG stat{};
  if (stream->Stat(&stat, STATFLAG_NONAME) == S_OK) {
    return stat.cbSize.QuadPart > static_cast<ULONGLONG>(RAVZ_STG_MAX) ? RAVZ_STG_MAX
                                                                       : static_cast<LONG>(stat.cbSize.QuadPart);
  }
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  ULARGE_INTEGER end{};
  if (stream->Seek(zero, STREAM_SEEK_CUR, &here) != S_OK) return 0;
  const HRESULT hr = stream->Seek(zero, STREAM_SEEK_END, &end);
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  if (hr != S_OK) return 0;
  return end.QuadPart > static_cast<ULONGLONG>(RAVZ_STG_MAX) ? RAVZ_STG_MAX : static_cast<LONG>(end.QuadPart);
}

}  // namespace

RavYStorageIStream::RavYStorageIStream(IStream* stream) : m_stream(stream), m_open(stream != nullptr) {
  if (m_open) m_streamSize = RavYStreamSize(stream);
}

RavYStorageIStream::~RavYStorageIStream() {
  m_open = false;
  m_stream = nullptr;  // never released: the caller owns the stream
}

int16_t RavYStorageIStream::GetStorageType() { return RAVZ_STG_KIND_WIN32; }

int16_t RavYStorageIStream::Seek(LONG offset, LONG origin) {
  if (!m_open) return RAVZ_STG_NOT_OPEN;
  int64_t target;
  switch (origin) {
    case RAVZ_SEEK_END:  // adds the offset, as lseek (docs/kept-behaviours.md)
      target = static_cast<int64_t>(m_streamSize) + offset;
      break;
    case RAVZ_SEEK_CUR:
      target = static_cast<int64_t>(GetPosition()) + offset;
      break;
    default:
      target = offset;
      break;
  }
  // Recorded at once, before the stream is asked; a refused seek keeps it, so
  // the next Read fails instead of reading other bytes.
  m_streamPosition = RavZStorageClamp(target, INT32_MIN, RAVZ_STG_MAX);
  LARGE_INTEGER move{};
  move.QuadPart = m_streamPosition;
  if (target != m_streamPosition) return RAVZ_STG_NOT_OPEN;  // outside the 32-bit range
  return m_stream->Seek(move, STREAM_SEEK_SET, nullptr) == S_OK ? RAVZ_STG_OK : RAVZ_STG_NOT_OPEN;
}

LONG RavYStorageIStream::GetPosition() { return m_open ? m_streamPosition : -1; }

LONG RavYStorageIStream::GetSize() { return m_open ? m_streamSize : -1; }

int16_t RavYStorageIStream::Read(void* dst, LONG& count) {
  RavZSemaphoreXSpinLock guard(&m_streamLock, 230, "RavYStorageIStream");
  return ReadInternal(dst, count);
}

int16_t RavYStorageIStream::ReadInternal(void* dst, LONG& count) {
  if (count == 0) return RAVZ_STG_OK;
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  if (!m_open) {
    count = 0;
    return RAVZ_STG_NOT_OPEN;
  }
  // A read that would carry the position past 2^31 - 1, or one from a
  // position before the start, cannot deliver every byte.
  if (m_streamPosition < 0 || static_cast<int64_t>(m_streamPosition) + count > RAVZ_STG_MAX) {
    count = 0;
    return RAVZ_STG_SHORT_READ;
  }
  LARGE_INTEGER move{};
  move.QuadPart = m_streamPosition;
  if (m_stream->Seek(move, STREAM_SEEK_SET, nullptr) != S_OK) {
    count = 0;
    return RAVZ_STG_SHORT_READ;
  }
  ULONG got = 0;
  const HRESULT hr = m_stream->Read(dst, static_cast<ULONG>(count), &got);
  if (FAILED(hr) || got != static_cast<ULONG>(count)) {
    count = 0;
    return RAVZ_STG_SHORT_READ;
  }
  m_streamPosition += count;
  return RAVZ_STG_OK;
}

int16_t RavYStorageIStream::GetPathName(RavZString&) { return RAVZ_STG_FAIL; }

int16_t RavYStorageIStream::GetCacheManKey(RavZCacheManKey*) { return RAVZ_STG_FAIL; }
