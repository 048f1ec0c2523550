// platform/components/system.cpp — the system services under their familiar names: the millisecond
// clock and the seed from the host, file deletion, the run-time random generator and the table of
// named resources the executable carries, and giving back the pages of its data once read.
#include "platform/components/system.h"

#include <unistd.h>
#if defined(__linux__)
#include <link.h>
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cctype>
#include <map>
#include <utility>

#include "platform/host/host.h"

uint32_t timeGetTime() { return platform::CurrentHost().Milliseconds(); }

bool DeleteFileA(const char* name) { return name && *name && ::unlink(name) == 0; }

uint32_t RandSeed = 0;

void Randomize() { RandSeed = platform::CurrentHost().RandomSeed(); }

int Random(int range) {
  if (range <= 0) return 0;
  RandSeed = RandSeed * 0x08088405u + 1u;
  return static_cast<int>((static_cast<uint64_t>(RandSeed) * static_cast<uint32_t>(range)) >> 32);
}

namespace {
// Resource names compare without regard to case, as the system's lookup does.
using ResourceKey = std::pair<std::string, int>;
ResourceKey Key(const std::string& name, int type) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {upper, type};
}
std::map<ResourceKey, ResourceBlob>& Table() {
  static std::map<ResourceKey, ResourceBlob> table;
  return table;
}
}  // namespace

void RegisterResource(const std::string& name, int type, const uint8_t* data, size_t size) {
  Table()[Key(name, type)] = ResourceBlob{data, size};
}

void UnregisterResource(const std::string& name, int type) { Table().erase(Key(name, type)); }

const ResourceBlob* FindResourceBlob(const std::string& name, int type) {
  const auto it = Table().find(Key(name, type));
  return it == Table().end() ? nullptr : &it->second;
}

TResourceStream::TResourceStream(const std::string& name, int type) {
  const ResourceBlob* blob = FindResourceBlob(name, type);
  if (!blob) throw EResNotFound("Resource " + name + " not found");
  blob_ = *blob;
}

namespace platform {

void ReleaseReadOnlyPages(std::span<const uint8_t> bytes) {
#if defined(__linux__)
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (bytes.empty() || page == 0 || (page & (page - 1)) != 0) return;
  // Only whole pages: the bytes around them belong to other data.
  const auto at = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t begin = (at + page - 1) & ~(page - 1);
  const uintptr_t end = (at + bytes.size()) & ~(page - 1);
  // The mapping is the executable file's, never written, so dropping a page loses nothing: a
  // later read faults it in from the file again.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)bytes;
#endif
}

void ReleaseLibraryCode(const void* address) {
#if defined(__linux__)
  auto visit = [](dl_phdr_info* info, size_t, void* data) -> int {
    const auto at = reinterpret_cast<uintptr_t>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr)& ph = info->dlpi_phdr[i];
      const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
      if (ph.p_type == PT_LOAD && at >= start && at - start < ph.p_memsz) holds = true;
    }
    if (!holds) return 0;
    // Segments the loader maps without write access are the file's bytes as they are (the
    // relocated ones are writable, or made read-only only after relocation, inside a writable
    // segment), so their pages can always be read again from the file.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr)& ph = info->dlpi_phdr[i];
      if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
      const auto* start = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
      ReleaseReadOnlyPages({start, static_cast<size_t>(ph.p_filesz)});
    }
    return 1;
  };
  dl_iterate_phdr(visit, const_cast<void*>(address));
#else
  (void)address;
#endif
}

void KeepLargeBlocksApart() {
#if defined(__GLIBC__)
  // Setting the threshold also stops the C library from raising it after each large block freed,
  // which would move later large blocks into the heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace platform
