/*
 * Connects libjpeg to the callback objects: source and destination managers move bytes through a
 * record, and an error manager turns fatal errors into a longjmp. The managers extend libjpeg's
 * structs with the libjpeg part as first member, which is what makes the casts from cinfo->src,
 * cinfo->dest and cinfo->err valid. Error exits do not return, so code after ERREXIT or FailLayout
 * can rely on the checked condition. A caller installs the error manager, creates the libjpeg
 * object, then sets the source or destination, and must have armed the jump buffer by the time
 * libjpeg can fail.
 */
#include "RavBG3/RavB_JpegFIO.h"

#include <cstring>

#include <jerror.h>

#include "RavZ/foundation/RavZDebug.h"

namespace {

// The glue's own messages, numbered from RAVB_JPEG_MSG_TOO_MANY_SCANS.
const char* const kAddonMessages[] = {
    "Too many scans in the JPEG data",
    "JPEG stream does not fit the camera table layout",
    nullptr,
};

void OutputToTrace(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  RavZDebugTrace("libjpeg: %s", text);
}

// Warnings are counted; trace messages are dropped.
void CountWarnings(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

// libjpeg calls this while it works through the input, so a file with very many scans stops at
// scan 1001 instead of costing a pass over the image for each.
void ProgressMonitor(j_common_ptr cinfo) {
  if (cinfo->is_decompressor == 0) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kRavBJpegMaxScans) {
    cinfo->err->msg_code = RAVB_JPEG_MSG_TOO_MANY_SCANS;
    (*cinfo->err->error_exit)(cinfo);
  }
}

// Source manager.

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<RavB_JpegSourceMgr*>(cinfo->src)->startOfFile = TRUE;
}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<RavB_JpegSourceMgr*>(cinfo->src);
  int32_t n = src->record.read != nullptr ? src->record.read(src->buffer, kRavBJpegBufferBytes, &src->record) : 0;
  if (n > kRavBJpegBufferBytes) n = kRavBJpegBufferBytes;
  // A failed read looks like the end of the data, because RavB_JpegFIORead answers 0 for an
  // exception.
  if (n <= 0) {
    // Without any first byte there is no image to end, so this is fatal; later the decoder can
    // still deliver what it has.
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // What follows reads as the end of the image.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->startOfFile = FALSE;
  return TRUE;
}

// Skips across buffers: with 4096 bytes buffered, a count of 10000 drops to 5904, then 1808 after
// two refills, and the last step moves inside the third buffer. Past the end of the data each
// refill supplies the two marker bytes, so the loop still ends.
void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    (*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Destination manager.

constexpr size_t kCameraHeadBytes = 65536;

void WriteOut(j_compress_ptr cinfo, const JOCTET* bytes, size_t count) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  if (count == 0) return;
  const int32_t n = dest->record.write != nullptr
                        ? dest->record.write(bytes, static_cast<int32_t>(count), &dest->record)
                        : -1;
  // A partial write counts as failure; nothing is retried.
  if (n < 0 || static_cast<size_t>(n) != count) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  dest->bufferSize = dest->cameraLayout ? kCameraHeadBytes : static_cast<size_t>(kRavBJpegBufferBytes);
  // The image pool is released when a compression ends, so the buffer is allocated anew at each
  // start.
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, dest->bufferSize));
  dest->holding = dest->cameraLayout;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->bufferSize;
}

uint32_t Be16(const JOCTET* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

void FailLayout(j_compress_ptr cinfo) {
  cinfo->err->msg_code = RAVB_JPEG_MSG_CAMERA_LAYOUT;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

// Writes the held head (count bytes of the buffer) in the camera layout,
// then the bytes behind the first scan header as they are.
void ReleaseHead(j_compress_ptr cinfo, size_t count) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  const JOCTET* b = dest->buffer;
  // The held bytes must open with the start-of-image marker; the segment walk begins right behind
  // it.
  if (count < 2 || b[0] != 0xFF || b[1] != 0xD8) FailLayout(cinfo);
  // First pass: the end of the first scan header and the payload sizes.
  size_t pos = 2;
  size_t sosEnd = 0;
  size_t dqtBytes = 0;
  size_t dhtBytes = 0;
  bool sawFrame = false;
  while (sosEnd == 0) {
    if (pos + 4 > count || b[pos] != 0xFF) FailLayout(cinfo);
    const int marker = b[pos + 1];
    const size_t length = Be16(b + pos + 2);
    // The length field counts its own two bytes but not the two marker bytes.
    const size_t end = pos + 2 + length;
    // A length below 2 would wrap the payload sizes below, and an end beyond count means that the
    // head did not fit the held bytes.
    if (length < 2 || end > count) FailLayout(cinfo);
    if (marker == 0xDB && !sawFrame) dqtBytes += length - 2;
    if (marker == 0xC4) dhtBytes += length - 2;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) sawFrame = true;
    if (marker == 0xDA) sosEnd = end;
    pos = end;
  }
  // 130 is two 8-bit tables of one id byte and 64 values each. The merged Huffman payload plus its
  // length field must fit 16 bits.
  if (dqtBytes != 130 || dhtBytes + 2 > 0xFFFF) FailLayout(cinfo);
  // sosEnd bytes are enough, since merging drops segment headers and adds none.
  auto* head = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sosEnd));
  // Second pass: the merged segments take the place of the first of their
  // kind; the tables keep libjpeg's order.
  size_t out = 0;
  size_t dqtAt = 0;
  size_t dhtAt = 0;
  head[out++] = 0xFF;
  head[out++] = 0xD8;
  sawFrame = false;
  for (pos = 2; pos < sosEnd;) {
    const int marker = b[pos + 1];
    const size_t length = Be16(b + pos + 2);
    // Must select the same segments as the first pass, or the totals would not match the bytes
    // copied.
    const bool table = (marker == 0xDB && !sawFrame) || marker == 0xC4;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) sawFrame = true;
    if (!table) {
      std::memcpy(head + out, b + pos, length + 2);
      out += length + 2;
    } else {
      // Next write position inside the merged segment of this kind; 0 means not yet begun, which
      // no real position can be because the head starts with a marker.
      size_t& at = marker == 0xDB ? dqtAt : dhtAt;
      const size_t total = marker == 0xDB ? dqtBytes : dhtBytes;
      if (at == 0) {
        head[out] = 0xFF;
        head[out + 1] = static_cast<JOCTET>(marker);
        head[out + 2] = static_cast<JOCTET>((total + 2) >> 8);
        head[out + 3] = static_cast<JOCTET>((total + 2) & 0xFF);
        at = out + 4;
        // Reserves the whole merged payload at once. If the first DQT lands at 20, its payload
        // starts at 24 and out moves to 154; two 65-byte tables then fill 24 to 153, while other
        // segments go in from 154.
        out += 4 + total;
      }
      std::memcpy(head + at, b + pos + 4, length - 2);
      at += length - 2;
    }
    pos += length + 2;
  }
  // Tables 0 and 1, 8-bit precision, in that order.
  const JOCTET* dqt = head + (dqtAt - 130);
  if (dqt[0] != 0x00 || dqt[65] != 0x01) FailLayout(cinfo);
  // From here on full buffers go out unchanged.
  dest->holding = FALSE;
  WriteOut(cinfo, head, out);
  WriteOut(cinfo, b + sosEnd, count - sosEnd);
}

// Called when the buffer is full, so the whole bufferSize is written, whatever free_in_buffer
// says.
boolean EmptyOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  if (dest->holding) {
    ReleaseHead(cinfo, dest->bufferSize);
  } else {
    WriteOut(cinfo, dest->buffer, dest->bufferSize);
  }
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->bufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  const size_t count = dest->bufferSize - dest->pub.free_in_buffer;
  // Still holding means the whole stream fitted the first buffer, so the head is rearranged now.
  if (dest->holding) {
    ReleaseHead(cinfo, count);
  } else {
    WriteOut(cinfo, dest->buffer, count);
  }
}

}  // namespace

int32_t RavB_JpegFIORead(void* buffer, int32_t count, RavB_JpegIORecord* record) {
  try {
    return static_cast<RavB_JpegFIO*>(record->object)->Read(buffer, count);
  } catch (...) {
    return 0;
  }
}

int32_t RavB_JpegFIOWrite(const void* buffer, int32_t count, RavB_JpegIORecord* record) {
  try {
    return static_cast<RavB_JpegFIO*>(record->object)->Write(buffer, count);
  } catch (...) {
    // WriteOut turns -1 into a fatal libjpeg error, so the failure reaches the encoder without an
    // exception crossing C code.
    return -1;
  }
}

RavB_JpegIORecord RavB_JpegReadRecord(RavB_JpegFIO* fio) { return {RavB_JpegFIORead, nullptr, fio}; }
RavB_JpegIORecord RavB_JpegWriteRecord(RavB_JpegFIO* fio) { return {nullptr, RavB_JpegFIOWrite, fio}; }
RavB_JpegIORecord RavB_JpegReadWriteRecord(RavB_JpegFIO* fio) { return {RavB_JpegFIORead, RavB_JpegFIOWrite, fio}; }

void RavB_JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // The function that armed this buffer must still be running.
  std::longjmp(reinterpret_cast<RavB_JpegErrorMgr*>(cinfo->err)->jump, 1);
}

void RavB_JpegErrorExitQuiet(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<RavB_JpegErrorMgr*>(cinfo->err)->jump, 1);
}

jpeg_error_mgr* RavB_JpegInitError(RavB_JpegErrorMgr* manager, bool quiet) {
  // Fills in the whole manager, so the glue's own functions have to be set after it.
  jpeg_error_mgr* err = jpeg_std_error(&manager->pub);
  err->error_exit = quiet ? RavB_JpegErrorExitQuiet : RavB_JpegErrorExit;
  err->output_message = OutputToTrace;
  err->emit_message = CountWarnings;
  err->addon_message_table = kAddonMessages;
  // libjpeg indexes the added table by code minus this number: 1001 picks the second text.
  err->first_addon_message = RAVB_JPEG_MSG_TOO_MANY_SCANS;
  err->last_addon_message = RAVB_JPEG_MSG_CAMERA_LAYOUT;
  return err;
}

void RavB_JpegSetLimits(j_decompress_ptr cinfo, RavB_JpegLimits* limits) {
  cinfo->mem->max_memory_to_use = kRavBJpegMaxMemory;
  std::memset(&limits->progress, 0, sizeof limits->progress);
  limits->progress.progress_monitor = ProgressMonitor;
  cinfo->progress = &limits->progress;
}

bool RavB_JpegFrameAcceptable(j_decompress_ptr cinfo, int64_t sourceBytes) {
  const int n = cinfo->num_components;
  if (n != 1 && n != 3 && n != 4) return false;
  if (sourceBytes < 0) return true;
  int64_t blocks = 0;
  for (int c = 0; c < n; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    blocks += int64_t{comp.width_in_blocks} * int64_t{comp.height_in_blocks};
  }
  // For example, a grey image of 1600 x 1600 has 200 x 200 = 40000 blocks and needs a source of at
  // least 5000 bytes.
  return blocks <= 8 * sourceBytes;
}

void RavB_JpegSetSource(j_decompress_ptr cinfo, const RavB_JpegIORecord& record) {
  auto* src = reinterpret_cast<RavB_JpegSourceMgr*>(cinfo->src);
  // The init_source pointer tells whether the manager is the glue's own; another type lacks the
  // extra fields and is replaced.
  if (src == nullptr || src->pub.init_source != InitSource) {
    src = static_cast<RavB_JpegSourceMgr*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                       JPOOL_PERMANENT, sizeof(RavB_JpegSourceMgr)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                  JPOOL_PERMANENT, kRavBJpegBufferBytes));
    cinfo->src = &src->pub;
  }
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInput;
  src->pub.skip_input_data = SkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->record = record;
  src->startOfFile = TRUE;
  // An empty buffer makes libjpeg call FillInput at its first read.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

void RavB_JpegSetDestination(j_compress_ptr cinfo, const RavB_JpegIORecord& record) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  if (dest == nullptr || dest->pub.init_destination != InitDestination) {
    dest = static_cast<RavB_JpegDestinationMgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(RavB_JpegDestinationMgr)));
    cinfo->dest = &dest->pub;
  }
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutput;
  dest->pub.term_destination = TermDestination;
  dest->record = record;
  // InitDestination supplies the buffer when compression starts.
  dest->buffer = nullptr;
  dest->bufferSize = 0;
  dest->cameraLayout = FALSE;
  dest->holding = FALSE;
}

void RavB_JpegSetCameraLayout(j_compress_ptr cinfo, bool on) {
  auto* dest = reinterpret_cast<RavB_JpegDestinationMgr*>(cinfo->dest);
  // Has no effect on a foreign manager. RavB_JpegSetDestination switches the layout off, so this
  // call must come after it.
  if (dest != nullptr && dest->pub.init_destination == InitDestination) dest->cameraLayout = on ? TRUE : FALSE;
}
