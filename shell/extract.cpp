// shell/extract.cpp — extraction of the embedded resources into the run directory.
#include "shell/extract.h"

#include <cstring>

#include "platform/components/system.h"

namespace {

// Writes resources to staged files one at a time, then commits them as a group. ExtractResource
// adds a successful file to the Extraction or notes why it failed, and PlaceExtracted, called
// after the last of them, compares the number staged with the number expected.
std::string Reason(const platform::FileError& e) {
  return "cannot write " + e.name + ": " + std::strerror(e.error);
}

}  // namespace

void ExtractResource(const std::string& resource_name, const std::string& file_name,
                     Extraction& extraction) {
  const ResourceBlob* blob = FindResourceBlob(resource_name, RT_RCDATA);
  if (!blob) {
    // Later failures do not replace the first reason.
    if (extraction.failure.empty())
      extraction.failure = "the program lacks its resource " + resource_name;
    return;
  }
  platform::StagedFile staged;
  platform::FileError why;
  if (!platform::StageFile(file_name, {blob->data, blob->size}, staged, why)) {
    if (extraction.failure.empty()) extraction.failure = Reason(why);
    return;
  }
  extraction.staged.push_back(std::move(staged));
}

int PlaceExtracted(Extraction& extraction, int expected) {
  // With two of three files staged, both are discarded and 0 is returned; the reason was already
  // noted during extraction.
  if (static_cast<int>(extraction.staged.size()) < expected) {
    platform::DiscardFiles(extraction.staged);
    return 0;
  }
  const int count = static_cast<int>(extraction.staged.size());
  platform::FileError why;
  if (!platform::CommitFiles(extraction.staged, why)) {
    if (extraction.failure.empty()) extraction.failure = Reason(why);
    return 0;
  }
  return count;
}
