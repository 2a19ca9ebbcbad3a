/*
 * Reads a change from git in a fixed order: collect_change checks the work tree, resolves the base
 * and its merge base with HEAD, then runs the same diff three times (name-status, numstat, full
 * patch) and pairs the three results by position. Every git call goes through git(), which adds -C
 * root and turns off path quoting, and git_output adds the rule that a nonzero exit throws. The
 * review selection decides which files get a skip reason. Only files left without one have their
 * new text read and their added lines computed.
 */
#include "host/pr/change_set.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>

#include "host/review/run_program.hpp"
#include "text/read_text.hpp"
#include "text/source_languages.hpp"

namespace orvane::pr {
namespace {

using review::ProgramOutput;

// core.quotepath=off makes git print non-ASCII paths as they are rather than escaped. A missing
// git binary becomes a ChangeError.
ProgramOutput git(const std::string& root, std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"git", "-C", root, "-c", "core.quotepath=off"};
  argv.insert(argv.end(), std::make_move_iterator(arguments.begin()),
              std::make_move_iterator(arguments.end()));
  try {
    return review::run_program(argv);
  } catch (const review::ProgramNotFound&) {
    throw ChangeError("git is not installed (needed to read the change)");
  }
}

std::string first_line(std::string text) {
  const auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// The output of a git command that must succeed.
std::string git_output(const std::string& root, std::vector<std::string> arguments) {
  // The subcommand's name is copied before the arguments are moved away, so it can go in the error
  // message.
  const std::string shown = arguments.empty() ? std::string() : arguments.front();
  ProgramOutput output = git(root, std::move(arguments));
  if (output.exit_status != 0) {
    throw std::runtime_error("git " + shown + " failed: " + first_line(output.standard_error));
  }
  return std::move(output.standard_output);
}

bool names_commit(const std::string& root, const std::string& ref) {
  // The ^{commit} suffix makes rev-parse accept only a ref that peels to a commit. --quiet
  // silences a failure, and only the exit status is read.
  return git(root, {"rev-parse", "--verify", "--quiet", ref + "^{commit}"}).exit_status == 0;
}

std::string resolve_base(const std::string& root, const std::string& base) {
  if (!base.empty()) {
    // A base starting with '-' is refused before git sees it, so it can never be read as an
    // option.
    if (base.starts_with('-') || !names_commit(root, base))
      throw ChangeError("unknown base '" + base + "': not a commit of this repository");
    return base;
  }
  // With no base given, the order is the branch's upstream, then origin/HEAD, then main. Each
  // candidate must name a commit, so an upstream that is configured but missing falls through to
  // the next.
  const ProgramOutput upstream =
      git(root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
  if (upstream.exit_status == 0) {
    const std::string name = first_line(upstream.standard_output);
    if (!name.empty() && names_commit(root, name)) return name;
  }
  for (const char* fallback : {"origin/HEAD", "main"}) {
    if (names_commit(root, fallback)) return fallback;
  }
  throw ChangeError(
      "no base to compare with: the branch has no upstream and neither origin/HEAD nor main "
      "exists; give one with --base");
}

// A trailing NUL ends the last field without adding an empty one, so "a\0b\0" gives {"a", "b"}.
// Empty fields in the middle are kept.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    if (end == std::string::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

ChangeKind kind_of(char letter) {
  switch (letter) {
    case 'A':
      return ChangeKind::added;
    case 'D':
      return ChangeKind::deleted;
    case 'R':
      return ChangeKind::renamed;
    case 'C':
      return ChangeKind::copied;
    case 'T':
      return ChangeKind::type_changed;
    // Any other letter, 'M' included, counts as modified.
    default:
      return ChangeKind::modified;
  }
}

// `git diff --name-status -z`: "X\0path\0", or "R100\0old\0new\0" for renames and copies.
std::vector<ChangedFile> parse_name_status(const std::string& text) {
  const auto fields = split_nul(text);
  std::vector<ChangedFile> files;
  for (std::size_t i = 0; i < fields.size();) {
    if (fields[i].empty()) throw std::runtime_error("git diff gave an empty status");
    ChangedFile file;
    // Only the first letter is read, so the score in "R100" is ignored.
    file.kind = kind_of(fields[i][0]);
    const bool two_paths = file.kind == ChangeKind::renamed || file.kind == ChangeKind::copied;
    // A record needs its status and one path, or two paths for renames and copies. Fewer fields
    // left means the list was cut short.
    if (i + (two_paths ? 3 : 2) > fields.size())
      throw std::runtime_error("git diff gave a truncated file list");
    if (two_paths) {
      file.old_path = fields[i + 1];
      file.path = fields[i + 2];
      i += 3;
    } else {
      file.path = fields[i + 1];
      i += 2;
    }
    files.push_back(std::move(file));
  }
  return files;
}

// `git diff --numstat -z`: "added\tdeleted\tpath\0", or "added\tdeleted\t\0old\0new\0" for
// renames; "-\t-" marks a binary file. Gives the binary flags in git's order.
std::vector<bool> parse_binary_flags(const std::string& text) {
  const auto fields = split_nul(text);
  std::vector<bool> binary;
  for (std::size_t i = 0; i < fields.size();) {
    const std::string& counts = fields[i];
    // A binary file shows "-\t-\t" where the counts would be, as in "-\t-\tlogo.png".
    binary.push_back(counts.starts_with("-\t-\t"));
    // A rename's counts field ends with its tab and holds no path; the old and new paths follow as
    // the next two fields, so three fields are used. Any other record carries its path in the same
    // field.
    i += counts.ends_with('\t') ? 3 : 1;  // a rename's paths follow as two fields
  }
  return binary;
}

// The patch cut at each "diff --git" line, one piece per file.
std::vector<std::string> split_patch(const std::string& patch) {
  std::vector<std::size_t> starts;
  constexpr std::string_view kHeader = "diff --git ";
  // Only the starts of lines are tested, so "diff --git " inside a line never cuts. Text before
  // the first header is dropped.
  for (std::size_t at = 0; at < patch.size();) {
    if (std::string_view(patch).substr(at).starts_with(kHeader)) starts.push_back(at);
    const auto end = patch.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : patch.size();
    pieces.push_back(patch.substr(starts[i], end - starts[i]));
  }
  return pieces;
}

std::vector<std::string> range_arguments(ChangeScope scope, const std::string& merge_base) {
  // staged compares the index with the merge base, committed compares the merge base with HEAD,
  // and all gives one commit, so the work tree is compared with it.
  switch (scope) {
    case ChangeScope::staged:
      return {"--cached", merge_base};
    case ChangeScope::committed:
      return {merge_base, "HEAD"};
    case ChangeScope::all:
      break;
  }
  return {merge_base};
}

std::int64_t count_lines(std::string_view text) {
  // A last line without a newline still counts: "a\nb" and "a\nb\n" both give 2.
  if (text.empty()) return 0;
  const auto breaks = std::count(text.begin(), text.end(), '\n');
  return breaks + (text.back() == '\n' ? 0 : 1);
}

std::string new_text(const ChangeOptions& options, const std::string& path) {
  switch (options.scope) {
    case ChangeScope::staged:
      // ":./path" reads the index entry and "HEAD:./path" the committed one, both relative to the
      // -C directory. Invalid UTF-8 is replaced rather than rejected.
      return text::decode_text(git_output(options.root, {"show", ":./" + path}),
                               text::InvalidUtf8::replace);
    case ChangeScope::committed:
      return text::decode_text(git_output(options.root, {"show", "HEAD:./" + path}),
                               text::InvalidUtf8::replace);
    case ChangeScope::all:
      break;
  }
  // Scope all reads the work tree file itself, unstaged edits included.
  return text::read_text_file(std::filesystem::path(options.root) / path,
                              text::InvalidUtf8::replace);
}

}  // namespace

std::string_view kind_text(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::added:
      return "added";
    case ChangeKind::deleted:
      return "deleted";
    case ChangeKind::renamed:
      return "renamed";
    case ChangeKind::copied:
      return "copied";
    case ChangeKind::type_changed:
      return "type-changed";
    case ChangeKind::modified:
      break;
  }
  return "modified";
}

std::string_view scope_text(ChangeScope scope) {
  switch (scope) {
    case ChangeScope::staged:
      return "staged";
    case ChangeScope::committed:
      return "committed";
    case ChangeScope::all:
      break;
  }
  return "all";
}

std::vector<std::int64_t> added_lines(std::string_view diff) {
  std::vector<std::int64_t> lines;
  std::int64_t next_new = 0;
  bool in_hunk = false;
  while (!diff.empty()) {
    const auto end = diff.find('\n');
    const std::string_view line = diff.substr(0, end);
    // The last line need not end with a newline.
    diff = end == std::string_view::npos ? std::string_view() : diff.substr(end + 1);
    if (line.starts_with("@@ ")) {
      // "@@ -a[,b] +c[,d] @@": the new side starts at line c.
      const auto plus = line.find(" +");
      // A header without " +", or whose number does not parse, leaves the hunk closed, and its
      // lines are skipped until the next readable header.
      in_hunk = plus != std::string_view::npos;
      if (!in_hunk) continue;
      const char* first = line.data() + plus + 2;
      const auto [rest, error] = std::from_chars(first, line.data() + line.size(), next_new);
      in_hunk = error == std::errc();
      continue;
    }
    if (!in_hunk) continue;
    if (line.starts_with('+')) {
      lines.push_back(next_new++);
    } else if (line.starts_with(' ') || line.empty()) {
      ++next_new;
    } else if (line.starts_with("diff --git ")) {
      in_hunk = false;
    }
    // '-' lines and "\ No newline at end of file" leave the new side where it is.
  }
  return lines;
}

ChangeSet collect_change(const ChangeOptions& options) {
  // The root is checked first, so every later error concerns the change rather than the directory.
  const ProgramOutput inside = git(options.root, {"rev-parse", "--is-inside-work-tree"});
  if (inside.exit_status != 0 || first_line(inside.standard_output) != "true")
    throw ChangeError("'" + options.root + "' is not inside a git work tree");

  ChangeSet change;
  change.scope = options.scope;
  change.base = resolve_base(options.root, options.base);
  // merge-base exits nonzero when the two histories share no commit.
  const ProgramOutput merge_base = git(options.root, {"merge-base", change.base, "HEAD"});
  if (merge_base.exit_status != 0)
    throw ChangeError("'" + change.base + "' and HEAD have no common commit");
  change.merge_base = first_line(merge_base.standard_output);

  // All three diffs share these flags, so their file lists agree. -M detects renames, --relative
  // limits the paths to the root and makes them relative to it, and --no-ext-diff and
  // --no-textconv keep user settings from altering the text.
  const std::vector<std::string> diff_flags = {
      "diff", "--no-color",      "--no-ext-diff",   "--no-textconv",
      "-M",   "--src-prefix=a/", "--dst-prefix=b/", "--relative"};
  const auto diff_command = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = diff_flags;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    for (std::string& range : range_arguments(options.scope, change.merge_base))
      arguments.push_back(std::move(range));
    // The closing "--" marks everything before it as revisions, so a ref is never read as a path.
    arguments.emplace_back("--");
    return git_output(options.root, std::move(arguments));
  };
  change.files = parse_name_status(diff_command({"--name-status", "-z"}));
  const auto binary = parse_binary_flags(diff_command({"--numstat", "-z"}));
  const auto pieces = split_patch(diff_command({}));
  // The three outputs are paired by index below, so any count mismatch throws instead of pairing
  // files with the wrong data.
  if (binary.size() != change.files.size() || pieces.size() != change.files.size()) {
    throw std::runtime_error("git diff listed " + std::to_string(change.files.size()) +
                             " files but gave " + std::to_string(pieces.size()) + " patches");
  }

  review::SelectionOptions selection_options = options.selection;
  // The selection runs from the same root, so its paths compare directly with git's relative
  // paths.
  selection_options.root = options.root;
  review::FileSelection selection;
  try {
    selection = review::select_review_files(selection_options);
  } catch (const review::FileSelectionError& error) {
    throw ChangeError(error.what());
  }
  const std::set<std::string> selected(selection.files.begin(), selection.files.end());
  std::map<std::string, std::string> skipped;
  for (const auto& entry : selection.skipped) skipped.emplace(entry.path, entry.reason);

  for (std::size_t i = 0; i < change.files.size(); ++i) {
    ChangedFile& file = change.files[i];
    file.binary = binary[i];
    file.diff = pieces[i];
    file.language = std::string(source_languages::language_of_path(file.path));
    // Reasons are chosen in order: deleted, then binary, then the selection's own reason for
    // skipping the file, else "not-selected" when the file is neither selected nor listed as
    // skipped.
    if (file.kind == ChangeKind::deleted) {
      file.skip_reason = "deleted";
    } else if (file.binary) {
      file.skip_reason = "binary";
    } else if (!selected.contains(file.path)) {
      const auto found = skipped.find(file.path);
      file.skip_reason = found != skipped.end() ? found->second : "not-selected";
    }
    if (!file.reviewed()) continue;
    // Only reviewed files have their text read; skipped files keep empty content, a zero line
    // count and no changed lines.
    file.new_content = new_text(options, file.path);
    file.new_line_count = count_lines(file.new_content);
    file.changed_lines = added_lines(file.diff);
  }
  return change;
}

}  // namespace orvane::pr
