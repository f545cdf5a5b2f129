/*
 * Checks the JSON of the device list and of the device summary, once through the command driver
 * and otherwise by calling the functions with a host pointer. The list carries ids, names and
 * default flags; the summary carries default names and counts. A failed enumeration, an unreadable
 * default or a null host shows up in the answer as an empty list, null or zero.
 */
#include "features/audio/device_listing.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "support/command_call.hpp"
#include "util/json.hpp"

namespace kavo::audio {
namespace {

using platform::fake::FakeApp;
using platform::fake::FakeAudioHost;
using util::Json;

struct Listing : ::testing::Test {
  FakeApp app;
  test::FakeServices fakes;
  // Refers to the host inside the fakes that the driver is given, so devices added here are the
  // ones the commands see. It must be declared after the fakes.
  FakeAudioHost& host = *fakes.audio;
  test::CommandDriver driver{app, fakes};

  std::string answer(const std::string& command) {
    auto a = driver.call(command);
    // The expectation reports a failure without leaving the function, so the return below has to
    // test the result again before reading it.
    EXPECT_TRUE(a.result) << test::fail_text(a.result);
    return a.result ? util::write_compact(*a.result) : "";
  }
};

// Defaults are compared by name within their direction. Both "Mic" inputs are therefore flagged
// though one was set, the output "Mic" is not, and a separate device object called "Speakers" is
// enough to flag the listed one.
TEST_F(Listing, IdsCountSameNamesPerDirectionAndDefaultsMatchByName) {
  auto mic = host.add_input({.name = "Mic"});
  host.add_input({.name = "Mic"});
  host.add_input({.name = "hidden", .name_error = "no name"});
  host.add_input({.name = "Line::In"});
  auto speakers = host.add_output({.name = "Mic"});
  host.add_output({.name = "Speakers"});
  host.set_default_input(mic);
  host.set_default_output(host.make_device({.name = "Speakers"}));

  EXPECT_EQ(answer("list_audio_devices"),
            R"({"inputs":[{"id":"Mic::0","display_name":"Mic","is_default":true},)"
            R"({"id":"Mic::1","display_name":"Mic","is_default":true},)"
            R"({"id":"Line::In::0","display_name":"Line::In","is_default":false}],)"
            R"("outputs":[{"id":"Mic::0","display_name":"Mic","is_default":false},)"
            R"({"id":"Speakers::0","display_name":"Speakers","is_default":true}]})");
  // The nameless input is counted but not listed.
  EXPECT_EQ(answer("get_audio_devices"),
            R"({"default_input":"Mic","default_output":"Speakers","input_count":4,"output_count":2})");
  (void)speakers;
}

TEST_F(Listing, NoDevicesAndFailuresGiveEmptyListsNullsAndZeros) {
  struct Case {
    std::string name;
    std::function<void(FakeAudioHost&)> arrange;
    std::string lists, summary;
  };
  const std::vector<Case> cases = {
      {"no devices at all", [](FakeAudioHost&) {}, R"({"inputs":[],"outputs":[]})",
       R"({"default_input":null,"default_output":null,"input_count":0,"output_count":0})"},
      {"enumerations fail",
       [](FakeAudioHost& h) {
         // The default is asked for apart from the enumeration, so its name survives while the
         // count drops to 0.
         h.add_input({.name = "Mic"});
         h.add_output({.name = "Out"});
         h.set_input_enumeration_error("boom");
         h.set_output_enumeration_error("boom");
         h.set_default_input(h.make_device({.name = "Mic"}));
       },
       R"({"inputs":[],"outputs":[]})",
       R"({"default_input":"Mic","default_output":null,"input_count":0,"output_count":0})"},
      {"nameless default marks nothing",
       [](FakeAudioHost& h) {
         h.add_input({.name = "Mic"});
         // The scripted name equals the listed one, but it cannot be read, so there is nothing to
         // match and the default is null.
         h.set_default_input(h.make_device({.name = "Mic", .name_error = "no name"}));
       },
       R"({"inputs":[{"id":"Mic::0","display_name":"Mic","is_default":false}],"outputs":[]})",
       R"({"default_input":null,"default_output":null,"input_count":1,"output_count":0})"},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps devices and scripted errors from leaking into the next.
    FakeAudioHost h;
    c.arrange(h);
    EXPECT_EQ(util::write_compact(list_audio_devices(&h)), c.lists) << c.name;
    EXPECT_EQ(util::write_compact(get_audio_devices(&h)), c.summary) << c.name;
  }
}

TEST_F(Listing, WithoutAnAudioHostTheCommandsStillAnswer) {
  EXPECT_EQ(util::write_compact(list_audio_devices(nullptr)), R"({"inputs":[],"outputs":[]})");
  EXPECT_EQ(util::write_compact(get_audio_devices(nullptr)),
            R"({"default_input":null,"default_output":null,"input_count":0,"output_count":0})");
}

}  // namespace
}  // namespace kavo::audio
