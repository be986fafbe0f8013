// kvrinfo: reads a ".kvr" raw file through the engine's file storage, parses
// its TIFF/EXIF structure and the Korvel maker note, prints the structure
// dump (the byte map of the file and every IFD's tags, the maker note's
// included) and then the facts the raw development needs (size,
// compression, CFA pattern, white balance, matrices, maker-note fields).
// Its verdict is the decoder's: the file is read as the decoder reads it,
// through the decoder's own checks (the capability test, the maker note's
// conversion, the raw input's opening with its strip checks and a pass over
// every sensor row), so it refuses exactly the files the decoder refuses.
// Exits
//   0  whole: the decoder develops it;
//   1  not the maker's raw file (or not readable at all): the decoder
//      refuses it at its capability test for its name (it does not end in
//      ".kvr") or as another kind of file (a DNG among them, whatever note
//      it carries);
//   3  the maker's file, damaged so that the decoder cannot develop it (the
//      fault is named; a file cut inside its maker note is one);
//   4  damaged in blocks the development does not need (a thumbnail or
//      preview that is cut or no JPEG picture, which the decoder refuses
//      by the same rule, an IFD or side record left out): the decoder still
//      develops it;
//   5  too little memory to check the file (the engine could not start, or
//      a check failed while memory ran short): nothing is said of the file;
//   6  the decoder cannot run here (its engine cannot start, its working
//      folder, $TMPDIR or /tmp, being missing, not writable or full; the
//      system refused it a thread, or more open files): the cause is
//      named, nothing is said of the file.
//   7  the report could not be written to standard output (a full disk, a
//      closed pipe where SIGPIPE is ignored; else SIGPIPE ends the process,
//      as it ends other programs), whatever the verdict.
// Files of 2 GiB and more are read as the decoder reads them, up to the
// 2^31 - 1 bytes a storage reaches; the true size is printed.
// For 3 and 4 every damaged block is named: a block the file declares that
// it does not hold (the sensor strips, the IFD 1 thumbnail, the IFD 2
// preview), an IFD the reader had to leave out, and the decoder's fault.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "RavE/inputs/RavEKorvelNoteValues.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "codec/KVRCodecModule.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRFileCheck.h"
#include "codec/KVRMetadata.h"
#include "codec/KVRWorkingFolder.h"
#include "platform/rav_com.h"
#include "platform/rav_comactivation.h"
#include "platform/rav_error.h"
#include "platform/rav_file.h"
#include "platform/rav_memory.h"

namespace {

void PrintMatrix(const char* name, const double m[9]) {
  std::printf("%s:", name);
  for (int i = 0; i < 9; ++i) std::printf(" %.6f", m[i]);
  std::printf("\n");
}

// Tags of more values than this many bytes are printed as hex dumps: a
// shorter list stays on its line (of at most about 200 characters).
constexpr uint64_t kHexDumpAbove = 64;

// A dump line that gives a tag's values in the compact form (more than ten
// integers as hexadecimal digits of one width, up to thousands of them on
// one line): the text before the values ("... MakerNote:UNDEFINED[9574] ="),
// the tag's count, the digits of one value and the values shown (the dump
// shows at most the first 4096).
struct CompactValues {
  std::string header;
  uint64_t count = 0;
  size_t digits = 0;
  std::vector<std::string> values;
};

bool ParseCompactValues(const std::string& line, CompactValues& out) {
  static const char* const kIntegerTypes[] = {"BYTE", "SBYTE", "UNDEFINED", "SHORT", "SSHORT", "LONG", "SLONG"};
  for (const char* type : kIntegerTypes) {
    const std::string key = std::string(":") + type + "[";
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    size_t i = at + key.size();
    uint64_t count = 0;
    const size_t firstDigit = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - firstDigit < 10)
      count = count * 10 + (line[i++] - '0');
    if (i == firstDigit || line.compare(i, 4, "] = ") != 0 || count <= 10) return false;
    out.header = line.substr(0, i + 3);
    out.count = count;
    out.values.clear();
    out.digits = 0;
    // " xx xx ...": every value of one width, 2, 4 or 8 digits.
    for (i += 4; i < line.size();) {
      if (line[i] != ' ') return false;
      const size_t from = ++i;
      while (i < line.size() && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f'))) ++i;
      const size_t digits = i - from;
      if (out.digits == 0) out.digits = digits;
      if (digits != out.digits || (digits != 2 && digits != 4 && digits != 8)) return false;
      out.values.push_back(line.substr(from, digits));
    }
    return !out.values.empty() && out.values.size() <= count;
  }
  return false;
}

// A compact list long enough to be printed as a hex dump.
bool ParseLongValueList(const std::string& line, CompactValues& out) {
  return ParseCompactValues(line, out) && out.count * (out.digits / 2) > kHexDumpAbove;
}

// The dumps' text, printed line by line as it comes, but a long list of a
// tag's values in the compact form becomes a hex dump: 16 bytes a line
// after their offset in the value (and, for byte values, the bytes as
// characters).
class DumpPrinter {
 public:
  static int16_t Text(const char* text, void* context) {
    static_cast<DumpPrinter*>(context)->Add(text);
    return 0;
  }

  void Add(const char* text) {
    m_line += text;
    for (size_t end = m_line.find('\n'); end != std::string::npos; end = m_line.find('\n')) {
      PrintLine(m_line.substr(0, end));
      m_line.erase(0, end + 1);
    }
  }

  // A last line without its end is printed as it is.
  void Finish() {
    std::fputs(m_line.c_str(), stdout);
    m_line.clear();
  }

 private:
  void PrintLine(const std::string& line) {
    CompactValues v;
    if (!ParseLongValueList(line, v)) {
      std::printf("%s\n", line.c_str());
      return;
    }
    std::printf("%s\n", v.header.c_str());
    const size_t bytesPerValue = v.digits / 2;
    const size_t perLine = 16 / bytesPerValue;
    const uint64_t lastOffset = (v.values.size() - 1) / perLine * 16;
    int width = 4;
    while (width < 16 && (lastOffset >> (4 * width)) != 0) ++width;
    for (size_t first = 0; first < v.values.size(); first += perLine) {
      std::string text = "    ";
      char offset[24];
      std::snprintf(offset, sizeof offset, "%0*llx:", width, static_cast<unsigned long long>(first * bytesPerValue));
      text += offset;
      const size_t last = std::min(v.values.size(), first + perLine);
      for (size_t k = first; k < last; ++k) text += " " + v.values[k];
      if (bytesPerValue == 1) {
        text.append(3 * (perLine - (last - first)) + 2, ' ');
        text += '|';
        for (size_t k = first; k < last; ++k) {
          const int c = std::stoi(v.values[k], nullptr, 16);
          text += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
        }
        text += '|';
      }
      std::printf("%s\n", text.c_str());
    }
    if (v.values.size() < v.count) {
      std::printf("    (the first %zu of %llu %s are shown)\n", v.values.size(),
                  static_cast<unsigned long long>(v.count), bytesPerValue == 1 ? "bytes" : "values");
    }
  }

  std::string m_line;
};

int Fail(const char* path, const char* what, int status) {
  std::fprintf(stderr, "kvrinfo: %s: %s (status %d)\n", path, what, status);
  return 1;
}

constexpr int kExitNotKorvel = 1;
constexpr int kExitDamaged = 3;
constexpr int kExitDamagedButDecodes = 4;
constexpr int kExitOutOfMemory = 5;
constexpr int kExitCannotCheck = 6;

// The fault the verdict names, never empty.
std::string FaultOf(const KVRFileCheck& check) {
  return check.fault.empty() ? std::string("the decoder refuses it") : check.fault;
}

// A process that may open no more files: what to do, with the limit.
std::string FileLimitFault() {
  struct rlimit limit {};
  std::string text = "the system allows kvrinfo no more open files";
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    text += " (ulimit -n is " + std::to_string(limit.rlim_cur) + ")";
  return text + "; close other programs or raise the limit";
}

// The embedded pictures the decoder refuses, by the rule it gives them
// (a declared thumbnail or preview that is cut, no JPEG stream or not one
// it develops), one sentence each.
std::vector<std::string> PictureFaults(IStream* stream) {
  std::vector<std::string> faults;
  IWICComponentFactory* factory = nullptr;
  if (FAILED(KVRCreateComponentFactory(&factory))) return faults;
  for (const bool thumbnail : {true, false}) {
    bool declared = false;
    std::string fault = KVREmbeddedPictureFault(stream, thumbnail, &declared);
    if (fault.empty() && declared) {
      HRESULT failure = S_OK;
      IWICBitmapSource* picture = KVRDevelopPicture(stream, factory, thumbnail, &failure);
      if (picture != nullptr) {
        picture->Release();
      } else if (failure != E_OUTOFMEMORY) {
        fault = std::string(thumbnail ? "thumbnail (IFD 1)" : "preview (IFD 2)") +
                ": not a JPEG picture the decoder can read";
      }
    }
    if (!fault.empty()) faults.push_back(fault);
  }
  factory->Release();
  return faults;
}

// The decoder's verdict on the file at path, and (for the maker's file)
// the decoder's faults of its embedded pictures.
KVRFileCheck DecoderVerdict(const char* path, std::vector<std::string>* pictures) {
  KVRFileCheck check;
  // The engine and the imaging factory, as a host has them once the codec
  // library is loaded (the engine's working files go to the temporary
  // folder).
  DWORD reason = 0;
  if (!KVRModuleProcessAttach(nullptr, &reason)) {
    if (reason == ERROR_NOT_ENOUGH_MEMORY) {
      check.verdict = KVRFileVerdict::kOutOfMemory;
      check.fault = "too little memory to start the decoder's engine";
      return check;
    }
    check.verdict = KVRFileVerdict::kCannotCheck;
    check.fault = "the decoder's engine cannot start";
    if (reason == ERROR_TOO_MANY_OPEN_FILES) check.fault += ": " + FileLimitFault();
    if (reason == ERROR_PATH_NOT_FOUND || reason == ERROR_DIRECTORY || reason == ERROR_ACCESS_DENIED ||
        reason == ERROR_WRITE_PROTECT || reason == ERROR_DISK_FULL || reason == ERROR_FILENAME_EXCED_RANGE) {
      check.fault += ": its working folder " + KVRWorkingFolderText() + " cannot be used (" +
                     std::strerror(RavPlatformErrnoFromError(reason)) + "); " + KVRWorkingFolderAdvice();
    }
    return check;
  }
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IStream* stream = nullptr;
  const HRESULT opened = RavPlatformCreateFileStream(path, STGM_READ, &stream);
  if (SUCCEEDED(opened)) {
    check = KVRCheckFile(stream);
    if (check.verdict == KVRFileVerdict::kDecodes || check.verdict == KVRFileVerdict::kDamaged)
      *pictures = PictureFaults(stream);
    stream->Release();
  } else if (opened == HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES)) {
    // A descriptor limit is no fault of the file's.
    check.verdict = KVRFileVerdict::kCannotCheck;
    check.fault = "the file cannot be opened: " + FileLimitFault();
  } else {
    check.fault = "the file cannot be opened";
  }
  if (SUCCEEDED(init)) CoUninitialize();
  KVRModuleProcessDetach();
  return check;
}

// What the main IFD n holds: the raw sensor data, the thumbnail, the preview.
std::string BlockName(int32_t n) {
  switch (n) {
    case 0: return "sensor strips (IFD 0)";
    case 1: return "thumbnail (IFD 1)";
    case 2: return "preview (IFD 2)";
    default: return "image (IFD " + std::to_string(n) + ")";
  }
}

// Why the note's reader left out an entry of the maker note.
std::string DroppedNoteEntry(const RavZTiffExifIFD::DroppedEntry& e) {
  const std::string tag = "tag " + std::to_string(e.tag) + " (maker note)";
  switch (e.reason) {
    case RavZTiffExifIFD::DropReason::kUnknownType:
      return tag + " has a type of no known size (" + std::to_string(e.type) + "): the tag cannot be read";
    case RavZTiffExifIFD::DropReason::kTooLarge:
      return tag + " declares " + std::to_string(e.count) + " values, too many to be read: the tag cannot be read";
    case RavZTiffExifIFD::DropReason::kPastTheEnd:
      break;
  }
  return "the value of " + tag + " lies past the end of the file: the tag cannot be read";
}

// The blocks the file declares but does not hold, the IFDs and tags the
// reader left out (the maker note's among them) and the white-balance
// presets the note cannot give, one line each.
std::vector<std::string> FindDamage(RavZTiffExifKorvel& tiff, int64_t fileSize) {
  std::vector<std::string> damage;
  const int64_t base = static_cast<uint32_t>(tiff.GetTiffBaseOffset());
  auto held = [&](int64_t offset, int64_t count) { return base + offset + count <= fileSize; };
  for (int32_t n = 0; n < tiff.GetIFDCount(); ++n) {
    const RavZTiffExifIFD* ifd = tiff.GetIFDPointer(nullptr, n);
    RavZBufferINT32U offsets, counts;
    if (ifd->GetStripOffsets(offsets) == 0 && ifd->GetStripByteCounts(counts) == 0) {
      const int32_t strips = std::min(offsets.GetValidCount(), counts.GetValidCount());
      int32_t cut = 0;
      int64_t end = 0;
      for (int32_t i = 0; i < strips; ++i) {
        const int64_t stripEnd = base + int64_t{*offsets.GetAt(i)} + *counts.GetAt(i);
        end = std::max(end, stripEnd);
        if (!held(*offsets.GetAt(i), *counts.GetAt(i))) ++cut;
      }
      if (cut > 0) {
        damage.push_back(BlockName(n) + ": " + std::to_string(cut) + " of " + std::to_string(strips) +
                         " strips cut (they end at " + std::to_string(end) + ")");
      }
    }
    // The thumbnail and the preview are judged by the decoder's rule (see
    // PictureFaults).
    const RavZTiffExifTag* start = n == 1 || n == 2 ? nullptr : ifd->FindTagPointer(513);
    const RavZTiffExifTag* length = ifd->FindTagPointer(514);
    int32_t at = 0, bytes = 0;
    if (start && length && start->GetValue(at, 0) == 0 && length->GetValue(bytes, 0) == 0 && bytes > 0 &&
        !held(static_cast<uint32_t>(at), static_cast<uint32_t>(bytes))) {
      damage.push_back(BlockName(n) + ": JPEG stream cut (" + std::to_string(bytes) + " bytes at " +
                       std::to_string(base + static_cast<uint32_t>(at)) + ")");
    }
  }
  static const char* const kLists[5] = {"main IFD", "Exif IFD", "Interoperability IFD", "SubIFD", "GPS IFD"};
  for (int32_t kind = 0; kind < 5; ++kind) {
    const int32_t dropped = tiff.GetDroppedIFDCount(kind);
    if (dropped == 0) continue;
    if (kind == RAVZ_IFDLIST_MAIN) {
      damage.push_back("IFD " + std::to_string(tiff.GetIFDCount()) +
                       " cannot be read: it and the IFDs after it are left out");
    } else {
      damage.push_back(std::to_string(dropped) + " " + kLists[kind] + (dropped > 1 ? "s" : "") +
                       " cannot be read and " + (dropped > 1 ? "are" : "is") + " left out");
    }
  }
  int32_t kind = 0;
  uint16_t number = 0;
  for (int32_t i = 0; tiff.GetDroppedEntry(i, &kind, &number); ++i) {
    damage.push_back(std::string("the value of tag ") + std::to_string(number) + " (" + kLists[kind] +
                     ") lies past the end of the file: the tag is left out");
  }
  for (uint16_t number : tiff.GetDroppedSideRecords()) {
    const char* what = number == 33723   ? "the IPTC record"
                       : number == 34377 ? "the image resources"
                       : number == 34675 ? "the ICC profile"
                                         : "the side record";
    damage.push_back(std::string(what) + " (tag " + std::to_string(number) +
                     " of IFD 0) cannot be read: it is left out");
  }
  for (const RavZTiffExifIFD::DroppedEntry& e : tiff.GetMakerNoteIFD().GetDroppedEntries())
    damage.push_back(DroppedNoteEntry(e));
  // A preset the note cannot give is refused when it is chosen (--wb); a
  // fault of the tag that holds several (the records of tag 557) is listed
  // once.
  std::vector<std::pair<std::string, int32_t>> presets;
  for (int32_t id = 0; id < kRavEKvrPresetCount; ++id) {
    const std::string fault = RavEKvrPresetFault(tiff, id);
    if (fault.empty()) continue;
    const auto same = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.first == fault; });
    if (same == presets.end()) {
      presets.emplace_back(fault, 1);
    } else {
      ++same->second;
    }
  }
  for (const auto& [fault, count] : presets)
    damage.push_back(fault + (count > 1 ? ": a development that chooses any of its presets is refused"
                                        : ": a development that chooses it is refused"));
  return damage;
}

constexpr int kExitUnwritten = 7;

// The exit status once standard output has taken the report: a report that
// could not be written (a full disk, a closed pipe) is said and exits 7,
// whatever the verdict.
int Finish(const char* path, int status) {
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "kvrinfo: %s: the report cannot be written to standard output: %s\n", path,
               flushed ? "a write failed" : std::strerror(error));
  return kExitUnwritten;
}

int Report(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Under an address-space limit the heap keeps to one arena, before the
  // engine starts its threads.
  RavPlatformFitHeapToAddressLimit();
  const int status = Report(argc, argv);
  return Finish(argc == 2 && argv[1][0] != '\0' ? argv[1] : "kvrinfo", status);
}

namespace {

int Report(int argc, char** argv) {
  constexpr const char* kUsage = "usage: kvrinfo FILE.kvr\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs("Prints the structure of a Korvel raw file and what the decoder reads of it, and gives the\n"
               "decoder's verdict as the exit status (README.md lists the codes).\n",
               stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* path = argv[1];
  // An empty name (a variable that was never set, say) names no file.
  if (path[0] == '\0') {
    std::fprintf(stderr, "kvrinfo: the file's name is empty: give the raw file's name\n%s", kUsage);
    return 2;
  }
  // A debug log goes into the temporary folder, not the user's.
  char temp[4096] = {};
  const DWORD tempLength = GetTempPathA(sizeof temp, temp);
  if (tempLength != 0 && tempLength < sizeof temp) RavZDebugLogSetFolder(temp);
  RavZTiffExifMakersRegister();
  // A FIFO or a device would be read from until it ends (a FIFO's open
  // alone waits for a writer): only a file is looked into.
  struct stat st0 {};
  // A name that leads to no file, or to a folder, is said with the system's
  // reason (a storage's status would say nothing of it).
  if (::stat(path, &st0) != 0 || S_ISDIR(st0.st_mode)) {
    std::fprintf(stderr, "kvrinfo: %s: cannot open the file: %s\n", path,
                 std::strerror(S_ISDIR(st0.st_mode) ? EISDIR : errno));
    return kExitNotKorvel;
  }
  if (!S_ISREG(st0.st_mode)) {
    std::fprintf(stderr, "kvrinfo: %s: not a file (%s): give the raw file itself\n", path,
                 S_ISFIFO(st0.st_mode)   ? "a FIFO"
                 : S_ISSOCK(st0.st_mode) ? "a socket"
                                         : "a device");
    return kExitNotKorvel;
  }
  RavZStorageFile storage(path);
  int16_t st = storage.Reopen(1);
  if (st != 0) return Fail(path, "cannot open the file", st);
  std::vector<std::string> pictureFaults;
  const KVRFileCheck verdict = DecoderVerdict(path, &pictureFaults);
  if (verdict.verdict == KVRFileVerdict::kOutOfMemory) {
    std::fprintf(stderr, "kvrinfo: %s: out of memory: %s; close other programs or raise the memory limit\n", path,
                 FaultOf(verdict).c_str());
    return kExitOutOfMemory;
  }
  if (verdict.verdict == KVRFileVerdict::kCannotCheck) {
    std::fprintf(stderr, "kvrinfo: %s: cannot check the file: %s\n", path, FaultOf(verdict).c_str());
    return kExitCannotCheck;
  }
  if (verdict.verdict == KVRFileVerdict::kNotKorvel) {
    std::fprintf(stderr, "kvrinfo: %s: not a Korvel raw file (\".kvr\"): %s\n", path, FaultOf(verdict).c_str());
    return kExitNotKorvel;
  }
  // The file's whole length, and the part of it the engine reaches (its
  // storages hold at most 2^31 - 1 bytes, the decoder's as this one).
  int64_t length = 0;
  if (storage.GetLength(&length) != 0) length = storage.GetSize();
  const LONG size = storage.GetSize();
  std::vector<uint8_t> head(512, 0);
  LONG n = static_cast<LONG>(head.size());
  if (storage.Seek(0, RAVZ_SEEK_SET) != 0 || storage.Read(head.data(), n) != 0) n = 0;
  const bool kvrHeader = RavZTiffExifKorvel::CheckKVRHeader(head.data(), n);

  // The structure as the decoder's raw input reads it: the maker's note
  // class over the whole file, whatever IFD 0's Make says.
  RavZTiffExifKorvel plain;
  st = storage.Seek(0, RAVZ_SEEK_SET);
  if (st == 0) st = plain.Read(&storage);
  if (st != 0) {
    if (verdict.verdict == KVRFileVerdict::kDecodes) {
      std::fprintf(stderr,
                   "kvrinfo: %s: the raw image decodes, but its TIFF structure cannot be read again for the dump "
                   "(status %d)\n",
                   path, st);
      return kExitDamagedButDecodes;
    }
    // The decoder refused it too (its raw input reads the same structure).
    std::fprintf(stderr, "kvrinfo: %s: damaged file: %s (status %d)\n", path, FaultOf(verdict).c_str(), st);
    return kExitDamaged;
  }
  const RavZTiffExifKorvel& k = plain;

  std::printf("--- structure ---\n");
  DumpPrinter dump;
  st = plain.DumpJpegStructure(&DumpPrinter::Text, &dump, &storage);
  dump.Finish();
  if (st != 0) std::printf("byte map: failed (status %d)\n", st);
  std::printf("--- tags ---\n");
  plain.DumpTags(&DumpPrinter::Text, &dump);
  dump.Finish();
  std::printf("--- maker-note values ---\n");

  RavZString make;
  plain.GetMake(make, 0);
  std::printf("file: %s (%lld bytes", path, static_cast<long long>(length));
  if (length > size) std::printf("; the engine reads the first %ld", static_cast<long>(size));
  std::printf(")\n");
  std::printf("kvr header: %s\n", kvrHeader ? "yes" : "no (big-endian start with the maker's name expected)");
  std::printf("make: %s\n", static_cast<const char*>(make));
  std::printf("size: %d x %d, %d bits, compression %d, photometric %d\n", plain.GetImageWidth(0),
              plain.GetImageLength(0), plain.GetBitsPerSample(0), plain.GetCompression(0),
              plain.GetPhotometricInterpretation(0));
  int32_t columns = 0, rows = 0;
  RavZBufferINT8U pattern;
  if (plain.GetCFAPattern(&columns, &rows, pattern) == 0) {
    std::printf("cfa pattern: %dx%d code %d\n", columns, rows, plain.GetCFAPatternCode());
  } else {
    std::printf("cfa pattern: missing\n");
  }
  std::printf("maker note: byte order %s, base offset %d, %d tags\n", k.GetMakerNoteByteOrder() ? "MM" : "II",
              k.GetMakerNoteOffsetBaseField(), k.GetMakerNoteTagCount());
  int32_t model = 0;
  if (k.GetCameraModelIndex(model) == 0) {
    std::printf("model index: %d (%s)\n", model,
                RavZTiffExifKorvel::IsSupportedModelIndex(model) ? "supported" : "not enabled");
  } else {
    std::printf("model index: unknown\n");
  }
  double r = 0, b = 0, g = 0;
  k.GetWBGains0201(r, b, g);
  std::printf("white balance (as shot): r %.4f g %.4f b %.4f\n", r, g, b);
  k.GetWBGains021E(r, b, g);
  std::printf("reference gains: r %.4f g %.4f b %.4f\n", r, g, b);
  uint16_t levels[4];
  if (k.GetLevels0200(levels) == 0)
    std::printf("black levels: %u %u %u %u\n", levels[0], levels[1], levels[2], levels[3]);
  int32_t white = 0;
  if (k.GetTag007E(white) == 0) std::printf("white level: %d\n", white);
  uint16_t x = 0, y = 0, w = 0, h = 0;
  if (k.GetTag0038(x, y) == 0 && k.GetTag0039(w, h) == 0)
    std::printf("active area: %u,%u %ux%u\n", x, y, w, h);
  std::printf("exposure factor: %.4f\n", k.GetTag003DScaled());
  std::printf("colour space tag: %d\n", k.GetTag0037());
  double m0[9], m1[9];
  if (k.GetMatrices0203(m0, m1) == 0) {
    PrintMatrix("matrix 0", m0);
    PrintMatrix("matrix 1", m1);
  }
  std::printf("white-balance calculator: %s\n",
              RavEKvrKelvinBalanceUsable(k) ? "usable"
                                            : "not usable (a colour temperature's white balance, --wb KELVIN or --wb "
                                              "flash, is unavailable)");
  for (uint16_t tag = 525; tag <= 532; ++tag) {
    double kelvin = 0, tint = 0;
    // (The reader stands in unit gains for a missing tag.)
    if (!k.HasNoteTag(tag)) {
      std::printf("preset %d (%s): none (no tag %u)\n", tag - 524, RavEKvrPresetName(tag - 525), tag);
      continue;
    }
    if (k.GetWBPresetGainsByTag(tag, r, b, g, kelvin, tint) != 0) break;
    // (A tint that rounds to 0 is printed without a sign.)
    std::printf("preset %d (%s): r %.4f b %.4f, %.0f K, tint %.4f\n", tag - 524, RavEKvrPresetName(tag - 525), r, b,
                kelvin, std::fabs(tint) < 0.00005 ? 0.0 : tint);
  }
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
  std::vector<uint8_t> stepBytes;
  k.GetWBAdjustSteps0222(&steps, &stepBytes);
  std::printf("fine white-balance factors%s:", stepBytes.empty() ? " (defaults)" : "");
  for (double f : steps.f) std::printf(" %.4f", f);
  std::printf(", camera steps %d %d\n", steps.steps[0], steps.steps[1]);
  std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> presets;
  if (k.GetRecords022D(presets) == 0) std::printf("white-balance preset records: %zu\n", presets.size());
  std::vector<RavZTiffExifKorvel::_KVR_LIGHTSOURCE> lights;
  if (k.GetTag022C(lights) == 0) std::printf("light sources: %zu\n", lights.size());
  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets;
  if (k.GetModeParamSets021A(sets) == 0) std::printf("mode parameter sets: %zu\n", sets.size());
  int32_t count = 0;
  std::vector<std::vector<uint8_t>> blocks;
  if (k.GetBlockArray0403(count, blocks) == 0)
    std::printf("tone blocks: %d of %zu bytes\n", count, blocks.empty() ? size_t{0} : blocks[0].size());
  if (k.GetTag0406Records(blocks) == 0)
    std::printf("tables: %zu of %zu bytes\n", blocks.size(), blocks.empty() ? size_t{0} : blocks[0].size());
  RavZTiffExifKorvel::_KVR_HUFFMAN_TABLE huffman;
  if (k.GetTag0220(huffman) == 0) std::printf("huffman table: kind %d, %d codes\n", huffman.kind, huffman.entries);
  RavZPixelDefects defects;
  if (k.GetDefectList(defects) == 0) std::printf("defects: %d\n", defects.GetCount());
  int64_t end = 0;
  st = RavZTiffExifKorvel::GetCameraDataEnd(&storage, end);
  if (st == 0) {
    std::printf("camera data end: %lld\n", static_cast<long long>(end));
  } else {
    std::printf("camera data end: not found (preview of IFD 2 missing or damaged)\n");
  }

  std::vector<std::string> damage = FindDamage(plain, size);
  damage.insert(damage.end(), pictureFaults.begin(), pictureFaults.end());
  const bool decodes = verdict.verdict == KVRFileVerdict::kDecodes;
  if (!decodes) damage.push_back("raw image: " + FaultOf(verdict));
  if (damage.empty()) return 0;
  std::printf("--- damage ---\n");
  for (const std::string& line : damage) std::printf("%s\n", line.c_str());
  std::string names;
  for (const std::string& line : damage) names += (names.empty() ? "" : "; ") + line;
  if (decodes) {
    std::fprintf(stderr, "kvrinfo: %s: damaged, but the raw image decodes: %s\n", path, names.c_str());
    return kExitDamagedButDecodes;
  }
  std::fprintf(stderr, "kvrinfo: %s: damaged file: %s\n", path, names.c_str());
  return kExitDamaged;
}

}  // namespace
