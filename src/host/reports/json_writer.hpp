#pragma once
// JsonWriter: JSON text appended straight to a string, for reports too large to build as a
// value first. The text is the same as nlohmann's dump(indent) of the equivalent ordered_json
// (non-ASCII kept as UTF-8, ill-formed UTF-8 written as U+FFFD).
//
// The caller pairs every begin_* with its end_* and gives a key before each value inside an
// object; the writer does not check this. It borrows `out` for its lifetime. Not thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_values.hpp"

namespace orvane::reports {

class JsonWriter {
 public:
  // `indent` spaces per level, each element on its own line; a negative `indent` writes the
  // compact form (no white space at all).
  JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(bool flag);
  void value(std::int64_t number);
  void value(std::uint64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(double number);
  void null();
  // Any value, written through this writer (so indented to its place).
  void any(const Json& json);
  void value(const std::vector<std::string>& texts);
  // A key and its value, inside an object.
  template <class Value>
  void field(std::string_view name, const Value& value_of_field) {
    key(name);
    value(value_of_field);
  }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void new_line();
  void append_string(std::string_view text);

  std::string& out_;
  int indent_;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace orvane::reports
