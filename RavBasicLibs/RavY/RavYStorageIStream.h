// Read-only storage over a caller's COM stream.
//
// The storage takes no reference on the stream: the caller keeps it alive for
// as long as the storage exists.  The stream's size is taken once at
// construction (Stat, else a seek to the end and back), capped at 2^31 - 1,
// so seeks from the end, the buffered reader and CopyFrom work.  Every Read
// first moves the stream to the storage's recorded position under the
// storage's own lock, so another user moving the same stream between calls
// does not change what the storage reads.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStorage.h"
#include "platform/rav_com.h"

class RavYStorageIStream : public RavZStorage {
 public:
  explicit RavYStorageIStream(IStream* stream);
  ~RavYStorageIStream() override;
  RavYStorageIStream(const RavYStorageIStream&) = delete;
  RavYStorageIStream& operator=(const RavYStorageIStream&) = delete;

  int16_t GetStorageType() override;
  int16_t Seek(LONG offset, LONG origin) override;
  LONG GetPosition() override;
  LONG GetSize() override;
  int16_t Read(void* dst, LONG& count) override;
  int16_t GetPathName(RavZString& name) override;
  int16_t GetCacheManKey(RavZCacheManKey* key) override;

  // Read without taking the lock; the caller holds it.
  int16_t ReadInternal(void* dst, LONG& count);

 private:
  RavZSemaphoreXSpin m_streamLock;
  IStream* m_stream = nullptr;
  bool m_open = false;
  LONG m_streamSize = 0;
  LONG m_streamPosition = 0;
};
