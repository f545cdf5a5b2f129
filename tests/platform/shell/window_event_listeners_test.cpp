#include "platform/shell/window_event_listeners.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavo::platform::shell::ListenerId;
using kavo::platform::shell::WindowEvent;
using kavo::platform::shell::WindowEventKind;
using kavo::platform::shell::WindowEventListeners;

WindowEvent moved(std::string label) { return {std::move(label), WindowEventKind::Moved, {1, 2}, {}}; }

TEST(WindowEventListeners, DeliversInOrderUntilRemoved) {
  WindowEventListeners listeners;
  std::vector<std::string> heard;
  const ListenerId a = listeners.add([&](const WindowEvent& e) { heard.push_back("a " + e.label); });
  const ListenerId b = listeners.add([&](const WindowEvent& e) { heard.push_back("b " + e.label); });
  EXPECT_NE(a, b);
  listeners.deliver(moved("main"));
  listeners.remove(a);
  listeners.remove(a);  // twice is harmless
  listeners.deliver(moved("popup"));
  EXPECT_EQ(heard, (std::vector<std::string>{"a main", "b main", "b popup"}));
}

// A feature may stop listening, or start another listener, from inside its handler.
TEST(WindowEventListeners, AHandlerMayChangeTheListenersWhileItRuns) {
  WindowEventListeners listeners;
  std::vector<std::string> heard;
  ListenerId self = 0;
  self = listeners.add([&](const WindowEvent& e) {
    heard.push_back("once " + e.label);
    listeners.remove(self);
    listeners.add([&](const WindowEvent& later) { heard.push_back("added " + later.label); });
  });
  listeners.deliver(moved("main"));  // the listener added meanwhile is not called yet
  listeners.deliver(moved("popup"));
  EXPECT_EQ(heard, (std::vector<std::string>{"once main", "added popup"}));
}

}  // namespace
