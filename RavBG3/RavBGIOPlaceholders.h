// Placeholder readers and writers: each answers its class's version, class
// tag, format kind, extension, filter text and (writers) bit-depth mask, so
// the registries can match files by extension, but opens nothing: OpenFile
// answers -1 without touching a device.  The format readers and writers
// replace these classes one by one.
#pragma once

#include "RavBG3/RavBGIOW.h"

// Format facts of one placeholder class in one mode.
struct RavBGIOFormatFacts {
  const char* tag;
  int32_t version;
  int32_t kind;
  const char* extension;
  const char* filter;
  int32_t mask;  // writers only
};

// Placeholder reader base: answers the facts, refuses every open and read.
class RavBGIORPlaceholder : public RavBGIOR {
 public:
  explicit RavBGIORPlaceholder(const RavBGIOFormatFacts& facts) : m_facts(facts) {}
  int32_t GetInterfaceVersion() override { return m_facts.version; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t, int32_t) override { return -1; }
  int16_t GetImageSize(int32_t*, int32_t*, int32_t) override { return -1; }
  int32_t GetImageInfoSize() override { return -1; }
  int16_t GetImageInfo(RavBBitmapInfoHeader*) override { return -1; }
  const uint8_t* ReadLines(int32_t, int32_t* countOut, void*) override {
    if (countOut != nullptr) *countOut = 0;
    return nullptr;
  }
  int16_t Rewind() override { return -1; }
  int32_t GetFormatKind() override { return m_facts.kind; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t OpenFile(const RavBFilePath*, const void*, int32_t) override { return -1; }

 private:
  RavBGIOFormatFacts m_facts;
};

class RavBGIOWPlaceholder : public RavBGIOW {
 public:
  explicit RavBGIOWPlaceholder(const RavBGIOFormatFacts& facts) : m_facts(facts) {}
  int32_t GetInterfaceVersion() override { return m_facts.version; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return m_facts.kind; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t, int32_t* written, const void*) override {
    if (written != nullptr) *written = 0;
    return -1;
  }
  int16_t SetHeader(const RavBBitmapInfoHeader*, int32_t) override { return -1; }
  int16_t OpenFile(const RavBFilePath*, void*, void*) override { return -1; }
  int16_t ReopenFile(const RavBFilePath*, void*, void*) override { return -1; }
  int16_t OpenDevice(RavBMWrite*) override { return -1; }

 private:
  RavBGIOFormatFacts m_facts;
};

// Placeholder readers (mode or core code as the reader registry gives it).
class RavBGIOR_PCT : public RavBGIORPlaceholder {  // placeholder
 public:
  explicit RavBGIOR_PCT(int32_t mode);
};

