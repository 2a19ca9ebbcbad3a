/*
 * Reads a regular file's text for a skill call, either whole or as a range of lines. The call
 * checks its arguments, refuses a path the sandbox rejects, checks the path's target, then opens
 * it through a validator and checks the opened descriptor again. It turns start_line and end_line
 * into positions, reads only as many bytes as the range needs, and slices the lines. Results
 * report lines_read and an end_line. Any exception after the first checks becomes a failure
 * result.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <variant>

#include "posix/descriptor_io.hpp"
#include "posix/errors.hpp"
#include "posix/unique_fd.hpp"
#include "skills/disk_tools.hpp"
#include "skills/skill_support.hpp"
#include "text/paths.hpp"
#include "text/read_text.hpp"
#include "text/utf8.hpp"

namespace orvane {
namespace {

using namespace skill_support;

// A line number as the range arithmetic sees it: an integer (booleans count as 0 and 1), or a
// floating-point value, which may be compared but not used as a position.
using LineNumber = std::variant<std::int64_t, double>;

// Booleans become 0 or 1, and an unsigned value above the int64 maximum is refused. A float is
// kept as a double. Anything else, such as a string or null, throws with its kind named.
LineNumber line_number(const Json& value, const char* name) {
  if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw std::invalid_argument(std::string(name) + " is out of range");
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) return value.get<double>();
  throw std::invalid_argument(std::string(name) + " must be an integer, not " + kind_name(value));
}

// A float start_line such as 2.0 passes line_number, where it can still be compared, but it is
// refused here once it has to index a line.
std::int64_t position(const LineNumber& number, const char* name) {
  if (const auto* integer = std::get_if<std::int64_t>(&number)) return *integer;
  throw std::invalid_argument(std::string(name) + " must be an integer, not float");
}

// Clamps a slice bound the way end-relative list slicing does.
std::size_t slice_bound(std::int64_t bound, std::size_t size) {
  // Example with size 5: a bound of -2 gives 3, -9 gives 0, and 7 gives 5. Adding a negative bound
  // to a non-negative count cannot overflow.
  const auto count = static_cast<std::int64_t>(size);
  if (bound < 0) bound = std::max<std::int64_t>(bound + count, 0);
  return static_cast<std::size_t>(std::min(bound, count));
}

// Each view keeps its '\n', and a last line without one is still kept. For example, "a\nb" gives
// "a\n" and "b", and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The lines of `text` as split_lines counts them, without making them.
std::size_t line_count(std::string_view text) {
  // Counts each '\n', plus one for a trailing unterminated line. So "a\nb" gives 2, "a\n" gives 1
  // and "" gives 0.
  std::size_t count = 0;
  for (std::size_t feed = text.find('\n'); feed != std::string_view::npos;
       feed = text.find('\n', feed + 1)) {
    ++count;
  }
  if (!text.empty() && text.back() != '\n') ++count;
  return count;
}

// The end is start + lines_read - 1. A start of 3 with 4 lines read gives 6, and 0 lines read
// gives 2. Only the integer form is overflow-checked; a float start is summed as a double.
Json reported_end_line(const LineNumber& start, std::size_t lines_read) {
  const auto count = static_cast<std::int64_t>(lines_read);
  if (const auto* integer = std::get_if<std::int64_t>(&start)) {
    std::int64_t end = 0;
    if (__builtin_add_overflow(*integer, count - 1, &end)) {
      throw std::invalid_argument("start_line is out of range");
    }
    return end;
  }
  return std::get<double>(start) + static_cast<double>(count) - 1.0;
}

// The text of an open regular file, read only as far as the range needs: up to the line
// `end_position` when both bounds count from the start, else the whole file. Never past the
// size seen at the open, nor past text::kMaxSourceFileBytes (a clear refusal instead).
std::string read_lines_text(int fd, const struct stat& info,
                            std::optional<std::int64_t> start_position,
                            std::optional<std::int64_t> end_position, const std::string& path_str) {
  constexpr std::size_t kLimit = text::kMaxSourceFileBytes;
  // Only when both bounds count from the start can the read stop early at a line. Any end-relative
  // bound needs the whole file.
  const bool prefix = end_position && *end_position > 0 && start_position && *start_position >= 1;
  const auto size = static_cast<std::size_t>(info.st_size);
  // Whole mebibytes: the limit shifted right by 20.
  const std::string limit_text = std::to_string(kLimit >> 20) + " MiB";
  if (!prefix && size > kLimit) {
    throw std::runtime_error(path_str + " is larger than " + limit_text +
                             ", the most read at once; ask for lines counted from the start");
  }
  // A size of 0 may be a file of the kernel's that only knows its size once read.
  const std::size_t bound = size > 0 ? std::min(size, kLimit + 1) : kLimit + 1;
  auto lines_missing = prefix ? static_cast<std::uint64_t>(*end_position) : 0;
  std::string bytes;
  const auto enough = [&](std::string_view piece) {
    if (!prefix) return false;
    for (std::size_t at = piece.find('\n'); at != std::string_view::npos;
         at = piece.find('\n', at + 1)) {
      if (--lines_missing == 0) return true;
    }
    return false;
  };
  bytes.resize(posix::read_bounded(fd, bound, bytes, enough));
  // More than the limit here means the requested lines did not end within the first kLimit bytes,
  // or the file grew past the limit after fstat.
  if (bytes.size() > kLimit) {
    throw std::runtime_error("the lines asked for extend past the first " + limit_text + " of " +
                             path_str + ", the most read at once");
  }
  // Ill-formed UTF-8 is replaced, not refused.
  return text::decode_text(bytes, text::InvalidUtf8::replace);
}

// A start of 1 or less selects the whole-file path. A float above 1 takes the range path, where
// position refuses it.
bool greater_than_one(const LineNumber& number) {
  if (const auto* integer = std::get_if<std::int64_t>(&number)) return *integer > 1;
  return std::get<double>(number) > 1.0;
}

}  // namespace

SkillResult ReadFileSkill::execute_now(const Json& arguments) const {
  if (std::string error = validate_arguments(arguments); !error.empty()) {
    return failure(SkillResultStatus::ERROR, std::move(error));
  }
  const std::string path_str = text_argument(arguments, "path");
  // The defaults are start 1 and no end, which is the whole file.
  const Json start_line = argument_or(arguments, "start_line", 1);
  const Json end_line = argument_or(arguments, "end_line", nullptr);
  // This check on the text comes first and gives DENIED. The open below is confined again, because
  // the tree can change in between.
  if (sandbox()) {
    if (std::string refusal = sandbox()->validate_path(path_str); !refusal.empty()) {
      return failure(SkillResultStatus::DENIED, std::move(refusal));
    }
  }
  const auto target = stat_target(path_str);
  if (!target) return failure(SkillResultStatus::ERROR, "File not found: " + path_str);
  if (!S_ISREG(target->st_mode))
    return failure(SkillResultStatus::ERROR, "Not a file: " + path_str);

  try {
    std::optional<SandboxValidator> unrestricted;
    const SandboxValidator& access = access_for(sandbox(), unrestricted);
    // Non-blocking, so that a FIFO swapped in after the test cannot stall the open or the read.
    const posix::UniqueFd file =
        access.open(path_str.empty() ? "." : path_str, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    // The earlier stat was of the path text. This fstat checks the object actually opened, in case
    // the file was swapped.
    if (::fstat(file.get(), &info) != 0) posix::throw_errno(errno);
    if (!S_ISREG(info.st_mode)) return failure(SkillResultStatus::ERROR, "Not a file: " + path_str);

    const LineNumber start = line_number(start_line, "start_line");
    std::optional<std::int64_t> start_position;
    std::optional<std::int64_t> end_position;
    // A truthy end_line needs both bounds as integers. Without one, only a start above 1 sets a
    // position.
    if (is_truthy(end_line)) {
      start_position = position(start, "start_line");
      end_position = position(line_number(end_line, "end_line"), "end_line");
    } else if (greater_than_one(start)) {
      start_position = position(start, "start_line");
    }
    std::string text = read_lines_text(file.get(), info, start_position, end_position, path_str);
    std::string content;
    std::size_t lines_read = 0;
    // With no positions, the text is kept as it is and its lines are only counted.
    if (!start_position && !end_position) {
      // The whole file, as read: only its lines are counted.
      lines_read = line_count(text);
      content = std::move(text);
    } else {
      const std::vector<std::string_view> lines = split_lines(text);
      std::size_t first = 0;
      std::size_t last = lines.size();
      if (start_position) first = slice_bound(*start_position - 1, lines.size());
      if (end_position) last = slice_bound(*end_position, lines.size());
      for (std::size_t i = first; i < last; ++i, ++lines_read) content.append(lines[i]);
    }

    SkillResult result;
    result.status = SkillResultStatus::SUCCESS;
    result.data["path"] = text::normalize_path_text(path_str);
    result.data["lines_read"] = lines_read;
    result.data["start_line"] = start_line;
    // A given end_line is echoed back; otherwise the end is computed from the start and the lines
    // read.
    result.data["end_line"] = is_truthy(end_line) ? end_line : reported_end_line(start, lines_read);
    result.output = std::move(content);
    return result;
  } catch (const std::exception&) {
    return failure_of_current_exception("Failed to read file: ", path_str);
  }
}

}  // namespace orvane
