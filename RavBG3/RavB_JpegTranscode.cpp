/*
 * Copies the quantised DCT coefficients of one JPEG stream into a new one without going through
 * samples, adding one APP0 segment on the way. Rewrite checks its arguments, opens both callback
 * streams and allocates the shared state; RewriteSteps then runs the libjpeg calls in the order
 * they need. A libjpeg error returns through setjmp, so the created flags tell Rewrite which
 * objects are left to destroy.
 */
#include "RavBG3/RavB_JpegTranscode.h"

#include <memory>
#include <new>

namespace {

// Both libjpeg objects of one rewrite; plain C structures only.
struct RewriteState {
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  RavB_JpegErrorMgr inError;
  RavB_JpegErrorMgr outError;
  RavB_JpegLimits limits;
  RavB_JpegIORecord inRecord;
  RavB_JpegIORecord outRecord;
  const uint8_t* payload;
  int32_t payloadBytes;
  bool inCreated;
  bool outCreated;
};

// A fatal error of either object jumps back here.
int32_t RewriteSteps(RewriteState* s) {
  s->in.err = RavB_JpegInitError(&s->inError);
  s->out.err = RavB_JpegInitError(&s->outError);
  // The pointer s never changes after setjmp, so it keeps its value after a jump; the flags that
  // do change live in the heap state behind it.
  if (setjmp(s->inError.jump) != 0) return -1;
  if (setjmp(s->outError.jump) != 0) return -1;
  jpeg_create_decompress(&s->in);
  s->inCreated = true;
  jpeg_create_compress(&s->out);
  s->outCreated = true;
  RavB_JpegSetLimits(&s->in, &s->limits);
  s->in.mem->max_memory_to_use = s->out.mem->max_memory_to_use;
  RavB_JpegSetSource(&s->in, s->inRecord);
  jpeg_read_header(&s->in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&s->in);
  // This call sets the encoder's defaults, so the JFIF fields have to be assigned after it.
  jpeg_copy_critical_parameters(&s->in, &s->out);
  s->out.write_JFIF_header = TRUE;
  s->out.JFIF_major_version = 1;
  s->out.JFIF_minor_version = 2;
  RavB_JpegSetDestination(&s->out, s->outRecord);
  jpeg_write_coefficients(&s->out, coefficients);
  // Extra markers belong between jpeg_write_coefficients, which has already put out the JFIF
  // segment, and jpeg_finish_compress.
  jpeg_write_marker(&s->out, JPEG_APP0, s->payload, static_cast<unsigned int>(s->payloadBytes));
  // The coefficient arrays belong to the decoder's memory pool, so the decoder is finished and
  // destroyed only after the encoder.
  jpeg_finish_compress(&s->out);
  jpeg_destroy_compress(&s->out);
  s->outCreated = false;
  jpeg_finish_decompress(&s->in);
  jpeg_destroy_decompress(&s->in);
  s->inCreated = false;
  return 0;
}

}  // namespace

int32_t RavB_JpegTranscode::Rewrite() {
  // A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the
  // payload.
  if (m_input == nullptr || m_output == nullptr || m_payloadBytes < 0 || m_payloadBytes > 65533 ||
      (m_payloadBytes > 0 && m_payload == nullptr)) {
    return -1;
  }
  try {
    int32_t status = m_input->Open();
    if (status != 0) return status;
    status = m_output->Open();
    if (status != 0) return status;
  } catch (...) {
    return -1;
  }
  std::unique_ptr<RewriteState> state(new (std::nothrow) RewriteState{});
  if (state == nullptr) return -1;
  state->inRecord = RavB_JpegReadWriteRecord(m_input);
  state->outRecord = RavB_JpegReadWriteRecord(m_output);
  state->payload = m_payload;
  state->payloadBytes = m_payloadBytes;
  const int32_t status = RewriteSteps(state.get());
  m_inputCode = state->inError.pub.msg_code;
  m_outputCode = state->outError.pub.msg_code;
  if (status != 0) {
    if (state->outCreated) jpeg_destroy_compress(&state->out);
    if (state->inCreated) jpeg_destroy_decompress(&state->in);
    return -1;
  }
  try {
    m_output->Close();
    m_input->Close();
  } catch (...) {
  }
  return 0;
}
