#pragma once
// Reading generateContent answers and error bodies. Pure.
//
// Messages are French and meant for the user; they never contain the request (so never the
// key). Unknown enum strings and unknown fields are accepted.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/providers/function_calling.hpp"
#include "host/providers/gemini_request.hpp"
#include "host/providers/model_usage.hpp"
#include "host/providers/service_reply.hpp"
#include "models/json_values.hpp"

namespace orvane::gemini {

using model_http::AnswerError;
using model_http::excerpt;

// The parts of the first candidate, sorted by kind.
struct ModelAnswer {
  std::string text;      // the text parts that are not thoughts, joined
  std::string thoughts;  // the thought parts' text, joined
  std::string code;      // executableCode parts, one block per part
  std::string code_output;
  std::string code_error;  // set when a codeExecutionResult's outcome is not OUTCOME_OK
  bool ran_code = false;
  std::string finish_reason;
  TokenUsage usage;                          // usageMetadata; zero when the answer had none
  std::vector<FunctionCall> function_calls;  // functionCall parts, in order
  // The candidate's content exactly as received (thought signatures included), for a
  // conversation that must send the model's turn back; null when there was none.
  Json content;
};

// The usageMetadata counts of a parsed body; zero for what is missing or not a number.
TokenUsage read_usage(const Json& body);

// Throws AnswerError when the body is not a JSON answer, when the prompt was blocked
// (promptFeedback.blockReason) or when there is no candidate.
ModelAnswer parse_answer(std::string_view body);

// Throws AnswerError when `answer` has nothing `kind` can use: no text (and, for code execution,
// no code either; for tools, no function call either) after a stop such as MAX_TOKENS or SAFETY; a
// structured answer cut by MAX_TOKENS. Otherwise returns normally.
void require_usable(const ModelAnswer& answer, CallKind kind);

// The totalTokens of a countTokens answer; throws AnswerError when the body is not JSON or has
// no non-negative integer totalTokens.
std::int64_t parse_token_count(std::string_view body);

// The JSON text of a structured answer, parsed; throws AnswerError when it is not JSON.
Json parse_structured_text(std::string_view text);

// The code-execution map: "text", "executable_code", "code_output", and "error" when the run
// failed.
Json code_execution_map(const ModelAnswer& answer);

// A non-2xx answer.
struct ApiError {
  unsigned http_status = 0;
  std::string status;   // error.status, e.g. "RESOURCE_EXHAUSTED"; may be empty
  std::string message;  // the user-facing description (HTTP status, status, error.message)
  // The least wait the server asks for: RetryInfo.retryDelay, else the Retry-After seconds.
  std::optional<std::chrono::milliseconds> retry_delay;
  bool per_day_quota = false;  // a QuotaFailure on a per-day quota: waiting will not help
  TokenUsage usage;            // usageMetadata, should an error body carry one
  // 401, 403, or an ErrorInfo saying the key is invalid or expired (sent with a 400).
  bool access_refused = false;
};

ApiError parse_api_error(unsigned http_status, std::string_view reason, std::string_view body,
                         std::string_view retry_after_header);

using model_http::kLongestServerDelay;

// A protobuf Duration text ("10s", "0.25s"), at most kLongestServerDelay; nullopt when it is
// not one.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

}  // namespace orvane::gemini
