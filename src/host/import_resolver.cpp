/*
 * Maps the scanned import statements of one file to ResolvedImport entries by asking ProjectFiles
 * which candidate paths exist. resolve_imports builds one Resolver per file, feeds it every
 * statement in order and takes its list once. The Resolver sends each statement to its language's
 * routine, which appends zero or more entries. DartPackages is the only state kept across files: a
 * per-directory cache filled from pubspec.yaml files.
 */
#include "host/import_resolver.hpp"

#include <array>
#include <string_view>

#include "text/paths.hpp"
#include "text/read_text.hpp"
#include "text/unicode.hpp"

namespace orvane::import_resolver {
namespace {

using import_scanners::ImportStatement;
using source_languages::ImportSyntax;

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives ".".
std::string parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// True when `relative` holds an empty, "." or ".." segment, so that joining it needs folding.
bool needs_folding(std::string_view relative) {
  // Every segment is checked, the last one included, so "" and "a/" need folding while "a/b" does
  // not.
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view segment = relative.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// `relative` taken against the absolute directory `directory`, normalised.
std::string join(std::string_view directory, std::string_view relative) {
  if (relative.starts_with('/')) return text::absolute_path_text(relative);
  std::string joined(directory);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(relative);
  // Plain segments skip normalisation: "/src" with "b/c.h" gives "/src/b/c.h" directly, while
  // "../c.h" goes through absolute_path_text.
  return needs_folding(relative) ? text::absolute_path_text(joined) : joined;
}

bool is_typescript(std::string_view path) {
  return path.ends_with(".ts") || path.ends_with(".tsx") || path.ends_with(".mts") ||
         path.ends_with(".cts");
}

void add_unique(std::vector<std::string>& list, const std::string& item) {
  for (const std::string& existing : list) {
    if (existing == item) return;
  }
  list.push_back(item);
}

// Holds references to the context and the package cache, so both must outlive the resolver.
class Resolver {
 public:
  Resolver(const std::string& file, const ResolverContext& context, DartPackages& packages)
      : file_(file),
        file_directory_(parent_of(file)),
        context_(context),
        files_(*context.files),
        packages_(packages) {}

  void resolve(ImportSyntax syntax, const ImportStatement& statement) {
    switch (syntax) {
      case ImportSyntax::python:
        return python(statement);
      case ImportSyntax::javascript:
        return javascript(statement);
      case ImportSyntax::c_family:
        return c_family(statement);
      case ImportSyntax::dart:
        return dart(statement);
      case ImportSyntax::none:
        return;
    }
  }

  std::vector<ResolvedImport> take() { return std::move(found_); }

 private:
  // The returned reference lets a caller set conditional or possibly_generated at once; it is
  // valid only until the next add, which may reallocate found_.
  ResolvedImport& add(std::string import_path, int line, std::optional<std::string> target) {
    return found_.emplace_back(
        ResolvedImport{std::move(import_path), line, std::move(target), false, false});
  }

  std::optional<std::string> first_file(std::initializer_list<std::string> candidates) const {
    for (const std::string& candidate : candidates) {
      if (files_.is_file(candidate)) return candidate;
    }
    return std::nullopt;
  }

  // The file of the Python module at `module` (a path without extension).
  std::optional<std::string> python_module_file(const std::string& module) const {
    return first_file({module + ".py", module + "/__init__.py"});
  }

  void python(const ImportStatement& statement) {
    const std::string& target = statement.target;
    // Counts leading dots; a target of dots alone, such as "..", counts them all and leaves an
    // empty module path.
    const std::size_t dots = target.find_first_not_of('.') == std::string::npos
                                 ? target.size()
                                 : target.find_first_not_of('.');
    std::string module_path(target.substr(dots));
    for (char& c : module_path) {
      if (c == '.') c = '/';
    }

    std::vector<std::string> bases;
    // One dot is the file's own directory and each further dot one level up: "..pkg.mod" from
    // /p/a/b.py looks for pkg/mod under /p.
    if (dots > 0) {
      std::string base = file_directory_;
      for (std::size_t level = 1; level < dots; ++level) base = parent_of(base);
      bases.push_back(base);
    } else {
      // Only the first name decides whether an absolute import is internal: `import a.b` looks for
      // a.py or a directory a.
      const std::string first_name = module_path.substr(0, module_path.find('/'));
      // The import path: the directory of a script (a file outside any package, which Python
      // or pytest puts first), then the roots. A package's own folder is never on it, or its
      // `typing.py` would capture `import typing`.
      std::vector<std::string> candidates;
      if (!files_.is_file(join(file_directory_, "__init__.py"))) {
        candidates.push_back(file_directory_);
      }
      add_unique(candidates, context_.root);
      for (const std::string& directory : context_.search_directories) {
        add_unique(candidates, directory);
      }
      for (const std::string& directory : context_.python_source_roots) {
        add_unique(candidates, directory);
      }
      for (const std::string& base : candidates) {
        const std::string top = join(base, first_name);
        // Every base holding the first name is kept in candidate order, so a later base can still
        // supply a sub-module the earlier one lacks.
        if (files_.is_file(top + ".py") || files_.is_directory(top)) bases.push_back(base);
      }
      if (bases.empty()) return;  // the standard library or an installed package
    }

    // The first base where the module exists wins; otherwise the first base is reported.
    const auto module_at = [&](const std::string& base) {
      return module_path.empty() ? base : join(base, module_path);
    };
    // A module path names a file module (m.py) or a package (m/__init__.py); the empty path
    // of `from . import x` names the package directory itself.
    const auto file_of = [&](const std::string& module) {
      return module_path.empty() ? first_file({module + "/__init__.py"})
                                 : python_module_file(module);
    };
    std::string module = module_at(bases.front());
    for (const std::string& base : bases) {
      const std::string candidate = module_at(base);
      if (file_of(candidate) || files_.is_directory(candidate)) {
        module = candidate;
        break;
      }
    }

    const std::optional<std::string> module_file = file_of(module);
    const bool package_directory = files_.is_directory(module);
    // `from . import x` in a package's __init__.py names its sub-module x, not the file itself.
    if (module_file && *module_file != file_) {
      add(target, statement.line_number, module_file);
    } else if (!module_file && !package_directory) {
      add(target, statement.line_number, std::nullopt);
      return;
    }
    // A file module has no sub-modules; the importing file itself, or a namespace package, gets
    // here without an entry of its own.
    if (!package_directory) return;
    const bool namespace_package = !module_file;
    // Names that are not sub-modules are skipped, except in a namespace package, where each name
    // is listed even when unresolved.
    for (const std::string& name : statement.names) {
      if (name == "*") continue;
      const std::string sub = join(module, name);
      std::optional<std::string> sub_file = python_module_file(sub);
      // Skips a name leading back to the importing file, as `from . import b` inside pkg/b.py.
      if (sub_file == file_) continue;
      if (sub_file || namespace_package) {
        // Avoids a doubled dot: "." with x gives ".x", and "pkg" with x gives "pkg.x".
        const std::string written = target.ends_with('.') ? target + name : target + "." + name;
        add(written, statement.line_number, std::move(sub_file));
      }
    }
  }

  void javascript(const ImportStatement& statement) {
    std::string_view specifier = statement.target;
    const bool relative = specifier == "." || specifier == ".." || specifier.starts_with("./") ||
                          specifier.starts_with("../");
    if (!relative) return;
    // "./a.js?raw" is looked up as "./a.js".
    specifier = specifier.substr(0, specifier.find_first_of("?#"));
    const std::string base = join(file_directory_, specifier);

    // A script runs the .js file beside a declaration file, so JavaScript importers look for
    // code first and declarations last. TypeScript importers follow the compiler: .ts, .tsx,
    // .d.ts before JavaScript, and "./x.js" means x.ts when that exists.
    constexpr std::array<std::string_view, 8> kTypeScriptOrder = {".ts",  ".tsx", ".d.ts", ".js",
                                                                  ".jsx", ".mjs", ".cjs",  ".json"};
    constexpr std::array<std::string_view, 8> kJavaScriptOrder = {".js",   ".jsx", ".mjs", ".cjs",
                                                                  ".json", ".ts",  ".tsx", ".d.ts"};
    // Up to three replacements per ending, tried in order; an empty string only pads the array.
    constexpr std::array<std::pair<std::string_view, std::array<std::string_view, 3>>, 4> kSwaps = {
        {{".js", {".ts", ".tsx", ".d.ts"}},
         {".jsx", {".tsx", ".d.ts", ""}},
         {".mjs", {".mts", ".d.mts", ""}},
         {".cjs", {".cts", ".d.cts", ""}}}};
    const bool typescript = is_typescript(file_);
    const auto& extensions = typescript ? kTypeScriptOrder : kJavaScriptOrder;
    std::optional<std::string> found;
    // At most one ending matches, as none of the four ends another; the first existing replacement
    // wins, so "./util.js" finds util.ts before util.d.ts.
    const auto try_swaps = [&] {
      for (const auto& [written, replacements] : kSwaps) {
        if (found || !base.ends_with(written)) continue;
        const std::string stem = base.substr(0, base.size() - written.size());
        for (const std::string_view replacement : replacements) {
          if (found || replacement.empty()) continue;
          if (files_.is_file(stem + std::string(replacement)))
            found = stem + std::string(replacement);
        }
      }
    };
    // TypeScript tries the swaps before anything else, so "./x.js" means x.ts when both exist;
    // JavaScript tries them only after the direct candidates.
    if (typescript) try_swaps();
    if (!found && files_.is_file(base)) found = base;
    for (std::size_t i = 0; !found && i < extensions.size(); ++i) {
      const std::string candidate = base + std::string(extensions[i]);
      if (files_.is_file(candidate)) found = candidate;
    }
    if (!typescript && !found) try_swaps();
    for (std::size_t i = 0; !found && i < extensions.size(); ++i) {
      const std::string candidate = join(base, "index" + std::string(extensions[i]));
      if (files_.is_file(candidate)) found = candidate;
    }
    // Listed even when nothing matched, since a relative specifier is internal by its form.
    add(statement.target, statement.line_number, std::move(found));
  }

  void c_family(const ImportStatement& statement) {
    const std::string& header = statement.target;
    const auto try_base = [&](const std::string& base) -> bool {
      std::string candidate = join(base, header);
      if (!files_.is_file(candidate)) return false;
      add(header, statement.line_number, std::move(candidate)).conditional = statement.conditional;
      return true;
    };
    // Angled includes skip the including file's directory; both forms then try the root and the
    // search directories.
    if (!statement.angled && try_base(file_directory_)) return;
    if (try_base(context_.root)) return;
    for (const std::string& directory : context_.search_directories) {
      if (try_base(directory)) return;
    }
    if (statement.angled) return;
    // A quoted include named in the system header set is left out like an angled one.
    if (context_.system_headers != nullptr && context_.system_headers->contains(header)) return;
    ResolvedImport& missing = add(header, statement.line_number, std::nullopt);
    missing.conditional = statement.conditional;
    // Only the last path component is compared: "gen/config.h" counts when a build file mentions
    // "config.h".
    missing.possibly_generated =
        context_.build_file_names != nullptr &&
        context_.build_file_names->contains(header.substr(header.rfind('/') + 1));
  }

  void dart(const ImportStatement& statement) {
    const std::string& uri = statement.target;
    constexpr std::string_view kPackage = "package:";
    // "package:foo/src/a.dart" gives the name "foo" and the path "src/a.dart"; a URI without a
    // slash after the name is ignored.
    if (uri.starts_with(kPackage)) {
      const std::size_t slash = uri.find('/', kPackage.size());
      if (slash == std::string::npos) return;
      const std::string name = uri.substr(kPackage.size(), slash - kPackage.size());
      const DartPackages::Package* own = packages_.package_for(file_directory_);
      // Only the package owning the importing file's directory is internal; other package names
      // add nothing.
      if (own == nullptr || own->name != name) return;
      std::string candidate = join(join(own->directory, "lib"), uri.substr(slash + 1));
      const bool exists = files_.is_file(candidate);
      add(uri, statement.line_number, exists ? std::optional(std::move(candidate)) : std::nullopt);
      return;
    }
    const std::size_t colon = uri.find(':');
    // A colon before the first slash, or with no slash at all, marks a scheme such as
    // "dart:async"; a colon after a slash belongs to the path.
    if (colon != std::string::npos && uri.find('/') > colon) return;  // dart:, http:, ...
    std::string candidate = join(file_directory_, uri);
    const bool exists = files_.is_file(candidate);
    add(uri, statement.line_number, exists ? std::optional(std::move(candidate)) : std::nullopt);
  }

  std::string file_;
  std::string file_directory_;
  const ResolverContext& context_;
  const ProjectFiles& files_;
  DartPackages& packages_;
  std::vector<ResolvedImport> found_;
};

// An unreadable pubspec.yaml names nothing; invalid UTF-8 is replaced instead of failing the read.
std::optional<std::string> pubspec_name(const std::string& pubspec) {
  std::string content;
  try {
    content = text::read_text_file(pubspec, text::InvalidUtf8::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line = std::string_view(content).substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("name:")) continue;
    line.remove_prefix(5);
    // Cuts a trailing comment, trims, and removes one pair of matching quotes: `name: "app" # x`
    // gives app.
    line = line.substr(0, line.find('#'));
    line = text::trim(line);
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') &&
        line.back() == line.front()) {
      line = line.substr(1, line.size() - 2);
    }
    // The first top-level name line decides; an empty value names nothing and later lines are not
    // read.
    if (line.empty()) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

}  // namespace

// Directories without a package are remembered too, so each directory's pubspec.yaml is looked up
// at most once per cache.
const DartPackages::Package* DartPackages::package_for(const std::string& directory) {
  if (const auto known = by_directory_.find(directory); known != by_directory_.end()) {
    return known->second ? &*known->second : nullptr;
  }
  std::optional<Package> package;
  const std::string pubspec = join(directory, "pubspec.yaml");
  // A pubspec.yaml in the directory itself decides, even when it names nothing; the search does
  // not climb past it.
  if (context_.files->is_file(pubspec)) {
    if (std::optional<std::string> name = pubspec_name(pubspec)) {
      package = Package{std::move(*name), directory};
    }
  } else if (directory != context_.root && directory != "/" && directory != ".") {
    if (const Package* above = package_for(parent_of(directory))) package = *above;
  }
  // std::map nodes never move, so pointers returned for earlier directories stay valid after this
  // insertion.
  const auto [slot, inserted] = by_directory_.emplace(directory, std::move(package));
  return slot->second ? &*slot->second : nullptr;
}

std::vector<ResolvedImport> resolve_imports(ImportSyntax syntax, const std::string& file,
                                            const std::vector<ImportStatement>& statements,
                                            const ResolverContext& context,
                                            DartPackages& packages) {
  Resolver resolver(file, context, packages);
  for (const ImportStatement& statement : statements) resolver.resolve(syntax, statement);
  return resolver.take();
}

}  // namespace orvane::import_resolver
