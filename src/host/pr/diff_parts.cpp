/*
 * Splits diffs at three levels. split_diff packs whole file diffs into parts while they fit.
 * file_pieces cuts a file that is too large between hunks and repeats the file header on each
 * piece. cut_hunk cuts a single oversized hunk between lines, writing a new "@@" header for each
 * piece from the line counts it has seen. The pieces of one file are fed one by one to
 * split_diff's packer, which starts a new part whenever the next text would pass the budget.
 */
#include "host/pr/diff_parts.hpp"

#include <charconv>
#include <string_view>

namespace orvane::pr {
namespace {

// Each line keeps its newline, so joining the views gives back the text unchanged.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

struct HunkStart {
  std::int64_t old_line = 0;
  std::int64_t new_line = 0;
};

// The starts of "@@ -a[,b] +c[,d] @@"; zeros when the header cannot be read.
HunkStart read_hunk_start(std::string_view header) {
  HunkStart start;
  const auto minus = header.find(" -");
  const auto plus = header.find(" +");
  const char* end = header.data() + header.size();
  // A number that fails to parse leaves that start at zero, because from_chars leaves the value
  // untouched on failure.
  if (minus != std::string_view::npos)
    std::from_chars(header.data() + minus + 2, end, start.old_line);
  if (plus != std::string_view::npos)
    std::from_chars(header.data() + plus + 2, end, start.new_line);
  return start;
}

std::string hunk_header(HunkStart start, std::int64_t old_count, std::int64_t new_count) {
  return "@@ -" + std::to_string(start.old_line) + "," + std::to_string(old_count) + " +" +
         std::to_string(start.new_line) + "," + std::to_string(new_count) + " @@\n";
}

// A hunk too large for `budget` (its file header left out) cut between lines, each piece under
// its own header.
std::vector<std::string> cut_hunk(const std::vector<std::string_view>& hunk, std::size_t budget) {
  std::vector<std::string> pieces;
  HunkStart start = read_hunk_start(hunk.front());
  std::string body;
  std::int64_t old_count = 0;
  std::int64_t new_count = 0;
  const auto flush = [&] {
    if (body.empty()) return;
    pieces.push_back(hunk_header(start, old_count, new_count) + body);
    start.old_line += old_count;
    start.new_line += new_count;
    body.clear();
    old_count = new_count = 0;
  };
  // Each piece keeps 64 bytes spare for its header: with a budget of 200, a non-empty body is
  // flushed before a line that would take it past 136 bytes.
  constexpr std::size_t kHeaderRoom = 64;  // a recomputed header's length at most
  for (std::size_t i = 1; i < hunk.size(); ++i) {
    const std::string_view line = hunk[i];
    // A line is always added to an empty body, so a single line longer than the budget still
    // becomes a piece of its own.
    if (!body.empty() && body.size() + line.size() + kHeaderRoom > budget) flush();
    body += line;
    if (line.starts_with('+')) {
      ++new_count;
    } else if (line.starts_with('-')) {
      ++old_count;
    } else if (!line.starts_with('\\')) {
      ++old_count;
      ++new_count;
    }
  }
  flush();
  return pieces;
}

// One file's diff as pieces that each fit `budget` with the file's header before them.
std::vector<std::string> file_pieces(const std::string& diff, std::size_t budget) {
  const auto lines = lines_of(diff);
  std::string header;
  std::vector<std::vector<std::string_view>> hunks;
  for (const std::string_view line : lines) {
    if (line.starts_with("@@ ")) {
      hunks.emplace_back();
    }
    if (hunks.empty()) {
      header += line;
    } else {
      hunks.back().push_back(line);
    }
  }
  // This is the room left after the file header. A header as large as the budget leaves 1, which
  // cuts the hunks down to single lines.
  const std::size_t room = budget > header.size() ? budget - header.size() : 1;
  std::vector<std::string> pieces;
  std::string current;
  for (const auto& hunk : hunks) {
    std::string text;
    for (const std::string_view line : hunk) text += line;
    if (text.size() > room) {
      // The pieces gathered so far are closed before an oversized hunk is cut, so the hunks keep
      // their order.
      if (!current.empty()) pieces.push_back(header + std::exchange(current, {}));
      for (std::string& cut : cut_hunk(hunk, room)) pieces.push_back(header + std::move(cut));
      continue;
    }
    if (!current.empty() && current.size() + text.size() > room)
      pieces.push_back(header + std::exchange(current, {}));
    current += text;
  }
  // A diff with no hunk, such as a pure rename or mode change, still gives one piece holding only
  // its header.
  if (!current.empty() || pieces.empty()) pieces.push_back(header + current);
  return pieces;
}

}  // namespace

std::vector<DiffPart> split_diff(const std::vector<ChangedFile>& files, std::size_t budget) {
  std::vector<DiffPart> parts;
  const auto add = [&](const std::string& path, const std::string& text) {
    // A new part starts when the current one would pass the budget, but never while it is empty,
    // so even an oversized piece lands in a part.
    if (parts.empty() ||
        (!parts.back().diff.empty() && parts.back().diff.size() + text.size() > budget))
      parts.emplace_back();
    DiffPart& part = parts.back();
    // Pieces of one file that share a part list it once; a file that spans several parts is listed
    // in each of them.
    if (part.files.empty() || part.files.back() != path) part.files.push_back(path);
    part.diff += text;
  };
  for (const ChangedFile& file : files) {
    // Skipped files and empty diffs add nothing, so a change with no reviewed diff gives no part.
    if (!file.reviewed() || file.diff.empty()) continue;
    if (file.diff.size() <= budget) {
      add(file.path, file.diff);
      continue;
    }
    for (const std::string& piece : file_pieces(file.diff, budget)) add(file.path, piece);
  }
  return parts;
}

}  // namespace orvane::pr
