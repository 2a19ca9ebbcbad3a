#include "text/source_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::source_languages {
namespace {

TEST(SourceLanguagesTest, OneReadingOfTheExtension) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"src/app/main.py", ".py"},
      {"Main.PY", ".py"},
      {"archive.tar.gz", ".gz"},
      {"src/main.rs/", ".rs"},  // a trailing "/" is ignored
      {"dir.d/README", ""},     // only the last component counts
      {".env", ""},             // a leading dot alone is no extension
      {"..py", ".py"},
      {"notes.", ""},
      {"", ""},
      {"a.\xE2\x84\xAAT", ".kt"},     // KELVIN SIGN lower-cases to "k"
      {"a.\xC3\x89L", ".\xC3\xA9l"},  // full Unicode lower case, not only ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
}

// The agent's names and the analyzer's syntaxes come from the same rows, so a file named by the
// agent is scanned with the syntax its extension gives.
TEST(SourceLanguagesTest, NamedLanguagesAndExtensionsAgree) {
  const std::vector<std::string> paths = {"a.dart", "a.ts",   "a.tsx", "a.js",  "a.jsx",
                                          "a.py",   "a.java", "a.cpp", "a.c",   "a.h",
                                          "a.yml",  "a.hpp",  "a.mjs", "a.pyi", "a.txt"};
  for (const std::string& path : paths) {
    EXPECT_EQ(syntax_of(language_of_path(path), path), syntax_of_path(path)) << path;
  }
  EXPECT_EQ(language_of_path("x.hpp"), "");
  EXPECT_EQ(syntax_of_language(""), ImportSyntax::none);
}

}  // namespace
}  // namespace orvane::source_languages
