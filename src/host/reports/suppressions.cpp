/*
 * Reads and applies two kinds of suppression. read_baseline loads a version-checked set of bug
 * identifiers, and the inline scanners collect marker comments from source text.
 * apply_suppressions folds both into report.suppressed, which count_failing_bugs then consults for
 * the --fail-on count. baseline_text writes the form that read_baseline accepts.
 */
#include "host/reports/suppressions.hpp"

#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/reports/report_file.hpp"
#include "host/reports/severity.hpp"
#include "models/json_values.hpp"
#include "text/read_text.hpp"
#include "text/unicode.hpp"

namespace orvane::reports {
namespace {

bool is_upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool is_blank_byte(char c) {
  return c == ' ' || c == '\t';
}

[[noreturn]] void bad_baseline(const std::string& path, const std::string& why) {
  throw std::runtime_error("baseline '" + path + "': " + why);
}

// The reason part of a comment: without a block comment's closing and without white space.
std::string_view comment_reason(std::string_view rest) {
  rest = text::trim(rest);
  for (const std::string_view closing : {"*/", "-->"}) {
    if (rest.ends_with(closing)) {
      rest.remove_suffix(closing.size());
      rest = text::trim(rest);
    }
  }
  return rest;
}

}  // namespace

bool is_bug_id(std::string_view text) {
  // The identifier must be exactly twelve bytes: "BUG-" followed by eight digits or upper-case
  // letters A to F. "BUG-00ab12cd" fails on the lower case.
  if (text.size() != 12 || !text.starts_with("BUG-")) return false;
  for (const char c : text.substr(4)) {
    if (!is_upper_hex(c)) return false;
  }
  return true;
}

std::string baseline_text(const ReviewReport& report) {
  // The set removes duplicate identifiers and sorts them, so the file does not depend on registry
  // order.
  std::set<std::string> ids;
  for (const BugPtr& bug : report.bugs) ids.insert(bug->id);
  Json doc = Json::object();
  doc["version"] = kBaselineVersion;
  doc["bug_ids"] = ids;
  return doc.dump(2) + "\n";
}

void write_baseline(const std::string& path, const ReviewReport& report) {
  write_report_file(path, baseline_text(report));
}

std::set<std::string> read_baseline(const std::string& path) {
  std::string bytes;
  try {
    bytes = text::read_file_bytes(path);
  } catch (const std::system_error& error) {
    bad_baseline(path, std::string("cannot read it: ") + error.what());
  }
  Json doc;
  try {
    doc = Json::parse(bytes);
  } catch (const Json::parse_error& error) {
    bad_baseline(path, std::string("not JSON: ") + error.what());
  }
  const std::string expected = "expected {\"version\": 1, \"bug_ids\": [...]}";
  if (!doc.is_object() || !doc.contains("version") || !doc.contains("bug_ids") ||
      !doc["bug_ids"].is_array()) {
    bad_baseline(path, expected);
  }
  if (doc["version"] != kBaselineVersion) {
    bad_baseline(path, "version " + doc["version"].dump() + " is not supported (" + expected + ")");
  }
  std::set<std::string> ids;
  // The first entry that is not a well-formed identifier string fails the whole baseline; no
  // partial set is returned.
  for (const Json& id : doc["bug_ids"]) {
    if (!id.is_string() || !is_bug_id(id.get_ref<const std::string&>())) {
      bad_baseline(path, id.dump() + " is not a bug identifier (BUG- and 8 hexadecimal digits)");
    }
    ids.insert(id.get<std::string>());
  }
  return ids;
}

std::vector<InlineSuppression> find_inline_suppressions(std::string_view file_path,
                                                        std::string_view text) {
  std::vector<InlineSuppression> found;
  int line = 1;
  // counted only moves forward, so line counting reads each byte once, however many markers there
  // are.
  std::size_t counted = 0;  // text[0, counted) has been scanned for line breaks
  for (std::size_t at = text.find(kInlineMarker); at != std::string_view::npos;
       at = text.find(kInlineMarker, at + 1)) {
    for (; counted < at; ++counted) line += text[counted] == '\n' ? 1 : 0;
    std::size_t cursor = at + kInlineMarker.size();
    while (cursor < text.size() && is_blank_byte(text[cursor])) ++cursor;
    const std::string_view id = text.substr(cursor, 12);
    if (!is_bug_id(id)) continue;
    cursor += id.size();
    // E.g. "BUG-00AB12CDX" is skipped: after the identifier only the end of the text, a blank or a
    // line break may follow.
    if (cursor < text.size() && !is_blank_byte(text[cursor]) && text[cursor] != '\n' &&
        text[cursor] != '\r') {
      continue;  // a longer word that merely starts like an identifier
    }
    std::size_t end = text.find('\n', cursor);
    if (end == std::string_view::npos) end = text.size();
    // A second marker on the line starts a suppression of its own.
    end = std::min(end, text.substr(0, end).find(kInlineMarker, cursor));
    found.push_back(InlineSuppression{
        .file_path = std::string(file_path),
        .line_number = line,
        .bug_id = std::string(id),
        .reason = std::string(comment_reason(text.substr(cursor, end - cursor))),
    });
  }
  return found;
}

std::vector<InlineSuppression> scan_inline_suppressions(const std::filesystem::path& root,
                                                        const std::vector<std::string>& files) {
  std::vector<InlineSuppression> found;
  for (const std::string& file : files) {
    std::string content;
    try {
      // Bytes that are not valid UTF-8 are replaced, not rejected. A read failure stops the whole
      // scan and is rethrown with the same code and the file's name.
      content = text::read_source_text_file(root / file, text::InvalidUtf8::replace);
    } catch (const std::system_error& error) {
      throw std::system_error(error.code(),
                              "cannot read '" + file + "' for orvane-ignore comments");
    }
    std::vector<InlineSuppression> in_file = find_inline_suppressions(file, content);
    found.insert(found.end(), std::make_move_iterator(in_file.begin()),
                 std::make_move_iterator(in_file.end()));
  }
  return found;
}

void apply_suppressions(ReviewReport& report, const std::set<std::string>& baseline_ids,
                        const std::vector<InlineSuppression>& inline_suppressions) {
  std::map<std::pair<std::string_view, std::string_view>, const InlineSuppression*> comments;
  for (const InlineSuppression& comment : inline_suppressions) {
    // The keys are views of strings inside inline_suppressions, so the map is used only within
    // this call. For a repeated file and identifier, emplace keeps the first comment.
    comments.emplace(
        std::make_pair(std::string_view(comment.file_path), std::string_view(comment.bug_id)),
        &comment);
  }
  std::map<std::string, Suppression> suppressed;
  for (const BugPtr& bug : report.bugs) {
    // An inline comment counts only in the bug's own file, and it wins over the baseline when both
    // name the bug.
    const auto comment = comments.find({bug->file_path, bug->id});
    if (comment != comments.end()) {
      suppressed.insert_or_assign(bug->id,
                                  Suppression{.source = "inline",
                                              .reason = comment->second->reason,
                                              .line_number = comment->second->line_number});
    } else if (baseline_ids.contains(bug->id)) {
      suppressed.insert_or_assign(
          bug->id, Suppression{.source = "baseline", .reason = "", .line_number = 0});
    }
  }
  // The new map replaces any earlier suppressions; baseline identifiers of bugs that are not in
  // the report are dropped.
  report.suppressed = std::move(suppressed);
}

std::size_t count_failing_bugs(const ReviewReport& report, std::string_view fail_on) {
  if (fail_on == "none") return 0;
  // "none" has already returned. Any other word outside the five severities ranks 5 and throws.
  const std::size_t threshold = severity_rank(fail_on);
  if (threshold >= kSeverities.size()) {
    throw std::invalid_argument("--fail-on '" + std::string(fail_on) +
                                "': expected none, critical, high, medium, low or info");
  }
  std::size_t failing = 0;
  for (const BugPtr& bug : report.bugs) {
    // E.g. "high" is rank 1, so unsuppressed critical and high bugs count. A bug with an unknown
    // severity ranks 5 and never counts.
    if (severity_rank(bug->severity) <= threshold && !report.suppressed.contains(bug->id)) {
      ++failing;
    }
  }
  return failing;
}

}  // namespace orvane::reports
