#pragma once
// The one table of source languages: for each file extension, the language name the analysis
// agent reports and the import syntax the dependency analyzer scans.
//
// Both read the extension the same way (`extension_of`). Pure functions over a constant table;
// thread-safe; nothing throws except std::bad_alloc.

#include <string>
#include <string_view>

namespace orvane::source_languages {

enum class ImportSyntax { none, python, javascript, c_family, dart };

// The extension of the last path component, a trailing "/" ignored, with its dot and in Unicode
// lower case (".PY" gives ".py"); empty when the name has no dot, starts with its only dot
// (".env") or ends with one ("notes.").
std::string extension_of(std::string_view path);

// The language name of `path` by its extension, or empty when the table names none: "Dart",
// "TypeScript", "TypeScript (React)", "JavaScript", "JavaScript (React)", "Python", "Java",
// "Kotlin", "Swift", "Go", "Rust", "C++" (.cpp only), "C", "C/C++ Header" (.h only), "C#",
// "PHP", "Ruby", "Shell", "YAML", "JSON", "XML", "Markdown", "SQL", "HTML", "CSS", "SCSS",
// "SASS".
std::string_view language_of_path(std::string_view path);

// From the language names above: "Python"; "JavaScript", "JavaScript (React)", "TypeScript",
// "TypeScript (React)"; "C", "C++", "C/C++ Header"; "Dart". Other names give `none`.
ImportSyntax syntax_of_language(std::string_view language);

// From the extension: .py .pyi; .js .jsx .mjs .cjs .ts .tsx .mts .cts; .c .h .cc .cpp .cxx .c++
// .hh .hpp .hxx .h++ .ipp .tpp .tcc .inl; .dart. Other extensions, and names without one, give
// `none`.
ImportSyntax syntax_of_path(std::string_view path);

// `syntax_of_language`, falling back on `syntax_of_path` when the name is not recognised
// (the agent reports no name for .hpp, .cc or .mjs).
ImportSyntax syntax_of(std::string_view language, std::string_view path);

}  // namespace orvane::source_languages
