// platform/components/system.h — the system services the program calls by their familiar names:
// the millisecond clock, file deletion, the run-time random generator and named resources.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// Milliseconds of the host's clock; wraps after 49.7 days like the system clock it stands for.
uint32_t timeGetTime();

// Deletes a file by (relative) name. False on failure; never throws.
bool DeleteFileA(const char* name);

// The run-time random generator: a 32-bit linear congruential generator.
extern uint32_t RandSeed;
// Seeds from the host (the clock on the real machine, a fixed seed on the virtual host).
void Randomize();
// A uniform integer in 0 ... range-1 (0 when range <= 0).
int Random(int range);

// Named raw resources embedded in the executable.
inline constexpr int RT_RCDATA = 10;
struct ResourceBlob {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
// Registers (or replaces) a resource; the bytes must outlive the program.
void RegisterResource(const std::string& name, int type, const uint8_t* data, size_t size);
void UnregisterResource(const std::string& name, int type);
// Null when there is no such resource.
const ResourceBlob* FindResourceBlob(const std::string& name, int type);

class EResNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Read access to a named resource; throws EResNotFound ("Resource NAME not found").
class TResourceStream {
 public:
  TResourceStream(const std::string& name, int type);
  const uint8_t* Memory() const { return blob_.data; }
  size_t Size() const { return blob_.size; }

 private:
  ResourceBlob blob_;
};

namespace platform {

// Gives the memory pages lying wholly inside bytes back to the system. Only for data the executable
// carries read-only (its embedded files) once they have been read: pages touched again are read
// anew from the executable, unchanged. Nothing where the system offers no such call.
void ReleaseReadOnlyPages(std::span<const uint8_t> bytes);

// Gives back, in the same way, the pages of the read-only parts (code, constant and symbol
// tables) of the shared library that holds address, for a library the program is done with for a
// while, as if it were unloaded: what is used again comes back from the library's file. Its
// writable data is left alone, and so is everything while a debugger is attached (breakpoints
// live in those pages).
void ReleaseLibraryPages(const void* address);

// Blocks of 128 KiB and more (pictures, sounds, songs being loaded, their temporaries) get memory
// of their own that goes back to the system as soon as they are freed, instead of staying in the
// heap for later use. For the start of a long-running program.
void KeepLargeBlocksApart();
// Gives the heap's free pages back to the system (after start-up's temporaries are freed).
void ReturnFreedMemory();

}  // namespace platform
