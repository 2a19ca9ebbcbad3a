/*
 * Turns JsonWriter calls into JSON text. A stack of per-container "nothing written yet" flags,
 * plus one after-key flag, decides where commas, new lines and indentation go. Every value-writing
 * method first calls before_value; open pushes a flag onto the stack and close pops it. Strings
 * are checked for valid UTF-8 and repaired if needed before escaping. Numbers are written with
 * to_chars, except doubles, which are formatted by Json.
 */
#include "host/reports/json_writer.hpp"

#include <array>
#include <charconv>

#include "text/utf8.hpp"

namespace orvane::reports {
namespace {

bool needs_escape(unsigned char byte) {
  // Only these bytes must be escaped in JSON. Bytes of 0x80 and above pass through unchanged as
  // UTF-8.
  return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escaped(std::string& out, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  // `run` marks the start of the current stretch that needs no escaping, so each stretch is
  // appended in one piece.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!needs_escape(byte)) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
  }
  // Appends the tail after the last escape. If nothing needed escaping, the whole text is appended
  // here in one call.
  out.append(text.substr(run));
}

}  // namespace

void JsonWriter::new_line() {
  // A negative indent means compact output, with no new lines.
  if (indent_ < 0) return;
  out_.push_back('\n');
  // The depth is the number of open containers. Example: two containers open with indent 2 gives 4
  // spaces.
  out_.append(empty_.size() * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::before_value() {
  // A value right after a key stays on the key's line with no comma, since key already placed the
  // comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value gets neither a comma nor a new line.
  if (empty_.empty()) return;
  // The first element of a container gets no comma; later ones do.
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  new_line();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  // An empty container closes on the opener's line, so it is written as "[]" or "{}".
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty) new_line();
  out_.push_back(bracket);
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_string(name);
  // The compact form writes ":", and the indented form writes ": ".
  out_.append(indent_ < 0 ? ":" : ": ");
  after_key_ = true;
}

void JsonWriter::append_string(std::string_view text) {
  out_.push_back('"');
  // Valid text is escaped directly. Otherwise the text is first repaired with the replace policy,
  // and the repaired copy is escaped.
  if (text::is_valid_utf8(text)) {
    append_escaped(out_, text);
  } else {
    append_escaped(out_, text::repair_utf8(text, text::InvalidUtf8::replace));
  }
  out_.push_back('"');
}

void JsonWriter::value(std::string_view text) {
  before_value();
  append_string(text);
}

void JsonWriter::value(bool flag) {
  before_value();
  out_.append(flag ? "true" : "false");
}

void JsonWriter::value(std::int64_t number) {
  before_value();
  // 24 chars is enough: the longest 64-bit integer text is 20 characters.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
  out_.append(digits.data(), end);
}

void JsonWriter::value(std::uint64_t number) {
  before_value();
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
  out_.append(digits.data(), end);
}

void JsonWriter::value(double number) {
  before_value();
  out_.append(Json(number).dump());  // the shortest text that reads back as the same number
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::value(const std::vector<std::string>& texts) {
  begin_array();
  for (const std::string& text : texts) value(std::string_view(text));
  end_array();
}

void JsonWriter::any(const Json& json) {
  // Recurses through the value. Object members come out in items() order. Any type not listed
  // below, including null, is written as null.
  switch (json.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, member] : json.items()) {
        key(name);
        any(member);
      }
      end_object();
      return;
    case Json::value_t::array:
      begin_array();
      for (const Json& element : json) any(element);
      end_array();
      return;
    case Json::value_t::string:
      value(std::string_view(json.get_ref<const std::string&>()));
      return;
    case Json::value_t::boolean:
      value(json.get<bool>());
      return;
    case Json::value_t::number_integer:
      value(json.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      value(json.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      value(json.get<double>());
      return;
    default:
      null();
      return;
  }
}

}  // namespace orvane::reports
