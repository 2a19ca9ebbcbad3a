#pragma once
// TerminalProgress: the review's progress display on standard error, and the model's reasoning.
//
// On a terminal, one live line redrawn in place ("\r", the line, erase to its end): files done
// out of the total, in flight, failed, time elapsed, the time left once a file is done (from
// the rate so far), tokens and their estimated cost so far and the most recently started file still
// running, cut to the terminal's width by code points. Redraws come at most every 100 ms, except
// the last one at finish(). Elsewhere (a log, a CI job), plain lines without escapes: one when 10 s
// have passed since the previous line or when another 5 % of the files is done, whichever comes
// first, and a last one at finish(). Time only moves on calls, so the run calls tick() now and then
// (every second or so) to keep the elapsed time and the 10 s lines going while files take long.
//
// The model's reasoning is shown only when verbose: above the live line, each line prefixed
// with the model's name. Quiet shows nothing at all. Control characters in paths, model names
// and reasoning are shown as "?" so that nothing printed can move the cursor or recolour the
// terminal. Writes only to the stream given (which must outlive the object) and reads time only
// from the clock given. Thread-safe: calls may come from several threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agents/progress_manager.hpp"

namespace orvane::progress {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct ProgressOptions {
  bool terminal = false;      // the stream is a terminal (the caller asks isatty)
  bool show_progress = true;  // false: no progress lines (the reasoning still shows when verbose)
  int verbosity = 0;          // -1 quiet (nothing at all), 0 normal, 1 verbose (the reasoning)
  std::function<std::size_t()> terminal_width;  // in columns; absent or 0 means 80
};

class TerminalProgress final : public ProgressManager {
 public:
  TerminalProgress(std::ostream& out, Clock clock, ProgressOptions options);

  // The run begins with `total_files` files to analyse; the clock starts.
  void start(std::size_t total_files);
  void file_started(std::string_view path);
  void file_finished(std::string_view path, bool ok);
  // Tokens used by the run so far (a running total, not an increment).
  void set_tokens(std::int64_t total);
  // The estimated cost of those tokens in US dollars; not shown until first given.
  void set_cost(double dollars);
  // Redraws (or prints a plain line) when one is due.
  void tick();
  // Shows the final state and leaves the line: later calls print nothing but the reasoning.
  void finish();

  void print_reasoning(const std::string& reasoning, const std::string& model) override;

 private:
  bool quiet() const { return options_.verbosity < 0; }
  bool showing_status() const;
  std::string status_line(std::chrono::steady_clock::time_point now, bool final) const;
  void update();
  void draw_live(std::chrono::steady_clock::time_point now, bool final);
  void print_plain(std::chrono::steady_clock::time_point now, bool final);

  std::ostream& out_;
  const Clock clock_;
  const ProgressOptions options_;

  mutable std::mutex mutex_;
  bool started_ = false;
  bool finished_ = false;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::int64_t tokens_ = 0;
  std::optional<double> cost_;
  std::vector<std::string> running_;  // in the order they started
  std::chrono::steady_clock::time_point start_time_{};
  std::chrono::steady_clock::time_point last_output_{};
  bool line_on_screen_ = false;
  std::size_t printed_step_ = 0;  // twentieths of the files done when the last plain line came
};

}  // namespace orvane::progress
