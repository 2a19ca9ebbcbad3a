#pragma once
// AnswerCache: model answers kept on disk by content, so a run never pays twice for a call it
// (or an earlier run) already made.
//
// One SQLite file, DIR/answers.sqlite3, in WAL mode: several processes may read and write one
// cache at once (a writer waits up to a few seconds for another's lock), and an answer is
// durable once store() returns, so a killed run loses nothing it stored. Entries are keyed by
// answer_cache_key (a SHA-256 over everything that shapes the answer) and keep the answer's
// text and the tokens it cost.
//
// The run's methods (find, store, trim) never throw: the first problem (a corrupted or
// unreadable file, a full disk) is reported to `on_problem` once, and the cache does nothing
// for the rest of its life, so a review never fails because of its cache. The maintenance
// methods (stats, clear) throw AnswerCacheError instead, for the `cache` command to report.
//
// Not thread-safe: one object is used from one thread. Does not suspend (SQLite is called
// synchronously; each call is a few indexed row reads or writes).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/providers/model_usage.hpp"

namespace orvane::model_gateway {

class AnswerCacheError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What decides a model's answer, beside the prompt.
struct CallIdentity {
  std::string provider;  // "gemini", ...
  std::string model;
  // Request settings that change the answer beyond the call's kind (none today; kept in the
  // key so that adding one invalidates what was stored without it).
  std::string settings;
};

// The hexadecimal SHA-256 over the kind ("plain", "thinking", "structured",
// "code_execution"), the identity, the prompt and the schema's JSON text (empty without one).
// Fields are length-prefixed, so no two different calls share a key by concatenation.
std::string answer_cache_key(std::string_view kind, const CallIdentity& identity,
                             std::string_view prompt, std::string_view schema);

struct CachedAnswer {
  std::string value;  // the answer as the caching layer wrote it
  TokenUsage tokens;  // what the answer cost when it was paid for
};

struct AnswerCacheStats {
  std::int64_t entries = 0;
  std::int64_t bytes = 0;  // the answers' text
  std::int64_t file_bytes = 0;
  TokenUsage tokens;  // what the stored answers cost
};

// The cache file in `directory`.
std::string answer_cache_file(const std::string& directory);

class AnswerCache {
 public:
  using ProblemReport = std::function<void(const std::string& message)>;

  // Opens (or creates, with its directory) the cache in `directory`. A failure is reported to
  // `on_problem` and leaves a cache that finds nothing and stores nothing.
  AnswerCache(const std::string& directory, ProblemReport on_problem);
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;
  ~AnswerCache();

  // Whether the cache still works (no problem met yet).
  bool usable() const;

  // The answer stored under `key`, marked as used now (for least-recently-used eviction).
  std::optional<CachedAnswer> find(const std::string& key);

  // Stores (or replaces) the answer under `key`.
  void store(const std::string& key, std::string_view kind, const CachedAnswer& answer);

  // Evicts the least recently used answers until the answers' text takes at most `max_bytes`.
  void trim(std::int64_t max_bytes);

  AnswerCacheStats stats();  // throws AnswerCacheError
  void clear();              // every answer removed; throws AnswerCacheError

 private:
  struct Database;
  void fail(const std::string& message);

  std::unique_ptr<Database> database_;
  ProblemReport on_problem_;
  std::string file_;
};

}  // namespace orvane::model_gateway
