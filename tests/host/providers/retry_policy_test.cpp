/*
 * Checks the retry helpers of model_http: which HTTP statuses count as transient, the full-jitter
 * backoff delay and how it combines with a wait the server asks for, and whether a delay outruns
 * the time left before a deadline.
 */
#include "host/providers/retry_policy.hpp"

#include <gtest/gtest.h>

namespace orvane::model_http {
namespace {

using std::chrono::milliseconds;

TEST(RetryPolicy, RetriesTransientStatusesOnly) {
  for (const unsigned status : {408u, 429u, 500u, 502u, 503u, 504u})
    EXPECT_TRUE(is_retryable_status(status, false)) << status;
  for (const unsigned status : {400u, 401u, 403u, 404u, 409u, 501u, 200u})
    EXPECT_FALSE(is_retryable_status(status, false)) << status;
  // With the second argument true, even 429, which is retried above, is refused.
  EXPECT_FALSE(is_retryable_status(429, true));
}

TEST(RetryPolicy, DrawsFullJitterUnderADoublingCappedCeiling) {
  const RetrySettings settings{
      .max_retries = 10, .initial_delay = milliseconds(100), .max_delay = milliseconds(1000)};
  struct Case {
    int retry;
    double draw;
    milliseconds expected;
  };
  // The ceiling is min(100 ms × 2^retry, 1000 ms) and the delay is draw × ceiling: retry 2 gives
  // 400 × 0.5 = 200, retry 4 caps 1600 at 1000, and retry 500 must still cap rather than overflow.
  const Case cases[] = {
      {0, 1.0, milliseconds(100)}, {1, 1.0, milliseconds(200)},  {2, 0.5, milliseconds(200)},
      {3, 1.0, milliseconds(800)}, {4, 1.0, milliseconds(1000)}, {500, 1.0, milliseconds(1000)},
      {3, 0.0, milliseconds(0)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.retry);
    EXPECT_EQ(backoff_delay(settings, test.retry, test.draw, std::nullopt), test.expected);
  }
}

TEST(RetryPolicy, NeverWaitsLessThanTheServerAsks) {
  const RetrySettings settings{.initial_delay = milliseconds(100), .max_delay = milliseconds(400)};
  // A server wait above max_delay is honoured uncapped; a smaller one loses to the jittered
  // ceiling, here 400.
  EXPECT_EQ(backoff_delay(settings, 0, 1.0, milliseconds(5000)), milliseconds(5000));
  EXPECT_EQ(backoff_delay(settings, 2, 1.0, milliseconds(10)), milliseconds(400));
}

TEST(RetryPolicy, ADelayReachesTheDeadlineWhateverItsLength) {
  using std::chrono::nanoseconds;
  const std::chrono::steady_clock::duration two_seconds = std::chrono::seconds(2);
  EXPECT_FALSE(delay_reaches_deadline(milliseconds(1999), two_seconds));
  EXPECT_TRUE(delay_reaches_deadline(milliseconds(2000), two_seconds));
  EXPECT_FALSE(delay_reaches_deadline(milliseconds(1), nanoseconds(1'500'000)));
  EXPECT_TRUE(delay_reaches_deadline(milliseconds(2), nanoseconds(1'500'000)));
  // Longer than steady_clock's range in nanoseconds: adding it to a time point would wrap.
  EXPECT_TRUE(delay_reaches_deadline(milliseconds(10'000'000'000'000), two_seconds));
  EXPECT_TRUE(delay_reaches_deadline(milliseconds::max(), two_seconds));
  // A zero delay still counts as reaching a deadline that has already passed.
  EXPECT_TRUE(delay_reaches_deadline(milliseconds(0), nanoseconds(-5)));
}

}  // namespace
}  // namespace orvane::model_http
