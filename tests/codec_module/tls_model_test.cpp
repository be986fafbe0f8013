// The codec library's thread-local data lies in the static TLS block (the
// dynamic section's STATIC_TLS flag): a host loads the library at run time,
// and in the dynamic model the loader would allocate the library's block at
// each thread's first use and end the process when that allocation fails,
// where a thread that cannot have its data must instead fail to start.
//
// A library loaded at run time takes such a block from the spare room the
// C library set aside when the program started (512 bytes by default, the
// glibc.rtld.optional_static_tls tunable), which every library of the host
// that does the same shares; once it is used up, loading fails ("cannot
// allocate memory in static TLS block").  So the block stays small: at most
// half of that room, leaving the rest to the host's other libraries.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/RavTestImageMagick.h"

namespace {

template <class T>
bool ReadModuleAt(const std::vector<uint8_t>& file, uint64_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

}  // namespace

TEST(CodecModule, ThreadLocalDataLiesInTheStaticBlock) {
  const std::vector<uint8_t> file = RavTestReadFile(RAV_TEST_CODEC_MODULE);
  Elf64_Ehdr header;
  ASSERT_TRUE(ReadModuleAt(file, 0, &header));
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  uint64_t tlsBytes = 0, tlsAlign = 1;
  Elf64_Phdr dynamic{};
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    ASSERT_TRUE(ReadModuleAt(file, header.e_phoff + uint64_t{i} * header.e_phentsize, &segment));
    if (segment.p_type == PT_TLS) {
      tlsBytes = segment.p_memsz;
      tlsAlign = segment.p_align;
    }
    if (segment.p_type == PT_DYNAMIC) dynamic = segment;
  }
  ASSERT_GT(tlsBytes, 0u) << "the library has no thread-local data: nothing to check";
  // The block as the loader places it: its size rounded up to its alignment.
  constexpr uint64_t kStaticTlsShare = 512 / 2;
  EXPECT_LE((tlsBytes + tlsAlign - 1) / tlsAlign * tlsAlign, kStaticTlsShare)
      << "the static TLS block grew: keep large thread-local records out of the library (a pointer to a heap "
         "record costs 8 bytes)";
  ASSERT_EQ(dynamic.p_type, static_cast<Elf64_Word>(PT_DYNAMIC));
  uint64_t flags = 0;
  for (uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry;
    ASSERT_TRUE(ReadModuleAt(file, at, &entry));
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_FLAGS) flags = entry.d_un.d_val;
  }
  EXPECT_NE(flags & DF_STATIC_TLS, 0u) << "thread-local data in the dynamic model";
}
