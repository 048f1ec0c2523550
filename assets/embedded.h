// assets/embedded.h — the files of assets/data/, embedded in the executable at build time.
// Looked up by file name; the catalogue turns them into resources, pictures, waves and texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct EmbeddedFile {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

// Terminated by a row whose name is null.
extern const EmbeddedFile kEmbeddedFiles[];

// The bytes of an embedded file, or an empty span when there is no file of that name.
inline std::span<const uint8_t> FindEmbedded(std::string_view name) {
  for (const EmbeddedFile* f = kEmbeddedFiles; f->name; ++f)
    if (name == f->name) return {f->begin, static_cast<size_t>(f->end - f->begin)};
  return {};
}

}  // namespace assets
