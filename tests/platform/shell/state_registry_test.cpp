#include "platform/shell/state_registry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kavo::platform::shell::StateRegistry;

TEST(StateRegistry, FirstRegistrationWinsAndOrderIsKept) {
  StateRegistry reg;
  EXPECT_TRUE(reg.manage(std::make_shared<int>(1)));
  EXPECT_TRUE(reg.manage(std::make_shared<std::string>("a")));
  EXPECT_FALSE(reg.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*reg.get<int>(), 1);
  EXPECT_EQ(*reg.get<std::string>(), "a");
  EXPECT_EQ(reg.get<double>(), nullptr);
  const auto order = reg.order();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], std::type_index(typeid(int)));
  EXPECT_EQ(order[1], std::type_index(typeid(std::string)));
}

}  // namespace
