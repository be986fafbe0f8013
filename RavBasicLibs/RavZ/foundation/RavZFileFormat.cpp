/*
 * Wraps one stdio stream and layers a chunk mode on top of it. A writer calls CreateChunkFile,
 * then BeginChunk, WriteData and EndChunk for each chunk, then CloseChunkFile; EndChunk goes back
 * to fill in the size that BeginChunk could not know. A reader calls OpenChunkRead, then
 * NextChunk, which adds up chunk sizes to find each header, and ReadData for the payload. Both
 * directions share m_chunkHeader and m_chunkStart, and the mode flags refuse calls made in the
 * wrong mode.
 */
#include "RavZ/foundation/RavZFileFormat.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "RavZ/foundation/RavZByteReader.h"
#include <unistd.h>

namespace {

// Stores byte by byte, so the file order does not depend on the host: 0x01020304 becomes 04 03 02
// 01.
void StoreLE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Three 32-bit words close the file header; the last ends at 72 + 4 = 76, which is kHeaderSize.
constexpr size_t kByteOrderOffset = 64;
constexpr size_t kVersionOffset = 68;
constexpr size_t kFirstChunkOffset = 72;

}  // namespace

// Errors from ending the chunk or closing the stream are lost here, so a writer that must know
// calls CloseChunkFile first. Virtual calls made by EndChunk resolve to this class, as any derived
// part is already gone.
RavZFileFormat::~RavZFileFormat() {
  if (m_chunkInProgress && m_writingChunks) EndChunk();
  if (m_stream != nullptr) fclose(m_stream);
  m_stream = nullptr;
}

void RavZFileFormat::InitHeader(unsigned char* header) {
  static const char kTitle[] = "Multi purpose file format.";
  // Clears the gap between the title's end marker at byte 30 and the word at 64, so no stale
  // buffer bytes reach the file. The buffer must hold kHeaderSize bytes.
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, "RAV ", 4);
  std::memcpy(header + 4, kTitle, sizeof(kTitle) - 1);
  header[4 + sizeof(kTitle) - 1] = 0x1A;
  StoreLE32(header + kByteOrderOffset, 0);
  StoreLE32(header + kVersionOffset, kVersion);
  StoreLE32(header + kFirstChunkOffset, static_cast<uint32_t>(kHeaderSize));
}

int16_t RavZFileFormat::CreateNew(const char* path) {
  if (m_stream != nullptr || path == nullptr) return RAVZ_FF_ERR_CREATE;
  // One exclusive create: an existing file is refused and left untouched.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return RAVZ_FF_ERR_CREATE;
  // If fdopen fails the descriptor still belongs to this function, and the exclusive create proves
  // the file is its own, so both are given up.
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(path);
    return RAVZ_FF_ERR_CREATE;
  }
  m_stream = f;
  SetPath(path);
  return 0;
}

int16_t RavZFileFormat::OpenRead(const char* path) {
  if (m_stream != nullptr || path == nullptr) return RAVZ_FF_ERR_OPEN;
  m_stream = fopen(path, "rb");
  if (m_stream == nullptr) return RAVZ_FF_ERR_OPEN;
  SetPath(path);
  return 0;
}

// Unlike CreateNew, this empties a file that already exists.
int16_t RavZFileFormat::OpenWrite(const char* path) {
  if (m_stream != nullptr || path == nullptr) return RAVZ_FF_ERR_OPEN;
  m_stream = fopen(path, "wb");
  if (m_stream == nullptr) return RAVZ_FF_ERR_OPEN;
  SetPath(path);
  return 0;
}

int16_t RavZFileFormat::Close() {
  if (m_stream == nullptr) return RAVZ_FF_ERR_CLOSE;
  // The stream writes what it still holds now: a disk that cannot take it
  // fails the close.
  const int rc = fclose(m_stream);
  m_stream = nullptr;
  SetPath(nullptr);
  return rc == 0 ? 0 : RAVZ_FF_ERR_CLOSE;
}

int16_t RavZFileFormat::WriteBytes(const void* buffer, size_t count) {
  if (m_stream == nullptr) return RAVZ_FF_ERR_WRITE;
  // fwrite answers 0 for a zero size, which the test below would take for a failure. Writing count
  // bytes as one item makes a short write an error.
  if (count == 0) return 0;
  if (fwrite(buffer, count, 1, m_stream) != 1) return RAVZ_FF_ERR_WRITE;
  return 0;
}

// A short read is an error too, though part of the buffer may be filled and the position moved by
// then.
int16_t RavZFileFormat::ReadBytes(void* buffer, size_t count) {
  if (m_stream == nullptr) return RAVZ_FF_ERR_READ;
  if (count == 0) return 0;
  if (fread(buffer, count, 1, m_stream) != 1) return RAVZ_FF_ERR_READ;
  return 0;
}

int16_t RavZFileFormat::Delete(const char* path) {
  if (path == nullptr || remove(path) != 0) return RAVZ_FF_ERR_DELETE;
  return 0;
}

int16_t RavZFileFormat::Rename(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr || rename(oldPath, newPath) != 0) return RAVZ_FF_ERR_RENAME;
  return 0;
}

// Null and the empty string both clear the path, and GetPath then returns null.
void RavZFileFormat::SetPath(const char* text) {
  if (text != nullptr && text[0] != '\0') {
    m_path = text;
    m_hasPath = true;
  } else {
    m_path.clear();
    m_hasPath = false;
  }
}

int16_t RavZFileFormat::Tell(int64_t* position) {
  if (m_stream == nullptr) return RAVZ_FF_ERR_TELL;
  const off_t pos = ftello(m_stream);
  if (pos < 0) return RAVZ_FF_ERR_TELL;
  if (position != nullptr) *position = static_cast<int64_t>(pos);
  return 0;
}

int16_t RavZFileFormat::Seek(int64_t offset) {
  if (m_stream == nullptr || offset < 0) return RAVZ_FF_ERR_SEEK;
  if (fseeko(m_stream, static_cast<off_t>(offset), SEEK_SET) != 0) return RAVZ_FF_ERR_SEEK;
  return 0;
}

// Words in m_header are read as little-endian in every case; OpenChunkRead rewrites those of a
// swapped file to keep that true.
uint32_t RavZFileFormat::HeaderWord(size_t offset) const {
  uint32_t v = 0;
  RavZByteView(m_header, kHeaderSize).readAt(offset, RavZByteOrder::Little, v);
  return v;
}

// Zero reads the same in both byte orders, so the test works before the header is rewritten, and a
// non-zero word stays non-zero afterwards.
bool RavZFileFormat::IsByteSwapped() const { return HeaderWord(kByteOrderOffset) != 0; }

int64_t RavZFileFormat::GetBytesLeft() {
  int64_t pos = 0;
  if (m_stream == nullptr || Tell(&pos) != 0) return 0;
  uint64_t end = 0;
  // While reading, the limit is the chunk's end: a chunk at 76 of size 120 ends at 196, so 100
  // bytes are left at position 96.
  if (m_chunkMode && !m_writingChunks && m_haveChunk) {
    end = m_chunkEnd;
  } else {
    struct stat st {};
    if (fstat(fileno(m_stream), &st) != 0 || st.st_size < 0) return 0;
    end = static_cast<uint64_t>(st.st_size);
  }
  const auto upos = static_cast<uint64_t>(pos);
  return upos < end ? static_cast<int64_t>(end - upos) : 0;
}

int16_t RavZFileFormat::OpenChunkRead(const char* path) {
  if (m_chunkMode) return RAVZ_FF_ERR_OPEN;
  int16_t st = OpenRead(path);
  if (st != 0) return st;
  st = ReadBytes(m_header, kHeaderSize);
  // Must come before the version test: a version 1 written in the other order would read as
  // 0x01000000.
  if (st == 0 && IsByteSwapped()) {
    // Kept swapped, so that the header reads as written in this order.
    for (size_t off : {kByteOrderOffset, kVersionOffset, kFirstChunkOffset}) {
      uint32_t v = 0;
      RavZByteView(m_header, kHeaderSize).readAt(off, RavZByteOrder::Big, v);
      StoreLE32(m_header + off, v);
    }
  }
  if (st == 0 && HeaderWord(kVersionOffset) == kVersion) {
    m_chunkMode = true;
    m_writingChunks = false;
    m_chunkInProgress = false;
    m_haveChunk = false;
    m_chunkStart = 0;
    m_chunkEnd = 0;
    return 0;
  }
  // Closing on failure leaves the object free for another open.
  Close();
  return st != 0 ? st : RAVZ_FF_ERR_VERSION;
}

// Moves to the next header whatever part of the payload was read: a chunk at 76 of size 120 puts
// the next at 196. The end of the file shows up as a read error, just as a cut-off header does.
int16_t RavZFileFormat::NextChunk(uint32_t* type, uint32_t* key, uint32_t* length) {
  if (!m_chunkMode || m_writingChunks) return RAVZ_FF_ERR_NO_CHUNK_MODE;
  // Positions are 64-bit: a 32-bit start plus a large size cannot wrap back
  // to an earlier chunk.
  if (!m_haveChunk) {
    m_chunkStart = HeaderWord(kFirstChunkOffset);
  } else {
    m_chunkStart += m_chunkHeader[0];
  }
  m_haveChunk = true;
  // An empty range until the header is accepted, so ReadData gives out no payload of a refused
  // chunk.
  m_chunkEnd = m_chunkStart;

  unsigned char raw[kChunkHeaderSize];
  int16_t st = Seek(static_cast<int64_t>(m_chunkStart));
  if (st == 0) st = ReadBytes(raw, kChunkHeaderSize);
  if (st != 0) {
    // Stay at this position: every later call fails the same way.
    m_chunkHeader[0] = 0;
    return st;
  }
  // A non-zero byte-order word means the words were written the other way
  // round.
  RavZByteReader words(raw, kChunkHeaderSize, IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  for (uint32_t& w : m_chunkHeader) w = words.u32();
  // A chunk smaller than its own header has no valid payload length and would
  // never move the walk forward.
  if (m_chunkHeader[0] < kChunkHeaderSize) {
    m_chunkHeader[0] = 0;
    return RAVZ_FF_ERR_READ;
  }
  m_chunkEnd = m_chunkStart + m_chunkHeader[0];
  // Words 1 and 4 are not looked at; the payload is taken to start right after the 20 header
  // bytes. Size 120 gives length 100.
  if (type != nullptr) *type = m_chunkHeader[2];
  if (key != nullptr) *key = m_chunkHeader[3];
  if (length != nullptr) *length = m_chunkHeader[0] - static_cast<uint32_t>(kChunkHeaderSize);
  return 0;
}

// The chunk limit applies from the first NextChunk on; before that, reads are plain stream reads.
int16_t RavZFileFormat::ReadData(void* buffer, size_t count) {
  if (!m_chunkMode || m_writingChunks) return RAVZ_FF_ERR_READ;
  if (m_haveChunk) {
    // Payload reads stay inside the current chunk.
    int64_t pos = 0;
    if (Tell(&pos) != 0) return RAVZ_FF_ERR_READ;
    const uint64_t upos = static_cast<uint64_t>(pos);
    // Subtracting from the end, after checking the order, avoids an overflow in upos + count.
    if (upos > m_chunkEnd || count > m_chunkEnd - upos) return RAVZ_FF_ERR_READ;
  }
  return ReadBytes(buffer, count);
}

int16_t RavZFileFormat::CreateChunkFile(const char* path) {
  if (m_chunkMode) return RAVZ_FF_ERR_CREATE;
  int16_t st = CreateNew(path);
  if (st != 0) return st;
  unsigned char header[kHeaderSize];
  InitHeader(header);
  st = WriteBytes(header, kHeaderSize);
  if (st != 0) {
    // Close clears m_path, so the name is copied first for the removal.
    const std::string created = m_path;
    Close();
    remove(created.c_str());
    return st;
  }
  std::memcpy(m_header, header, kHeaderSize);
  m_chunkMode = true;
  m_writingChunks = true;
  m_chunkInProgress = false;
  m_haveChunk = false;
  return 0;
}

// Writes a provisional header that describes an empty chunk of 20 bytes. The start offset is kept
// so that EndChunk can return to it, and a failed write leaves no chunk in progress.
int16_t RavZFileFormat::BeginChunk(uint32_t type, uint32_t key) {
  if (!m_chunkMode || !m_writingChunks || m_chunkInProgress) return RAVZ_FF_ERR_WRITE;
  int64_t start = 0;
  int16_t st = Tell(&start);
  if (st != 0) return st;
  m_chunkHeader[0] = static_cast<uint32_t>(kChunkHeaderSize);
  m_chunkHeader[1] = 1;
  m_chunkHeader[2] = type;
  m_chunkHeader[3] = key;
  m_chunkHeader[4] = static_cast<uint32_t>(kChunkHeaderSize);
  unsigned char raw[kChunkHeaderSize];
  for (size_t i = 0; i < 5; ++i) StoreLE32(raw + 4 * i, m_chunkHeader[i]);
  st = WriteBytes(raw, kChunkHeaderSize);
  if (st != 0) return st;
  m_chunkStart = static_cast<uint64_t>(start);
  m_chunkInProgress = true;
  return 0;
}

int16_t RavZFileFormat::WriteData(const void* buffer, size_t count) {
  if (!m_chunkMode || !m_chunkInProgress) return RAVZ_FF_ERR_WRITE;
  return WriteBytes(buffer, count);
}

// Takes the size from the stream position, so it covers header and payload: start 76 and 100
// payload bytes end at 196, size 120.
int16_t RavZFileFormat::EndChunk() {
  if (!m_chunkMode || !m_chunkInProgress) return RAVZ_FF_ERR_END_CHUNK;
  int64_t end = 0;
  int16_t st = Tell(&end);
  if (st != 0) return st;
  const uint64_t size = static_cast<uint64_t>(end) - m_chunkStart;
  // The size word is 32 bits; a longer chunk cannot be recorded.
  if (static_cast<uint64_t>(end) < m_chunkStart || size > UINT32_MAX) return RAVZ_FF_ERR_WRITE;
  m_chunkHeader[0] = static_cast<uint32_t>(size);
  unsigned char raw[kChunkHeaderSize];
  for (size_t i = 0; i < 5; ++i) StoreLE32(raw + 4 * i, m_chunkHeader[i]);
  st = Seek(static_cast<int64_t>(m_chunkStart));
  if (st == 0) st = WriteBytes(raw, kChunkHeaderSize);
  // Back to the end, or the next chunk would overwrite this payload.
  if (st == 0) st = Seek(end);
  if (st != 0) return st;
  m_chunkInProgress = false;
  return 0;
}

// Serves readers and writers alike. If the open chunk cannot be ended, the file stays open in
// chunk mode and the error is returned.
int16_t RavZFileFormat::CloseChunkFile() {
  if (!m_chunkMode) return RAVZ_FF_ERR_CLOSE;
  // A chunk still being written gets its size first; closing without it
  // would leave a header whose payload reads as further chunks.
  if (m_writingChunks && m_chunkInProgress) {
    const int16_t st = EndChunk();
    if (st != 0) return st;
  }
  // The stream is gone whatever the close answers.
  const int16_t st = Close();
  m_chunkMode = false;
  m_writingChunks = false;
  m_chunkInProgress = false;
  m_haveChunk = false;
  return st;
}
