#include "models/json_parse.hpp"

#include <string>

namespace orvane {

Json parse_json(std::string_view text, int max_depth) {
  // The reader calls back at each opening with the number of values it is inside; stopping
  // there keeps the partial value shallow too.
  const Json::parser_callback_t guard = [max_depth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_depth)
      throw Json::parse_error::create(
          101, 0, "nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
    return true;
  };
  return Json::parse(text.begin(), text.end(), guard);
}

Json parse_json_or_discard(std::string_view text, int max_depth) {
  try {
    return parse_json(text, max_depth);
  } catch (const Json::parse_error&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace orvane
