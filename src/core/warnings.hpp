#pragma once
// The warning line an optional step prints when it fails and the run goes on.
//
// The line is "⚠️  " (the sign, U+FE0F and two spaces), `text` and a line feed, written to the
// run's sink in one piece and flushed, so lines of interleaved analyses never mix. The host
// chooses the sink once per run (AnalysisConfig::warning_sink); a null sink is standard output.
// Stream errors are the stream's own state: nothing is thrown. Not synchronised: the core
// prints from its one event-loop thread.

#include <iosfwd>
#include <memory>
#include <string_view>

namespace orvane::warnings {

// Shared by every component of one run; the stream lives as long as its last holder.
using Sink = std::shared_ptr<std::ostream>;

void print(const Sink& sink, std::string_view text);

}  // namespace orvane::warnings
