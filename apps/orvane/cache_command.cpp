/*
 * Builds the `cache` command with its `stats` and `clear` sub-commands, and runs whichever one was
 * parsed against the answer cache's file. add_cache_command registers both sub-commands and binds
 * their options into one shared CacheFlags, which parse fills. cache_command_given and
 * run_cache_command read that struct only after parse. run_cache_command resolves the directory
 * and reports a missing file without opening anything. Otherwise it opens the cache with a
 * callback that records any problem, then trims or clears it, or prints its stats.
 */
#include "cache_command.hpp"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "host/model_gateway/answer_cache.hpp"
#include "review_command.hpp"
#include "run_flags.hpp"

namespace orvane::cli {

// The sub-command pointers belong to the CLI::App they were added to; they are kept only so
// parsed() and count() can be asked after parsing.
struct CacheFlags {
  CLI::App* command = nullptr;
  CLI::App* stats = nullptr;
  CLI::App* clear = nullptr;
  std::string cache_dir;
  // Zero is a valid size here, so whether --max-size was given is read from count(), not from this
  // value.
  std::int64_t max_size = 0;
};

std::shared_ptr<CacheFlags> add_cache_command(CLI::App& app) {
  auto flags = std::make_shared<CacheFlags>();
  flags->command = app.add_subcommand("cache", "See or empty the cache of model answers");
  // Exactly one sub-command is required, so a bare `orvane cache` fails at parse and the runner
  // always sees `stats` or `clear`.
  flags->command->require_subcommand(1);
  flags->stats = flags->command->add_subcommand("stats", "Answers kept, their size and cost");
  flags->clear = flags->command->add_subcommand(
      "clear", "Remove every answer, or the least recently used ones with --max-size");
  // Both sub-commands bind --cache-dir to the same string, so whichever one was given fills it.
  for (CLI::App* sub : {flags->stats, flags->clear}) {
    sub->add_option("--cache-dir", flags->cache_dir,
                    "The cache (default: $XDG_CACHE_HOME/orvane, else ~/.cache/orvane)");
  }
  // NonNegativeNumber rejects a negative size at parse time, before the cache is touched.
  flags->clear
      ->add_option("--max-size", flags->max_size,
                   "Keep the most recently used answers that fit in this many bytes")
      ->check(CLI::NonNegativeNumber);
  return flags;
}

bool cache_command_given(const CacheFlags& flags) {
  return flags.command->parsed();
}

int run_cache_command(const CacheFlags& flags) {
  const std::string directory =
      flags.cache_dir.empty() ? default_cache_directory() : flags.cache_dir;
  if (directory.empty())
    throw UsageError("no cache directory: set XDG_CACHE_HOME or HOME, or give --cache-dir");
  const std::string file = model_gateway::answer_cache_file(directory);
  std::error_code missing;
  // The error_code overload does not throw, so a failed existence check is reported like a missing
  // file: nothing stored yet, exit kSuccess.
  if (!std::filesystem::exists(file, missing)) {
    std::cout << "Cache: " << file << " (nothing stored yet)\n";
    return kSuccess;
  }
  std::optional<std::string> problem;
  // The callback captures problem by reference and keeps the last message reported, so it is
  // checked once after opening and again after trim or clear.
  model_gateway::AnswerCache cache(directory,
                                   [&](const std::string& message) { problem = message; });
  if (problem) {
    std::cerr << "orvane: " << *problem << '\n';
    return kIncomplete;
  }
  if (flags.clear->parsed()) {
    const auto before = cache.stats();
    // count() tells a given `--max-size 0` apart from an absent flag, which clears everything.
    if (flags.clear->count("--max-size") > 0) {
      cache.trim(flags.max_size);
    } else {
      cache.clear();
    }
    if (problem) {
      std::cerr << "orvane: " << *problem << '\n';
      return kIncomplete;
    }
    const auto after = cache.stats();
    // The removed count is entries before minus entries after; for example, 120 before and 45
    // after prints "Removed 75 answers; 45 kept".
    std::cout << "Removed " << before.entries - after.entries << " answers; " << after.entries
              << " kept (" << after.bytes << " bytes)\n";
    return kSuccess;
  }
  // Only `stats` reaches here, since one sub-command is required and `clear` returned above.
  const auto stats = cache.stats();
  std::cout << "Cache: " << model_gateway::answer_cache_file(directory) << '\n'
            << "Answers: " << stats.entries << " (" << stats.bytes << " bytes of answers, "
            << stats.file_bytes << " bytes on disk)\n"
            << "They cost: " << stats.tokens.total << " tokens (" << stats.tokens.prompt
            << " prompt, " << stats.tokens.candidates << " answer, " << stats.tokens.thoughts
            << " thinking)\n";
  return kSuccess;
}

}  // namespace orvane::cli
