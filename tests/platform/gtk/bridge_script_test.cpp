// The page bridge script: only the window's token varies.
#include "platform/gtk/bridge_script.hpp"

#include <gtest/gtest.h>

namespace {

using kavo::platform::gtk::bridge_script;

TEST(BridgeScript, CarriesTheTokenAndNothingElseVaries) {
  const auto a = bridge_script("aaaa");
  const auto b = bridge_script("bbbb");
  EXPECT_NE(a.find("const token = \"aaaa\";"), std::string::npos);
  EXPECT_EQ(a.find("@TOKEN@"), std::string::npos);
  EXPECT_EQ(a.size(), b.size());
}

}  // namespace
