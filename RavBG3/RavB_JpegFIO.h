// The thin layer through which the JPEG reader and the JPEG encoders call the
// system libjpeg: a callback object that supplies and takes the bytes, the
// record the data managers carry, an error manager that turns libjpeg's
// fatal errors into a jump back to the calling operation, and data source
// and destination managers that move bytes through the record in 4096-byte
// buffers.
//
// Every glue operation that calls libjpeg sets its jump point in a function
// that holds no object with a non-trivial destructor, so the jump skips
// nothing that needs cleaning up; callbacks into C++ code catch whatever it
// throws, so no exception crosses libjpeg.  Messages go to the debug trace,
// never to the process's standard error stream.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// Callback object of the glue: the decompressor reads from it, the
// compressor and the transcoder write into it.
class RavB_JpegFIO {
 public:
  RavB_JpegFIO() = default;
  RavB_JpegFIO(const RavB_JpegFIO&) = delete;
  RavB_JpegFIO& operator=(const RavB_JpegFIO&) = delete;

  // Opens for reading (the transcoder also opens its output with it).
  virtual int32_t Open() = 0;
  virtual int32_t Close() = 0;
  // Bytes read into buffer, 0 at the end.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Bytes written.
  virtual int32_t Write(const void* /*buffer*/, int32_t /*count*/) { return -1; }
  virtual int32_t OpenWrite() { return -1; }
  virtual ~RavB_JpegFIO() = default;
  // Bytes the source holds in all, -1 when unknown.  A decompressor refuses
  // frames that claim more 8x8 blocks than 8 per byte of a known source.
  virtual int64_t GetSourceSize() { return -1; }
};

struct RavB_JpegIORecord;
using RavB_JpegReadFunc = int32_t (*)(void* buffer, int32_t count, RavB_JpegIORecord* record);
using RavB_JpegWriteFunc = int32_t (*)(const void* buffer, int32_t count, RavB_JpegIORecord* record);

// What the source and destination managers carry: the functions that move
// bytes and the object they move them through.
struct RavB_JpegIORecord {
  RavB_JpegReadFunc read;
  RavB_JpegWriteFunc write;
  void* object;
};

// Read and write functions over a RavB_JpegFIO object (exceptions become 0
// and -1).
int32_t RavB_JpegFIORead(void* buffer, int32_t count, RavB_JpegIORecord* record);
int32_t RavB_JpegFIOWrite(const void* buffer, int32_t count, RavB_JpegIORecord* record);
// A record for reading or writing through fio (the other function unset),
// or for both.
RavB_JpegIORecord RavB_JpegReadRecord(RavB_JpegFIO* fio);
RavB_JpegIORecord RavB_JpegWriteRecord(RavB_JpegFIO* fio);
RavB_JpegIORecord RavB_JpegReadWriteRecord(RavB_JpegFIO* fio);

// libjpeg's standard error manager followed by the jump buffer.
struct RavB_JpegErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Formats the message into the debug trace and jumps back with 1.
void RavB_JpegErrorExit(j_common_ptr cinfo);
// Jumps back with 1 and records nothing.
void RavB_JpegErrorExitQuiet(j_common_ptr cinfo);
// Installs the standard error manager (trace level 0, no warnings) with
// RavB_JpegErrorExit, or the quiet exit, and the glue's own messages;
// warnings only count.  Answers the manager to put into the object.
jpeg_error_mgr* RavB_JpegInitError(RavB_JpegErrorMgr* manager, bool quiet = false);

// Message codes the glue adds to libjpeg's table.
constexpr int RAVB_JPEG_MSG_TOO_MANY_SCANS = 1000;
constexpr int RAVB_JPEG_MSG_CAMERA_LAYOUT = 1001;

// Limits of a decompression over untrusted bytes: at most 1 GiB of working
// memory (there is no backing store, so larger whole-image arrays fail) and
// a progress monitor that fails after 1000 scans.  The record must live as
// long as the decompression object.
struct RavB_JpegLimits {
  jpeg_progress_mgr progress;
};
constexpr long kRavBJpegMaxMemory = 1L << 30;
constexpr int kRavBJpegMaxScans = 1000;
void RavB_JpegSetLimits(j_decompress_ptr cinfo, RavB_JpegLimits* limits);
// After jpeg_read_header: false when the frame has components other than
// 1, 3 or 4, or (sourceBytes >= 0) more 8x8 blocks than 8 x sourceBytes.
bool RavB_JpegFrameAcceptable(j_decompress_ptr cinfo, int64_t sourceBytes);

// Data source manager with its 4096-byte buffer, both from the object's
// permanent pool.  At the end of the data it inserts an end-of-image marker
// after the warning "Premature end of JPEG file"; an empty source fails
// ("Empty input file").
struct RavB_JpegSourceMgr {
  jpeg_source_mgr pub;
  RavB_JpegIORecord record;
  JOCTET* buffer;
  boolean startOfFile;
};

// Data destination manager; its buffer comes from the image pool at the
// start of each compression.  A short write fails ("Output file write error").
//
// Camera layout: the head of the stream, up to and including the first scan
// header, is held back and written with its quantisation tables in one DQT
// segment (tables 0 and 1, 8-bit) and its Huffman tables in one DHT segment,
// in the order libjpeg wrote them; later bytes pass straight through.
struct RavB_JpegDestinationMgr {
  jpeg_destination_mgr pub;
  RavB_JpegIORecord record;
  JOCTET* buffer;
  size_t bufferSize;
  boolean cameraLayout;
  boolean holding;
};

constexpr int32_t kRavBJpegBufferBytes = 4096;

// Creates the source manager when the object has none of the glue's, sets
// its functions and record and empties it.
void RavB_JpegSetSource(j_decompress_ptr cinfo, const RavB_JpegIORecord& record);
// Creates the destination manager when the object has none of the glue's,
// then sets its functions and record (camera layout off).
void RavB_JpegSetDestination(j_compress_ptr cinfo, const RavB_JpegIORecord& record);
// Switches the camera layout of the object's destination manager (set
// before jpeg_start_compress).
void RavB_JpegSetCameraLayout(j_compress_ptr cinfo, bool on);
