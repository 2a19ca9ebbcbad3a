#pragma once
// The review's configuration file (.orvane.toml): the settings a project may keep in its
// repository, read into optionals so that the command line can lay its flags over them.
//
// Keys are the flags' long names, at the top level or in a [review] table (not both):
//   provider, model, base-url (strings); timeout-seconds (number > 0); max-retries (integer
//   >= 0); jobs (integer >= 1); include, exclude (arrays of strings); max-file-size (integer
//   >= 0); deep, thinking, code-generation (booleans); fail-on (string); search-dir (array of
//   folders inside the project, no ".." steps); prices (a table of models, each a table of
//   input, output and cached-input: US dollars per million tokens, >= 0; only in a file the
//   user names, since a project's own file could otherwise lift the user's --max-cost).
// provider is "gemini", "openai" or "offline"; with "openai", base-url names the server.
// Report paths are not read from a file: a project's file must not make the command write
// anywhere. Words such as the provider's or a severity are checked by the command, not here.
//
// Errors are ConfigFileError, one line: "<file>:<line>: <what>" (or "<file>: <what>" when the
// file cannot be read). An unknown key, a wrong type, a value out of range and a key named like
// a secret (api-key, key, token...) are errors: the API key comes from the environment only.
// Pure apart from reading the file; thread-safe.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/review/review_options.hpp"

namespace orvane::review {

class ConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ConfigFileSettings {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> base_url;
  std::optional<double> timeout_seconds;
  std::optional<int> max_retries;
  std::optional<int> jobs;
  std::optional<std::vector<std::string>> include;
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::uint64_t> max_file_size;
  std::optional<std::vector<std::string>> search_directories;
  std::optional<std::vector<std::string>> system_include_directories;
  std::optional<bool> impact_conditional_includes;
  std::optional<bool> deep;
  std::optional<bool> thinking;
  std::optional<bool> code_generation;
  std::optional<std::string> fail_on;
  std::optional<std::map<std::string, ModelPriceSetting>> prices;

  bool operator==(const ConfigFileSettings&) const = default;
};

// Where a configuration file comes from. A file found in the reviewed project (the default
// .orvane.toml) may come with code the user has not read: it must not redirect the model calls,
// which carry the API key, so `base-url` is refused in it; a file the user names is trusted.
enum class ConfigOrigin { named_by_user, found_in_project };

// Parses `text`; `source_name` starts every message (usually the file's path).
ConfigFileSettings parse_config_text(std::string_view text, std::string_view source_name,
                                     ConfigOrigin origin);

// Reads and parses the file at `path`.
ConfigFileSettings read_config_file(const std::string& path, ConfigOrigin origin);

// Copies every setting present in `settings` onto `options`; the others keep their values.
void apply_config(const ConfigFileSettings& settings, ReviewOptions& options);

}  // namespace orvane::review
