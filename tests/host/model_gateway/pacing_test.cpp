#include "host/model_gateway/pacing.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

#include "borrowed_fake.hpp"
#include "support/fake_ai_provider.hpp"
#include "support/run_coroutine.hpp"

namespace orvane::model_gateway {
namespace {

using Clock = PaceSchedule::Clock;
using orvane::testing::FakeAIProvider;
using std::chrono::seconds;

// The most sends in any one-minute window [t, t + 60 s).
std::size_t busiest_minute(const std::vector<Clock::time_point>& sends) {
  std::size_t most = 0;
  for (const auto start : sends) {
    std::size_t in_window = 0;
    for (const auto send : sends) in_window += send >= start && send < start + seconds(60);
    most = std::max(most, in_window);
  }
  return most;
}

TEST(PaceSchedule, NoMinuteHoldsMoreRequestsThanTheQuota) {
  PaceSchedule schedule(10, std::nullopt);
  const Clock::time_point zero{};
  std::vector<Clock::time_point> sends;
  // A burst of 25 at once, then 5 more asked later while the queue still waits.
  for (int i = 0; i < 25; ++i) sends.push_back(schedule.reserve(zero, 100));
  for (int i = 0; i < 5; ++i) sends.push_back(schedule.reserve(zero + seconds(30), 100));
  EXPECT_EQ(busiest_minute(sends), 10U);
  EXPECT_EQ(sends[9], zero);
  EXPECT_EQ(sends[10], zero + seconds(60));
  EXPECT_EQ(sends[20], zero + seconds(120));
  EXPECT_EQ(sends[29], zero + seconds(120));
  // Once the queue is gone, a call asked later goes at once.
  EXPECT_EQ(schedule.reserve(zero + seconds(500), 100), zero + seconds(500));
}

TEST(PaceSchedule, NoMinuteHoldsMoreTokensThanTheQuota) {
  PaceSchedule schedule(std::nullopt, 1000);
  const Clock::time_point zero{};
  EXPECT_EQ(schedule.reserve(zero, 400), zero);
  EXPECT_EQ(schedule.reserve(zero + seconds(10), 400), zero + seconds(10));
  EXPECT_EQ(schedule.reserve(zero + seconds(20), 400), zero + seconds(60));  // 1200 > 1000
  EXPECT_EQ(schedule.reserve(zero + seconds(20), 200), zero + seconds(60));  // 600 + 200 fit
  // A call above the quota goes alone in its minute.
  EXPECT_EQ(schedule.reserve(zero + seconds(20), 5000), zero + seconds(120));
  EXPECT_EQ(schedule.reserve(zero + seconds(20), 1), zero + seconds(180));
}

TEST(PaceSchedule, BothQuotasHoldTogether) {
  PaceSchedule schedule(3, 250);
  const Clock::time_point zero{};
  std::vector<Clock::time_point> sends;
  for (int i = 0; i < 12; ++i) sends.push_back(schedule.reserve(zero, 100));
  EXPECT_EQ(busiest_minute(sends), 2U);  // two of 100 fit in 250, a third does not
  EXPECT_THROW(PaceSchedule(0, std::nullopt), std::invalid_argument);
  EXPECT_THROW(PaceSchedule(std::nullopt, -5), std::invalid_argument);
}

// Every provider of a run shares one schedule: calls reach the model at the fake times the
// schedule gives, and the wait is on the clock given, not on a real minute.
TEST(PaceCalls, CallsOfEveryProviderWaitTheirTurnOnTheGivenClock) {
  Clock::time_point fake_now{};
  std::vector<Clock::time_point> reached;
  auto fake = std::make_shared<FakeAIProvider>();
  fake->text_answer = [&](const std::string&) {
    reached.push_back(fake_now);
    return std::string("ok");
  };
  fake->structured_answer = [&](const std::string&, const Json&) {
    reached.push_back(fake_now);
    return Json::object();
  };
  PaceClock clock{.now = [&] { return fake_now; },
                  .wait = [&](Clock::time_point until) -> boost::asio::awaitable<void> {
                    fake_now = std::max(fake_now, until);
                    co_return;
                  }};
  const auto layer = pace_calls(std::make_shared<PaceSchedule>(2, std::nullopt), clock);
  auto agent = layer(testing::borrowed(fake));
  auto generator = layer(testing::borrowed(fake));
  for (int i = 0; i < 3; ++i) {
    orvane::testing::run_to_completion(agent->generate_content_with_retry("p"));
    orvane::testing::run_to_completion(generator->generate_structured("p", Json::object()));
  }
  const Clock::time_point zero{};
  EXPECT_EQ(reached,
            (std::vector<Clock::time_point>{zero, zero, zero + seconds(60), zero + seconds(60),
                                            zero + seconds(120), zero + seconds(120)}));
}

}  // namespace
}  // namespace orvane::model_gateway
