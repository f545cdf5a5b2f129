// How many reloads a window gets after its web process ended abnormally.
#include "platform/gtk/reload_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavo::platform::gtk::ReloadBudget;
using namespace std::chrono_literals;

TEST(ReloadBudget, AtMostThreeReloadsWithinAnySixtySeconds) {
  struct Case {
    std::string name;
    std::vector<std::chrono::milliseconds> at;  // since the first crash
    std::vector<bool> reloaded;
  };
  // At 59999 ms the reload from 0 s still counts, so the fourth is refused; at exactly 60 s it has
  // left and one slot is free. In the third case only the reload from 2 s still counts at 61 s.
  // Had the refusals at 30 s and 45 s counted, the limit of three would be reached and 61 s
  // refused.
  const std::vector<Case> cases = {
      {"a crash loop stops after three", {0ms, 200ms, 400ms, 600ms, 800ms}, {true, true, true, false, false}},
      {"the oldest leaves the window at sixty seconds", {0s, 1s, 2s, 59999ms, 60s}, {true, true, true, false, true}},
      {"refusals do not count", {0s, 1s, 2s, 30s, 45s, 61s, 62s}, {true, true, true, false, false, true, true}},
      {"far apart, every crash reloads", {0s, 70s, 140s, 210s, 280s}, {true, true, true, true, true}},
      {"a new burst after a quiet minute", {0s, 1s, 2s, 3s, 100s, 101s, 102s, 103s},
       {true, true, true, false, true, true, true, false}},
  };
  // Times are passed in, so no test sleeps or depends on the real clock.
  const auto start = ReloadBudget::Clock::time_point{} + 1000h;
  for (const auto& c : cases) {
    ReloadBudget budget;
    for (std::size_t i = 0; i < c.at.size(); ++i)
      EXPECT_EQ(budget.take(start + c.at[i]), c.reloaded[i]) << c.name << ", crash " << i;
  }
}

TEST(ReloadBudget, ASpentBudgetReloadsAtTheSlowPaceUntilTheBurstHasAged) {
  const auto t = ReloadBudget::Clock::time_point{} + 1h;
  ReloadBudget budget;
  EXPECT_EQ(budget.delay(t), 0s);
  EXPECT_EQ(budget.delay(t + 1s), 0s);
  EXPECT_EQ(budget.delay(t + 2s), 0s);
  // Spent: never given up, only slower (and the slow reloads do not count).
  EXPECT_EQ(budget.delay(t + 3s), ReloadBudget::kSlowPace);
  // Still slow, because the three fast reloads at 0, 1 and 2 s are all younger than 60 s.
  EXPECT_EQ(budget.delay(t + 23s), ReloadBudget::kSlowPace);
  EXPECT_EQ(budget.delay(t + 43s), ReloadBudget::kSlowPace);
  // Only the fast reloads from 1 s and 2 s count now; the slow ones in between take no slot.
  EXPECT_EQ(budget.delay(t + 60s), 0s);  // the first fast reload has left the span
  EXPECT_EQ(ReloadBudget(1, 5s, 2s).delay(t), 0s);
  // The arguments are limit, span and slow pace: the first call uses up the single reload, so the
  // second gets the 2 s pace.
  ReloadBudget short_pace(1, 5s, 2s);
  (void)short_pace.delay(t);
  EXPECT_EQ(short_pace.delay(t), 2s);
}

TEST(ReloadBudget, LimitAndSpanAreItsOwn) {
  const auto t = ReloadBudget::Clock::time_point{} + 1h;
  // With a limit of zero even the first crash is refused.
  ReloadBudget none(0, 60s);
  EXPECT_FALSE(none.take(t));
  ReloadBudget one(1, 5s);
  EXPECT_TRUE(one.take(t));
  EXPECT_FALSE(one.take(t + 4s));
  EXPECT_TRUE(one.take(t + 5s));
  EXPECT_EQ(ReloadBudget().limit(), 3u);
  EXPECT_EQ(ReloadBudget().span(), std::chrono::seconds(60));
}

}  // namespace
