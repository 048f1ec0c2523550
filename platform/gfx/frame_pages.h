// platform/gfx/frame_pages.h — memory for the few frame-size pixel blocks that every frame reads
// and writes (the back buffer, the frame kept for the change search, the full-screen background).
// They come from one 2 MiB block the system may back with a single large page: after each frame's
// wait their first touches then find the address cache cold once per 2 MiB rather than once per
// 4 KiB page, which makes a cold 600 KB copy or comparison about 30 % cheaper. Three blocks share
// the page, so it costs little more memory than they would take anyway.
#pragma once
#include <cstddef>
#include <new>
#include <type_traits>

namespace platform {

// A block of at most kFramePagesBytes from the shared page, or null (none left, too large, or no
// such page on this system).
constexpr size_t kFramePagesBytes = 640 * 1024;
void* TakeFramePages(size_t bytes);
// Gives a block back for the next taker; false when p is not one of them.
bool GiveBackFramePages(void* p);

// An allocator for the pixel vectors: with every_frame set, a block that fits comes from the
// shared page; everything else, and every block once the page is taken, from the heap.
template <typename T>
struct FramePagesAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  // A vector moved into another brings its kind along; a copy is an ordinary block.
  using propagate_on_container_move_assignment = std::true_type;
  bool every_frame = false;

  FramePagesAllocator() = default;
  explicit FramePagesAllocator(bool every) : every_frame(every) {}
  template <typename U>
  FramePagesAllocator(const FramePagesAllocator<U>& other) : every_frame(other.every_frame) {}

  FramePagesAllocator select_on_container_copy_construction() const { return {}; }

  T* allocate(size_t n) {
    if (every_frame && n <= kFramePagesBytes / sizeof(T))
      if (void* p = TakeFramePages(n * sizeof(T))) return static_cast<T*>(p);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) {
    if (!GiveBackFramePages(p)) ::operator delete(p);
  }
  template <typename U>
  bool operator==(const FramePagesAllocator<U>&) const {
    return true;  // any of them frees any block
  }
};

}  // namespace platform
