#pragma once
// `orvane cache stats` and `orvane cache clear`: the answer cache seen and emptied from the
// command line.
//
// stats prints the cache's file, its answers, their size and the tokens they cost. clear
// removes every answer, or with --max-size BYTES only the least recently used ones until the
// answers take at most BYTES. Both use --cache-dir, else the review's default location. A
// cache that cannot be opened is an error (exit 3) with SQLite's reason.

#include <CLI/CLI.hpp>
#include <memory>

namespace orvane::cli {

struct CacheFlags;

// Registers `cache` and its two sub-commands on `app`; the returned value is filled by parse().
std::shared_ptr<CacheFlags> add_cache_command(CLI::App& app);

// Whether `cache` was the command given.
bool cache_command_given(const CacheFlags& flags);

// Runs it; returns the exit code.
int run_cache_command(const CacheFlags& flags);

}  // namespace orvane::cli
