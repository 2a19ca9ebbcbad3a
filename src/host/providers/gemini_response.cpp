/*
 * Turns Gemini bodies into values. parse_answer sorts the first candidate's parts into a
 * ModelAnswer, require_usable decides whether the call's kind can use it, and
 * parse_structured_text or code_execution_map shape the result. Error bodies go through
 * parse_api_error, which reads the google.rpc details for a retry delay, a refused key or a
 * per-day quota, and builds the French message. read_usage supplies the token counts to both
 * paths. Malformed or unusable answers throw AnswerError, carrying the usage when the body had
 * any.
 */
#include "host/providers/gemini_response.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "models/json_parse.hpp"
#include "text/unicode.hpp"

namespace orvane::gemini {
namespace {

// Gives an empty string both for a missing key and for a non-string value, so callers cannot tell
// an absent field from an empty one.
std::string string_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

void append_block(std::string& into, std::string_view block) {
  // Adds a newline only when the text so far is non-empty and does not already end with one.
  // Example: "a" then "b" gives "a\nb", "a\n" then "b" gives "a\nb", and the first block gets no
  // separator.
  if (!into.empty() && !into.ends_with('\n')) into += '\n';
  into += block;
}

std::string_view ascii_trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Empty or all-whitespace text returns early, so find_last_not_of below can never be npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

TokenUsage read_usage(const Json& body) {
  TokenUsage usage;
  if (!body.is_object()) return usage;
  const auto metadata = body.find("usageMetadata");
  if (metadata == body.end() || !metadata->is_object()) return usage;
  // A count that is missing or not an integer, such as 3.5 or a string, reads as 0 rather than
  // failing the answer.
  const auto count = [&](const char* name) -> std::int64_t {
    const auto found = metadata->find(name);
    return found != metadata->end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
  };
  usage.prompt = count("promptTokenCount");
  usage.cached = count("cachedContentTokenCount");
  usage.candidates = count("candidatesTokenCount");
  usage.thoughts = count("thoughtsTokenCount");
  usage.tool_use_prompt = count("toolUsePromptTokenCount");
  usage.total = count("totalTokenCount");
  return usage;
}

namespace {

// The body as a JSON object; throws AnswerError quoting it when it is not one.
Json answer_object(std::string_view body) {
  // Text that does not parse and JSON that is not an object (an array, a number) end in the same
  // error, which quotes an excerpt of the body.
  auto json = parse_json_or_discard(body);
  if (!json.is_object())
    throw AnswerError("La réponse de Gemini n'est pas du JSON valide : " +
                      (body.empty() ? std::string("corps vide") : "« " + excerpt(body) + " »"));
  return json;
}

}  // namespace

std::int64_t parse_token_count(std::string_view body) {
  const Json json = answer_object(body);
  const auto total = json.find("totalTokens");
  // Negative totals are refused along with missing ones, so a returned count is never below zero.
  if (total == json.end() || !total->is_number_integer() || total->get<std::int64_t>() < 0)
    throw AnswerError("La réponse de countTokens ne donne pas totalTokens : « " + excerpt(body) +
                      " »");
  return total->get<std::int64_t>();
}

ModelAnswer parse_answer(std::string_view body) {
  const auto json = answer_object(body);
  const auto feedback = json.find("promptFeedback");
  const auto block_reason =
      feedback != json.end() ? string_field(*feedback, "blockReason") : std::string();
  const auto candidates = json.find("candidates");
  const bool no_candidate =
      candidates == json.end() || !candidates->is_array() || candidates->empty();
  const auto usage = read_usage(json);
  // A block reason matters only when no candidate came back; with a candidate, the answer is read
  // normally and the reason is ignored. Usage is attached so the tokens of a refused call can
  // still be counted.
  if (!block_reason.empty() && no_candidate)
    throw AnswerError("Gemini a bloqué la demande (blockReason : " + block_reason + ")", usage);
  if (no_candidate)
    throw AnswerError("La réponse de Gemini ne contient aucune réponse candidate", usage);

  // Only the first candidate is read; any others are ignored.
  const auto& candidate = candidates->front();
  ModelAnswer answer;
  answer.usage = usage;
  answer.finish_reason = string_field(candidate, "finishReason");
  // parts stays null when the candidate has no object content or no parts array. The answer then
  // holds only usage, finish reason and possibly content, and require_usable decides whether that
  // is enough.
  const Json* parts = nullptr;
  if (candidate.is_object()) {
    const auto content = candidate.find("content");
    if (content != candidate.end() && content->is_object()) {
      answer.content = *content;
      const auto found = content->find("parts");
      if (found != content->end() && found->is_array()) parts = &*found;
    }
  }
  if (parts == nullptr) return answer;
  // Keys are tested in this order: text, functionCall, executableCode, codeExecutionResult. A part
  // holding several of them is sorted under the first only, and parts with none are skipped.
  for (const auto& part : *parts) {
    if (!part.is_object()) continue;
    if (const auto text = part.find("text"); text != part.end() && text->is_string()) {
      const auto thought = part.find("thought");
      // Text pieces are appended with no separator, each to thoughts or text according to its
      // thought flag.
      const bool is_thought = thought != part.end() && is_truthy(*thought);
      (is_thought ? answer.thoughts : answer.text) += text->get<std::string>();
    } else if (const auto call = part.find("functionCall"); call != part.end()) {
      if (!call->is_object()) continue;
      FunctionCall function_call{string_field(*call, "id"), string_field(*call, "name")};
      // When args is missing or is not an object, the FunctionCall keeps its default arguments.
      if (const auto args = call->find("args"); args != call->end() && args->is_object())
        function_call.arguments = *args;
      answer.function_calls.push_back(std::move(function_call));
    } else if (const auto code = part.find("executableCode"); code != part.end()) {
      // ran_code is set even when the part carries no code string, which is enough for
      // require_usable to accept a code-execution answer.
      answer.ran_code = true;
      append_block(answer.code, string_field(*code, "code"));
    } else if (const auto result = part.find("codeExecutionResult"); result != part.end()) {
      answer.ran_code = true;
      const auto output = string_field(*result, "output");
      append_block(answer.code_output, output);
      const auto outcome = string_field(*result, "outcome");
      // Any outcome other than OUTCOME_OK adds a line to code_error, including a missing one,
      // which is shown as OUTCOME_UNSPECIFIED. The trimmed output follows when it is not blank,
      // and the output also stays in code_output.
      if (outcome != "OUTCOME_OK") {
        std::string error = "Le code exécuté par Gemini a échoué (" +
                            (outcome.empty() ? std::string("OUTCOME_UNSPECIFIED") : outcome) + ")";
        if (!text::is_blank(output)) error += " : " + std::string(text::trim(output));
        append_block(answer.code_error, error);
      }
    }
  }
  return answer;
}

void require_usable(const ModelAnswer& answer, CallKind kind) {
  const auto reason =
      answer.finish_reason.empty() ? std::string("non précisé") : answer.finish_reason;
  // A structured answer cut by MAX_TOKENS fails even when it has text, because its JSON text ends
  // early.
  if (kind == CallKind::structured && answer.finish_reason == "MAX_TOKENS")
    throw AnswerError(
        "La réponse structurée de Gemini a été coupée avant la fin (finishReason : MAX_TOKENS)");
  const bool has_text = !answer.text.empty();
  // Examples: a code-execution answer with an executableCode part but no text passes, and so does
  // a tools answer with only function calls. A plain answer with only thoughts fails, because
  // thoughts never count as text.
  const bool enough = has_text || (kind == CallKind::code_execution && answer.ran_code) ||
                      (kind == CallKind::tools && !answer.function_calls.empty());
  if (!enough) throw AnswerError("Gemini n'a renvoyé aucun texte (finishReason : " + reason + ")");
}

Json parse_structured_text(std::string_view text) {
  try {
    // Only Json::parse_error becomes an AnswerError; any other exception propagates unchanged.
    return parse_json(text);
  } catch (const Json::parse_error& error) {
    throw AnswerError("La réponse structurée de Gemini n'est pas du JSON valide (" +
                      std::string(error.what()) + ") : « " + excerpt(text) + " »");
  }
}

Json code_execution_map(const ModelAnswer& answer) {
  Json map = Json::object();
  map["text"] = answer.text;
  map["executable_code"] = answer.code;
  map["code_output"] = answer.code_output;
  // The three text keys are always present, possibly empty; "error" appears only when some run
  // failed.
  if (!answer.code_error.empty()) map["error"] = answer.code_error;
  return map;
}

std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
  text = ascii_trim(text);
  // Only the seconds form is read: "10s" and "0.25s" parse, while "10", "1m" and "10 s" give
  // nullopt.
  if (!text.ends_with('s')) return std::nullopt;
  text.remove_suffix(1);
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Past a double's range: a wait longer than any call lasts, or a sliver of one.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size() &&
      !text.starts_with('-')) {
    const bool huge = std::strtod(std::string(text).c_str(), nullptr) > 1.0;
    return huge ? kLongestServerDelay : std::chrono::milliseconds(1);
  }
  // A bare "s" leaves empty text and fails here, as do trailing characters, infinities, NaN and
  // negative values.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds < 0)
    return std::nullopt;
  // Clamped before the conversion, which would overflow past the range of a Duration.
  if (seconds >= static_cast<double>(kLongestServerDelay.count()) / 1000.0)
    return kLongestServerDelay;
  // Rounded up to whole milliseconds: "0.25s" gives 250 ms and "0.0001s" gives 1 ms, so a positive
  // wait never becomes zero.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0)));
}

ApiError parse_api_error(unsigned http_status, std::string_view reason, std::string_view body,
                         std::string_view retry_after_header) {
  ApiError api_error;
  api_error.http_status = http_status;
  std::string detail;
  const auto json = parse_json_or_discard(body);
  api_error.usage = read_usage(json);
  // Set from the HTTP status first; an ErrorInfo reason further down can also set it, whatever the
  // status.
  api_error.access_refused = http_status == 401 || http_status == 403;
  const auto error = json.is_object() ? json.find("error") : json.end();
  if (json.is_object() && error != json.end() && error->is_object()) {
    api_error.status = string_field(*error, "status");
    detail = string_field(*error, "message");
    const auto details = error->find("details");
    if (details != error->end() && details->is_array()) {
      for (const auto& item : *details) {
        const auto type = string_field(item, "@type");
        // The type is matched by suffix, so any type URL prefix is accepted. If several RetryInfo
        // items appear, the last one wins, even when its delay does not parse.
        if (type.ends_with("google.rpc.RetryInfo")) {
          api_error.retry_delay = parse_duration(string_field(item, "retryDelay"));
        } else if (type.ends_with("google.rpc.ErrorInfo")) {
          const auto reason_code = string_field(item, "reason");
          if (reason_code.starts_with("API_KEY_")) api_error.access_refused = true;
        } else if (type.ends_with("google.rpc.QuotaFailure")) {
          const auto violations = item.find("violations");
          if (violations == item.end() || !violations->is_array()) continue;
          for (const auto& violation : *violations) {
            // Lowercased before the search, so "PerDay" in any case anywhere in a quotaId marks
            // the per-day quota.
            if (text::to_lower(string_field(violation, "quotaId")).find("perday") !=
                std::string::npos)
              api_error.per_day_quota = true;
          }
        }
      }
    }
  } else if (!text::is_blank(body)) {
    detail = excerpt(body);
  }
  // The Retry-After header is used only when no RetryInfo gave a readable delay.
  if (!api_error.retry_delay)
    api_error.retry_delay = model_http::retry_after_delay(retry_after_header);
  auto& message = api_error.message;
  message.append("Gemini a répondu HTTP ").append(std::to_string(http_status));
  // Gemini's status is preferred to the HTTP reason phrase. Example: "Gemini a répondu HTTP 429
  // RESOURCE_EXHAUSTED : " followed by error.message.
  if (!api_error.status.empty()) {
    message.append(" ").append(api_error.status);
  } else if (!reason.empty()) {
    message.append(" ").append(reason);
  }
  if (!detail.empty()) message.append(" : ").append(detail);
  if (api_error.per_day_quota)
    api_error.message += " (quota journalier épuisé : réessayez demain ou changez de formule)";
  return api_error;
}

}  // namespace orvane::gemini
