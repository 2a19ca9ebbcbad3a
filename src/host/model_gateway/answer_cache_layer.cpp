/*
 * Answers plain, thinking, structured and code-execution calls from the answer cache, keyed by
 * kind, identity, prompt and schema, and records each hit in the ledger. A miss goes to the
 * wrapped provider, and its answer is stored together with the tokens the ledger reported for that
 * prompt. CallTokens collects those tokens: a wait opens before the wrapped call and closes when
 * the answer is kept or the call throws. cache_answers makes one Shared object that every wrapped
 * provider uses.
 */
#include "host/model_gateway/answer_cache_layer.hpp"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "host/model_gateway/forwarding_provider.hpp"

namespace orvane::model_gateway {
namespace {

namespace asio = boost::asio;

// The tokens of calls in flight, taken from the ledger's report of each call as it ends. Calls
// are matched by their prompt: two calls in flight with one prompt cost alike.
class CallTokens {
 public:
  // Registers an observer that copies a finished call's tokens into the wait open for its prompt;
  // a report for a prompt with no open wait is ignored.
  explicit CallTokens(UsageLedger& ledger) {
    ledger.add_call_observer([this](std::string_view prompt, bool, const TokenUsage& tokens) {
      const auto found = waiting_.find(hash_(prompt));
      if (found != waiting_.end()) found->second.tokens = tokens;
    });
  }
  // Not copyable, since the observer captures `this` and a copy would never be updated.
  CallTokens(const CallTokens&) = delete;
  CallTokens& operator=(const CallTokens&) = delete;

  // Counts overlapping calls with one prompt, so the entry lasts until the last of them ends. With
  // two begins, the first end returns the tokens and leaves calls at 1; the second end erases the
  // entry.
  void begin(std::string_view prompt) { ++waiting_[hash_(prompt)].calls; }
  // The tokens the call reported (zero when its provider counts none); ends the wait.
  TokenUsage end(std::string_view prompt) {
    const auto found = waiting_.find(hash_(prompt));
    if (found == waiting_.end()) return {};
    const TokenUsage tokens = found->second.tokens;
    if (--found->second.calls == 0) waiting_.erase(found);
    return tokens;
  }

 private:
  struct Waiting {
    int calls = 0;
    TokenUsage tokens;
  };
  std::hash<std::string_view> hash_;
  std::unordered_map<std::size_t, Waiting> waiting_;
};

struct Shared {
  Shared(std::shared_ptr<AnswerCache> answers, CallIdentity who, UsageLedger& usage)
      : cache(std::move(answers)), identity(std::move(who)), ledger(usage), tokens(usage) {}
  std::shared_ptr<AnswerCache> cache;
  CallIdentity identity;
  UsageLedger& ledger;
  CallTokens tokens;
};

class CachingProvider final : public ForwardingProvider {
 public:
  CachingProvider(std::unique_ptr<AIProvider> inner, std::shared_ptr<Shared> shared)
      : ForwardingProvider(std::move(inner)), shared_(std::move(shared)) {}

  asio::awaitable<std::string> generate_content_with_retry(std::string prompt) override {
    const std::string key = answer_cache_key("plain", shared_->identity, prompt, {});
    if (auto hit = shared_->cache->find(key)) {
      counted(*hit);
      co_return std::move(hit->value);
    }
    // The wait opens before the call so that the ledger's report finds an entry. A throwing call
    // closes the wait without storing; otherwise its count would never reach zero.
    shared_->tokens.begin(prompt);
    std::string answer;
    try {
      answer = co_await inner().generate_content_with_retry(prompt);
    } catch (...) {
      shared_->tokens.end(prompt);
      throw;
    }
    keep(key, "plain", prompt, answer);
    co_return answer;
  }

  asio::awaitable<ThinkingAnswer> generate_with_thinking(std::string prompt) override {
    const std::string key = answer_cache_key("thinking", shared_->identity, prompt, {});
    if (auto hit = shared_->cache->find(key)) {
      try {
        // A stored thinking answer is the JSON object written below. A missing field or unparsable
        // text throws Json::exception and falls through to a fresh call.
        const Json stored = Json::parse(hit->value);
        ThinkingAnswer answer{stored.at("answer").get<std::string>(),
                              stored.at("reasoning").get<std::string>()};
        counted(*hit);
        co_return answer;
      } catch (const Json::exception&) {
        // Not what this layer writes: asked again below, and replaced.
      }
    }
    shared_->tokens.begin(prompt);
    ThinkingAnswer answer;
    try {
      answer = co_await inner().generate_with_thinking(prompt);
    } catch (...) {
      shared_->tokens.end(prompt);
      throw;
    }
    keep(key, "thinking", prompt,
         Json{{"answer", answer.answer}, {"reasoning", answer.reasoning}}.dump());
    co_return answer;
  }

  asio::awaitable<Json> generate_structured(std::string prompt, Json schema) override {
    // The unchecked call runs the checked path with an empty check, so both use one key and one
    // way of storing.
    co_return co_await generate_structured_checked(std::move(prompt), std::move(schema), {});
  }

  asio::awaitable<Json> generate_structured_checked(std::string prompt, Json schema,
                                                    AnswerCheck check) override {
    const std::string key =
        answer_cache_key("structured", shared_->identity, prompt, schema.dump());
    co_return co_await json_call(
        key, "structured", std::move(prompt),
        [&](std::string asked) {
          return inner().generate_structured(std::move(asked), std::move(schema));
        },
        check);
  }

  asio::awaitable<Json> generate_with_code_execution(std::string prompt) override {
    const std::string key = answer_cache_key("code_execution", shared_->identity, prompt, {});
    co_return co_await json_call(
        key, "code_execution", std::move(prompt),
        [&](std::string asked) { return inner().generate_with_code_execution(std::move(asked)); },
        {});
  }

 private:
  void counted(const CachedAnswer& hit) { shared_->ledger.record_cache_hit(hit.tokens); }

  void keep(const std::string& key, std::string_view kind, std::string_view prompt,
            const std::string& value) {
    // Closes the wait only after the call returned, so the tokens are those the ledger reported
    // for it, or zero when none were reported.
    const TokenUsage tokens = shared_->tokens.end(prompt);
    shared_->cache->store(key, kind, {value, tokens});
  }

  // With a `check`, a stored answer it refuses is asked for again (and replaced), and a new
  // answer is stored only once it accepted it.
  template <typename Ask>
  asio::awaitable<Json> json_call(const std::string& key, std::string_view kind, std::string prompt,
                                  Ask ask, AnswerCheck check) {
    if (auto hit = shared_->cache->find(key)) {
      // Parsed without exceptions: unparsable text comes back discarded and is asked for again,
      // like an answer the check refuses.
      Json stored = Json::parse(hit->value, nullptr, false);
      if (!stored.is_discarded() && accepts(check, stored)) {
        counted(*hit);
        co_return stored;
      }
    }
    shared_->tokens.begin(prompt);
    Json answer;
    try {
      answer = co_await ask(prompt);
      // A fresh answer the check refuses throws here, so it is never stored.
      if (check) check(answer);
    } catch (...) {
      shared_->tokens.end(prompt);
      throw;
    }
    keep(key, kind, prompt, answer.dump());
    co_return answer;
  }

  // A check refuses by throwing a std::exception; an empty check accepts everything.
  static bool accepts(const AnswerCheck& check, const Json& answer) {
    if (!check) return true;
    try {
      check(answer);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

ProviderLayer cache_answers(std::shared_ptr<AnswerCache> cache, CallIdentity identity,
                            UsageLedger& ledger) {
  // One Shared per layer, captured by the returned function, so every provider it wraps shares the
  // cache and the token waits.
  auto shared = std::make_shared<Shared>(std::move(cache), std::move(identity), ledger);
  return [shared](std::unique_ptr<AIProvider> inner) {
    return std::unique_ptr<AIProvider>(std::make_unique<CachingProvider>(std::move(inner), shared));
  };
}

}  // namespace orvane::model_gateway
