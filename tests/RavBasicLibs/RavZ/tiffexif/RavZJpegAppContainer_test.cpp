// The application segment container: limits, order, and the EXIF and XMP
// payloads inside a JPEG that libjpeg writes, read by exiftool and Read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "RavZ/tiffexif/RavZJpegAppContainer.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestTempDir.h"

namespace {

std::vector<uint8_t> AppBytes(const RavZBufferINT8U& b) {
  return std::vector<uint8_t>(b.GetAt(0), b.GetAt(0) + b.GetValidCount());
}

// An 8 x 8 grey JPEG with the container's segments behind SOI.
std::vector<uint8_t> JpegWithSegments(const RavZJpegAppContainer& container) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // With a null buffer and size 0 jpeg_mem_dest allocates the output itself, and the caller has to
  // release it with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  // Otherwise libjpeg would put its own APP0 segment in front of the container's.
  cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline, so
  // this loop has to stay between the two.
  for (uint32_t n = 0; n < 16; ++n) {
    for (int32_t i = 0; i < container.GetCount(n); ++i) {
      RavZBufferINT8U payload;
      if (container.GetData(n, payload, i) != 0) continue;
      jpeg_write_marker(&cinfo, JPEG_APP0 + static_cast<int>(n), payload.GetAt(0),
                        static_cast<unsigned>(payload.GetValidCount()));
    }
  }
  std::vector<uint8_t> row(8, 128);
  for (int y = 0; y < 8; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // The final buffer address and size are stored only when compression finishes, so neither may be
  // read earlier.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace

TEST(JpegAppContainer, IndicesLimitsAndRemoval) {
  RavZJpegAppContainer c;
  // An index outside 0 to 15 gives -1, which differs from the 0 of a valid marker without
  // segments.
  EXPECT_EQ(c.GetCount(16), -1);
  EXPECT_EQ(c.GetCount(3), 0);
  const std::vector<uint8_t> data(65526, 1);
  RavZBufferINT8U prefix;
  // Prefix and data count together: 6 + 65525 = 65531 bytes is the largest payload accepted.
  prefix.Alloc(6, true);
  EXPECT_EQ(c.Add(16, data.data(), 4, nullptr), -1);
  EXPECT_EQ(c.Add(2, data.data(), 65526, &prefix), -1);  // 65532 in all
  EXPECT_EQ(c.GetCount(2), 0);
  EXPECT_EQ(c.Add(2, data.data(), 65525, &prefix), 0);
  EXPECT_EQ(c.Add(2, data.data(), 3, nullptr), 0);
  RavZBufferINT8U out;
  out.Alloc(1, true);
  *out.GetAt(0) = 42;
  // Two segments exist, so index 2 is past the end. The value 42 set beforehand shows that a
  // failed GetData leaves the buffer alone.
  EXPECT_EQ(c.GetData(2, out, 2), 1);
  EXPECT_EQ(*out.GetAt(0), 42);
  EXPECT_EQ(c.GetData(2, out, 1), 0);
  EXPECT_EQ(out.GetValidCount(), 3);
  // The codes tell the causes apart: -3 for the marker number, -2 for the segment index.
  EXPECT_EQ(c.Remove(17, 0), -3);
  EXPECT_EQ(c.Remove(2, 5), -2);
  EXPECT_EQ(c.Remove(2, 0), 0);
  EXPECT_EQ(c.GetCount(2), 1);
  // Adding null data of length 0 removes the marker's segments instead of storing an empty one.
  EXPECT_EQ(c.Add(2, nullptr, 0, nullptr), 0);
  EXPECT_EQ(c.GetCount(2), 0);
}

// A block too large for one segment is refused and APP1 keeps its segments.
TEST(JpegAppContainer, ExifBlockLimit) {
  RavZJpegAppContainer c;
  // The six-byte Exif header is added to the block, so 65525 reaches the limit of 65531 exactly
  // and 65526 exceeds it.
  std::vector<uint8_t> block(65525, 9);
  EXPECT_EQ(c.AddExifBlock(block.data(), 65525), 0);
  RavZBufferINT8U payload;
  ASSERT_EQ(c.GetData(1, payload, 0), 0);
  EXPECT_EQ(payload.GetValidCount(), 65531);
  EXPECT_EQ(std::memcmp(payload.GetAt(0), "Exif\0\0", 6), 0);
  block.resize(70000);
  EXPECT_EQ(c.AddExifBlock(block.data(), 65526), -1);
  EXPECT_EQ(c.AddExifBlock(block.data(), 70000), -1);
  EXPECT_EQ(c.GetCount(1), 1);
  // A null source clears APP1, in contrast to the refused blocks above, which left the count at 1.
  EXPECT_EQ(c.AddExif(nullptr), 0);
  EXPECT_EQ(c.GetCount(1), 0);
}

// EXIF then XMP in APP1, the EXIF block without tag 700; libjpeg carries
// them and exiftool and Read see the same values.
TEST(JpegAppContainer, ExifAndXmpSegmentsInAJpeg) {
  RavZTiffExif exif;
  exif.SetByteOrder(false);
  RavZTiffExifIFD ifd;
  RavZTiffExifTag tag;
  // The same tag object is refilled for each value, so SetTag must keep a copy and not a
  // reference.
  tag.SetASCII(271, "Korvel");
  ifd.SetTag(tag);
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:CreatorTool>tool</xmp:CreatorTool>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // The XMP text goes in as tag 700 of the main directory; AddExif has to move it into a segment
  // of its own.
  tag.SetBYTE(700, reinterpret_cast<const uint8_t*>(xmp.data()), static_cast<int32_t>(xmp.size()));
  ifd.SetTag(tag);
  exif.InsertIFD(ifd, -1);
  RavZTiffExifIFD exifIfd;
  tag.SetSHORTValue(34855, 800);
  exifIfd.SetTag(tag);
  exif.InsertExifIFD(exifIfd, -1);

  RavZJpegAppContainer c;
  ASSERT_EQ(c.AddExif(&exif), 0);
  ASSERT_EQ(c.GetCount(1), 2);
  RavZBufferINT8U first, second;
  ASSERT_EQ(c.GetData(1, first, 0), 0);
  ASSERT_EQ(c.GetData(1, second, 1), 0);
  EXPECT_EQ(std::memcmp(first.GetAt(0), "Exif\0\0", 6), 0);
  // The XMP identifier is 28 characters plus its terminating zero, so the packet begins at byte
  // 29.
  EXPECT_EQ(std::memcmp(second.GetAt(0), "http://ns.adobe.com/xap/1.0/\0", 29), 0);
  const std::vector<uint8_t> secondBytes = AppBytes(second);
  EXPECT_EQ(std::string(secondBytes.begin() + 29, secondBytes.end()), xmp);
  EXPECT_EQ(exif.GetTag(nullptr, 0, 700, nullptr), 0);  // the source keeps it

  const std::vector<uint8_t> jpeg = JpegWithSegments(c);
  RavTestTempDir dir;
  const std::string path = dir.writeFile("exif.jpg", jpeg.data(), jpeg.size());
  RavTestExiftoolTags tags;
  // The test needs a working exiftool and fails without one. It gives a reading of the segments
  // that does not depend on the library's own parser.
  ASSERT_TRUE(RavTestExiftool(path, tags));
  EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:Make"), "Korvel");
  EXPECT_EQ(RavTestExiftoolValue(tags, "ExifIFD:ISO"), "800");
  EXPECT_EQ(RavTestExiftoolValue(tags, "XMP-xmp:CreatorTool"), "tool");

  RavZTiffExif back;
  RavZStorageMemBrowse storage(jpeg.data(), static_cast<LONG>(jpeg.size()));
  ASSERT_EQ(back.Read(&storage), 0);
  RavZString make;
  ASSERT_EQ(back.GetMake(make, 0), 0);
  EXPECT_EQ(std::string(make), "Korvel");
  EXPECT_EQ(back.GetISOSpeedRatings(), 800);
  // The directory read back has no tag 700; the packet is reached through GetXMPPacket, from its
  // own segment.
  EXPECT_NE(back.GetTag(nullptr, 0, 700, nullptr), 0);
  RavZBufferINT8U packet;
  ASSERT_EQ(back.GetXMPPacket(packet), 0);
  EXPECT_EQ(std::string(packet.GetAt(0), packet.GetAt(0) + packet.GetValidCount()), xmp);

  // AddExif with a source appends and does not replace: two segments become four.
  ASSERT_EQ(c.AddExif(&exif), 0);
  EXPECT_EQ(c.GetCount(1), 4);  // segments added earlier stay in front
}
