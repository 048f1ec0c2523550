// platform/components/system.cpp — the system services under their familiar names: the millisecond
// clock and the seed from the host, file deletion, the run-time random generator and the table of
// named resources the executable carries, and giving back the pages of its data once read.
#include "platform/components/system.h"

#include <unistd.h>
#if defined(__linux__)
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#if defined(__linux__)
namespace {

// A debugger's breakpoints live in private copies of code pages, which giving the pages back
// would undo: nothing is given back while the process is traced.
bool Traced() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return true;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "TracerPid:", 10) == 0) traced = std::atoi(line + 10) != 0;
  std::fclose(status);
  return traced;
}

// An object whose code the loader patched in place (text relocations) holds pages that differ
// from its file.
bool PatchedInPlace(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_DYNAMIC) continue;
    for (const auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
         d->d_tag != DT_NULL; ++d)
      if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL) != 0))
        return true;
  }
  return false;
}

int ReleaseObject(dl_phdr_info* info, size_t, void* data) {
  const auto at = reinterpret_cast<uintptr_t>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && at >= start && at - start < ph.p_memsz) holds = true;
  }
  if (!holds) return 0;
  // The kernel's own object is no file.
  if (info->dlpi_addr == static_cast<uintptr_t>(getauxval(AT_SYSINFO_EHDR))) return 1;
  if (PatchedInPlace(info)) return 1;
  // Segments the loader maps without write access hold the file's bytes as they are (what it
  // relocates lies in writable segments, made read-only only afterwards), so their pages can
  // always be read again from the file.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
    const auto* start = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    ReleaseReadOnlyPages({start, static_cast<size_t>(ph.p_filesz)});
  }
  return 1;
}

}  // namespace
#endif

void ReleaseLibraryPages(const void* address) {
#if defined(__linux__)
  if (address == nullptr || Traced()) return;
  dl_iterate_phdr(ReleaseObject, const_cast<void*>(address));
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
