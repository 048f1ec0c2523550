// platform/gfx/vector_clones.h — MT_VECTOR_CLONES marks a hot pixel loop that is built twice, for
// plain x86-64 (SSE2) and for AVX2, with the loader picking the one the machine runs. Used by the
// blitters, the frame conversion and the software present. Off under clang and the sanitizers.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define MT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MT_VECTOR_CLONES
#endif
