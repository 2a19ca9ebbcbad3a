/*
 * Exercises the on-disk answer cache and its key function. Keys are fixed-length and change when
 * any input changes, including when text moves across a field boundary. Stored answers and their
 * token counts survive reopening the same directory, a second store under a key replaces the
 * first, and trim drops the least recently used entries first. A file or directory that cannot be
 * used is reported once through the ProblemReport callback, after which find and store do nothing
 * and stats throws.
 */
#include "host/model_gateway/answer_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvane::model_gateway {
namespace {

using orvane::testing::TempDir;

// Collects every reported problem. The callback captures this, so a Problems object must outlive
// any cache it was given to.
struct Problems {
  std::vector<std::string> seen;
  AnswerCache::ProblemReport report() {
    return [this](const std::string& message) { seen.push_back(message); };
  }
};

// Each entry in others changes exactly one thing from base. The last entry moves one character
// from the prompt into the final field, so a key that simply joined the fields would collide with
// base.
TEST(AnswerCacheKey, EveryFieldChangesTheKeyAndFieldsCannotBeShifted) {
  const CallIdentity identity{.provider = "gemini", .model = "m", .settings = ""};
  const std::string base = answer_cache_key("plain", identity, "prompt", "");
  EXPECT_EQ(base.size(), 64U);
  EXPECT_EQ(base, answer_cache_key("plain", identity, "prompt", ""));
  const std::vector<std::string> others = {
      answer_cache_key("thinking", identity, "prompt", ""),
      answer_cache_key("plain", {.provider = "other", .model = "m", .settings = ""}, "prompt", ""),
      answer_cache_key("plain", {.provider = "gemini", .model = "n", .settings = ""}, "prompt", ""),
      answer_cache_key("plain", {.provider = "gemini", .model = "m", .settings = "t"}, "prompt",
                       ""),
      answer_cache_key("plain", identity, "prompt.", ""),
      answer_cache_key("plain", identity, "prompt", "{}"),
      // The same characters split differently between two fields.
      answer_cache_key("plain", identity, "promp", "t"),
  };
  for (const std::string& other : others) EXPECT_NE(other, base);
}

// The deep/cache directories do not exist yet, so a usable cache shows they were created. Both
// stores use k1, so only the newer answer remains: one entry, 14 bytes (the length of "a newer
// answer") and that entry's tokens as the totals.
TEST(AnswerCache, StoresAndFindsAnswersWithTheirTokensAcrossOpenings) {
  const TempDir dir;
  Problems problems;
  const TokenUsage tokens{
      .prompt = 10, .cached = 2, .candidates = 5, .thoughts = 3, .tool_use_prompt = 1, .total = 19};
  {
    AnswerCache cache((dir.path() / "deep" / "cache").string(), problems.report());
    ASSERT_TRUE(cache.usable());
    EXPECT_FALSE(cache.find("k1"));
    cache.store("k1", "plain", {"an answer é", tokens});
    cache.store("k1", "plain", {"a newer answer", tokens});
  }
  AnswerCache reopened((dir.path() / "deep" / "cache").string(), problems.report());
  const auto found = reopened.find("k1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value, "a newer answer");
  EXPECT_EQ(found->tokens, tokens);
  const AnswerCacheStats stats = reopened.stats();
  EXPECT_EQ(stats.entries, 1);
  EXPECT_EQ(stats.bytes, 14);
  EXPECT_EQ(stats.tokens, tokens);
  reopened.clear();
  EXPECT_FALSE(reopened.find("k1"));
  EXPECT_TRUE(problems.seen.empty());
}

// Three 10-byte values make 30 bytes. After the find, "old" is the least recently used, and
// dropping it leaves 20, which is within 25, so eviction stops there. trim(0) must then remove
// every entry.
TEST(AnswerCache, TrimEvictsTheLeastRecentlyUsedFirst) {
  const TempDir dir;
  Problems problems;
  AnswerCache cache(dir.path().string(), problems.report());
  cache.store("old", "plain", {"0123456789", {}});
  cache.store("used", "plain", {"0123456789", {}});
  cache.store("new", "plain", {"0123456789", {}});
  ASSERT_TRUE(cache.find("used"));  // now the most recently used
  cache.trim(25);
  EXPECT_FALSE(cache.find("old"));
  EXPECT_TRUE(cache.find("new"));
  EXPECT_TRUE(cache.find("used"));
  cache.trim(0);
  EXPECT_EQ(cache.stats().entries, 0);
}

// The file is written where answer_cache_file places it before the cache opens. Later find and
// store calls must not report again, and the one message must name the file.
TEST(AnswerCache, AnUnusableFileIsReportedOnceAndTheCacheDoesNothing) {
  struct Case {
    const char* name;
    std::string content;
  };
  for (const Case& c : {Case{"random bytes", std::string(4096, '\x5a')},
                        Case{"a truncated header", std::string("SQLite format 3\0\x10", 18)}}) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    std::ofstream(answer_cache_file(dir.path().string()), std::ios::binary) << c.content;
    Problems problems;
    AnswerCache cache(dir.path().string(), problems.report());
    EXPECT_FALSE(cache.usable());
    EXPECT_FALSE(cache.find("k"));
    cache.store("k", "plain", {"answer", {}});
    EXPECT_FALSE(cache.find("k"));
    ASSERT_EQ(problems.seen.size(), 1U);
    EXPECT_NE(problems.seen[0].find("answers.sqlite3"), std::string::npos) << problems.seen[0];
    EXPECT_THROW(cache.stats(), AnswerCacheError);
  }
}

// A path under a regular file can never become a directory, so opening fails with exactly one
// report.
TEST(AnswerCache, ADirectoryThatCannotBeMadeIsReported) {
  const TempDir dir;
  const auto file = dir.write("file", "not a directory");
  Problems problems;
  AnswerCache cache((file / "cache").string(), problems.report());
  EXPECT_FALSE(cache.usable());
  EXPECT_EQ(problems.seen.size(), 1U);
}

}  // namespace
}  // namespace orvane::model_gateway
