/*
 * Builds an import graph of a project's source files and answers which files depend on a given
 * one. scan_project() lists the files under the root and scans each file's imports with the
 * scanner for its syntax. It resolves them against the search directories, Python source roots,
 * system headers and build-file names. Each file becomes a numbered node carrying its reverse
 * edges (importers), and all stored state is replaced at the end. extract_dependencies() reuses
 * that stored state for one caller-supplied text, and get_dependents_through() walks the importer
 * edges breadth first. Paths are absolute inside and shown relative to the root as it was given.
 */
#include "host/project_dependency_analyzer.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "host/build_file_mentions.hpp"
#include "host/import_resolver.hpp"
#include "host/import_scanners.hpp"
#include "host/python_source_roots.hpp"
#include "text/paths.hpp"
#include "text/read_text.hpp"
#include "text/source_languages.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace orvane {
namespace {

using source_languages::ImportSyntax;

// ImportSyntax::none gives an empty list, so the resolver receives no imports.
std::vector<import_scanners::ImportStatement> scan_imports(ImportSyntax syntax,
                                                           std::string_view content) {
  switch (syntax) {
    case ImportSyntax::python:
      return import_scanners::scan_python_imports(content);
    case ImportSyntax::javascript:
      return import_scanners::scan_javascript_imports(content);
    case ImportSyntax::c_family:
      return import_scanners::scan_c_includes(content);
    case ImportSyntax::dart:
      return import_scanners::scan_dart_imports(content);
    case ImportSyntax::none:
      break;
  }
  return {};
}

// Whether `content` is white space only once invalid UTF-8 is dropped. Any ASCII character that
// is not white space settles it at once, which is nearly always the first few bytes.
bool is_blank_source(std::string_view content) {
  // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return. 0x1c to 0x1f
  // are treated as white space along with the space. Bytes of 0x80 and above are left for the full
  // decode.
  for (const char c : content) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 &&
        !(byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= 0x1c && byte <= 0x1f)))
      return false;
  }
  // This is reached only when every ASCII byte is white space; the decode then decides on the
  // non-ASCII characters.
  return text::is_blank(text::decode_text(content, text::InvalidUtf8::drop));
}

}  // namespace

ProjectDependencyAnalyzer::ProjectDependencyAnalyzer(ProjectDependencyOptions options)
    : root_shown_(text::normalize_path_text(options.root)),
      root_(text::absolute_path_text(options.root)),
      skipped_directory_names_(std::move(options.skipped_directory_names)),
      system_headers_(
          std::make_shared<const SystemHeaders>(std::move(options.system_include_directories))) {
  // Relative search directories are taken from the root, not from the working directory.
  for (const std::string& directory : options.search_directories) {
    search_directories_.push_back(directory.starts_with('/')
                                      ? text::absolute_path_text(directory)
                                      : text::absolute_path_text(root_ + "/" + directory));
  }
}

std::string ProjectDependencyAnalyzer::shown_path(const std::string& absolute) const {
  // With the root at "/", every absolute path lies under it, so the shown root is only prepended
  // and the result normalised.
  if (root_ == "/") {
    return root_shown_ == "/" ? absolute : text::normalize_path_text(root_shown_ + absolute);
  }
  // Being under the root requires the prefix to be followed by a slash, so /src/app does not count
  // as under /src/a. Outside paths stay absolute when the root was given absolute. Otherwise they
  // are made relative to the root and placed after the shown root.
  if (!(absolute.starts_with(root_) && absolute.size() > root_.size() &&
        absolute[root_.size()] == '/')) {
    if (root_shown_.starts_with('/')) return absolute;
    const std::string outside = text::relative_path_text(absolute, root_);
    return root_shown_ == "." ? outside : text::normalize_path_text(root_shown_ + "/" + outside);
  }
  // For example, with root /home/u/p shown as "p", the path /home/u/p/src/a.c becomes p/src/a.c;
  // with the root shown as "." it becomes src/a.c.
  const std::string_view under = std::string_view(absolute).substr(root_.size() + 1);
  if (root_shown_ == ".") return std::string(under);
  std::string shown = root_shown_;
  shown.push_back('/');
  shown.append(under);
  return shown;
}

ScanSummary ProjectDependencyAnalyzer::scan_project() {
  ProjectFiles listing = ProjectFiles::list(root_, skipped_directory_names_);
  ScanSummary summary;
  summary.files_listed = listing.files().size();

  std::vector<std::string> python_source_roots = orvane::python_source_roots(listing);
  std::unordered_set<std::string> build_file_names = names_in_build_files(listing);
  // The context refers to these locals, so they stay in place for the whole loop and are moved
  // into members only afterwards.
  const import_resolver::ResolverContext context{root_,
                                                 search_directories_,
                                                 &listing,
                                                 python_source_roots,
                                                 system_headers_.get(),
                                                 &build_file_names};
  import_resolver::DartPackages packages(context);

  std::vector<std::string> source_files;
  DependenciesMap dependencies_map;
  std::unordered_map<std::string, std::size_t> node_by_path;
  std::vector<std::string> node_shown;
  std::vector<std::vector<Importer>> importers;
  std::unordered_map<std::string, ScannedFile> scanned_files;
  // Gives each absolute path a dense index the first time it is seen, keeping node_shown and
  // importers the same length as node_by_path. A target becomes a node even if it is never scanned
  // itself, so it can still collect importers.
  const auto node_of = [&](const std::string& path) {
    const auto [slot, inserted] = node_by_path.try_emplace(path, node_shown.size());
    if (inserted) {
      node_shown.push_back(shown_path(path));
      importers.emplace_back();
    }
    return slot->second;
  };

  std::string buffer;  // reused: one allocation for the whole tree, not one per file
  for (const std::string& file : listing.files()) {
    const ImportSyntax syntax = source_languages::syntax_of_path(file);
    if (syntax == ImportSyntax::none) continue;
    std::string_view content;
    try {
      content = text::read_file_bytes_into(file, buffer);
    } catch (const std::exception&) {
      ++summary.unreadable_files;
      continue;
    }
    ++summary.source_files;
    summary.bytes_read += content.size();

    const auto resolved = import_resolver::resolve_imports(
        syntax, file, scan_imports(syntax, content), context, packages);
    const std::size_t importer = node_of(file);
    std::vector<std::string> dependencies;
    std::vector<std::size_t> seen;  // targets, in the order of `dependencies`
    ScannedFile scanned;
    scanned.blank = is_blank_source(content);
    scanned.dependencies.reserve(resolved.size());
    for (const import_resolver::ResolvedImport& import : resolved) {
      // Every import, whether repeated or unresolved, goes into the file's records. The graph
      // takes only the first resolved import of each target.
      scanned.dependencies.push_back(record_of(import));
      ++summary.imports;
      if (import.conditional) ++summary.conditional;
      if (!import.target) {
        ++summary.unresolved;
        if (import.possibly_generated) ++summary.possibly_generated;
        continue;
      }
      const std::size_t target = node_of(*import.target);
      // A repeated target adds no edge. The edge ends up conditional only when every import of
      // that target from this file is conditional, whichever order they come in.
      if (std::find(seen.begin(), seen.end(), target) != seen.end()) {
        // An unconditional import of the same file makes the edge unconditional.
        if (!import.conditional) {
          for (Importer& edge : importers[target]) {
            if (edge.node == importer) edge.conditional = false;
          }
        }
        continue;
      }
      seen.push_back(target);
      dependencies.push_back(node_shown[target]);
      importers[target].push_back({importer, import.conditional});
    }
    // scanned_files_ is keyed by shown path, so scanned_file() must be given the shown path.
    // get_dependents() takes a path and makes it absolute.
    scanned_files.insert_or_assign(node_shown[importer], std::move(scanned));
    source_files.push_back(node_shown[importer]);
    dependencies_map.emplace_back(node_shown[importer], std::move(dependencies));
  }

  // Members are assigned only after the loop completes. An exception thrown earlier in the scan
  // therefore leaves the previous scan's state in place.
  listing_ = std::move(listing);
  python_source_roots_ = std::move(python_source_roots);
  build_file_names_ = std::move(build_file_names);
  source_files_ = std::move(source_files);
  dependencies_map_ = std::move(dependencies_map);
  node_by_path_ = std::move(node_by_path);
  node_shown_ = std::move(node_shown);
  importers_ = std::move(importers);
  scanned_files_ = std::move(scanned_files);
  return summary;
}

std::vector<DependencyRecord> ProjectDependencyAnalyzer::extract_dependencies(
    const std::string& file_path, const std::string& content, const std::string& language) const {
  // Resolves against the members left by the last scan_project(), with a fresh DartPackages for
  // each call. The file's content comes from the caller, and the file is not added to the graph.
  const ImportSyntax syntax = source_languages::syntax_of(language, file_path);
  if (syntax == ImportSyntax::none || file_path.empty()) return {};
  const import_resolver::ResolverContext context{root_,
                                                 search_directories_,
                                                 &listing_,
                                                 python_source_roots_,
                                                 system_headers_.get(),
                                                 &build_file_names_};
  import_resolver::DartPackages packages(context);
  const auto resolved =
      import_resolver::resolve_imports(syntax, text::absolute_path_text(file_path),
                                       scan_imports(syntax, content), context, packages);

  std::vector<DependencyRecord> records;
  records.reserve(resolved.size());
  for (const import_resolver::ResolvedImport& import : resolved) {
    records.push_back(record_of(import));
  }
  return records;
}

DependencyRecord ProjectDependencyAnalyzer::record_of(
    const import_resolver::ResolvedImport& import) const {
  // exists follows the resolved target; resolved_path is empty when the import did not resolve.
  return {.exists = import.target.has_value(),
          .resolved_path = import.target ? shown_path(*import.target) : std::string(),
          .line_number = import.line_number,
          .import_path = import.import_path,
          .conditional = import.conditional,
          .possibly_generated = import.possibly_generated};
}

const ScannedFile* ProjectDependencyAnalyzer::scanned_file(const std::string& file_path) const {
  const auto found = scanned_files_.find(file_path);
  return found == scanned_files_.end() ? nullptr : &found->second;
}

DependentsByDepth ProjectDependencyAnalyzer::get_dependents(const std::string& file_path,
                                                            int max_depth) const {
  return get_dependents_through(file_path, max_depth, DependentEdges::all);
}

DependentsByDepth ProjectDependencyAnalyzer::get_dependents_through(const std::string& file_path,
                                                                    int max_depth,
                                                                    DependentEdges edges) const {
  DependentsByDepth dependents;
  // A depth below 1, an empty path, or a path that was never a node each give an empty map.
  if (max_depth < 1 || file_path.empty()) return dependents;
  const auto start = node_by_path_.find(text::absolute_path_text(file_path));
  if (start == node_by_path_.end()) return dependents;

  // visited starts with the file itself, so a cycle never lists the file as its own dependent.
  // Each file appears once, at the smallest depth where it is reached. For example, if b imports a
  // and c imports both a and b, the dependents of a are {1: [b, c]}, and c is not repeated at
  // depth 2.
  std::unordered_set<std::size_t> visited = {start->second};
  std::vector<std::size_t> frontier = {start->second};
  for (int depth = 1; depth <= max_depth && !frontier.empty(); ++depth) {
    std::vector<std::size_t> next;
    for (const std::size_t node : frontier) {
      for (const Importer& importer : importers_[node]) {
        // In unconditional mode, a file reached only through conditional imports is left out,
        // along with everything reached only through it.
        if (edges == DependentEdges::unconditional && importer.conditional) continue;
        if (visited.insert(importer.node).second) next.push_back(importer.node);
      }
    }
    // Stopping here means the map has no key past the last depth reached and never holds an empty
    // level.
    if (next.empty()) break;
    std::vector<std::string>& level = dependents[depth];
    level.reserve(next.size());
    for (const std::size_t node : next) level.push_back(node_shown_[node]);
    frontier = std::move(next);
  }
  return dependents;
}

}  // namespace orvane
