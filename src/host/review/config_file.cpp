/*
 * Turns TOML configuration text into ConfigFileSettings. read_config_file loads the bytes, and
 * parse_config_text parses them with toml++ and hands the table to a one-shot Reader. The Reader
 * validates each key, at the top level or under [review], and fills only the optionals it meets.
 * Every problem becomes a ConfigFileError prefixed with the source name and line. apply_config
 * then copies the settings that are present onto ReviewOptions and leaves the rest untouched.
 */
#include "host/review/config_file.hpp"

#include <toml++/toml.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <system_error>

#include "text/read_text.hpp"

namespace orvane::review {
namespace {

// The only top-level key whose table is flattened into the same key space as the top level.
constexpr std::string_view kSection = "review";

// Collects settings_ across read_key calls and rejects anything unknown, mistyped, out of range,
// repeated or refused for its origin. fail never returns, so each helper can use the value right
// after calling it.
class Reader {
 public:
  Reader(std::string_view source_name, ConfigOrigin origin)
      : source_name_(source_name), origin_(origin) {}

  ConfigFileSettings read(const toml::table& document) {
    // A key in [review] and the same key at the top level would leave the winner unclear.
    std::map<std::string, std::uint32_t, std::less<>> seen;
    // The seen map is shared by both loops, so "jobs = 2" at the top level plus "jobs = 3" in
    // [review] fails as a repeat.
    for (const auto& [key, node] : document) {
      if (key.str() == kSection) {
        const toml::table* section = node.as_table();
        // A top-level "review" that is a string or an array is rejected rather than read as an
        // unknown key.
        if (section == nullptr) fail(node, "'review' must be a table");
        for (const auto& [inner_key, inner_node] : *section) {
          read_key(inner_key, inner_node, seen);
        }
      } else {
        read_key(key, node, seen);
      }
    }
    return settings_;
  }

 private:
  [[noreturn]] void fail(std::uint32_t line, const std::string& message) const {
    throw ConfigFileError(source_name_ + ":" + std::to_string(line) + ": " + message);
  }
  [[noreturn]] void fail(const toml::node& node, const std::string& message) const {
    fail(node.source().begin.line, message);
  }

  void read_key(const toml::key& key, const toml::node& node,
                std::map<std::string, std::uint32_t, std::less<>>& seen) {
    const std::string name(key.str());
    // The key's own line is preferred. When it is 0, toml++ has no position for the key, so the
    // value's line is used instead.
    const std::uint32_t line =
        key.source().begin.line != 0 ? key.source().begin.line : node.source().begin.line;
    // This check comes before the duplicate and known-name tests, so a secret-like key is refused
    // with the environment-variable hint even when it is repeated or unknown.
    if (names_a_secret(name)) {
      fail(line, "'" + name +
                     "': the API key is never read from a file; set GEMINI_API_KEY (or "
                     "GOOGLE_API_KEY), or OPENAI_API_KEY for the openai provider, in the "
                     "environment");
    }
    if (const auto previous = seen.find(name); previous != seen.end()) {
      fail(line, "'" + name + "' is already set on line " + std::to_string(previous->second));
    }
    seen.emplace(name, line);

    if (name == "provider") {
      settings_.provider = string_of(name, node);
    } else if (name == "model") {
      settings_.model = string_of(name, node);
    } else if (name == "base-url") {
      if (origin_ == ConfigOrigin::found_in_project) {
        fail(line,
             "'base-url' is not read from the reviewed project's own configuration (the model "
             "calls carry the API key); pass --base-url or name the file with --config");
      }
      settings_.base_url = string_of(name, node);
    } else if (name == "timeout-seconds") {
      settings_.timeout_seconds = positive_number_of(name, node);
    } else if (name == "max-retries") {
      // Both ranges fit in int, so the cast keeps the value.
      settings_.max_retries = static_cast<int>(integer_of(name, node, 0, 1000));
    } else if (name == "jobs") {
      settings_.jobs = static_cast<int>(integer_of(name, node, 1, 10'000));
    } else if (name == "include") {
      settings_.include = strings_of(name, node);
    } else if (name == "exclude") {
      settings_.exclude = strings_of(name, node);
    } else if (name == "search-dir") {
      settings_.search_directories = strings_of(name, node);
      // Rejects absolute paths and any ".." step: "a/../b", "../x", ".." and "src/.." fail, while
      // "..x" or "a..b" pass because they are not whole steps. An empty entry fails too.
      for (const std::string& directory : *settings_.search_directories) {
        if (directory.empty() || directory.starts_with('/') || directory == ".." ||
            directory.starts_with("../") || directory.find("/../") != std::string::npos ||
            directory.ends_with("/.."))
          fail(line, "search-dir '" + directory + "' must be a folder inside the project");
      }
    } else if (name == "system-include-dir") {
      // Unlike search-dir, these entries are not checked for shape here.
      settings_.system_include_directories = strings_of(name, node);
    } else if (name == "impact-conditional-includes") {
      settings_.impact_conditional_includes = boolean_of(name, node);
    } else if (name == "max-file-size") {
      // The range starts at 0, so the signed value fits the unsigned field unchanged.
      settings_.max_file_size = static_cast<std::uint64_t>(
          integer_of(name, node, 0, std::numeric_limits<std::int64_t>::max()));
    } else if (name == "deep") {
      settings_.deep = boolean_of(name, node);
    } else if (name == "thinking") {
      settings_.thinking = boolean_of(name, node);
    } else if (name == "code-generation") {
      settings_.code_generation = boolean_of(name, node);
    } else if (name == "fail-on") {
      settings_.fail_on = string_of(name, node);
    } else if (name == "prices") {
      if (origin_ == ConfigOrigin::found_in_project) {
        fail(line,
             "'prices' is not read from the reviewed project's own configuration (it could lift "
             "--max-cost); name the file with --config");
      }
      settings_.prices = prices_of(node);
    } else {
      // An unknown key is an error, never ignored, so a misspelled setting cannot silently do
      // nothing.
      fail(line, "unknown key '" + name + "'" + hint_for(name));
    }
  }

  // Folds case and drops "-", "_" and "." so that spellings compare alike: "API_Key" becomes
  // "apikey" and "auth.token" becomes "authtoken", and both are refused. The ending "key" also
  // catches names such as "monkey", while "max-file-size" folds to "maxfilesize" and passes.
  static bool names_a_secret(std::string_view name) {
    std::string folded;
    for (const char c : name) {
      if (c == '-' || c == '_' || c == '.') continue;
      folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (folded.find("apikey") != std::string::npos) return true;
    constexpr std::array<std::string_view, 5> kSecretWords = {"key", "token", "secret", "password",
                                                              "credential"};
    for (const std::string_view word : kSecretWords) {
      if (folded.ends_with(word)) return true;
    }
    return false;
  }

  // Gives a hint only when replacing "_" with "-" yields a known key. "max_retries" gives " (did
  // you mean 'max-retries'?)", and any other unknown name gets no hint.
  static std::string hint_for(std::string_view name) {
    constexpr std::array<std::string_view, 16> kKnown = {"provider",
                                                         "model",
                                                         "base-url",
                                                         "timeout-seconds",
                                                         "max-retries",
                                                         "jobs",
                                                         "include",
                                                         "exclude",
                                                         "max-file-size",
                                                         "deep",
                                                         "thinking",
                                                         "code-generation",
                                                         "fail-on",
                                                         "search-dir",
                                                         "system-include-dir",
                                                         "impact-conditional-includes"};
    std::string dashed(name);
    for (char& c : dashed) {
      if (c == '_') c = '-';
    }
    for (const std::string_view known : kKnown) {
      if (known == dashed) return " (did you mean '" + dashed + "'?)";
    }
    return {};
  }

  std::string string_of(const std::string& name, const toml::node& node) const {
    const auto* value = node.as_string();
    if (value == nullptr) fail(node, "'" + name + "' must be a string");
    return value->get();
  }

  bool boolean_of(const std::string& name, const toml::node& node) const {
    const auto* value = node.as_boolean();
    if (value == nullptr) fail(node, "'" + name + "' must be true or false");
    return value->get();
  }

  // Bounds are inclusive: jobs = 0 fails with "'jobs' must be between 1 and 10000, not 0".
  std::int64_t integer_of(const std::string& name, const toml::node& node, std::int64_t lowest,
                          std::int64_t highest) const {
    const auto* value = node.as_integer();
    if (value == nullptr) fail(node, "'" + name + "' must be an integer");
    const std::int64_t number = value->get();
    if (number < lowest || number > highest) {
      fail(node, "'" + name + "' must be between " + std::to_string(lowest) + " and " +
                     std::to_string(highest) + ", not " + std::to_string(number));
    }
    return number;
  }

  // Integers are accepted as well as floats, so timeout-seconds = 30 and 30.0 read the same. No
  // return follows the last fail because it is [[noreturn]].
  double number_of(const std::string& name, const toml::node& node) const {
    if (const auto* integer = node.as_integer()) return static_cast<double>(integer->get());
    if (const auto* floating = node.as_floating_point()) return floating->get();
    fail(node, "'" + name + "' must be a number");
  }

  double positive_number_of(const std::string& name, const toml::node& node) const {
    const double number = number_of(name, node);
    // isfinite comes first because TOML allows nan and inf. nan compares false with 0, so it would
    // otherwise pass.
    if (!std::isfinite(number) || number <= 0) fail(node, "'" + name + "' must be above 0");
    return number;
  }

  // Each [prices.<model>] table may set any of input, output and cached-input. Fields left out
  // keep the value that a default ModelPriceSetting holds. Error messages name the dotted path,
  // for example "prices.m.output".
  std::map<std::string, ModelPriceSetting> prices_of(const toml::node& node) const {
    const toml::table* models = node.as_table();
    if (models == nullptr) fail(node, "'prices' must be a table of models");
    std::map<std::string, ModelPriceSetting> prices;
    for (const auto& [model, entry] : *models) {
      const std::string where = "prices." + std::string(model.str());
      const toml::table* fields = entry.as_table();
      if (fields == nullptr) fail(entry, "'" + where + "' must be a table");
      ModelPriceSetting price;
      for (const auto& [field, value] : *fields) {
        const std::string field_name(field.str());
        // Maps the field name to the member it fills; nullptr marks an unknown field.
        double* target = field_name == "input"          ? &price.input
                         : field_name == "output"       ? &price.output
                         : field_name == "cached-input" ? &price.cached_input
                                                        : nullptr;
        if (target == nullptr) {
          fail(value, "unknown key '" + where + "." + field_name +
                          "' (known: input, output, cached-input; quote a model name holding "
                          "dots: [prices.\"gemini-2.5-flash\"])");
        }
        *target = non_negative_number_of(where + "." + field_name, value);
      }
      prices.emplace(model.str(), price);
    }
    return prices;
  }

  double non_negative_number_of(const std::string& name, const toml::node& node) const {
    const double number = number_of(name, node);
    // Zero is allowed here, unlike in positive_number_of; nan and inf are still refused.
    if (!std::isfinite(number) || number < 0) fail(node, "'" + name + "' must not be negative");
    return number;
  }

  // An empty array is accepted and yields an empty list, which still counts as set. A single bad
  // element rejects the whole array and is reported at that element's line.
  std::vector<std::string> strings_of(const std::string& name, const toml::node& node) const {
    const toml::array* array = node.as_array();
    if (array == nullptr) fail(node, "'" + name + "' must be an array of strings");
    std::vector<std::string> out;
    for (const toml::node& element : *array) {
      const auto* value = element.as_string();
      if (value == nullptr) fail(element, "'" + name + "' must be an array of strings");
      out.push_back(value->get());
    }
    return out;
  }

  std::string source_name_;
  ConfigOrigin origin_;
  ConfigFileSettings settings_;
};

}  // namespace

ConfigFileSettings parse_config_text(std::string_view text, std::string_view source_name,
                                     ConfigOrigin origin) {
  toml::table document;
  try {
    // toml::parse throws parse_error on bad syntax. It is rewrapped so that callers see one
    // exception type with the same file:line prefix.
    document = toml::parse(text, source_name);
  } catch (const toml::parse_error& error) {
    throw ConfigFileError(std::string(source_name) + ":" +
                          std::to_string(error.source().begin.line) + ": " +
                          std::string(error.description()));
  }
  return Reader(source_name, origin).read(document);
}

ConfigFileSettings read_config_file(const std::string& path, ConfigOrigin origin) {
  std::string text;
  try {
    // A read failure has no line, so the message is just "<path>: <reason>". The path also serves
    // as the source name for parse messages.
    text = text::read_file_bytes(path);
  } catch (const std::system_error& error) {
    throw ConfigFileError(path + ": " + error.what());
  }
  return parse_config_text(text, path, origin);
}

void apply_config(const ConfigFileSettings& settings, ReviewOptions& options) {
  // Generic over each optional and target pair: an absent setting leaves the option as it was,
  // while a present one, even an empty list, overwrites it.
  const auto set = [](const auto& value, auto& target) {
    if (value) target = *value;
  };
  set(settings.provider, options.provider);
  set(settings.model, options.model);
  set(settings.base_url, options.base_url);
  set(settings.timeout_seconds, options.timeout_seconds);
  set(settings.max_retries, options.max_retries);
  set(settings.jobs, options.jobs);
  set(settings.include, options.include);
  set(settings.exclude, options.exclude);
  set(settings.max_file_size, options.max_file_size);
  set(settings.search_directories, options.search_directories);
  set(settings.system_include_directories, options.system_include_directories);
  set(settings.impact_conditional_includes, options.impact_conditional_includes);
  set(settings.deep, options.deep);
  set(settings.thinking, options.thinking);
  set(settings.code_generation, options.code_generation);
  set(settings.fail_on, options.fail_on);
  set(settings.prices, options.prices);
}

}  // namespace orvane::review
