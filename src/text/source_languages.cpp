/*
 * Maps a file path's extension to a row of one constant table, which gives the language name the
 * agent reports and the import syntax to scan. `extension_of` reduces a path to a lower-cased
 * extension. `row_of_path` finds the matching row with it, and the public functions read the name
 * or the syntax from that row. `syntax_of` first tries the reported language name and falls back
 * on the path. Every lookup is a linear scan of the table.
 */
#include "text/source_languages.hpp"

#include <array>

#include "text/unicode.hpp"

namespace orvane::source_languages {
namespace {

// One table row; extensions are compared against the already lower-cased output of `extension_of`,
// so they must be written in lower case to ever match.
struct SourceLanguage {
  std::string_view extension;  // lower case, with its dot
  std::string_view name;       // empty: the agent names no language for it
  ImportSyntax syntax;
};

// The declared size must equal the number of rows: 28 named plus 16 unnamed gives 44, and a
// surplus initializer fails to compile. When a name repeats, `syntax_of_language` takes the first
// row that has it.
constexpr std::array<SourceLanguage, 44> kTable = {{
    {".dart", "Dart", ImportSyntax::dart},
    {".ts", "TypeScript", ImportSyntax::javascript},
    {".tsx", "TypeScript (React)", ImportSyntax::javascript},
    {".js", "JavaScript", ImportSyntax::javascript},
    {".jsx", "JavaScript (React)", ImportSyntax::javascript},
    {".py", "Python", ImportSyntax::python},
    {".java", "Java", ImportSyntax::none},
    {".kt", "Kotlin", ImportSyntax::none},
    {".swift", "Swift", ImportSyntax::none},
    {".go", "Go", ImportSyntax::none},
    {".rs", "Rust", ImportSyntax::none},
    {".cpp", "C++", ImportSyntax::c_family},
    {".c", "C", ImportSyntax::c_family},
    {".h", "C/C++ Header", ImportSyntax::c_family},
    {".cs", "C#", ImportSyntax::none},
    {".php", "PHP", ImportSyntax::none},
    {".rb", "Ruby", ImportSyntax::none},
    {".sh", "Shell", ImportSyntax::none},
    {".yaml", "YAML", ImportSyntax::none},
    {".yml", "YAML", ImportSyntax::none},
    {".json", "JSON", ImportSyntax::none},
    {".xml", "XML", ImportSyntax::none},
    {".md", "Markdown", ImportSyntax::none},
    {".sql", "SQL", ImportSyntax::none},
    {".html", "HTML", ImportSyntax::none},
    {".css", "CSS", ImportSyntax::none},
    {".scss", "SCSS", ImportSyntax::none},
    {".sass", "SASS", ImportSyntax::none},
    // Scanned for imports, but the agent names no language for them.
    {".pyi", "", ImportSyntax::python},
    {".mjs", "", ImportSyntax::javascript},
    {".cjs", "", ImportSyntax::javascript},
    {".mts", "", ImportSyntax::javascript},
    {".cts", "", ImportSyntax::javascript},
    {".cc", "", ImportSyntax::c_family},
    {".cxx", "", ImportSyntax::c_family},
    {".c++", "", ImportSyntax::c_family},
    {".hh", "", ImportSyntax::c_family},
    {".hpp", "", ImportSyntax::c_family},
    {".hxx", "", ImportSyntax::c_family},
    {".h++", "", ImportSyntax::c_family},
    {".ipp", "", ImportSyntax::c_family},
    {".tpp", "", ImportSyntax::c_family},
    {".tcc", "", ImportSyntax::c_family},
    {".inl", "", ImportSyntax::c_family},
}};

// The returned pointer refers into the static table and stays valid for the whole program. An
// empty extension, as for ".env" or "notes.", returns null without scanning.
const SourceLanguage* row_of_path(std::string_view path) {
  const std::string extension = extension_of(path);
  if (extension.empty()) return nullptr;
  for (const SourceLanguage& row : kTable) {
    if (row.extension == extension) return &row;
  }
  return nullptr;
}

}  // namespace

// Only '/' separates components, so a backslash stays part of the name. The last dot wins, so
// "archive.tar.GZ" gives ".gz", and trailing slashes are stripped first, so "src/app.PY/" gives
// ".py".
std::string extension_of(std::string_view path) {
  std::string_view name = path;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return text::to_lower(name.substr(dot));
}

std::string_view language_of_path(std::string_view path) {
  const SourceLanguage* row = row_of_path(path);
  return row ? row->name : std::string_view();
}

ImportSyntax syntax_of_language(std::string_view language) {
  // Without this check an empty name would match the first unnamed row (".pyi") and give `python`.
  if (language.empty()) return ImportSyntax::none;
  for (const SourceLanguage& row : kTable) {
    if (row.name == language) return row.syntax;
  }
  return ImportSyntax::none;
}

ImportSyntax syntax_of_path(std::string_view path) {
  const SourceLanguage* row = row_of_path(path);
  return row ? row->syntax : ImportSyntax::none;
}

// Example: ("", "x.hpp") gives `none` by name and then `c_family` by path. ("Java", "a.py") also
// falls back, because Java's row has syntax `none`, and gives `python`.
ImportSyntax syntax_of(std::string_view language, std::string_view path) {
  const ImportSyntax by_name = syntax_of_language(language);
  return by_name != ImportSyntax::none ? by_name : syntax_of_path(path);
}

}  // namespace orvane::source_languages
