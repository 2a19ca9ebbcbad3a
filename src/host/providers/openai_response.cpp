/*
 * Turns the JSON bodies of an OpenAI-compatible chat-completions server into a ChatAnswer or a
 * ServiceFailure. parse_chat_answer reads the usage block, then only the first choice's message:
 * its content goes through content_text and split_think_block, the reasoning comes from the first
 * non-empty of two message fields or else the think block, and each tool call's arguments are
 * parsed from their JSON text. require_usable then checks the answer against the call kind,
 * estimated_usage stands in when usage_reported stays false, and parse_structured_text parses a
 * structured answer's text. Field reads go through string_field and count_field, which give empty
 * or zero for anything missing or of the wrong type, so a malformed field never throws by itself.
 */
#include "host/providers/openai_response.hpp"

#include <algorithm>

#include "host/providers/retry_policy.hpp"
#include "models/json_parse.hpp"
#include "text/unicode.hpp"

namespace orvane::openai {
namespace {

using model_http::AnswerError;
using model_http::excerpt;

// Empty when `object` is not an object, lacks `key`, or holds a non-string there; callers treat
// empty as absent.
std::string string_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::int64_t count_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// A content is a string, or (some servers) a list of {"type": "text", "text": ...} parts.
std::string content_text(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    // Parts are joined with no separator; a part without a string "text" adds nothing, and a
    // content that is neither string nor array gives empty text.
    for (const auto& part : content) text += string_field(part, "text");
  }
  return text;
}

std::string service() {
  return std::string(kServiceName);
}

}  // namespace

std::pair<std::string, std::string> split_think_block(std::string_view content) {
  constexpr std::string_view kOpen = "<think>";
  constexpr std::string_view kClose = "</think>";
  // Leading white space is skipped only to look for the tag; without a tag the content comes back
  // untouched, spaces included.
  const auto start = content.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || content.substr(start, kOpen.size()) != kOpen)
    return {std::string(), std::string(content)};
  const auto inner = content.substr(start + kOpen.size());
  const auto close = inner.find(kClose);
  // An unclosed block is all reasoning: "  <think>plan" gives {"plan", ""}.
  if (close == std::string_view::npos) return {std::string(text::trim(inner)), std::string()};
  // Only the first close tag ends the block: "<think> a </think> b" gives {"a", "b"}.
  return {std::string(text::trim(inner.substr(0, close))),
          std::string(text::trim(inner.substr(close + kClose.size())))};
}

ChatAnswer parse_chat_answer(std::string_view body) {
  const auto json = parse_json_or_discard(body);
  // Any body that does not parse to an object, an array included, fails here; an empty body is
  // named as such instead of being quoted.
  if (!json.is_object())
    throw AnswerError("La réponse du serveur compatible OpenAI n'est pas du JSON valide : " +
                      (body.empty() ? std::string("corps vide") : "« " + excerpt(body) + " »"));
  ChatAnswer answer;
  if (const auto usage = json.find("usage"); usage != json.end() && usage->is_object()) {
    // Set as soon as a usage object exists, even when every count in it is missing and so zero.
    answer.usage_reported = true;
    const auto completion = count_field(*usage, "completion_tokens");
    const auto details = usage->find("completion_tokens_details");
    const auto reasoning = details != usage->end() ? count_field(*details, "reasoning_tokens") : 0;
    const auto prompt_details = usage->find("prompt_tokens_details");
    answer.usage.prompt = count_field(*usage, "prompt_tokens");
    answer.usage.cached =
        prompt_details != usage->end() ? count_field(*prompt_details, "cached_tokens") : 0;
    // completion_tokens includes the reasoning; the ledger counts the answer and the reasoning
    // apart.
    answer.usage.thoughts = reasoning;
    // Example: completion 120 with reasoning 80 gives thoughts 80 and candidates 40; a reasoning
    // count above completion clamps candidates to 0.
    answer.usage.candidates = std::max<std::int64_t>(completion - reasoning, 0);
    answer.usage.total = count_field(*usage, "total_tokens");
    // A missing or zero total is rebuilt as prompt plus completion, which already includes the
    // reasoning, so nothing is counted twice.
    if (answer.usage.total == 0) answer.usage.total = answer.usage.prompt + completion;
  }
  const auto choices = json.find("choices");
  if (choices == json.end() || !choices->is_array() || choices->empty())
    throw AnswerError(service() + " n'a renvoyé aucun choix de réponse", answer.usage);
  const auto& choice = choices->front();
  answer.finish_reason = string_field(choice, "finish_reason");
  const auto message = choice.is_object() ? choice.find("message") : choice.end();
  // A first choice without a message object still yields usage and finish reason, with empty text,
  // no tool calls and a null message; require_usable then decides.
  if (!choice.is_object() || message == choice.end() || !message->is_object()) return answer;
  const auto content = message->find("content");
  auto [think_block, text] =
      split_think_block(content != message->end() ? content_text(*content) : std::string());
  answer.text = std::move(text);
  answer.reasoning = string_field(*message, "reasoning_content");
  if (answer.reasoning.empty()) answer.reasoning = string_field(*message, "reasoning");
  // The think block is the last resort, used only when neither field holds a non-empty string;
  // otherwise it is dropped, and text stays without it either way.
  if (answer.reasoning.empty()) answer.reasoning = std::move(think_block);
  answer.refusal = string_field(*message, "refusal");
  answer.message = *message;
  if (const auto calls = message->find("tool_calls");
      calls != message->end() && calls->is_array()) {
    for (const Json& entry : *calls) {
      const auto function = entry.is_object() ? entry.find("function") : entry.end();
      // Entries that are not objects or lack a function object are skipped, so tool_calls may be
      // shorter than the array.
      if (!entry.is_object() || function == entry.end() || !function->is_object()) continue;
      FunctionCall call;
      call.id = string_field(entry, "id");
      call.name = string_field(*function, "name");
      // The arguments come as JSON text; text that is not an object gives no arguments, and
      // the function's own checks name what is missing.
      if (Json arguments = parse_json_or_discard(string_field(*function, "arguments"));
          arguments.is_object())
        call.arguments = std::move(arguments);
      // A call is kept even with an empty id or name; arguments that were not an object stay
      // default.
      answer.tool_calls.push_back(std::move(call));
    }
  }
  return answer;
}

void require_usable(const ChatAnswer& answer, CallKind kind) {
  // A tools call asking for a function is usable even with a refusal or no text; otherwise the
  // checks run in order: refusal, truncation, blank text.
  if (kind == CallKind::tools && !answer.tool_calls.empty()) return;
  if (!answer.refusal.empty())
    throw AnswerError("Le modèle a refusé de répondre : " + excerpt(answer.refusal), answer.usage);
  // Only structured calls reject an answer cut by the length limit; other kinds accept truncated
  // text as long as it is not blank.
  if (kind == CallKind::structured && answer.finish_reason == "length")
    throw AnswerError(
        "La réponse structurée du serveur compatible OpenAI"
        " a été coupée avant la fin (finish_reason : length)",
        answer.usage);
  if (text::is_blank(answer.text))
    throw AnswerError(
        service() + " n'a renvoyé aucun texte (finish_reason : " +
            (answer.finish_reason.empty() ? std::string("non précisé") : answer.finish_reason) +
            ")",
        answer.usage);
}

TokenUsage estimated_usage(std::string_view prompt, const ChatAnswer& answer) {
  // Rounds up: 0 bytes give 0 tokens, 1 to 4 bytes give 1, 5 give 2.
  const auto tokens = [](std::size_t bytes) { return static_cast<std::int64_t>((bytes + 3) / 4); };
  TokenUsage usage;
  usage.prompt = tokens(prompt.size());
  usage.candidates = tokens(answer.text.size());
  usage.thoughts = tokens(answer.reasoning.size());
  usage.total = usage.prompt + usage.candidates + usage.thoughts;
  usage.estimated_answers = 1;
  return usage;
}

Json parse_structured_text(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const Json::parse_error& error) {
    // Only JSON parse errors become AnswerError; the parser's own message is kept along with an
    // excerpt of the text.
    throw AnswerError(
        std::string(
            "La réponse structurée du serveur compatible OpenAI n'est pas du JSON valide (") +
        std::string(error.what()) + ") : « " + excerpt(text) + " »");
  }
}

model_http::ServiceFailure parse_api_error(unsigned http_status, std::string_view reason,
                                           std::string_view body,
                                           std::string_view retry_after_header) {
  model_http::ServiceFailure failure;
  // Three body shapes are read: an error object, an error string, or a top-level message or
  // detail; a body that is not JSON falls back to an excerpt of itself.
  const auto json = parse_json_or_discard(body);
  std::string detail;
  std::string code;
  if (json.is_object()) {
    const auto error = json.find("error");
    if (error != json.end() && error->is_object()) {
      detail = string_field(*error, "message");
      code = string_field(*error, "code");
      // The type stands in for the code only when the code is empty.
      if (code.empty()) code = string_field(*error, "type");
    } else if (error != json.end() && error->is_string()) {
      detail = error->get<std::string>();
    } else {
      detail = string_field(json, "message");
      if (detail.empty()) detail = string_field(json, "detail");
    }
  }
  if (detail.empty() && !text::is_blank(body)) detail = excerpt(body);
  // An exhausted balance is not a rate limit: waiting will not help.
  const bool out_of_quota = code == "insufficient_quota";
  // insufficient_quota stops only a 429 from being retried; a 503 with that code stays retryable.
  failure.retryable = model_http::is_retryable_status(http_status, out_of_quota);
  failure.access_refused = http_status == 401 || http_status == 403;
  failure.retry_delay = model_http::retry_after_delay(retry_after_header);
  failure.message = service() + " a répondu HTTP " + std::to_string(http_status);
  if (!reason.empty()) failure.message.append(" ").append(reason);
  // The detail is capped at 500 code points, more than excerpt's default of 200.
  if (!detail.empty()) failure.message.append(" : ").append(excerpt(detail, 500));
  if (out_of_quota) failure.message += " (quota épuisé : attendre ne suffira pas)";
  return failure;
}

}  // namespace orvane::openai
