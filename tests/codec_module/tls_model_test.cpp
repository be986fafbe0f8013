// The codec library's thread-local data lies in the static TLS block (the
// dynamic section's STATIC_TLS flag): a host loads the library at run time,
// and in the dynamic model the loader would allocate the library's block at
// each thread's first use and end the process when that allocation fails,
// where a thread that cannot have its data must instead fail to start.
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
  bool hasTls = false;
  Elf64_Phdr dynamic{};
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    ASSERT_TRUE(ReadModuleAt(file, header.e_phoff + uint64_t{i} * header.e_phentsize, &segment));
    if (segment.p_type == PT_TLS) hasTls = segment.p_memsz > 0;
    if (segment.p_type == PT_DYNAMIC) dynamic = segment;
  }
  ASSERT_TRUE(hasTls) << "the library has no thread-local data: nothing to check";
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
