/*
 * Keeps the counters of a review run under one mutex and renders them on the given stream, either
 * as one live line redrawn in place or as plain progress lines. Each public call locks, changes
 * its counter and goes through update(), which uses the clock to decide whether output is due.
 * start() must come first, because showing_status() stays false until it runs. finish() closes the
 * display, so later calls print only reasoning. status_line() builds the text both modes share.
 */
#include "host/progress/terminal_progress.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "text/utf8.hpp"

namespace orvane::progress {
namespace {

using Duration = std::chrono::steady_clock::duration;

// Live redraws are at most this frequent. kPlainInterval forces a plain line even when no new step
// of the files has been reached.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kPlainInterval = std::chrono::seconds(10);
constexpr std::size_t kPlainSteps = 20;  // a plain line for every 5 % of the files
constexpr std::size_t kDefaultWidth = 80;
constexpr std::string_view kEraseToEnd = "\x1b[K";

// Valid UTF-8 in which every control character (C0, DEL, C1) is a "?".
std::string printable(std::string_view bytes) {
  const std::string valid = text::repair_utf8(bytes, text::InvalidUtf8::replace);
  std::string out;
  out.reserve(valid.size());
  std::size_t position = 0;
  while (position < valid.size()) {
    const char32_t c = text::next_code_point(valid, position);
    // C0 lies below 0x20, and DEL (0x7F) and C1 (0x80 to 0x9F) form one range from 0x7F. Tab and
    // newline also become "?", which is why print_reasoning splits lines before calling this.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    text::append_code_point(out, control ? U'?' : c);
  }
  return out;
}

// "m:ss", or "h:mm:ss" from an hour on; seconds rounded down.
std::string clock_text(Duration duration) {
  // A negative duration clamps to zero, so the divisions and remainders stay non-negative. For
  // example, 3725 s gives 1, 2 and 5, printed "1:02:05", while 125 s prints "2:05".
  const auto total =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  const auto hours = static_cast<long long>(total / 3600);
  const auto minutes = static_cast<int>(total / 60 % 60);
  const auto seconds = static_cast<int>(total % 60);
  std::array<char, 32> buffer{};
  if (hours > 0) {
    std::snprintf(buffer.data(), buffer.size(), "%lld:%02d:%02d", hours, minutes, seconds);
  } else {
    std::snprintf(buffer.data(), buffer.size(), "%d:%02d", minutes, seconds);
  }
  return buffer.data();
}

}  // namespace

TerminalProgress::TerminalProgress(std::ostream& out, Clock clock, ProgressOptions options)
    : out_(out), clock_(std::move(clock)), options_(std::move(options)) {}

bool TerminalProgress::showing_status() const {
  return !quiet() && options_.show_progress && started_ && !finished_;
}

void TerminalProgress::start(std::size_t total_files) {
  const std::lock_guard lock(mutex_);
  started_ = true;
  total_ = total_files;
  start_time_ = clock_();
  // Counting from the start time means the first plain line waits for a step or 10 s. The next
  // live redraw waits 100 ms after the one drawn here.
  last_output_ = start_time_;
  if (showing_status() && options_.terminal) draw_live(start_time_, false);
}

void TerminalProgress::file_started(std::string_view path) {
  const std::lock_guard lock(mutex_);
  running_.emplace_back(path);
  update();
}

void TerminalProgress::file_finished(std::string_view path, bool ok) {
  const std::lock_guard lock(mutex_);
  // Searching from the back removes the most recently started copy when the same path runs twice.
  // A path that is not found is still counted as done.
  const auto found = std::find(running_.rbegin(), running_.rend(), path);
  if (found != running_.rend()) running_.erase(std::next(found).base());
  ++done_;
  if (!ok) ++failed_;
  update();
}

void TerminalProgress::set_tokens(std::int64_t total) {
  const std::lock_guard lock(mutex_);
  tokens_ = total;
  update();
}

void TerminalProgress::set_cost(double dollars) {
  const std::lock_guard lock(mutex_);
  cost_ = dollars;
  update();
}

void TerminalProgress::tick() {
  const std::lock_guard lock(mutex_);
  update();
}

void TerminalProgress::finish() {
  const std::lock_guard lock(mutex_);
  if (showing_status()) {
    const auto now = clock_();
    if (options_.terminal) {
      draw_live(now, true);
      out_ << '\n';
      out_.flush();
      line_on_screen_ = false;
    } else {
      print_plain(now, true);
    }
  }
  finished_ = true;
}

void TerminalProgress::print_reasoning(const std::string& reasoning, const std::string& model) {
  const std::lock_guard lock(mutex_);
  if (options_.verbosity < 1) return;
  // The live line is erased so the reasoning starts at column zero. It is redrawn below the
  // reasoning only if it was on screen.
  const bool redraw = line_on_screen_;
  if (redraw) out_ << '\r' << kEraseToEnd;
  line_on_screen_ = false;
  // Appended piece by piece: GCC 12 warns wrongly about "literal" + std::string&&.
  std::string prefix = "[";
  prefix += printable(model);
  prefix += "] ";
  const std::string text = text::normalize_newlines(reasoning);
  std::string_view rest = text;
  while (!rest.empty()) {
    // find gives npos on the last piece, and min turns that into the rest's length. A trailing
    // newline adds no empty line, but a blank line inside the text prints as the prefix alone.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    out_ << prefix << printable(rest.substr(0, end)) << '\n';
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (redraw) {
    draw_live(clock_(), false);
  } else {
    out_.flush();
  }
}

void TerminalProgress::update() {
  if (!showing_status()) return;
  const auto now = clock_();
  if (options_.terminal) {
    if (now - last_output_ >= kRedrawInterval) draw_live(now, false);
    return;
  }
  // The step counts completed twentieths; min caps done_ at the total. With 30 files, 7 done gives
  // 140/30 = 4, and the 8th gives 160/30 = 5, which is above a printed step of 4 and prints a
  // line.
  const std::size_t step = total_ == 0 ? 0 : std::min(done_, total_) * kPlainSteps / total_;
  if (step > printed_step_ || now - last_output_ >= kPlainInterval) {
    print_plain(now, false);
  }
}

std::string TerminalProgress::status_line(std::chrono::steady_clock::time_point now,
                                          bool final) const {
  const Duration elapsed = now - start_time_;
  std::string line = "[";
  line += std::to_string(done_);
  line += "/";
  line += std::to_string(total_);
  line += " files] ";
  if (!final) line += std::to_string(running_.size()) + " in flight, ";
  line += std::to_string(failed_) + " failed, " + clock_text(elapsed) + " elapsed";
  if (!final && done_ > 0 && done_ < total_) {
    const Duration left =
        elapsed * static_cast<std::int64_t>(total_ - done_) / static_cast<std::int64_t>(done_);
    line += ", ETA " + clock_text(left);
  }
  line += ", " + std::to_string(tokens_) + " tokens";
  if (cost_) {
    std::array<char, 48> cost{};
    std::snprintf(cost.data(), cost.size(), " (~%.4f USD)", *cost_);
    line += cost.data();
  }
  return line;
}

void TerminalProgress::draw_live(std::chrono::steady_clock::time_point now, bool final) {
  std::string line = status_line(now, final);
  // running_ keeps start order, so back() is the newest file still in flight.
  if (!final && !running_.empty()) line += "  " + printable(running_.back());
  std::size_t width = options_.terminal_width ? options_.terminal_width() : 0;
  if (width == 0) width = kDefaultWidth;
  // The last column stays empty: a full line would make some terminals wrap before the "\r".
  out_ << '\r' << text::first_code_points(line, width - 1) << kEraseToEnd;
  out_.flush();
  last_output_ = now;
  line_on_screen_ = true;
}

void TerminalProgress::print_plain(std::chrono::steady_clock::time_point now, bool final) {
  out_ << "progress: " << status_line(now, final) << '\n';
  out_.flush();
  last_output_ = now;
  // This matches update()'s step formula, so a line printed by the 10 s timer also takes in the
  // current step and the next step line waits for a new twentieth.
  printed_step_ = total_ == 0 ? 0 : std::min(done_, total_) * kPlainSteps / total_;
}

}  // namespace orvane::progress
