#pragma once
// SystemHeaders: whether a header name is found in the compiler's system include directories,
// so that `#include "stdlib.h"` is taken for the system header it is rather than a missing file
// of the project.
//
// The directories come from a lister given at construction, called at most once, the first
// time a header is looked up (so a tree without C or C++ never pays for it); a lister that
// throws counts as listing none. Lookups touch the file system and are remembered per header.
// Thread-safe.

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

class SystemHeaders {
 public:
  using DirectoryLister = std::function<std::vector<std::string>()>;

  // An empty lister lists no directory.
  explicit SystemHeaders(DirectoryLister list_directories = {});

  // True when `header` (as written between the quotes) names a regular file under one of the
  // directories.
  bool contains(const std::string& header) const;

 private:
  DirectoryLister list_directories_;
  mutable std::mutex mutex_;
  mutable bool listed_ = false;
  mutable std::vector<std::string> directories_;
  mutable std::unordered_map<std::string, bool> known_;
};

}  // namespace orvane
