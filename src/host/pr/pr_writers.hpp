#pragma once
// The formats of `orvane pr`, each written from one PrReport: JSON (the merged answer as the
// record facility writes it, with the change, the blast radius, the parts and the usage),
// Markdown (a pull-request comment), reviewdog diagnostics (rdjsonl) and SARIF 2.1.0.
//
// Pure and thread-safe; the same report always gives the same bytes. Issues keep the model's
// order. An issue whose line lies outside the new file is placed on the whole file in rdjsonl
// and SARIF (no range to post it on); the line check of every issue is in each format.

#include <string>

#include "host/pr/pr_report.hpp"

namespace orvane::pr {

std::string to_pr_json(const PrReport& report);
std::string to_pr_markdown(const PrReport& report);
std::string to_pr_rdjsonl(const PrReport& report);
std::string to_pr_sarif(const PrReport& report);

// The issues at or above `threshold` (a severity word, or "none" for no threshold). Throws
// std::invalid_argument for another word.
std::size_t issues_at_or_above(const PrReport& report, std::string_view threshold);

}  // namespace orvane::pr
