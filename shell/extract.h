// shell/extract.h — writing the embedded resources out as files in the run directory: each one
// first under a temporary name, and all of them put in place only once every one was written, so
// a start that fails half way changes no name in the directory.
#pragma once
#include <string>
#include <vector>

#include "platform/components/own_files.h"

// The files of one start-up, written but not yet in place.
struct Extraction {
  std::vector<platform::StagedFile> staged;
  // Why the first failed extraction failed, for the user ("" while none failed).
  std::string failure;
};

// Copies the RT_RCDATA resource into a new temporary file beside file_name (relative to the
// working directory). A missing resource or a file that cannot be created or fully written leaves
// nothing behind and is noted in the extraction.
void ExtractResource(const std::string& resource_name, const std::string& file_name,
                     Extraction& extraction);
// Puts every written file in place under its name when all `expected` files were written, and
// returns how many were put in place: `expected`, or 0 (then nothing is left of the extraction and
// every name is as it was).
int PlaceExtracted(Extraction& extraction, int expected);
