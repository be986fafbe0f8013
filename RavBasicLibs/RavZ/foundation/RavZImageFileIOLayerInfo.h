// Layer and storage description of an image file: the image position, the
// layer count with one width/height pair per layer, a whole-image pair, twenty
// option blocks, two property records and a flag word.
//
// Blocks 1, 2 and 4 carry writer options (switch byte, JPEG quality,
// transparency on); block 2's absence means quality 75 to layer saving.
#pragma once

#include <cstdint>

class RavZImageFileIOLayerInfo {
 public:
  static constexpr int32_t kBlobCount = 20;
  static constexpr int32_t kPropertyASize = 60;
  static constexpr int32_t kPropertyBSize = 268;

  RavZImageFileIOLayerInfo();
  RavZImageFileIOLayerInfo(const RavZImageFileIOLayerInfo&) = delete;
  RavZImageFileIOLayerInfo& operator=(const RavZImageFileIOLayerInfo&) = delete;

  // Slots in order.
  virtual ~RavZImageFileIOLayerInfo();
  // The position pair of the image (the reader stores the image position).
  virtual int16_t SetSize(int32_t x, int32_t y);
  virtual int16_t GetSize(int32_t* x, int32_t* y);
  // Frees both size arrays and allocates n zeroed entries; -10001 on failure
  // (also for n < 0 or n >= 0x40000000).
  virtual int16_t SetLayerCount(int32_t n);
  virtual int32_t GetLayerCount();
  // Index -1 is the whole image, 0..count-1 the layers; else -10001.
  virtual int16_t SetLayerSize(int32_t width, int32_t height, int32_t index);
  virtual int16_t GetLayerSize(int32_t* width, int32_t* height, int32_t index);
  // Byte size of block i (0 for an index outside 0..19).
  virtual int32_t GetBlobSize(int32_t index);
  // Copies block i: -10002 when i is out of range or the block has no bytes,
  // -10001 for a null destination.
  virtual int16_t GetBlob(int32_t index, void* out);
  // Replaces block i by a copy; null bytes record the size only.  -10002 for
  // a bad index, -10001 without memory or for a negative size.
  virtual int16_t SetBlob(int32_t index, const void* bytes, int32_t size);
  // Copies size, layer count, layer sizes and the blocks with a positive size
  // of another description.
  virtual int16_t Assign(RavZImageFileIOLayerInfo* other);
  virtual int16_t SetPropertyA(const void* record);
  // -10005 when never set, -10001 for a null destination.
  virtual int16_t GetPropertyA(void* out);
  virtual int16_t SetValue(int32_t value);
  virtual int32_t GetValue();
  virtual int16_t SetPropertyB(const void* record);
  virtual int16_t GetPropertyB(void* out);
  virtual void Reset();
  // A deep copy (null without memory).
  virtual RavZImageFileIOLayerInfo* Clone();

 protected:
  // Makes an empty object of the same class for Clone.
  virtual RavZImageFileIOLayerInfo* NewEmpty();

 private:
  void FreeAll();

  int32_t m_x = 0;
  int32_t m_y = 0;
  int32_t m_layerCount = 0;
  int32_t* m_layerWidths = nullptr;
  int32_t* m_layerHeights = nullptr;
  int32_t m_wholeWidth = 0;
  int32_t m_wholeHeight = 0;
  int32_t m_blobSizes[kBlobCount] = {};
  uint8_t* m_blobs[kBlobCount] = {};
  uint8_t m_propertyA[kPropertyASize] = {};
  uint8_t m_hasPropertyA = 0;
  uint8_t m_propertyB[kPropertyBSize] = {};
  uint8_t m_hasPropertyB = 0;
  int32_t m_value = 0;
};
