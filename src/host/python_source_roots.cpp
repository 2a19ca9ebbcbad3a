/*
 * Collects the directories that hold a project's Python source, from its packaging files.
 * python_source_roots visits each file named pyproject.toml, setup.cfg or setup.py, offers its
 * directory and that directory's src, then for the first two reads the file and lets Collector
 * pull more directories from known keys. Collector::add resolves each candidate against the file's
 * directory, keeps it only when ProjectFiles reports a directory, and skips duplicates, so roots
 * keep first-found order. An unreadable or unparsable file adds nothing beyond the two defaults.
 */
#include "host/python_source_roots.hpp"

#include <toml++/toml.h>
#include <exception>
#include <string_view>

#include "text/paths.hpp"
#include "text/read_text.hpp"
#include "text/unicode.hpp"

namespace orvane {
namespace {

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // A path without a slash sits in ".", so a top-level packaging file offers "." and "src".
  return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
}

std::string parent_text(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

// Holds references to the caller's files and roots vector; both must outlive it, and every add
// writes straight into the caller's vector.
class Collector {
 public:
  Collector(const ProjectFiles& files, std::vector<std::string>& roots)
      : files_(files), roots_(roots) {}

  // `relative` (as written in a file of `directory`) when it names a directory.
  void add(std::string_view directory, std::string_view relative) {
    const std::string trimmed(text::trim(relative));
    if (trimmed.empty()) return;
    const std::string path = trimmed.starts_with('/')
                                 ? text::absolute_path_text(trimmed)
                                 : text::absolute_path_text(std::string(directory) + "/" + trimmed);
    if (!files_.is_directory(path)) return;
    // A linear scan over resolved absolute paths, so "./src" and "src" offered from the same
    // directory merge into one root.
    for (const std::string& known : roots_) {
      if (known == path) return;
    }
    roots_.push_back(path);
  }

  void pyproject(std::string_view directory, const std::string& content) {
    toml::table parsed;
    try {
      parsed = toml::parse(content);
    } catch (const toml::parse_error&) {
      return;
    }
    const toml::table& document = parsed;
    const toml::node_view tool = document["tool"];
    // Only the empty key of package-dir, the directory holding every package, is read; named
    // entries are ignored.
    if (auto dir = tool["setuptools"]["package-dir"][""].value<std::string>()) add(directory, *dir);
    strings(directory, tool["setuptools"]["packages"]["find"]["where"]);
    if (const toml::array* packages = tool["poetry"]["packages"].as_array()) {
      for (const toml::node& package : *packages) {
        const toml::table* entry = package.as_table();
        if (entry == nullptr) continue;
        if (auto from = (*entry)["from"].value<std::string>()) add(directory, *from);
      }
    }
    if (const toml::array* packages =
            tool["hatch"]["build"]["targets"]["wheel"]["packages"].as_array()) {
      for (const toml::node& package : *packages) {
        // A hatch entry names a package itself, so its parent is the root: "src/pkg" gives "src",
        // and "pkg" gives ".".
        if (auto path = package.value<std::string>()) add(directory, parent_text(*path));
      }
    }
    if (auto dir = tool["pdm"]["build"]["package-dir"].value<std::string>()) add(directory, *dir);
    if (auto dir = tool["maturin"]["python-source"].value<std::string>()) add(directory, *dir);
    strings(directory, tool["pytest"]["ini_options"]["pythonpath"]);
  }

  void setup_cfg(std::string_view directory, std::string_view content) {
    // Sections, `key = value` and indented continuation lines; comments start with # or ;.
    std::string section;
    std::string key;
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string_view::npos) end = content.size();
      const std::string_view raw = content.substr(start, end - start);
      start = end + 1;
      const std::string_view line = text::trim(raw);
      if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;
      if (line.starts_with('[') && line.ends_with(']')) {
        section = std::string(text::trim(line.substr(1, line.size() - 2)));
        key.clear();
        continue;
      }
      std::string_view value = line;
      // Continuation is judged on the untrimmed line; a continued line keeps the previous key and
      // is read whole as a value.
      const bool continuation = raw.front() == ' ' || raw.front() == '\t';
      if (!continuation) {
        // The first "=" or ":" found separates key and value.
        const std::size_t equals = line.find_first_of("=:");
        if (equals == std::string_view::npos) continue;
        key = std::string(text::trim(line.substr(0, equals)));
        value = text::trim(line.substr(equals + 1));
      }
      if (section == "options" && key == "package_dir") {
        // Entries `name = dir`; the one without a name holds every package.
        const std::size_t equals = value.find('=');
        // Example: the continuation line "    = src" adds src, while "pkg = lib" is skipped.
        if (equals != std::string_view::npos && text::trim(value.substr(0, equals)).empty()) {
          add(directory, value.substr(equals + 1));
        }
      } else if (section == "options.packages.find" && key == "where") {
        add(directory, value);
      }
    }
  }

 private:
  void strings(std::string_view directory, toml::node_view<const toml::node> node) {
    // A single string is added and ends the call; otherwise a list adds each of its string items,
    // and any other value adds nothing.
    if (auto one = node.value<std::string>()) return add(directory, *one);
    if (const toml::array* list = node.as_array()) {
      for (const toml::node& item : *list) {
        if (auto value = item.value<std::string>()) add(directory, *value);
      }
    }
  }

  const ProjectFiles& files_;
  std::vector<std::string>& roots_;
};

}  // namespace

std::vector<std::string> python_source_roots(const ProjectFiles& files) {
  std::vector<std::string> roots;
  Collector collector(files, roots);
  for (const std::string& file : files.files()) {
    const std::string_view name = file_name(file);
    if (name != "pyproject.toml" && name != "setup.cfg" && name != "setup.py") continue;
    const std::string_view directory = directory_of(file);
    collector.add(directory, ".");
    collector.add(directory, "src");
    // setup.py is never read; it contributes only the two default candidates.
    if (name == "setup.py") continue;
    std::string content;
    try {
      // Invalid UTF-8 is replaced instead of failing; any exception from the read skips the file's
      // keys.
      content = text::read_text_file(file, text::InvalidUtf8::replace);
    } catch (const std::exception&) {
      continue;
    }
    if (name == "pyproject.toml") {
      collector.pyproject(directory, content);
    } else {
      collector.setup_cfg(directory, content);
    }
  }
  return roots;
}

}  // namespace orvane
