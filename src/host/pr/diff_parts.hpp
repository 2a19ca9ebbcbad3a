#pragma once
// Cutting a change's diff into parts that each fit a prompt budget, so a large change is
// reviewed whole in several calls rather than cut.
//
// Files are kept whole and in order while they fit; a file whose diff alone passes the budget
// is cut between hunks, each piece keeping the file's header, and a hunk that alone passes it
// is cut between lines under recomputed "@@" headers, so every piece still gives the model
// the new file's line numbers. Only a single line longer than the budget makes a part pass it.
// Pure.

#include <cstddef>
#include <string>
#include <vector>

#include "host/pr/change_set.hpp"

namespace orvane::pr {

struct DiffPart {
  std::vector<std::string> files;  // the paths whose diff (or part of it) the part holds
  std::string diff;
};

// The diffs of the reviewed files of `files`, in parts of at most `budget` bytes each (see
// above). An empty change gives no part. REQUIRES: budget > 0.
std::vector<DiffPart> split_diff(const std::vector<ChangedFile>& files, std::size_t budget);

}  // namespace orvane::pr
