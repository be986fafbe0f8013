// The Tccb payload of the chunk file: writer, reader and their pieces.
//
// Layout at the payload's start: the 48-byte descriptor, the fill record at
// start + descriptor size, the pixel data at start + data offset.  A block
// record is a length word L and L bytes of a block compressed by the tile
// code; a back reference is a word with bit 31 set whose low 31 bits hold the
// signed offset from the payload's start to an earlier block record of the
// same file.  Tiles and fills whose block was stored before (merged or copied
// tiles, absent tiles that read as the fill) cost one such word, and on
// reading they share one block again.
//
// The payload is untrusted on reading: the descriptor is checked before
// anything is seeked or allocated, every length before its bytes are read,
// and the sizes the pixel data claim against the bytes left in the chunk.
#include "RavZ/tccb/RavZTccbPayload.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZTccbSequentialHolder.h"
#include "RavZ/tccb/RavZTileHuffman.h"

namespace {

// A length word never has this bit, since WriteBlockRecord stores a positive int32_t, so one test
// of bit 31 tells the two kinds of record word apart.
constexpr uint32_t kBackReference = 0x80000000u;
constexpr int64_t kNearestReference = -(int64_t{1} << 30);
constexpr int64_t kFarthestReference = (int64_t{1} << 30) - 1;
// 48 / 4 = 12, which must match the initializer lists in WriteDescriptor and ReadDescriptor; a
// field added to the struct alone would not reach the file.
constexpr int32_t kWords = RAVZ_TCCB_PAYLOAD_DESCRIPTOR / 4;
constexpr int64_t kProgressLines = 32;
// Pixels one byte of a compressed plane can cover at most (a literal and a
// run of 263 in 17 bits), rounded up.
constexpr int64_t kPixelsPerCodeByte = 128;

// These values go into the descriptor, so they cannot be renumbered, and kTiles has to stay the
// largest because ReadTccb refuses whatever lies above it.
enum Encoding : uint32_t { kRawLines = 0, kCodedLines = 1, kBlobLines = 2, kTiles = 3 };
// Value 2 is refused on reading. Only kFillShared may start with a back reference; for kFillCoded
// a word with bit 31 set fails the load.
enum FillKind : uint32_t { kFillRaw = 0, kFillCoded = 1, kFillShared = 3 };

void PutWord(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t WriteWord(RavZFileFormat* file, uint32_t v) {
  uint8_t b[4];
  PutWord(b, v);
  return file->WriteData(b, 4);
}

// Writes the fields in the order of the struct. Signed fields go out as two's complement, so a
// left of -1 is stored as 0xFFFFFFFF and ReadDescriptor's cast turns it back into -1. WriteTccb
// and RavZTccbWriteIif call this twice, the second time over the first.
int16_t WriteDescriptor(RavZFileFormat* file, const RavZTccbPayloadDescriptor& d) {
  const uint32_t w[kWords] = {d.version,
                              static_cast<uint32_t>(d.bytesPerPixel),
                              static_cast<uint32_t>(d.tileWidth),
                              static_cast<uint32_t>(d.tileHeight),
                              d.fillKind,
                              d.descriptorSize,
                              static_cast<uint32_t>(d.left),
                              static_cast<uint32_t>(d.top),
                              static_cast<uint32_t>(d.width),
                              static_cast<uint32_t>(d.height),
                              d.encoding,
                              d.dataOffset};
  uint8_t b[RAVZ_TCCB_PAYLOAD_DESCRIPTOR];
  for (int32_t i = 0; i < kWords; ++i) PutWord(b + 4 * i, w[i]);
  return file->WriteData(b, sizeof b);
}

// Reads count words (at most a descriptor's) in the file's byte order.
int16_t ReadWords(RavZFileFormat* file, uint32_t* out, int32_t count) {
  uint8_t b[RAVZ_TCCB_PAYLOAD_DESCRIPTOR];
  const auto bytes = static_cast<size_t>(count) * 4;
  const int16_t st = file->ReadData(b, bytes);
  if (st != 0) return st;
  RavZByteReader r(b, bytes, file->IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  for (int32_t i = 0; i < count; ++i) out[i] = r.u32();
  return 0;
}

int16_t ReadWord(RavZFileFormat* file, uint32_t* out) { return ReadWords(file, out, 1); }

int16_t ReadDescriptor(RavZFileFormat* file, RavZTccbPayloadDescriptor* d) {
  uint32_t w[kWords];
  const int16_t st = ReadWords(file, w, kWords);
  if (st != 0) return st;
  *d = RavZTccbPayloadDescriptor{w[0],
                                 static_cast<int32_t>(w[1]),
                                 static_cast<int32_t>(w[2]),
                                 static_cast<int32_t>(w[3]),
                                 w[4],
                                 w[5],
                                 static_cast<int32_t>(w[6]),
                                 static_cast<int32_t>(w[7]),
                                 static_cast<int32_t>(w[8]),
                                 static_cast<int32_t>(w[9]),
                                 w[10],
                                 w[11]};
  return 0;
}

// The map pairs block handles with the positions of their block records.
// It holds 32-bit values, so only positions up to 2^31 - 1 are recorded.
bool FindPosition(RavZDupPointerMap* map, int32_t handle, int64_t* position) {
  // A handle is the old value and a position the new one, so the writer looks up with FindNew and
  // the reader, which goes from position to handle, with FindOld.
  int32_t v = 0;
  if (map->FindNew(handle, &v) != 0) return false;
  *position = v;
  return true;
}

bool FindHandle(RavZDupPointerMap* map, int64_t position, int32_t* handle) {
  // A position past the map's range counts as not found, and the reader then decodes the record
  // from the file into a block of its own.
  return position >= 0 && position <= INT32_MAX && map->FindOld(static_cast<int32_t>(position), handle) == 0;
}

void Record(RavZDupPointerMap* map, int32_t handle, int64_t position) {
  if (handle >= 0 && position >= 0 && position <= INT32_MAX) map->Add(handle, static_cast<int32_t>(position));
}

// The back-reference word for a record at position, when the offset from
// start fits 31 bits.
bool ReferenceTo(int64_t position, int64_t start, uint32_t* word) {
  // A record in an earlier payload lies before start and gives a negative offset. With start 1000
  // and a record at 48 the offset is -952 and the word 0xFFFFFC48; a record at 1048 gives 48 and
  // the word 0x80000030.
  const int64_t offset = position - start;
  if (offset < kNearestReference || offset > kFarthestReference) return false;
  *word = kBackReference | (static_cast<uint32_t>(offset) & 0x7FFFFFFFu);
  return true;
}

// Undoes ReferenceTo. The shift left drops the flag bit and moves bit 30 into the sign place, and
// the shift right spreads it: 0xFFFFFC48 becomes 0xFFFFF890, or -1904, then -952, and with start
// 1000 the target is 48. A damaged word can give a negative target, which the callers test for.
int64_t ReferenceTarget(uint32_t word, int64_t start) {
  // Bits 0..30, sign-extended from bit 30.
  const auto offset = static_cast<int32_t>(word << 1) >> 1;
  return start + offset;
}

// A scratch buffer given back when it goes out of scope.
class Scratch {
 public:
  explicit Scratch(size_t n) : m_p(static_cast<uint8_t*>(RavZDebugAllocScratch(n))) {}
  ~Scratch() {
    if (m_p != nullptr) RavZDebugFreeScratch(m_p);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint8_t* get() const { return m_p; }

 private:
  uint8_t* m_p;
};

// Compresses words 4-byte groups of data into scratch and writes the block
// record; -1 when the block does not compress within limit bytes.
int16_t WriteBlockRecord(RavZFileFormat* file, const void* data, int32_t words, int64_t limit) {
  // The spare byte matches the callers' limits of data size plus one, so a block that grows by a
  // single byte can still be stored.
  Scratch buf(static_cast<size_t>(words) * 4 + 1);
  if (buf.get() == nullptr) return RAVZ_TCCB_ERR_ALLOC;
  const int32_t length = RavZTileHuffmanEncode(data, buf.get(), words);
  if (length <= 0 || length > limit) return -1;
  int16_t st = WriteWord(file, static_cast<uint32_t>(length));
  if (st == 0) st = file->WriteData(buf.get(), static_cast<size_t>(length));
  return st;
}

// Reads the L bytes of a block record (its length word already read) and
// decodes words 4-byte groups into out; -1 for a length outside 1..limit, a
// record past the chunk or a block that does not decode to exactly L bytes.
int16_t ReadBlockRecord(RavZFileFormat* file, uint32_t length, int64_t limit, void* out, int32_t words) {
  // Tested before the buffer is allocated, so a damaged length costs neither memory nor a read
  // past the chunk.
  if (length == 0 || length > limit || length > file->GetBytesLeft()) return -1;
  Scratch buf(length);
  if (buf.get() == nullptr) return RAVZ_TCCB_ERR_ALLOC;
  const int16_t st = file->ReadData(buf.get(), length);
  if (st != 0) return st;
  return RavZTileHuffmanDecode(out, RavZByteView(buf.get(), length), words) == static_cast<int32_t>(length) ? 0 : -1;
}

// Reads the block record at target (the file position is kept).
int16_t ReadBlockRecordAt(RavZFileFormat* file, int64_t target, int64_t limit, void* out, int32_t words) {
  int64_t back = 0;
  int16_t st = file->Tell(&back);
  if (st == 0) st = file->Seek(target);
  uint32_t length = 0;
  if (st == 0) st = ReadWord(file, &length);
  if (st == 0) st = ReadBlockRecord(file, length, limit, out, words);
  // Runs after a failed read too, so that the caller goes on behind its reference word; an error
  // of the read is returned in preference to one of this seek.
  const int16_t sb = file->Seek(back);
  return st != 0 ? st : sb;
}

void SetProgress(RavZProgress* progress, RavZFileFormat* file) {
  int64_t pos = 0;
  if (progress != nullptr && file->Tell(&pos) == 0) progress->SetPos(static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX)));
}

}  // namespace

// --- writer --------------------------------------------------------------------

int16_t RavZTccbWriteCompressedBlock(RavZFileFormat* file, const void* data, int32_t n) {
  if (file == nullptr || data == nullptr || n < 4) return -1;
  return WriteBlockRecord(file, data, n / 4, int64_t{n} + 1);
}

// Writes the fill tile at the file position, either as a block record or as plain bytes. It takes
// both locks itself, Tccb first; WriteTccb calls it with both already held, which works because
// one thread may hold them several times.
int16_t RavZTccbSection::WriteFillBlock(RavZTccb* t, RavZFileFormat* file, bool compressed) {
  if (t == nullptr || file == nullptr) return -1;
  RavZSemaphoreXSpinCountedLock tccbGuard(&t->m_tccbLock, __LINE__, "RavZTccb");
  RavZSemaphoreXSpinCountedLock sectionGuard(&m_lock, __LINE__, "RavZTccbSection");
  const int64_t tile = int64_t{t->m_bytesPerPixel} * t->m_tileWidth * t->m_tileHeight;
  RavZTccbPixelBlock fill;
  if (t->LockBlockRead(&fill, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE) != 0) return RAVZ_TCCB_ERR_PIN;
  const int16_t st = compressed ? RavZTccbWriteCompressedBlock(file, fill.m_address, static_cast<int32_t>(tile))
                                : file->WriteData(fill.m_address, static_cast<size_t>(tile));
  // The fill is unlocked whatever the write returned, and with false because nothing was changed
  // in it.
  t->UnlockBlock(&fill, false);
  return st;
}

// Writes the descriptor with data offset 0, the fill record, then the pixels, and last goes back
// to store the real offset. An earlier error or a cancel returns before that step, so the offset
// stays 0 and ReadTccb refuses the payload. Returns 0 when done, 1 when canceled, otherwise an
// error status.
int16_t RavZTccbSection::WriteTccb(RavZTccb* t, RavZFileFormat* file, int32_t type, RavZProgress* progress,
                                   void* layerInfo, RavZDupPointerMap* map) {
  if (t == nullptr || file == nullptr) return -1;
  // The Tccb's lock comes before the section's.
  RavZSemaphoreXSpinCountedLock tccbGuard(&t->m_tccbLock, __LINE__, "RavZTccb");
  RavZSemaphoreXSpinCountedLock sectionGuard(&m_lock, __LINE__, "RavZTccbSection");
  if (t->m_section != this || m_vm == nullptr) return RAVZ_TCCB_ERR_NOT_LISTED;

  // Types 0, 1 and 2 are taken as they are; any other value, such as -1 or 7, selects tiles.
  const uint32_t encoding = type >= 0 && type <= 2 ? static_cast<uint32_t>(type) : kTiles;
  const uint32_t fillKind = encoding == kTiles ? kFillShared : kFillCoded;
  const int32_t bpp = t->m_bytesPerPixel;
  const int64_t tile = int64_t{bpp} * t->m_tileWidth * t->m_tileHeight;
  const int32_t blockSize = GetBlockSize();
  // Lines are coded as 4-byte pixels; the fill record holds one tile.
  if ((encoding == kCodedLines || encoding == kBlobLines) && bpp != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  // The tile code works on 4-byte words, and the fill record has to come out of one pool block: 3
  // bytes by 5 by 5 is 75 and is refused.
  if (tile % 4 != 0 || tile > blockSize) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  if (encoding == kBlobLines && m_encode == nullptr) return -1;
  const RavZRect v = t->GetValidRect();
  const int64_t width = int64_t{v.right} - v.left;
  const int64_t height = int64_t{v.bottom} - v.top;
  if (width > INT32_MAX || height > INT32_MAX) return -1;
  std::unique_ptr<RavZDupPointerMap> local;
  // With no map from the caller the sharing stays within this payload. A caller's map carries
  // positions from one payload of the file to the next.
  if (encoding == kTiles && map == nullptr) {
    local.reset(new (std::nothrow) RavZDupPointerMap());
    if (!local) return RAVZ_TCCB_ERR_ALLOC;
    map = local.get();
  }

  RavZTccbPayloadDescriptor d{RAVZ_TCCB_PAYLOAD_VERSION,
                              bpp,
                              t->m_tileWidth,
                              t->m_tileHeight,
                              fillKind,
                              RAVZ_TCCB_PAYLOAD_DESCRIPTOR,
                              v.left,
                              v.top,
                              static_cast<int32_t>(width),
                              static_cast<int32_t>(height),
                              encoding,
                              0};
  int64_t start = 0;
  int16_t st = file->Tell(&start);
  if (st == 0) st = WriteDescriptor(file, d);
  if (st != 0) return st;

  // Fill record.
  int64_t pos = 0;
  uint32_t word = 0;
  if (fillKind == kFillShared && FindPosition(map, t->m_fillHandle, &pos) && ReferenceTo(pos, start, &word)) {
    st = WriteWord(file, word);
  } else {
    // The position is taken before the length word, since that word is where a back reference has
    // to point.
    st = file->Tell(&pos);
    if (st == 0) st = WriteFillBlock(t, file, true);
    if (st == 0 && fillKind == kFillShared) Record(map, t->m_fillHandle, pos);
  }
  int64_t dataStart = 0;
  if (st == 0) st = file->Tell(&dataStart);
  if (st != 0) return st;
  d.dataOffset = static_cast<uint32_t>(dataStart - start);

  if (width > 0 && height > 0) {
    if (encoding == kBlobLines) {
      void* blob = nullptr;
      int32_t size = 0;
      // The callback allocates the blob, and it is freed here with delete[], also when the
      // callback reports an error. It therefore has to come from new uint8_t[].
      st = m_encode(t, &blob, &size, layerInfo);
      std::unique_ptr<uint8_t[]> owned(static_cast<uint8_t*>(blob));
      if (st == 0 && (size < 0 || (size > 0 && blob == nullptr))) st = -1;
      if (st == 0) st = WriteWord(file, static_cast<uint32_t>(size));
      if (st == 0) st = file->WriteData(blob, static_cast<size_t>(size));
      if (st != 0) return st;
    }
    if (encoding == kTiles) {
      // Tiles go out row by row with no coordinates; ReadTccb walks the same rectangle in the same
      // order to place them. The counters are int64_t so that stepping past the last tile cannot
      // overflow.
      const RavZRect tiles = t->RectToTileRect(v);
      const int32_t words = blockSize / 4;
      for (int64_t y = tiles.top; y < tiles.bottom; ++y) {
        for (int64_t x = tiles.left; x < tiles.right; ++x) {
          const int32_t h = t->GetBlockHandle(static_cast<int32_t>(x), static_cast<int32_t>(y));
          if (h < 0) return static_cast<int16_t>(h);
          // Tiles that share a handle are coded once. The first one met writes the record and
          // notes its position, the later ones write four bytes. A position too far from start is
          // passed over and the block stored again.
          if (FindPosition(map, h, &pos) && ReferenceTo(pos, start, &word)) {
            st = WriteWord(file, word);
          } else {
            unsigned char* block = LockBlock(h);
            if (block == nullptr) return RAVZ_TCCB_ERR_PIN;
            st = file->Tell(&pos);
            // Whole pool blocks are coded here, not just the tile's bytes, so the reader needs the
            // same block size.
            if (st == 0) st = WriteBlockRecord(file, block, words, int64_t{blockSize} + 1);
            // Unlocked before the status is looked at, so a failed write leaves no block locked.
            UnlockBlock(h);
            if (st == 0) Record(map, h, pos);
          }
          if (st != 0) return st;
        }
      }
    } else {
      RavZTccbSequentialHolder reader(t, t->OpenSequential(v, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
      if (reader.m_sequential == nullptr) return RAVZ_TCCB_ERR_SEQUENTIAL;
      const int64_t lineBytes = width * bpp;
      Scratch buf(static_cast<size_t>(lineBytes) + 1);
      if (buf.get() == nullptr) return RAVZ_TCCB_ERR_ALLOC;
      for (int64_t y = 0; y < height; ++y) {
        const unsigned char* line = reader.m_sequential->GetLinePointer();
        if (line == nullptr) return RAVZ_TCCB_ERR_SEQUENTIAL;
        if (encoding == kRawLines) {
          st = file->WriteData(line, static_cast<size_t>(lineBytes));
        } else {
          const int32_t n = static_cast<int32_t>(width);
          const int32_t length = encoding == kCodedLines ? RavZTileHuffmanEncode(line, buf.get(), n)
                                                         : RavZTileHuffmanEncodeAlpha(line, buf.get(), n);
          // Zero or less means that the line could not be coded. A zero must not reach the file,
          // because the reader takes it as the end of a blob payload's alpha lines.
          st = length > 0 ? WriteWord(file, static_cast<uint32_t>(length)) : -1;
          if (st == 0) st = file->WriteData(buf.get(), static_cast<size_t>(length));
        }
        if (st != 0) return st;
        if (y % kProgressLines == 0 && progress != nullptr) {
          progress->SetPos(static_cast<int32_t>(kProgressLines), true);
          if (progress->IsCanceled()) return 1;
        }
      }
    }
  }

  // The end is noted first because the descriptor is rewritten at start; the last seek puts the
  // position behind the payload, where the caller can go on.
  int64_t end = 0;
  st = file->Tell(&end);
  if (st == 0) st = file->Seek(start);
  if (st == 0) st = WriteDescriptor(file, d);
  if (st == 0) st = file->Seek(end);
  return st;
}

// --- reader --------------------------------------------------------------------

RavZTccb* RavZTccbSection::ReadTccb(RavZFileFormat* file, uint8_t mergeMode, int32_t index, int32_t id,
                                    const char* name, RavZProgress* progress, RavZDupPointerMap* map) {
  // Builds a new listed Tccb from the payload at the file position. It checks the descriptor,
  // decodes the fill, bounds the pixel data, creates the Tccb and then fills it by tiles or by
  // lines. Every failure returns null, and those after the creation release the Tccb first.
  if (file == nullptr) return nullptr;
  RavZSemaphoreXSpinCountedLock sectionGuard(&m_lock, __LINE__, "RavZTccbSection");
  if (m_vm == nullptr) return nullptr;

  int64_t start = 0;
  RavZTccbPayloadDescriptor d{};
  if (file->Tell(&start) != 0 || ReadDescriptor(file, &d) != 0) return nullptr;

  // The descriptor, before anything is seeked or allocated.
  const int32_t blockSize = GetBlockSize();
  // A larger descriptor is accepted: the fill record is sought at start + descriptorSize, so extra
  // fields behind the known 48 bytes are skipped.
  if (d.version != RAVZ_TCCB_PAYLOAD_VERSION || d.descriptorSize < RAVZ_TCCB_PAYLOAD_DESCRIPTOR) return nullptr;
  if (d.fillKind != kFillRaw && d.fillKind != kFillCoded && d.fillKind != kFillShared) return nullptr;
  if (d.encoding > kTiles) return nullptr;
  if (d.bytesPerPixel < 1 || d.tileWidth < 1 || d.tileHeight < 1) return nullptr;
  uint64_t tileBytes = 0;
  // Both products are checked for overflow, so huge tile sides cannot wrap to a small size.
  // Without a pool the block size is 0 and this refuses every payload.
  if (!RavZCheckedMul(static_cast<uint64_t>(d.bytesPerPixel), static_cast<uint64_t>(d.tileWidth), tileBytes) ||
      !RavZCheckedMul(tileBytes, static_cast<uint64_t>(d.tileHeight), tileBytes) || tileBytes % 4 != 0 ||
      tileBytes > static_cast<uint64_t>(blockSize)) {
    return nullptr;
  }
  // Left 2147483600 with width 100 would end at 2147483700, beyond INT32_MAX, and is refused here;
  // this is what makes the casts for rect valid.
  const int64_t right = int64_t{d.left} + d.width;
  const int64_t bottom = int64_t{d.top} + d.height;
  if (right > INT32_MAX || right < INT32_MIN || bottom > INT32_MAX || bottom < INT32_MIN) return nullptr;
  // An empty or negative size is no error; the payload then stands for a Tccb with nothing but its
  // fill.
  const bool hasPixels = d.width > 0 && d.height > 0;
  const RavZRect rect(d.left, d.top, static_cast<int32_t>(right), static_cast<int32_t>(bottom));
  if ((d.encoding == kCodedLines || d.encoding == kBlobLines) && d.bytesPerPixel != 4) return nullptr;
  if (hasPixels && d.encoding == kBlobLines && m_decode == nullptr) return nullptr;
  if (hasPixels && d.encoding == kTiles) {
    // Tiles are placed and decoded by this section's tile shape, which must
    // be the writer's.
    int32_t tw = 0;
    int32_t th = 0;
    if (!RavZTccb::TileShape(d.bytesPerPixel, blockSize, &tw, &th) || tw != d.tileWidth || th != d.tileHeight) {
      return nullptr;
    }
  }
  std::unique_ptr<RavZDupPointerMap> local;
  if (map == nullptr) {
    local.reset(new (std::nothrow) RavZDupPointerMap());
    if (!local) return nullptr;
    map = local.get();
  }

  // Fill record.
  const auto d4 = static_cast<int32_t>(tileBytes / 4);
  const auto limit = static_cast<int64_t>(tileBytes) + 1;
  Scratch pattern(static_cast<size_t>(tileBytes));
  if (pattern.get() == nullptr) return nullptr;
  if (file->Seek(start + d.descriptorSize) != 0) return nullptr;
  // One source holds the fill afterwards: shared is a handle when the map knows the block, else it
  // stays -1 and pattern has the bytes read.
  int32_t shared = -1;
  int64_t target = -1;
  uint32_t word = 0;
  int16_t st = 0;
  if (d.fillKind == kFillRaw) {
    st = file->ReadData(pattern.get(), static_cast<size_t>(tileBytes));
  } else {
    // For a direct record this is the position of its length word; a back reference replaces it by
    // its target. Either way it is what Record stores below.
    st = file->Tell(&target);
    if (st == 0) st = ReadWord(file, &word);
    if (st == 0 && (word & kBackReference) != 0) {
      if (d.fillKind != kFillShared) return nullptr;
      target = ReferenceTarget(word, start);
      if (target < 0) return nullptr;
      // A map that did not see the earlier payload, as when this one is loaded alone, misses here,
      // and the block is decoded from its old place.
      if (!FindHandle(map, target, &shared)) st = ReadBlockRecordAt(file, target, limit, pattern.get(), d4);
    } else if (st == 0) {
      st = ReadBlockRecord(file, word, limit, pattern.get(), d4);
    }
  }
  int64_t fillEnd = 0;
  if (st != 0 || file->Tell(&fillEnd) != 0) return nullptr;
  // A writer that failed left the data offset 0.
  if (static_cast<int64_t>(d.dataOffset) < fillEnd - start) return nullptr;

  // The bytes the pixel data claim, before the Tccb is made.
  const int64_t dataStart = start + d.dataOffset;
  if (hasPixels) {
    if (file->Seek(dataStart) != 0) return nullptr;
    const int64_t left = file->GetBytesLeft();
    if (d.encoding == kRawLines) {
      uint64_t bytes = 0;
      if (!RavZCheckedMul(static_cast<uint64_t>(d.width), static_cast<uint64_t>(d.height), bytes) ||
          !RavZCheckedMul(bytes, static_cast<uint64_t>(d.bytesPerPixel), bytes) ||
          bytes > static_cast<uint64_t>(left)) {
        return nullptr;
      }
    } else if (d.encoding != kTiles && d.width / kPixelsPerCodeByte > left) {
      // Coded sizes are not known in advance, so only one line's width is tested, as that sets the
      // size of the line buffer. With 99 bytes left, a width of 12800 is refused, since 12800 /
      // 128 = 100.
      return nullptr;
    }
  }

  // With a handle in shared the Tccb is given that block as its fill; with -1 it gets the pattern.
  // The Tccb is in the section's list from here on, so each later failure has to go through fail.
  RavZTccb* t = CreateTccb(d.bytesPerPixel, pattern.get(), static_cast<int32_t>(tileBytes), index, id, name, shared);
  if (t == nullptr) return nullptr;
  if (d.fillKind == kFillShared && shared < 0) Record(map, t->m_fillHandle, target);

  auto fail = [this, t]() -> RavZTccb* {
    ReleaseTccb(t);
    return nullptr;
  };
  if (!hasPixels) return t;
  if (file->Seek(dataStart) != 0) return fail();

  if (d.encoding == kTiles) {
    const RavZRect tiles = t->RectToTileRect(rect);
    const int32_t words = blockSize / 4;
    const int64_t blockLimit = int64_t{blockSize} + 1;
    for (int64_t y = tiles.top; y < tiles.bottom; ++y) {
      for (int64_t x = tiles.left; x < tiles.right; ++x) {
        const auto tx = static_cast<int32_t>(x);
        const auto ty = static_cast<int32_t>(y);
        if (ReadWord(file, &word) != 0) return fail();
        int64_t at = 0;
        if ((word & kBackReference) != 0) {
          at = ReferenceTarget(word, start);
          if (at < 0) return fail();
          int32_t h = -1;
          if (FindHandle(map, at, &h)) {
            // The table entry will own one use of the block, so the use is taken before Set and
            // given back when Set fails.
            if (AddRefBlock(h) < 0) return fail();
            if (t->Table().Set(tx, ty, h) != 0) {
              FreeBlock(h);
              return fail();
            }
            continue;
          }
        } else if (file->Tell(&at) != 0) {
          return fail();
        }
        RavZTccbPixelBlock b;
        if (t->LockBlockWrite(&b, tx, ty, true) != 0) return fail();
        // A reference that missed in the map is decoded from its target and recorded under that
        // position, so the next tile naming it shares this block.
        st = (word & kBackReference) != 0 ? ReadBlockRecordAt(file, at, blockLimit, b.m_address, words)
                                          : ReadBlockRecord(file, word, blockLimit, b.m_address, words);
        // UnlockBlock stands first in the condition so that it also runs after a failed read, then
        // with false so that a half-decoded block is not committed.
        if (t->UnlockBlock(&b, st == 0) != 0 || st != 0) return fail();
        // A direct record's position is that of its length word.
        Record(map, t->GetBlockHandle(tx, ty), (word & kBackReference) != 0 ? at : at - 4);
      }
      SetProgress(progress, file);
      if (progress != nullptr && progress->IsCanceled()) return fail();
    }
    t->ExpandValidRect(rect);
    return t;
  }

  if (d.encoding == kBlobLines) {
    uint32_t size = 0;
    if (ReadWord(file, &size) != 0 || size > INT32_MAX || size > file->GetBytesLeft()) return fail();
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
    if (!blob || file->ReadData(blob.get(), size) != 0) return fail();
    // The blob is decoded first, since the lines that follow are put with the alpha operation onto
    // the pixels it leaves.
    if (m_decode(t, blob.get(), static_cast<int32_t>(size), d.left, d.top, 1) != 0) return fail();
  }

  const int32_t op = d.encoding == kBlobLines ? RAVZ_TCCB_OP_ALPHA : RAVZ_TCCB_OP_COPY;
  RavZTccbSequential* writer = t->OpenSequential(rect, true, mergeMode, false, op, nullptr, nullptr);
  if (writer == nullptr) return fail();
  const int64_t lineBytes = int64_t{d.width} * d.bytesPerPixel;
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[static_cast<size_t>(lineBytes)]());
  // From here a failure is kept in st instead of returning, because the writer has to be closed
  // first.
  st = line ? 0 : RAVZ_TCCB_ERR_ALLOC;
  const int64_t lineLimit = lineBytes + 1;
  for (int64_t y = 0; y < d.height && st == 0; ++y) {
    if (d.encoding == kRawLines) {
      st = file->ReadData(line.get(), static_cast<size_t>(lineBytes));
    } else {
      st = ReadWord(file, &word);
      // Blob payloads may end their alpha lines early.
      if (st == 0 && word == 0 && d.encoding == kBlobLines) break;
      if (st == 0 && (word == 0 || word > lineLimit || word > file->GetBytesLeft())) st = -1;
      if (st == 0) {
        Scratch buf(word);
        st = buf.get() != nullptr ? file->ReadData(buf.get(), word) : RAVZ_TCCB_ERR_ALLOC;
        const RavZByteView block(buf.get(), word);
        const int32_t used = st != 0                     ? -1
                             : d.encoding == kCodedLines ? RavZTileHuffmanDecode(line.get(), block, d.width)
                                                         : RavZTileHuffmanDecodeAlpha(line.get(), block, d.width);
        // The decoder has to use exactly the bytes the length word claimed; anything else means
        // damaged data.
        if (st == 0 && used != static_cast<int32_t>(word)) st = -1;
      }
    }
    if (st == 0) st = writer->PutLine(line.get());
    if (st == 0 && y % kProgressLines == 0 && progress != nullptr) {
      SetProgress(progress, file);
      if (progress->IsCanceled()) st = 1;
    }
  }
  // The writer is closed (its last band written) before the Tccb may go.
  const int16_t closed = t->CloseSequential(writer);
  if (st != 0 || closed != 0) return fail();
  return t;
}

// --- Tccb side and blob-only payloads ----------------------------------------------

int16_t RavZTccb::WriteToFile(RavZFileFormat* file, int32_t type, RavZProgress* progress, void* layerInfo,
                              RavZDupPointerMap* map) {
  RavZSemaphoreXSpinCountedLock guard(&m_tccbLock, __LINE__, "RavZTccb");
  return m_section != nullptr ? m_section->WriteTccb(this, file, type, progress, layerInfo, map) : RAVZ_TCCB_ERR_PIN;
}

// Reads the payload into a new Tccb of the same section; this object only lends its section and
// its pixels are not touched.
RavZTccb* RavZTccb::LoadFromFile(RavZFileFormat* file, uint8_t mergeMode, int32_t index, int32_t id, const char* name,
                                 RavZProgress* progress, RavZDupPointerMap* map) {
  RavZSemaphoreXSpinCountedLock guard(&m_tccbLock, __LINE__, "RavZTccb");
  return m_section != nullptr ? m_section->ReadTccb(file, mergeMode, index, id, name, progress, map) : nullptr;
}

// Follows the steps of WriteTccb without a Tccb: descriptor, fill, blob, then the descriptor again
// with its offset. The encoding is stored as given; ReadTccb looks for a blob and alpha lines only
// for the value 2, and it needs a pool block of at least 32 x 32 x 4 = 4096 bytes.
int16_t RavZTccbWriteIif(RavZFileFormat* file, uint32_t encoding, const void* blob, int32_t size, int32_t width,
                         int32_t height) {
  if (file == nullptr || size < 0 || (size > 0 && blob == nullptr)) return -1;
  constexpr int32_t kTile = 32;
  constexpr int32_t kFillBytes = 4 * kTile * kTile;
  RavZTccbPayloadDescriptor d{RAVZ_TCCB_PAYLOAD_VERSION,
                              4,
                              kTile,
                              kTile,
                              kFillCoded,
                              RAVZ_TCCB_PAYLOAD_DESCRIPTOR,
                              0,
                              0,
                              width,
                              height,
                              encoding,
                              0};
  int64_t start = 0;
  int16_t st = file->Tell(&start);
  if (st == 0) st = WriteDescriptor(file, d);
  if (st != 0) return st;
  {
    Scratch zeros(kFillBytes);
    if (zeros.get() == nullptr) return RAVZ_TCCB_ERR_PIN;
    std::memset(zeros.get(), 0, kFillBytes);
    st = RavZTccbWriteCompressedBlock(file, zeros.get(), kFillBytes);
  }
  int64_t dataStart = 0;
  if (st == 0) st = file->Tell(&dataStart);
  if (st != 0) return st;
  d.dataOffset = static_cast<uint32_t>(dataStart - start);
  if (width != 0 && height != 0) {
    // An image with no area gets neither blob nor end word, which matches ReadTccb: it stops after
    // the fill when there are no pixels.
    st = WriteWord(file, static_cast<uint32_t>(size));
    if (st == 0) st = file->WriteData(blob, static_cast<size_t>(size));
    // A line length of 0 ends the alpha lines.
    if (st == 0) st = WriteWord(file, 0);
    if (st != 0) return st;
  }
  int64_t end = 0;
  st = file->Tell(&end);
  if (st == 0) st = file->Seek(start);
  if (st == 0) st = WriteDescriptor(file, d);
  if (st == 0) st = file->Seek(end);
  return st;
}

// Reads just the descriptor and checks none of its values, so success does not mean that ReadTccb
// would accept the payload. Either output may be null.
int16_t RavZTccbPeekIif(RavZFileFormat* file, uint32_t* encoding, RavZRect* rect) {
  if (file == nullptr) return -1;
  int64_t start = 0;
  int16_t st = file->Tell(&start);
  if (st != 0) return st;
  RavZTccbPayloadDescriptor d{};
  st = ReadDescriptor(file, &d);
  const int16_t back = file->Seek(start);
  if (st == 0) st = back;
  if (st != 0) return st;
  if (encoding != nullptr) *encoding = d.encoding;
  if (rect != nullptr) {
    *rect = RavZRect(d.left, d.top, RavZTccbSaturate(int64_t{d.left} + d.width),
                     RavZTccbSaturate(int64_t{d.top} + d.height));
  }
  return 0;
}
