/*
 * Serves the image reader interface from a decoding bridge, adding the chosen image index and size
 * index to the questions it passes on. After OpenFile, SelectImage and SelectSize set these two
 * indexes, and BeginRead starts the core on them and records the height and row length that
 * ReadLines then relies on. Choosing another image or size ends lines in progress, so BeginRead
 * must follow before more rows can be read. A missing bridge is tested for in the methods and
 * answered as a failure, or as 0 where a number is returned.
 */
#include "RavBG3/RavBGIOR_G3NoExifDLL.h"

#include <cstdio>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"

using namespace RavBGIOFormatCode;

namespace {

struct FormatTexts {
  int32_t code;
  const char* extension;
  const char* filter;
};

// Code 0 and codes without texts of their own answer the first row.
const FormatTexts kTexts[] = {
    {0, "hpi", "HPI[*.hpi]"},
    {14, "mag", "MAG[*.mag]"},
    {21, "q0", "Q0[*.q0]"},
    {22, "rgb", "RGB[*.rgb]"},
    {25, "trp", "Trevia Art"},
    {19, "png", "Portable Network Graphics[*.png]"},
    {31, "tif", "Tag Image File Format[*.tif]"},
    {12, "gif", "Graphics Interchange Format[*.GIF]"},
};

// The reference points into the static table, so it stays valid for the whole run and callers need
// no test for a missing row. Code 14 gives the mag texts.
const FormatTexts& TextsOf(int32_t code) {
  for (const FormatTexts& texts : kTexts) {
    if (texts.code == code) return texts;
  }
  return kTexts[0];
}

}  // namespace

RavBGIOR_G3NoExifDLL::RavBGIOR_G3NoExifDLL(int32_t coreCode) : m_coreCode(coreCode) {
  // When memory for the bridge is lacking the pointer stays null instead of the constructor
  // throwing; the methods then answer failure.
  m_bridge.reset(new (std::nothrow) RavBGDecodeNoExifDLL);
  // The reader opens its files itself: the base never binds a byte reader.
  SetUseDevice(0);
}

RavBGIOR_G3NoExifDLL::~RavBGIOR_G3NoExifDLL() {
  // The core goes before the adaptor it may read through.
  m_bridge.reset();
  m_streamAdaptor.reset();
}

int16_t RavBGIOR_G3NoExifDLL::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::snprintf(text, 260, "%s", "TIFF[*.tif]");
  return 0;
}

// The one place where the width, height, row length and depth of the current choice are asked for.
// Callers pass null for values they do not want, and false covers both a missing bridge and a
// refusal by it.
bool RavBGIOR_G3NoExifDLL::ImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits) {
  return m_bridge != nullptr &&
         m_bridge->GetImageInfo(width, height, rowBytes, bits, nullptr, m_imageIndex, m_sizeIndex) == 0;
}

// Can be called at any time: the core is told to end only when it is reading. Pointers that
// ReadLines gave into its own buffer are invalid afterwards.
void RavBGIOR_G3NoExifDLL::EndLinesInProgress() {
  if (m_bridge != nullptr && m_bridge->IsReading() != 0) m_bridge->EndLines();
  std::vector<uint8_t>().swap(m_lineBuffer);
}

// Looks for a size that matches both sides exactly and keeps its index. With sizes 800 x 600 and
// 400 x 300, asking for 400 x 300 selects index 1, and 500 x 300 gives -1 with the earlier choice
// unchanged. Where two sizes are equal the first one wins.
int16_t RavBGIOR_G3NoExifDLL::SelectSize(int32_t width, int32_t height) {
  if (m_bridge == nullptr) return -1;
  const int32_t count = m_bridge->GetResolutionCount(m_imageIndex);
  if (count <= 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    int32_t w = 0;
    int32_t h = 0;
    if (m_bridge->GetImageInfo(&w, &h, nullptr, nullptr, nullptr, m_imageIndex, i) == 0 && w == width &&
        h == height) {
      // Lines begun at another size end: BeginRead starts them again.
      if (i != m_sizeIndex) EndLinesInProgress();
      // The index is -1 until a size is chosen, so even the first choice of size 0 counts as a
      // change.
      m_sizeIndex = i;
      return 0;
    }
  }
  return -1;
}

// The size index argument is not consulted; the answer describes the image and size chosen at the
// moment.
int16_t RavBGIOR_G3NoExifDLL::GetImageSize(int32_t* width, int32_t* height, int32_t) {
  return ImageInfo(width, height, nullptr, nullptr) ? 0 : -1;
}

int32_t RavBGIOR_G3NoExifDLL::GetImageInfoSize() {
  return m_bridge != nullptr ? m_bridge->GetHeaderSize(m_imageIndex, m_sizeIndex) : 0;
}

int16_t RavBGIOR_G3NoExifDLL::GetImageInfo(RavBBitmapInfoHeader* info) {
  if (m_bridge == nullptr || m_bridge->GetBitmapInfo(info, m_imageIndex, m_sizeIndex) != 0) return -1;
  return 0;
}

// Needs a successful BeginRead. A buffer passed in must hold m_rowBytes for each row delivered;
// without one the rows go into m_lineBuffer, which the next such call refills.
const uint8_t* RavBGIOR_G3NoExifDLL::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  try {
    if (m_bridge == nullptr || m_bridge->IsReading() == 0 || count < 1) return nullptr;
    const int32_t line = m_bridge->GetCurrentLine();
    // The height of the image and size reading began with.
    const int32_t height = m_height;
    if (line >= height) return nullptr;
    if (line + int64_t{count} > height) count = height - line;
    auto* rows = static_cast<uint8_t*>(buffer);
    if (rows == nullptr) {
      // Rows of the size line reading began with, which the core delivers.
      m_lineBuffer.assign(static_cast<size_t>(int64_t{count} * m_rowBytes), 0);
      rows = m_lineBuffer.data();
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t status = m_bridge->ReadLine(rows + int64_t{i} * m_rowBytes);
      if (status != 0) {
        // The first row the core cannot give (a cut or damaged stream
        // answers 1011): reading stops at it and says why, as the other
        // readers do.
        SetCurrentLine(m_bridge->GetCurrentLine());
        // Tells how many rows came through before the failing one, although the return value is
        // null.
        if (countOut != nullptr) *countOut = i;
        SetErrorNo(status);
        return nullptr;
      }
    }
    SetCurrentLine(m_bridge->GetCurrentLine());
    if (countOut != nullptr) *countOut = count;
    return rows;
  } catch (...) {
    return nullptr;
  }
}

int16_t RavBGIOR_G3NoExifDLL::Rewind() {
  return m_bridge != nullptr && m_bridge->SeekLine(0) == 0 ? 0 : -1;
}

int16_t RavBGIOR_G3NoExifDLL::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  // The position in this table is the enumeration index, so the upper bound tested below has to
  // change along with its length.
  static const uint32_t codes[] = {kExtension, kFilter, kTransparencyOn, kTransparentIndex, kLayerRecordA};
  if (index < 0 || index > 4) return -1;
  GetFormatString(codes[index], value);
  return 0;
}

// The two texts come from the table row of the core code, while the other values are fetched from
// the bridge on each call.
int16_t RavBGIOR_G3NoExifDLL::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  const FormatTexts& texts = TextsOf(m_coreCode);
  switch (code) {
    case kExtension: return value->SetText(texts.extension, code) == 0 ? 0 : -1;
    case kFilter: return value->SetText(texts.filter, code) == 0 ? 0 : -1;
    case kTransparencyOn:
    case kTransparentIndex: {
      int32_t number = 0;
      if (m_bridge == nullptr || m_bridge->GetProperty(code == kTransparencyOn ? 17 : 18, &number, 0, 0, -1) != 0) {
        return -1;
      }
      return value->SetInt(number, code) == 0 ? 0 : -1;
    }
    case kLayerRecordA: {
      // Zeroed first, so bytes the bridge does not fill go out as 0.
      uint8_t record[60] = {};
      if (m_bridge == nullptr || m_bridge->GetProperty(19, record, 0, m_imageIndex, -1) != 0) return -1;
      return value->SetBytes(code, 60, record) == 0 ? 0 : -1;
    }
    default: return -1;
  }
}

// With a path the bridge opens the file itself; without one it reads through an adaptor over the
// byte reader the base class holds. The data and size arguments are not used.
int16_t RavBGIOR_G3NoExifDLL::OpenFile(const RavBFilePath* path, const void*, int32_t) {
  if (m_bridge == nullptr) return -1;
  try {
    int32_t status = 0;
    if (path != nullptr) {
      status = m_bridge->OpenPath(path->GetFullPath(), m_coreCode);
    } else {
      RavBMRead* reader = GetByteReader();
      if (reader == nullptr) return -1;
      if (m_bridge->IsOpen() != 0) return -1;  // the open core may read through the adaptor
      m_streamAdaptor = std::make_unique<RavBReadBGFio>(reader);
      status = m_bridge->OpenFio(m_streamAdaptor.get(), m_coreCode);
    }
    if (status != 0) return -1;
    // For TIFF, 8 and 24 bits pass, while 16, 32 and 48 are refused, as is an image whose depth
    // cannot be asked. The bridge is closed again so that a refused file does not stay open.
    if (m_coreCode == 31) {
      int32_t bits = 0;
      if (!ImageInfo(nullptr, nullptr, nullptr, &bits) || bits == 16 || bits > 24) {
        m_bridge->Close();
        return -1;
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOR_G3NoExifDLL::CloseFile() {
  // The core may read through the adaptor: it is closed first.
  if (m_bridge != nullptr) m_bridge->Close();
  const int16_t status = RavBGIOR::CloseFile();
  m_streamAdaptor.reset();
  return status;
}

int16_t RavBGIOR_G3NoExifDLL::BeginRead() {
  if (m_bridge == nullptr) return -1;
  SetCurrentLine(0);
  // Lines in progress end: reading begins again at the first line of the
  // image and size chosen now.
  EndLinesInProgress();
  if (m_bridge->BeginLines(m_imageIndex, m_sizeIndex) != 0) return -1;
  // The size of the image and size the core now delivers.
  m_width = m_height = m_rowBytes = 0;
  // Asked after BeginLines and kept for the whole reading. If nothing is filled in, the height
  // stays 0 and ReadLines finds no line to give.
  ImageInfo(&m_width, &m_height, &m_rowBytes, nullptr);
  std::vector<uint8_t>().swap(m_lineBuffer);
  return 0;
}

int16_t RavBGIOR_G3NoExifDLL::EndRead() {
  try {
    std::vector<uint8_t>().swap(m_lineBuffer);
    return m_bridge != nullptr && m_bridge->EndLines() == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int32_t RavBGIOR_G3NoExifDLL::GetImageCount() { return m_bridge != nullptr ? m_bridge->GetImageCount() : 0; }

int32_t RavBGIOR_G3NoExifDLL::GetSizeCount() {
  return m_bridge != nullptr ? m_bridge->GetResolutionCount(m_imageIndex) : 0;
}

// An image without a position is reported at 0, 0 and not as an error; both parts are reset in
// case only one was filled.
int16_t RavBGIOR_G3NoExifDLL::GetImagePosition(int32_t* x, int32_t* y) {
  int32_t position[2] = {0, 0};
  if (m_bridge == nullptr || m_bridge->GetProperty(20, position, 0, m_imageIndex, -1) != 0) {
    position[0] = position[1] = 0;
  }
  if (x != nullptr) *x = position[0];
  if (y != nullptr) *y = position[1];
  return 0;
}

// Describes the current choice, unlike m_height, which holds the height that reading began with.
int32_t RavBGIOR_G3NoExifDLL::GetHeight() {
  int32_t height = 0;
  return ImageInfo(nullptr, &height, nullptr, nullptr) ? height : 0;
}

int32_t RavBGIOR_G3NoExifDLL::GetWidth() {
  int32_t width = 0;
  return ImageInfo(&width, nullptr, nullptr, nullptr) ? width : 0;
}

int32_t RavBGIOR_G3NoExifDLL::GetRowBytes() {
  int32_t rowBytes = 0;
  return ImageInfo(nullptr, nullptr, &rowBytes, nullptr) ? rowBytes : 0;
}

int32_t RavBGIOR_G3NoExifDLL::GetImageBytes() {
  int32_t height = 0;
  int32_t rowBytes = 0;
  if (!ImageInfo(nullptr, &height, &rowBytes, nullptr)) return 0;
  // Multiplied in 64 bits: 50000 rows of 60000 bytes make 3000000000, more than the return type
  // holds, and are answered as 0.
  const int64_t bytes = int64_t{height} * rowBytes;
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// Choosing the same image again keeps its size and any reading in progress.
int16_t RavBGIOR_G3NoExifDLL::SelectImage(int32_t index) {
  if (index < 0 || index >= GetImageCount()) return -3;
  if (index != m_imageIndex) {
    // Lines of the image before end, and its size choice goes with it.
    EndLinesInProgress();
    // Size indexes belong to one image, so the old one would mean nothing for the new image.
    m_sizeIndex = -1;
  }
  m_imageIndex = index;
  m_selected = 1;
  SetImageSelected(1);
  return 0;
}

bool RavBGIOR_G3NoExifDLL::IsSelected(int32_t* index) {
  if (index != nullptr) *index = 0;
  return m_selected != 0;
}

// Ends the reading and the selection but leaves the bridge's file open; that is closed in
// CloseFile.
int16_t RavBGIOR_G3NoExifDLL::Close() {
  EndLinesInProgress();
  m_selected = 0;
  SetImageSelected(0);
  return 0;
}
