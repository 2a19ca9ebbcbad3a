#pragma once
// ReviewOptions: what one `orvane review` run is asked to do.
//
// A plain value filled by the command line from its defaults, a configuration file and the
// flags (flags win over the file, the file over the defaults). The key is never read from a
// file or a flag; the command line takes it from the environment.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::review {

// US dollars per million tokens.
struct ModelPriceSetting {
  double input = 0;
  double output = 0;
  double cached_input = 0;
  bool operator==(const ModelPriceSetting&) const = default;
};

struct ReviewOptions {
  std::string root = ".";  // the project to review
  std::string provider;    // empty: "gemini" when a key is set, otherwise "offline"
  std::string model = "gemini-3.5-flash";
  std::string base_url;
  std::string ca_file;
  std::string api_key;  // from the environment only; never written anywhere
  double timeout_seconds = 120.0;
  int max_retries = 3;

  int jobs = 8;                      // model calls in flight at once; at least 1
  std::vector<std::string> include;  // globs relative to root; none means everything
  std::vector<std::string> exclude;  // globs relative to root; win over include
  std::uint64_t max_file_size = 1024 * 1024;
  // Where C and C++ includes and Python absolute imports are also looked for, relative to the
  // root. Empty: "include" and "src" when they exist, the usual include roots.
  std::vector<std::string> search_directories;
  // The system include directories: a quoted include found there is a system header, not a
  // missing one. Relative entries are taken against the root. Empty: asked of `cc` and `c++`.
  std::vector<std::string> system_include_directories;
  // Bug impact also follows the #includes written inside #if blocks.
  bool impact_conditional_includes = false;

  // The answer cache's directory; empty for no cache (see model_gateway/answer_cache.hpp).
  std::string cache_dir;
  // When set, the least recently used answers are evicted at the run's end until the cache's
  // answers take at most this many bytes.
  std::optional<std::int64_t> cache_max_size;

  // Spend limits (see model_gateway/spend_limits.hpp); none when absent. A run that reaches one
  // stops dispatching and ends incomplete, with the files it did not analyse listed.
  std::optional<std::int64_t> max_calls;
  std::optional<std::int64_t> max_tokens;
  std::optional<double> max_cost;  // US dollars at the model's price
  // Prices by model from the configuration file, over the built-in table.
  std::map<std::string, ModelPriceSetting> prices;
  // The price of `model` the run estimates costs with (the command resolves it from `prices`
  // and the built-in table); none when unknown.
  std::optional<ModelPriceSetting> price;
  // Quotas the run's calls are paced to (see model_gateway/pacing.hpp); none when absent.
  std::optional<std::int64_t> requests_per_minute;
  std::optional<std::int64_t> tokens_per_minute;

  // Counts the calls the run would make (after the cache) and makes none.
  bool dry_run = false;
  // With dry_run: the provider's token-count endpoint counts the prompts (else bytes / 4).
  bool count_tokens = false;

  bool deep = false;
  bool thinking = false;
  bool code_generation = false;
  // The model may read and search the project's files while it analyses a file, at most
  // max_tool_calls times per file.
  bool tools = false;
  int max_tool_calls = 8;
  std::string fail_on = "none";  // a severity word or "none"

  // Reports: empty for none, "-" for standard output.
  std::string json_path;
  std::string markdown_path;
  std::string sarif_path;
  std::string rdjsonl_path;
  std::string sarif_category;
  std::string baseline_path;
  std::string write_baseline_path;

  bool progress = true;
  int verbosity = 0;  // -1 quiet, 0 normal, 1 verbose (the model's reasoning shown)
};

}  // namespace orvane::review
