/*
 * Wraps PCRE2's 8-bit API. The constructor compiles with UTF and the chosen options, tries JIT,
 * and records the capture count and, for case-sensitive patterns, a literal every match must
 * contain. find creates fresh match data and a context on each call, so one Regex can serve
 * several threads, and copies each group's offsets out. RegexScratch keeps one match data block
 * and context, with the limits and an optional step-counting callout, for find_span to reuse; it
 * belongs to one caller and must be built from the Regex it serves.
 */
#include "text/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstring>

#include "text/regex_literal.hpp"

namespace orvane::text {
namespace {

std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  // A negative length means PCRE2 has no message for the code or it did not fit, so the number is
  // reported instead.
  if (length < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(length));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

uint32_t pcre2_flags(MatchFlags flags) {
  uint32_t match_flags = 0;
  if (flags.not_empty_at_start) match_flags |= PCRE2_NOTEMPTY_ATSTART;
  if (flags.anchored) match_flags |= PCRE2_ANCHORED;
  if (flags.subject_is_valid_utf8) match_flags |= PCRE2_NO_UTF_CHECK;
  return match_flags;
}

}  // namespace

struct Regex::Code {
  pcre2_code* compiled = nullptr;
  bool jit = false;
  // A literal every match contains, which find_span looks for before trying the pattern.
  std::optional<RequiredLiteral> required;
};

void Regex::CodeDeleter::operator()(Code* code) const {
  pcre2_code_free(code->compiled);
  delete code;
}

std::string_view RegexMatch::group(std::string_view subject, std::size_t index) const {
  if (index >= groups.size() || !groups[index]) return {};
  return subject.substr(groups[index]->begin, groups[index]->end - groups[index]->begin);
}

Regex::Regex(std::string_view pattern, RegexOptions options) : code_(new Code), options_(options) {
  uint32_t flags = PCRE2_UTF;
  if (options.unicode_properties) flags |= PCRE2_UCP;
  if (options.dot_all) flags |= PCRE2_DOTALL;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  if (options.multi_line) flags |= PCRE2_MULTILINE;
  if (options.count_work) flags |= PCRE2_AUTO_CALLOUT;
  // The literal is searched for byte by byte, so a caseless pattern, whose matches may spell it in
  // another case, gets none.
  if (!options.case_insensitive) code_->required = required_literal(pattern);
  // PCRE2 honours the offset limit that find_span sets only for patterns compiled with this flag.
  if (code_->required) flags |= PCRE2_USE_OFFSET_LIMIT;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  flags, &error, &offset, nullptr);
  if (code_->compiled == nullptr) {
    throw RegexError(pcre2_message(error) + " at position " + std::to_string(offset));
  }
  // When JIT compilation fails, matching still works through the interpreter.
  code_->jit = pcre2_jit_compile(code_->compiled, PCRE2_JIT_COMPLETE) == 0;
  uint32_t captures = 0;
  pcre2_pattern_info(code_->compiled, PCRE2_INFO_CAPTURECOUNT, &captures);
  group_count_ = captures;
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start,
                                      MatchFlags flags) const {
  // Created fresh on each call, so concurrent calls on one Regex share no mutable state; if either
  // allocation fails, bad_alloc is thrown.
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code_->compiled, nullptr));
  const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(
      pcre2_match_context_create(nullptr));
  if (!data || !context) throw std::bad_alloc();
  pcre2_set_match_limit(context.get(), options_.match_limit);
  pcre2_set_depth_limit(context.get(), options_.depth_limit);

  const int rc = pcre2_match(code_->compiled, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), start, pcre2_flags(flags), data.get(), context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  // Every other negative code, a hit limit or invalid UTF-8 among them, is reported as
  // RegexLimitError.
  if (rc < 0) throw RegexLimitError(pcre2_message(rc));

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  RegexMatch match;
  // One slot per capture plus group 0; a pair that PCRE2 left as PCRE2_UNSET stays without a
  // value.
  match.groups.resize(group_count_ + 1);
  for (std::size_t i = 0; i <= group_count_; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    match.groups[i] = RegexMatch::Span{ovector[2 * i], ovector[2 * i + 1]};
  }
  return match;
}

struct RegexScratch::Data {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
  // Starts at the largest count, so without limit_work the callout does not run out.
  std::uint64_t work_left = UINT64_MAX;
};

namespace {

// Called before every pattern item of a Regex that counts work.
int count_step(pcre2_callout_block* /*block*/, void* data) {
  auto& left = *static_cast<std::uint64_t*>(data);
  // A nonzero return from a callout stops the match with that code, and find_span turns it into
  // RegexLimitError. The budget stays at 0 until limit_work refills it.
  if (left == 0) return PCRE2_ERROR_MATCHLIMIT;
  --left;
  return 0;
}

}  // namespace

void RegexScratch::limit_work(std::uint64_t steps) {
  // find_span never resets it, so the budget covers every call made with this scratch.
  data_->work_left = steps;
}

std::uint64_t RegexScratch::work_left() const {
  return data_->work_left;
}

void RegexScratch::DataDeleter::operator()(Data* data) const {
  delete data;
}

RegexScratch::RegexScratch(const Regex& regex) : data_(new Data) {
  // Sized from this Regex's compiled pattern, which is why the scratch must be used only with that
  // Regex.
  data_->match_data.reset(pcre2_match_data_create_from_pattern(regex.code_->compiled, nullptr));
  data_->context.reset(pcre2_match_context_create(nullptr));
  if (!data_->match_data || !data_->context) throw std::bad_alloc();
  pcre2_set_match_limit(data_->context.get(), regex.options_.match_limit);
  pcre2_set_depth_limit(data_->context.get(), regex.options_.depth_limit);
  if (regex.options_.count_work) {
    // Installed only under count_work, the one case where PCRE2_AUTO_CALLOUT put callouts into the
    // pattern. The counter lives in the heap-held Data, so its address survives moves of the
    // scratch.
    pcre2_set_callout(data_->context.get(), count_step, &data_->work_left);
  }
}

namespace {

// The first occurrence of `needle` (not empty) in `haystack` at or after `from`, or npos.
std::size_t find_literal(std::string_view haystack, std::size_t from, std::string_view needle) {
  if (from >= haystack.size()) return std::string_view::npos;
  const void* hit =
      needle.size() == 1
          ? std::memchr(haystack.data() + from, needle[0], haystack.size() - from)
          : ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

}  // namespace

std::optional<RegexMatch::Span> Regex::find_span(std::string_view subject, std::size_t start,
                                                 MatchFlags flags, RegexScratch& scratch) const {
  pcre2_match_context* context = scratch.data_->context.get();
  const auto match_from = [&](std::size_t offset,
                              MatchFlags with) -> std::optional<RegexMatch::Span> {
    const int rc =
        pcre2_match(code_->compiled, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                    offset, pcre2_flags(with), scratch.data_->match_data.get(), context);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw RegexLimitError(pcre2_message(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data_->match_data.get());
    return RegexMatch::Span{ovector[0], ovector[1]};
  };
  if (!code_->required || flags.anchored) {
    // The context is shared across calls, so any offset limit left by an earlier windowed search
    // is cleared first.
    if (code_->required) pcre2_set_offset_limit(context, PCRE2_UNSET);
    return match_from(start, flags);
  }

  // Every match contains the literal, and only bytes of `before` lie between its start and the
  // literal. So for the next occurrence of the literal at `at`, no match starts before `from`
  // below, and a match that starts after `at` holds a later occurrence: the pattern is tried
  // only on [from, at], then the search moves on to the next occurrence.
  const RequiredLiteral& required = *code_->required;
  std::size_t position = start;
  while (true) {
    const std::size_t at = find_literal(subject, position, required.literal);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t from = at;
    // When any byte can come before the literal, the window reaches back to where the previous
    // search ended.
    if (required.before_is_any) {
      from = position;
    } else {
      // Walks back over bytes the items before the literal can match. For `\d+px` on "a 12px" from
      // 0, the literal is at 4; the walk passes '2' and '1' and stops at the space, so the pattern
      // is tried from 2, with starts allowed up to 4.
      while (from > position && required.before[static_cast<unsigned char>(subject[from - 1])]) {
        --from;
      }
    }
    // A match may start no later than `at`; later starts are left to the next occurrence.
    pcre2_set_offset_limit(context, at);
    MatchFlags window = flags;
    // Every match holds the literal, so none is empty: the flag only matters at `start`.
    window.not_empty_at_start = flags.not_empty_at_start && from == start;
    if (auto span = match_from(from, window)) return span;
    // No window reaches back before `position`, so no start position is tried twice.
    position = at + 1;
  }
}

}  // namespace orvane::text
