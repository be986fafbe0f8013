/*
 * Answers name questions (extension count, extension, filter text) for placeholder cores out of
 * two constant tables, one for decoder codes and one for encoder codes. A lookup by code hands out
 * a pointer to a table row, and the GetProperty methods check their selectors before passing the
 * row to one shared answering routine. No file is touched, so the answers need no Open.
 */
#include "RavBG3/RavBGCodecPlaceholders_stub.h"

#include <cstring>

using namespace RavBGStatus;

namespace {

const RavBGCoreFacts_stub kDecoders[] = {
    {10, 1, {"fpx", nullptr}, {"FlashPix[*.fpx]", nullptr}, 0, 0, 1},
    {15, 1, {"pcd", nullptr}, {"PhotoCD[*.pcd]", nullptr}, 0, 0, 1},
};

const RavBGCoreFacts_stub kEncoders[] = {
    {12, 1, {"psd", nullptr}, {"PSD [*.psd]", nullptr}, 0, 0, 1},
};

template <size_t N>
const RavBGCoreFacts_stub* Find(const RavBGCoreFacts_stub (&table)[N], int32_t code) {
  for (const RavBGCoreFacts_stub& facts : table) {
    if (facts.code == code) return &facts;
  }
  // Null tells the caller that the code has no placeholder.
  return nullptr;
}

// Properties 2 to 4 from the facts; failure otherwise.
int32_t AnswerFacts(const RavBGCoreFacts_stub& facts, int32_t type, void* out, int32_t which, int32_t failure) {
  if (facts.extensionCount == 0) return failure;
  // The range check must precede the array reads: each row has room for two texts, and unused
  // places are null.
  const bool item = which >= 0 && which < facts.extensionCount;
  switch (type) {
    case 2:
      if (out == nullptr) return failure;
      // Copied as bytes, so the caller's buffer needs no alignment.
      std::memcpy(out, &facts.extensionCount, 4);
      return 0;
    case 3: return item ? RavBGCopyText(out, facts.extensions[which]) : failure;
    case 4: return item ? RavBGCopyText(out, facts.filters[which]) : failure;
    default: return failure;
  }
}

}  // namespace

const RavBGCoreFacts_stub* RavBGDecoderFacts_stub(int32_t code) { return Find(kDecoders, code); }
const RavBGCoreFacts_stub* RavBGEncoderFacts_stub(int32_t code) { return Find(kEncoders, code); }

int32_t RavBGDecodePlaceholder_stub::GetProperty(int32_t property, void* out, int32_t item, int32_t image,
                                                 int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return AnswerFacts(m_facts, property, out, item, kBadArgument);
}

int32_t RavBGEncodePlaceholder_stub::GetProperty(int32_t type, void* out, int32_t which, int32_t image,
                                                 int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return AnswerFacts(m_facts, type, out, which, kBadArgument);
}
