#include "RavY/RavYPathSpec.h"

#include "RavZ/foundation/RavZWideTextBuffer.h"
#include "platform/rav_string.h"

// --- RavYPathSpecString -----------------------------------------------------

void RavYPathSpecString::Assign(const RavYPathSpecString& other) {
  CopyEncodingMode(other);
  if (this != &other) m_text = other.m_text;
}

bool RavYPathSpecString::IsEqual(const RavYPathSpecString& other) const {
  const RavZString a = GetRawText();
  const RavZString b = other.GetRawText();
  return _stricmp(a, b) == 0;
}

RavZString RavYPathSpecString::GetText(int32_t maxLength) const {
  RavZString out;
  ToExternalForm(out, GetRawText());
  if (maxLength >= 0 && out.GetLength() > maxLength) return out.Left(maxLength);
  return out;
}

int16_t RavYPathSpecString::SetText(const char* text) {
  if (text == nullptr) {
    m_text.Empty();
    return 0;
  }
  RavZString internal;
  ToInternalForm(internal, text, false);
  m_text = internal;
  return 0;
}

int16_t RavYPathSpecString::GetRawTextTo(RavZString& out) const {
  out = GetRawText();
  return 0;
}

int16_t RavYPathSpecString::SetRawText(const char* text) {
  m_text = text ? text : "";
  return 0;
}

int16_t RavYPathSpecString::SetDirText(const char* text) {
  int16_t status = 0;
  if (!RavZTextHasLeadMark(text)) {
    status = RavYPathSpecString::SetText(text);
  } else if (RavZMarkedTextLength(text + 1) < 0) {
    m_text.Empty();  // a malformed marked body carries no path
  } else {
    status = SetRawText(text);
  }
  const int n = m_text.GetLength();
  if (n > 0 && static_cast<const char*>(m_text)[n - 1] != '/') m_text += '/';
  return status;
}

// --- RavYPathSpecFile -------------------------------------------------------

RavZString RavYPathSpecFile::GetText(int32_t maxLength) const {
  const RavZString extension = m_kind.GetText(maxLength);
  if (maxLength > 0) {
    const int32_t rest = maxLength - extension.GetLength();
    if (rest <= 0) return extension;
    return RavYPathSpecString::GetText(rest) + extension;
  }
  return RavYPathSpecString::GetText(maxLength) + extension;
}

int16_t RavYPathSpecFile::GetRawTextTo(RavZString& out) const {
  out = GetFileName();
  return 0;
}

void RavYPathSpecFile::Assign(const RavYPathSpecFile& other) {
  RavYPathSpecString::Assign(other);
  if (this != &other) m_kind.Assign(other.m_kind);
}

bool RavYPathSpecFile::IsEqual(const RavYPathSpecFile& other) const {
  return RavYPathSpecString::IsEqual(other) && m_kind.IsEqual(other.m_kind);
}

int16_t RavYPathSpecFile::SetFileName(const char* text) {
  const int32_t dot = FindExtensionDot(text);
  if (dot < 0) {
    const int16_t status = SetName(text);
    ClearExtension();
    return status;
  }
  RavYPathSpecFileKind kind;
  kind.SetName(text + dot);
  SetFileKind(kind);
  return SetName(RavZString(text, dot));
}

RavZString RavYPathSpecFile::GetFileName() const { return GetRawText() + m_kind.GetName(); }

int16_t RavYPathSpecFile::SetFileKind(const RavYPathSpecFileKind& kind) {
  m_kind.Assign(kind);
  return 0;
}

void RavYPathSpecFile::Clear() {
  m_text.Empty();
  ClearExtension();
}

// --- RavYPathSpecFolder -----------------------------------------------------

int16_t RavYPathSpecFolder::SetText(const char* text) {
  ClearExtension();
  return RavYPathSpecString::SetText(text);
}

// --- RavYPathSpecDirR -------------------------------------------------------

RavYPathSpecR RavYPathSpecDirR::MakeR(const RavYPathSpecFile& file) const { return RavYPathSpecR(*this, file); }

RavYPathSpecDirR RavYPathSpecDirR::Append(const RavYPathSpecDirR& other) const {
  RavYPathSpecDirR result;
  result.SetDirText(GetRawText() + other.GetRawText());
  return result;
}

// --- RavYPathSpecR ----------------------------------------------------------

void RavYPathSpecR::Assign(const RavYPathSpecR& other) {
  if (this == &other) return;
  CopyEncodingMode(other);
  m_dir.Assign(other.m_dir);
  m_file.Assign(other.m_file);
}

bool RavYPathSpecR::IsEqual(const RavYPathSpecR& other) const {
  return m_dir.RavYPathSpecString::IsEqual(other.m_dir) && m_file.IsEqual(other.m_file);
}

RavZString RavYPathSpecComposeText(const RavYPathSpecString& dir, const RavYPathSpecFile& file, int32_t maxLength) {
  if (maxLength < 0) return dir.GetText(-1) + "\\" + file.GetText(-1);
  const RavZString f = file.GetText(maxLength);
  const int32_t rest = maxLength - f.GetLength();
  if (rest > 1) return dir.GetText(rest - 1) + "\\" + f;
  return f;
}

RavZString RavYPathSpecR::GetText(int32_t maxLength) const { return RavYPathSpecComposeText(m_dir, m_file, maxLength); }

int16_t RavYPathSpecR::GetRawTextTo(RavZString& out) const {
  out = m_dir.GetRawText() + m_file.GetFileName();
  return 0;
}

int16_t RavYPathSpecR::SetPath(const char* text) {
  RavZString internal;
  ToInternalForm(internal, text, false);
  const int32_t slash = FindLastSlash(internal);
  if (slash < 0) return m_file.SetFileName(internal);
  const char* p = internal;
  const int16_t status = m_file.SetFileName(p + slash + 1);
  if (status != 0) return status;
  return m_dir.SetDirText(RavZString(p, slash + 1));
}
