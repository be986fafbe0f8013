// Builds an ICC profile in memory from a header and tag elements and writes
// it to a storage in the file layout: 128-byte header, tag count, tag table,
// then each tag's data on a 4-byte boundary.  It answers the reader's
// queries from its own tag list, so tags can be read back while building.
// A linked tag shares another tag's data: one copy in the file, two table
// entries with the same offset and size.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZcmsProfileWriter : public RavZcmsProfile {
 public:
  // One tag: its table entry and its bytes, zero-padded to a multiple of 4
  // (none for a linked tag).
  struct TagAdd {
    RavZcmsTagEntry entry;
    RavZBuffer<uint8_t> bytes;

    // The element's bytes under the signature; offset and link unchanged.
    bool SetData(uint32_t signature, RavZcmsElement* element);
  };

  RavZcmsProfileWriter() = default;
  ~RavZcmsProfileWriter() override;

  int16_t OpenInternal(int32_t mode) override;
  int16_t CloseInternal() override;
  HPROFILE GetSystemHandle() override;
  RavZcmsProfileHeader* GetHeader() override;
  uint32_t GetTagCount() override;
  uint32_t GetTagSignature(uint32_t index) override;
  const uint8_t* GetTagData(uint32_t index) override;
  uint32_t GetTagSize(uint32_t index) override;
  const RavZcmsTagEntry* GetTagEntry(uint32_t index) const override;
  RavZcmsTagEntry* GetTagEntry(uint32_t index) override;
  const uint8_t* GetTagEntryBytes(uint32_t index) override;
  // Replaces the tag of that signature (its link dropped), or appends one;
  // then lays the profile out.
  virtual bool AddTag(uint32_t signature, RavZcmsElement* element);
  // Appends a tag whatever exists already; no layout.
  virtual bool AppendTag(uint32_t signature, RavZcmsElement* element);
  // A new tag sharing the existing tag's data.
  virtual bool LinkTag(uint32_t newSignature, uint32_t existingSignature);

  // 0, or -1 unless writable or when no copy can be made.
  int16_t SetHeader(const RavZcmsProfileHeader& header);
  bool ReplaceTag(int32_t index, uint32_t signature, RavZcmsElement* element);
  // Offsets and the header's size field; false unless writable with a header.
  bool UpdateLayout();
  // Writes the laid-out profile from the storage's position.
  bool Save(RavZStorage* storage);

  bool SetXYZTag(uint32_t signature, const RavZVector3& xyz);
  bool SetWhitePoint(const RavZVector3& v);
  bool SetBlackPoint(const RavZVector3& v);
  bool SetRedColorant(const RavZVector3& v);
  bool SetGreenColorant(const RavZVector3& v);
  bool SetBlueColorant(const RavZVector3& v);
  bool SetGammaTag(uint32_t signature, double gamma);
  bool SetRedGamma(double gamma);
  bool SetGreenGamma(double gamma);
  bool SetBlueGamma(double gamma);
  bool SetDescription(const RavZString& text);

 protected:
  bool IsWritable() const { return m_open && m_mode != 0; }
  TagAdd* Tag(uint32_t index) const;
  // The tag whose data a linked tag uses (itself when not linked); null
  // when a link leads nowhere.
  TagAdd* Resolve(uint32_t index);

  std::unique_ptr<RavZcmsProfileHeader> m_writerHeader;
  RavZListTemplate<TagAdd> m_tags;
};
