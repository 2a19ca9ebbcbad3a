#pragma once
// ReviewProgress: what a review run tells its progress display. Called on the run's thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::review {

class ReviewProgress {
 public:
  virtual ~ReviewProgress() = default;
  virtual void start(std::size_t total_files) = 0;
  virtual void file_started(const std::string& path) = 0;
  virtual void file_finished(const std::string& path, bool succeeded) = 0;
  virtual void set_tokens(std::int64_t total_tokens) = 0;
  // The estimated cost of those tokens in US dollars, when the model's price is known.
  virtual void set_cost(double dollars) = 0;
  virtual void finish() = 0;
};

}  // namespace orvane::review
