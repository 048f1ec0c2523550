// platform/web/system_web.cpp — what the browser's C library declares but does not provide:
// getrandom, from the page's random source through getentropy.
#include <cstddef>

#include <sys/types.h>
#include <unistd.h>
// After the types it uses, which the browser's own header does not include.
#include <sys/random.h>

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int /*flags*/) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const size_t piece = length - done < 256 ? length - done : 256;  // getentropy's limit
    if (getentropy(out + done, piece) != 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += piece;
  }
  return static_cast<ssize_t>(done);
}
