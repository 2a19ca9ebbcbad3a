// A PR review read by the record facility from any JSON text: the text either is not JSON, or
// does not validate (ValidationError), or gives a review that writes back to JSON and reads
// back equal. Never a crash, undefined behaviour or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "models/json_values.hpp"
#include "models/record.hpp"
#include "models/review_forms.hpp"
#include "models/validation_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orvane::Json answer = orvane::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return 0;
  try {
    const auto review = orvane::record::from_json<orvane::PRAnalysisResultSchema>(answer);
    const orvane::Json written = orvane::record::to_json(review);
    (void)written.dump();
    if (orvane::record::from_json<orvane::PRAnalysisResultSchema>(written) != review) std::abort();
  } catch (const orvane::ValidationError& error) {
    if (error.errors().empty()) std::abort();
  }
  return 0;
}
