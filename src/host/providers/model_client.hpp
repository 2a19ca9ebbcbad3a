#pragma once
// ModelClient: one model call's HTTP side, the same for every provider: the deadline, the
// retries, cancellation, the usage ledger and keeping the key out of messages.
//
// send() POSTs a request until an answer is accepted or the call fails. A 2xx answer goes to
// `accept`, which reads it into the caller's result and returns the usage it reported, or throws
// AnswerError (with what was billed): such a failure is not retried. Any other status goes to
// `read_failure`, which says whether it is retried, after how long at least, and whether the
// credentials were refused. Connection failures are retried too. Waits follow
// retry_policy.hpp; the whole call, waits included, ends within `timeout_seconds` (else
// std::runtime_error saying so). Refused credentials throw ModelAccessError, other failures
// std::runtime_error (AnswerError for the accepted kind), each with the key replaced by "***".
// Cancellation closes the connection and propagates as
// boost::system::system_error(operation_aborted).
//
// Calls suspend on the caller's executor and may overlap. The client must outlive its calls; use
// it from one thread (or a strand). With a context (and records_usage), every request is counted
// in its usage ledger, retried and failed attempts included, and each call once when it ends.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "host/providers/base_url.hpp"
#include "host/providers/http_connection.hpp"
#include "host/providers/provider_context.hpp"
#include "host/providers/retry_policy.hpp"
#include "host/providers/service_reply.hpp"

namespace orvane::model_http {

// What is configured for a model service; the providers' settings.
struct ServiceSettings {
  // Empty when none is configured (whether one is needed is the provider's business).
  std::string api_key;
  std::string model;
  double timeout_seconds = 120.0;
  RetrySettings retry;
  // Empty for the service's own endpoint (see base_url.hpp for what else is accepted).
  std::string base_url;
  // Empty for the system's certificate store.
  std::string ca_file;
  // The run's shared pools and usage ledger; null for a pool of the provider's own.
  std::shared_ptr<ProviderContext> context;
};

struct ClientSettings {
  // Who answers, as messages name it ("Gemini").
  std::string service;
  // Scrubbed from every message (values shorter than 6 characters excepted); may be empty.
  std::string secret;
  double timeout_seconds = 120.0;
  RetrySettings retry;
  BaseUrl url;
  // Empty for the system's certificate store.
  std::string ca_file;
  // The run's shared pools and usage ledger; null for a pool of the client's own.
  std::shared_ptr<ProviderContext> context;
  // False for requests that are not model calls (token counts): they use the context's pool
  // but never reach its usage ledger, so they are neither counted nor held to spend limits.
  bool records_usage = true;
};

// The client's settings for `service` at `settings.base_url`, or `default_base_url` when that is
// empty; takes the CA file and the context out of `settings`. Throws std::invalid_argument naming
// base_url when it is not a valid base URL.
ClientSettings client_settings(std::string service, std::string_view default_base_url,
                               ServiceSettings& settings);

class ModelClient {
 public:
  using AcceptAnswer = std::function<TokenUsage(const HttpResponse&)>;
  using ReadFailure = std::function<ServiceFailure(const HttpResponse&)>;

  // Throws std::invalid_argument naming the setting for a time-out that is not a positive
  // number or a CA file that cannot be loaded. Connects to nothing.
  explicit ModelClient(ClientSettings settings);

  // `prompt` is what the call asked; the usage ledger's call observers are told of it, so it
  // must outlive the call.
  boost::asio::awaitable<void> send(HttpRequest request, AcceptAnswer accept,
                                    ReadFailure read_failure, std::string_view prompt);

  // `message` with the secret replaced by "***".
  std::string scrubbed(std::string message) const;

  const BaseUrl& url() const { return url_; }

 private:
  std::string seconds_text() const;
  std::string timeout_text() const;

  std::string service_;
  std::string secret_;
  BaseUrl url_;
  double timeout_seconds_;
  std::chrono::steady_clock::duration timeout_;
  RetrySettings retry_;
  std::shared_ptr<ProviderContext> context_;
  bool records_usage_;
  std::shared_ptr<ConnectionPool> pool_;
  std::mt19937_64 random_;
};

}  // namespace orvane::model_http
