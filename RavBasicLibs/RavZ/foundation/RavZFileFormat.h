// The multi-purpose chunk file (".iif"): a 76-byte file header followed by
// chunks, each a 20-byte chunk header and a payload.  RavZFileFormat reads
// such files and is a thin wrapper over a C-runtime stream; it also writes
// them in its chunk-writing mode (CreateChunkFile, BeginChunk, WriteData,
// EndChunk, CloseChunkFile).
//
// Chunk files are untrusted input: the chunk chain is followed with 64-bit
// positions, a chunk must at least hold its own header, and payload reads
// stay inside the current chunk, so every walk ends at the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include "RavZ/foundation/RavZStatus.h"

inline constexpr int16_t RAVZ_FF_ERR_CREATE = RAVZ_ST_FF_CREATE;
inline constexpr int16_t RAVZ_FF_ERR_OPEN = RAVZ_ST_FF_OPEN;
inline constexpr int16_t RAVZ_FF_ERR_CLOSE = RAVZ_ST_FF_CLOSE;
inline constexpr int16_t RAVZ_FF_ERR_TELL = RAVZ_ST_FF_TELL;
inline constexpr int16_t RAVZ_FF_ERR_SEEK = RAVZ_ST_FF_SEEK;
inline constexpr int16_t RAVZ_FF_ERR_WRITE = RAVZ_ST_FF_WRITE;
inline constexpr int16_t RAVZ_FF_ERR_READ = RAVZ_ST_FF_READ;
inline constexpr int16_t RAVZ_FF_ERR_VERSION = RAVZ_ST_FF_VERSION;
inline constexpr int16_t RAVZ_FF_ERR_END_CHUNK = RAVZ_ST_FF_END_CHUNK;
inline constexpr int16_t RAVZ_FF_ERR_NO_CHUNK_MODE = RAVZ_ST_FF_NO_CHUNK_MODE;
inline constexpr int16_t RAVZ_FF_ERR_DELETE = RAVZ_ST_FF_DELETE;
inline constexpr int16_t RAVZ_FF_ERR_RENAME = RAVZ_ST_FF_RENAME;

class RavZFileFormat {
 public:
  static constexpr size_t kHeaderSize = 76;
  static constexpr size_t kChunkHeaderSize = 20;
  static constexpr uint32_t kVersion = 1;

  RavZFileFormat() = default;
  RavZFileFormat(const RavZFileFormat&) = delete;
  RavZFileFormat& operator=(const RavZFileFormat&) = delete;

  virtual int16_t CreateNew(const char* path);
  virtual int16_t OpenRead(const char* path);
  virtual int16_t OpenWrite(const char* path);
  virtual int16_t Close();
  virtual int16_t WriteBytes(const void* buffer, size_t count);
  virtual int16_t ReadBytes(void* buffer, size_t count);
  virtual int16_t Delete(const char* path);
  virtual int16_t Rename(const char* oldPath, const char* newPath);
  virtual void SetPath(const char* text);
  virtual int16_t Tell(int64_t* position);
  virtual int16_t Seek(int64_t offset);
  // Ends a chunk still being written, closes the file.
  virtual ~RavZFileFormat();

  const char* GetPath() const { return m_hasPath ? m_path.c_str() : nullptr; }

  // Fills a 76-byte file header: magic, title, byte order 0, version 1,
  // first chunk at 76.
  static void InitHeader(unsigned char* header);

  // Reading.
  int16_t OpenChunkRead(const char* path);
  int16_t NextChunk(uint32_t* type, uint32_t* key, uint32_t* length);
  int16_t ReadData(void* buffer, size_t count);

  // Writing.
  int16_t CreateChunkFile(const char* path);
  int16_t BeginChunk(uint32_t type, uint32_t key);
  int16_t WriteData(const void* buffer, size_t count);
  int16_t EndChunk();

  int16_t CloseChunkFile();
  bool IsByteSwapped() const;
  // Bytes between the current position and the end of the chunk being read,
  // or of the file when no chunk was reached; 0 at or past that end and when
  // the position or size cannot be had.
  int64_t GetBytesLeft();

 private:
  uint32_t HeaderWord(size_t offset) const;

  bool m_chunkMode = false;
  bool m_writingChunks = false;
  bool m_chunkInProgress = false;
  // A chunk has been reached by NextChunk (the chain position is valid).
  bool m_haveChunk = false;
  unsigned char m_header[kHeaderSize] = {};
  uint32_t m_chunkHeader[5] = {};
  // File offset of the current chunk and of the end of its payload.
  uint64_t m_chunkStart = 0;
  uint64_t m_chunkEnd = 0;
  FILE* m_stream = nullptr;
  bool m_hasPath = false;
  std::string m_path;
};
