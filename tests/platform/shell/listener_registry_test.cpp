#include "platform/shell/listener_registry.hpp"
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavo::platform::shell::ListenerId;
using kavo::platform::shell::ListenerRegistry;
using kavo::util::Json;

TEST(ListenerRegistry, DeliversByNameInOrderUntilRemoved) {
  ListenerRegistry reg;
  std::vector<std::string> heard;
  const ListenerId a = reg.add("e", [&](const Json& p) { heard.push_back("a " + p.dump()); });
  reg.add("other", [&](const Json&) { heard.push_back("other"); });
  const ListenerId b = reg.add("e", [&](const Json& p) { heard.push_back("b " + p.dump()); });
  EXPECT_NE(a, b);

  reg.deliver("e", Json(1));
  reg.remove(a);
  reg.remove(a);  // twice is harmless
  reg.deliver("e", Json(2));
  reg.deliver("missing", Json(3));
  EXPECT_EQ(heard, (std::vector<std::string>{"a 1", "b 1", "b 2"}));
}

TEST(ListenerRegistry, HandlersMayChangeTheRegistryWhileCalled) {
  ListenerRegistry reg;
  int once_calls = 0, later_calls = 0;
  ListenerId once = 0;
  once = reg.add("e", [&](const Json&) {
    ++once_calls;
    reg.remove(once);
    reg.add("e", [&](const Json&) { ++later_calls; });  // heard from the next delivery on
  });
  reg.deliver("e", Json());
  EXPECT_EQ(once_calls, 1);
  EXPECT_EQ(later_calls, 0);
  reg.deliver("e", Json());
  EXPECT_EQ(once_calls, 1);
  EXPECT_EQ(later_calls, 1);
}

}  // namespace
