/*
 * Answers whether a quoted include names a file under the listed system directories: it lists them
 * under the mutex on the first lookup and caches each header's answer, found or not.
 */
#include "host/system_headers.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace orvane {

SystemHeaders::SystemHeaders(DirectoryLister list_directories)
    : list_directories_(std::move(list_directories)) {}

bool SystemHeaders::contains(const std::string& header) const {
  // Empty and absolute names are rejected before the lock, so they never trigger the listing or
  // enter the cache.
  if (header.empty() || header.starts_with('/')) return false;
  const std::lock_guard lock(mutex_);
  if (!listed_) {
    listed_ = true;
    if (list_directories_) {
      try {
        directories_ = list_directories_();
      } catch (const std::exception&) {
        directories_.clear();
      }
    }
  }
  if (const auto known = known_.find(header); known != known_.end()) return known->second;
  bool found = false;
  for (const std::string& directory : directories_) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::path(directory) / header, ignored)) {
      found = true;
      break;
    }
  }
  known_.emplace(header, found);
  return found;
}

}  // namespace orvane
