/*
 * Stores model answers with their token counts in a SQLite file, keyed by a SHA-256 hex digest of
 * the call's kind, identity, prompt and schema. Opening turns on write-ahead logging, checks the
 * schema version kept in user_version and creates the table, retrying while another process holds
 * a lock. Each hit's time waits in memory and is written in one transaction every 512 hits, before
 * trim and stats, and at destruction; trim evicts the least recently used answers past a byte
 * limit. A failure in the constructor, find, store or trim drops the connection and reports once,
 * after which those calls do nothing.
 */
#include "host/model_gateway/answer_cache.hpp"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::model_gateway {
namespace {

namespace fs = std::filesystem;

constexpr int kSchemaVersion = 1;
// Another process may hold the write lock while it stores; waiting this long is cheap next to a
// model call.
constexpr int kBusyTimeoutMs = 10000;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Wall-clock microseconds stored as last_used: only their order matters, and it decides eviction.
std::int64_t now_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One prepared statement; every failure throws AnswerCacheError with SQLite's message.
class Statement {
 public:
  Statement(sqlite3* connection, std::string_view sql) : connection_(connection) {
    sqlite3_stmt* made = nullptr;
    check(sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &made, nullptr));
    statement_.reset(made);
  }
  Statement& bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    check(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
  }
  // True while a row is available.
  bool step() {
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // Any other code, such as SQLITE_BUSY once the busy timeout has run out, makes check throw.
    check(result);
    return false;
  }
  // Ends the statement's reading, and with it its read transaction: a statement still reading
  // would turn a later write into a lock upgrade, which SQLite refuses at once (without
  // waiting) when another process holds the write lock.
  void reset() { sqlite3_reset(statement_.get()); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
  // Six columns from `first` on: prompt, cached, output, thinking, tool-use and total tokens.
  TokenUsage tokens(int first) const {
    return {.prompt = integer(first),
            .cached = integer(first + 1),
            .candidates = integer(first + 2),
            .thoughts = integer(first + 3),
            .tool_use_prompt = integer(first + 4),
            .total = integer(first + 5)};
  }
  std::string text(int column) const {
    const auto* data = sqlite3_column_text(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return data == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  }

 private:
  void check(int result) const {
    // sqlite3_errmsg describes the connection's latest failure; open_connection_retrying looks for
    // "locked" or "busy" in this text.
    if (result != SQLITE_OK) throw AnswerCacheError(sqlite3_errmsg(connection_));
  }

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
};

void execute(sqlite3* connection, std::string_view sql) {
  Statement statement(connection, sql);
  while (statement.step()) {
  }
}

Connection open_connection(const std::string& file) {
  sqlite3* opened = nullptr;
  const int result =
      sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Owned before the result is checked: SQLite can return a handle that must be closed even when
  // opening fails, and that handle carries the error message.
  Connection connection(opened);
  if (result != SQLITE_OK) {
    throw AnswerCacheError(connection ? sqlite3_errmsg(connection.get())
                                      : "out of memory opening the database");
  }
  sqlite3_busy_timeout(connection.get(), kBusyTimeoutMs);
  {
    Statement journal(connection.get(), "PRAGMA journal_mode=WAL");
    if (!journal.step() || journal.text(0) != "wal")
      throw AnswerCacheError("the database cannot use write-ahead logging");
  }
  // With write-ahead logging, NORMAL keeps every committed answer across a killed process.
  execute(connection.get(), "PRAGMA synchronous=NORMAL");
  std::int64_t found = 0;
  {
    // Finished before anything is written (see Statement::reset).
    Statement version(connection.get(), "PRAGMA user_version");
    if (version.step()) found = version.integer(0);
  }
  // Zero marks a new file that has no version stamp yet; a file with another version is refused
  // rather than read with columns it may not have.
  if (found != 0 && found != kSchemaVersion)
    throw AnswerCacheError("made by another version of orvane (format " + std::to_string(found) +
                           ")");
  execute(connection.get(),
          "CREATE TABLE IF NOT EXISTS answers ("
          "key TEXT PRIMARY KEY, kind TEXT NOT NULL, value TEXT NOT NULL, "
          "prompt_tokens INTEGER NOT NULL, cached_tokens INTEGER NOT NULL, "
          "output_tokens INTEGER NOT NULL, thinking_tokens INTEGER NOT NULL, "
          "tool_tokens INTEGER NOT NULL, total_tokens INTEGER NOT NULL, "
          "last_used INTEGER NOT NULL)");
  execute(connection.get(), "CREATE INDEX IF NOT EXISTS answers_by_use ON answers(last_used)");
  // Stamped only after the table exists, and only on a new file.
  if (found == 0)
    execute(connection.get(), "PRAGMA user_version=" + std::to_string(kSchemaVersion));
  return connection;
}

void add_field(EVP_MD_CTX* context, std::string_view field) {
  // Each field goes in as its decimal length, a colon and its bytes, so boundaries are part of the
  // digest: ("ab", "c") hashes "2:ab1:c" while ("a", "bc") hashes "1:a2:bc".
  const std::string length = std::to_string(field.size()) + ':';
  if (EVP_DigestUpdate(context, length.data(), length.size()) != 1 ||
      EVP_DigestUpdate(context, field.data(), field.size()) != 1)
    throw std::runtime_error("SHA-256 digest failed");
}

}  // namespace

// Uses of found answers wait here and are written together (one transaction rather than one
// per hit): eviction order needs them only by the time of the next trim.
constexpr std::size_t kTouchesPerWrite = 512;

struct AnswerCache::Database {
  // The lookup statement is prepared once and reused by every find.
  explicit Database(Connection opened)
      : connection(std::move(opened)),
        select(connection.get(),
               "SELECT value, prompt_tokens, cached_tokens, output_tokens, thinking_tokens, "
               "tool_tokens, total_tokens FROM answers WHERE key = ?1") {}

  // Writes the uses waiting in `touched`.
  void write_touches() {
    if (touched.empty()) return;
    // IMMEDIATE takes the write lock at the start, so the busy timeout covers the wait for it.
    execute(connection.get(), "BEGIN IMMEDIATE");
    try {
      Statement touch(connection.get(), "UPDATE answers SET last_used = ?1 WHERE key = ?2");
      for (const auto& [key, when] : touched) {
        // One prepared statement for all updates: reset readies it for the next bindings. A key
        // that another process has deleted since matches no row and is skipped.
        touch.bind(1, when).bind(2, key);
        touch.step();
        touch.reset();
      }
      execute(connection.get(), "COMMIT");
    } catch (...) {
      // Errors from the rollback are ignored so the first exception propagates; `touched` is kept,
      // so a later call writes its uses again.
      sqlite3_exec(connection.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    touched.clear();
  }

  Connection connection;
  Statement select;
  // Key and time of each hit not yet written; a key can appear several times, and since rows are
  // updated in order, its latest time is the one kept.
  std::vector<std::pair<std::string, std::int64_t>> touched;
};

std::string answer_cache_key(std::string_view kind, const CallIdentity& identity,
                             std::string_view prompt, std::string_view schema) {
  const std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  for (const std::string_view field :
       {kind, std::string_view(identity.provider), std::string_view(identity.model),
        std::string_view(identity.settings), prompt, schema})
    add_field(context.get(), field);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  // Lowercase hex of the digest: 64 characters for SHA-256.
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string key;
  for (unsigned int i = 0; i < size; ++i) {
    key.push_back(kHex[digest[i] >> 4]);
    key.push_back(kHex[digest[i] & 0x0F]);
  }
  return key;
}

namespace {

// Two processes setting up one new cache at once can meet a lock that SQLite reports at once
// instead of waiting for it (switching the file to write-ahead logging): the setup is tried
// again for a while before the cache is given up as unusable.
Connection open_connection_retrying(const std::string& file) {
  // At most 50 attempts with 40 ms between them; each attempt may also wait on SQLite's own busy
  // timeout.
  constexpr int kAttempts = 50;
  for (int attempt = 1;; ++attempt) {
    try {
      return open_connection(file);
    } catch (const AnswerCacheError& error) {
      const std::string_view message = error.what();
      // AnswerCacheError carries only SQLite's text, so a lock is recognised by these words; any
      // other failure is rethrown at once.
      const bool locked = message.find("locked") != std::string_view::npos ||
                          message.find("busy") != std::string_view::npos;
      if (!locked || attempt == kAttempts) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

}  // namespace

std::string answer_cache_file(const std::string& directory) {
  return (fs::path(directory) / "answers.sqlite3").string();
}

AnswerCache::AnswerCache(const std::string& directory, ProblemReport on_problem)
    : on_problem_(std::move(on_problem)), file_(answer_cache_file(directory)) {
  // Failures go to fail instead of escaping, so a cache that cannot be opened still constructs and
  // reports itself unusable.
  try {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw AnswerCacheError("cannot create " + directory + ": " + error.message());
    database_ = std::make_unique<Database>(open_connection_retrying(file_));
  } catch (const std::exception& error) {
    fail(error.what());
  }
}

AnswerCache::~AnswerCache() {
  if (!database_) return;
  try {
    // Writes this run's pending hits; nothing happens for an unusable cache.
    database_->write_touches();
  } catch (const std::exception&) {
    // Only the eviction order of this run's hits is lost; every answer is already stored.
  }
}

bool AnswerCache::usable() const {
  return database_ != nullptr;
}

void AnswerCache::fail(const std::string& message) {
  database_.reset();
  if (on_problem_) on_problem_("answer cache " + file_ + ": " + message + "; going on without it");
  // Cleared after the first report, so a cache reports at most once.
  on_problem_ = nullptr;
}

std::optional<CachedAnswer> AnswerCache::find(const std::string& key) {
  if (!database_) return std::nullopt;
  try {
    Statement& select = database_->select;
    // Binding replaces the previous call's key on the shared statement.
    select.bind(1, key);
    if (!select.step()) {
      select.reset();
      return std::nullopt;
    }
    CachedAnswer found{.value = select.text(0), .tokens = select.tokens(1)};
    // Reset before write_touches may run, so that this read does not hold a read transaction the
    // write would need to upgrade.
    select.reset();
    // Only recorded in memory here; last_used changes on disk at the next batched write.
    database_->touched.emplace_back(key, now_microseconds());
    if (database_->touched.size() >= kTouchesPerWrite) database_->write_touches();
    return found;
  } catch (const std::exception& error) {
    fail(error.what());
    return std::nullopt;
  }
}

void AnswerCache::store(const std::string& key, std::string_view kind, const CachedAnswer& answer) {
  if (!database_) return;
  try {
    // OR REPLACE overwrites an answer under the same key and sets its last_used to now.
    Statement insert(database_->connection.get(),
                     "INSERT OR REPLACE INTO answers (key, kind, value, prompt_tokens, "
                     "cached_tokens, output_tokens, thinking_tokens, tool_tokens, total_tokens, "
                     "last_used) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, key)
        .bind(2, kind)
        .bind(3, answer.value)
        .bind(4, answer.tokens.prompt)
        .bind(5, answer.tokens.cached)
        .bind(6, answer.tokens.candidates)
        .bind(7, answer.tokens.thoughts)
        .bind(8, answer.tokens.tool_use_prompt)
        .bind(9, answer.tokens.total)
        .bind(10, now_microseconds());
    insert.step();
  } catch (const std::exception& error) {
    fail(error.what());
  }
}

void AnswerCache::trim(std::int64_t max_bytes) {
  if (!database_) return;
  try {
    // Pending hits are written first, so eviction sees this run's uses.
    database_->write_touches();
    // Newest first: an answer goes once the newer ones and itself pass the limit.
    Statement evict(database_->connection.get(),
                    "DELETE FROM answers WHERE key IN (SELECT key FROM (SELECT key, "
                    "SUM(length(CAST(value AS BLOB))) OVER (ORDER BY last_used DESC, key) "
                    "AS running FROM answers) WHERE running > ?1)");
    evict.bind(1, max_bytes);
    evict.step();
  } catch (const std::exception& error) {
    fail(error.what());
  }
}

AnswerCacheStats AnswerCache::stats() {
  // Unlike find, store and trim, stats and clear throw on an unusable cache.
  if (!database_) throw AnswerCacheError("answer cache " + file_ + " cannot be used");
  database_->write_touches();
  Statement totals(database_->connection.get(),
                   "SELECT COUNT(*), COALESCE(SUM(length(CAST(value AS BLOB))), 0), "
                   "COALESCE(SUM(prompt_tokens), 0), COALESCE(SUM(cached_tokens), 0), "
                   "COALESCE(SUM(output_tokens), 0), COALESCE(SUM(thinking_tokens), 0), "
                   "COALESCE(SUM(tool_tokens), 0), COALESCE(SUM(total_tokens), 0) FROM answers");
  totals.step();
  AnswerCacheStats stats{.entries = totals.integer(0),
                         .bytes = totals.integer(1),
                         .file_bytes = 0,
                         .tokens = totals.tokens(2)};
  // The main file plus its write-ahead log; a file that is missing adds nothing instead of
  // failing.
  for (const char* suffix : {"", "-wal"}) {
    std::error_code error;
    const auto size = fs::file_size(file_ + suffix, error);
    if (!error) stats.file_bytes += static_cast<std::int64_t>(size);
  }
  return stats;
}

void AnswerCache::clear() {
  if (!database_) throw AnswerCacheError("answer cache " + file_ + " cannot be used");
  execute(database_->connection.get(), "DELETE FROM answers");
  // VACUUM gives the freed pages back to the file system, which the DELETE alone leaves inside the
  // file. Uses still waiting in `touched` later match no rows.
  execute(database_->connection.get(), "VACUUM");
}

}  // namespace orvane::model_gateway
