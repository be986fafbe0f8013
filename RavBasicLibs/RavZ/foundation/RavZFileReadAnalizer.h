// Learns how a kind of file is read.
//
// The analyser cuts a file into blocks of a fixed size and records, for every
// block, which bytes of it were read and to which block reading moved next.
// From those counts it predicts, for a new request, the range worth reading
// at once and a second range likely wanted after it.  A storage keeps one
// analyser recording its own file; learned patterns live by name in the
// process-wide RavZFileReadAnalizerDataBase and are shared between storages,
// so a learned analyser takes its own lock for Predict, Merge and WriteTable.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferRealloc.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

class RavZStorage;
class RavZStringEx2;

class RavZFileReadAnalizer : public RavZObjContents, public RavZListElement {
 public:
  struct _BLOCK {
    int32_t lowest;
    int32_t highest;
    int32_t widest;
    int32_t next[4];
    int32_t count[4];
  };
  static constexpr int32_t kEmptyNext = -2;
  static constexpr int32_t kClosedNext = -1;
  static constexpr int16_t kNoMemory = RAVZ_ST_ALLOC;

  explicit RavZFileReadAnalizer(int32_t blockSize);
  ~RavZFileReadAnalizer() override;

  int16_t SetFileSize(int64_t size);
  void RecordRead(int64_t position, int64_t count);
  int16_t StopRecording(bool close);
  void AddTransition(int32_t from, int32_t to, int32_t amount);
  // -1 for a size below 1.
  int16_t SetBlockSize(int32_t size);
  int16_t Merge(RavZFileReadAnalizer* other);
  int16_t Predict(int64_t position, int64_t length, int64_t* start, int64_t* outLength, int64_t* secondStart,
                  int64_t* secondLength, int64_t minimum, int64_t maximum);
  int64_t ExtendBack(int64_t position, double threshold);
  int64_t ExtendForward(int64_t lastByte, double threshold);
  int16_t GrowTable(int64_t block);
  int16_t WriteTable(RavZStringEx2& text);

  int32_t GetBlockSize() const { return m_blockSize; }
  bool IsActive() const { return m_active; }
  int32_t GetTableLength() const { return m_table.GetData() ? m_table.GetCount() : 0; }
  // The record of a block, or null past the table.
  const _BLOCK* GetBlock(int32_t k) const;

  // Shared (learned) analysers serialise Predict, Merge and WriteTable
  // through this lock; a storage's own analyser is used under the storage's.
  RavZSemaphoreXSpin m_shareLock;

 private:
  int16_t PredictLocked(int64_t position, int64_t length, int64_t* start, int64_t* outLength, int64_t* secondStart,
                        int64_t* secondLength, int64_t minimum, int64_t maximum, bool wantSecond);
  bool IsRead(int64_t k) const;
  double MoveProbability(int64_t from, int64_t to, bool* hasEntry) const;

  int32_t m_blockSize;
  RavZBufferRealloc<_BLOCK> m_table;
  int32_t m_lastBlock = -1;
  bool m_active = false;
};

// The process-wide store of learned patterns, by name.
class RavZFileReadAnalizerDataBase {
 public:
  // The out container receives the learned analyser of the name (created
  // with blockSize when new).  -1 without an out container, for a block
  // size below 1 or when the analyser cannot be made.
  static int16_t GetAnalizer(const char* name, RavZObjContainer<RavZFileReadAnalizer>* out, int32_t blockSize);
  // Writes one section per pattern with read blocks; answers the count, -1
  // without a text.
  static int16_t WriteAll(RavZStringEx2* text);
};

// Attaches the learned pattern of name ("Default" for null) to the storage
// and switches its read analysis on.  -1 without a storage.
int16_t RavZAttachReadPattern(RavZStorage* storage, const char* name, int32_t blockSize);
