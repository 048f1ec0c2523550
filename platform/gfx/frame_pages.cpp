// platform/gfx/frame_pages.cpp — the shared 2 MiB page and its three blocks.
#include "platform/gfx/frame_pages.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define MT_HAVE_LARGE_PAGES 1
#endif

namespace platform {
namespace {

constexpr size_t kPageBytes = size_t{2} << 20;
constexpr int kBlocks = static_cast<int>(kPageBytes / kFramePagesBytes);

struct SharedPage {
  std::mutex mutex;
  std::atomic<uint8_t*> base{nullptr};  // set once, under the mutex
  bool tried = false;
  bool taken[kBlocks] = {};
};

// Made at the first use and never destroyed: surfaces that outlive main() (statics destroyed
// at exit) still give their blocks back to it safely.
SharedPage& Page() {
  static SharedPage* page = new SharedPage;
  return *page;
}

// The page is mapped at the first request, aligned to its size so that the system can back it
// with one large page, and asked to be so backed. It is never unmapped: the blocks live as long
// as the program.
uint8_t* MapPage() {
#ifdef MT_HAVE_LARGE_PAGES
  void* p =
      mmap(nullptr, 2 * kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(p);
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  auto* base = reinterpret_cast<uint8_t*>((at + kPageBytes - 1) & ~(uintptr_t{kPageBytes} - 1));
  // The unaligned ends go back at once.
  if (base > start) munmap(start, static_cast<size_t>(base - start));
  uint8_t* end = start + 2 * kPageBytes;
  if (end > base + kPageBytes)
    munmap(base + kPageBytes, static_cast<size_t>(end - (base + kPageBytes)));
  madvise(base, kPageBytes, MADV_HUGEPAGE);  // a hint: without it the page is plain pages
  return base;
#else
  return nullptr;
#endif
}

}  // namespace

void* TakeFramePages(size_t bytes) {
  if (bytes == 0 || bytes > kFramePagesBytes) return nullptr;
  SharedPage& page = Page();
  std::lock_guard<std::mutex> lock(page.mutex);
  if (!page.tried) {
    page.tried = true;
    page.base.store(MapPage());
  }
  uint8_t* base = page.base.load();
  if (!base) return nullptr;
  for (int i = 0; i < kBlocks; ++i)
    if (!page.taken[i]) {
      page.taken[i] = true;
      return base + static_cast<size_t>(i) * kFramePagesBytes;
    }
  return nullptr;
}

bool GiveBackFramePages(void* p) {
  SharedPage& page = Page();
  // Any other block is told apart without the lock: the page's place never changes once set.
  uint8_t* base = page.base.load();
  auto* at = static_cast<uint8_t*>(p);
  if (!base || at < base || at >= base + kPageBytes) return false;
  std::lock_guard<std::mutex> lock(page.mutex);
  page.taken[static_cast<size_t>(at - base) / kFramePagesBytes] = false;
  return true;
}

}  // namespace platform
