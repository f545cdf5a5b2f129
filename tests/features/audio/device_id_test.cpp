/*
 * Pins the rules for device ids: a name, the separator "::" and a zero-based count among devices
 * of the same name. Building, splitting and index parsing are checked first as plain functions.
 * The fixture then sends whole ids through look_up_input against a fake host, where those steps
 * come together. Four lookup rules are compared side by side, since they agree on ids that resolve
 * and part ways on ids that do not.
 */
#include "features/audio/device_id.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_audio_host.hpp"

namespace kavo::audio {
namespace {

using platform::fake::FakeAudioHost;
using platform::fake::FakeDevice;
using platform::fake::FakeDeviceScript;

// The table holds the next index per name, so it reads 2 after "Mic::0" and "Mic::1". Inputs and
// outputs need separate tables, or the output "Mic" would become "Mic::2". An empty name is
// counted like any other.
TEST(DeviceId, SameNamesCountUpWithinOneTable) {
  DeviceNameCounts inputs, outputs;
  EXPECT_EQ(make_unique_device_id("Mic", inputs), "Mic::0");
  EXPECT_EQ(make_unique_device_id("Line::In", inputs), "Line::In::0");
  EXPECT_EQ(make_unique_device_id("Mic", inputs), "Mic::1");
  EXPECT_EQ(make_unique_device_id("", inputs), "::0");
  EXPECT_EQ(make_unique_device_id("Mic", outputs), "Mic::0");
  EXPECT_EQ(inputs.at("Mic"), 2u);
}

// Names may contain the separator, so the split has to search from the end: in "a:::1" the last
// "::" starts at the second colon, which leaves "a:" as the name. No separator gives no index,
// while a trailing one gives an empty index; the pre-roll rule below depends on that difference.
TEST(DeviceId, SplitsAtTheLastSeparator) {
  struct Case {
    std::string id;
    std::string name;
    std::optional<std::string> index;
  };
  const std::vector<Case> cases = {
      {"Mic::1", "Mic", "1"},       {"Line::In::0", "Line::In", "0"}, {"Mic", "Mic", std::nullopt},
      {"Mic::", "Mic", ""},         {"::3", "", "3"},                 {"a:::1", "a:", "1"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto split = split_device_id(c.id);
    EXPECT_EQ(split.name, c.name) << c.id;
    EXPECT_EQ(split.index ? std::optional<std::string>(std::string(*split.index)) : std::nullopt, c.index) << c.id;
  }
}

// The limit is on the value, not the number of digits: 4294967296 gives no value instead of
// wrapping to 0, while twenty digits that are mostly zeros still give 1. One plus sign is
// accepted; a minus, a space or trailing text refuses the whole string.
TEST(DeviceId, IndexIsAnUnsignedThirtyTwoBitDecimal) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  const std::vector<Case> cases = {
      {"0", 0u},           {"1", 1u},          {"+1", 1u},          {"01", 1u},         {"4294967295", 4294967295u},
      {"4294967296", {}},  {"", {}},           {"+", {}},           {"-", {}},          {"-1", {}},
      {"1a", {}},          {" 1", {}},         {"++1", {}},         {"0x1", {}},        {"99999999999999999999", {}},
      {"00000000000000000001", 1u},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_device_index(c.text), c.value) << '"' << c.text << '"';
}

// Inputs: Mic (default), Mic, a device without a name, Line::In.
struct Lookup : ::testing::Test {
  // Members are built in declaration order, so the host must come before the devices added to it,
  // and mic0 before mic1 for their indices to be 0 and 1.
  FakeAudioHost host;
  std::shared_ptr<FakeDevice> mic0 = host.add_input({.name = "Mic"});
  std::shared_ptr<FakeDevice> mic1 = host.add_input({.name = "Mic"});
  std::shared_ptr<FakeDevice> nameless = host.add_input({.name = "x", .name_error = "gone"});
  std::shared_ptr<FakeDevice> line = host.add_input({.name = "Line::In"});
  // Made but not added to the inputs, so a lookup that returns this device must have taken the
  // default path and not found it by name.
  std::shared_ptr<FakeDevice> fallback = host.make_device({.name = "Default"});

  Lookup() { host.set_default_input(fallback); }

  // What `id` names under `rule`: the device's tag, "default", "none" or "error: ...".
  std::string named(std::optional<std::string_view> id, const LookupRule& rule) {
    auto got = look_up_input(host, id, rule);
    if (!got) return "error: " + got.error();
    if (!got->device) return got->by_default ? "none (default)" : "none";
    // The "?" form would mean the default device came back without its flag. No case expects it,
    // so the flag is checked along with the device.
    if (got->device == fallback) return got->by_default ? "default" : "default?";
    if (got->device == mic0) return "mic0";
    if (got->device == mic1) return "mic1";
    if (got->device == line) return "line";
    return "other";
  }
};

TEST_F(Lookup, EachConsumerFallsBackAsItsRuleSays) {
  struct Case {
    std::optional<std::string> id;
    std::string live, pre_roll, by_id, by_name;
  };
  // Live capture turns an unresolved id into the default. Pre-roll uses the default when there is
  // no separator, and reads an unreadable index as 0: "Mic::-1" gives mic0, but "Line::In" splits
  // into "Line" and "In" and no device is called "Line". The by-id rule wants an exact match, and
  // the by-name rule drops the index, so "Mic::7" gives mic0.
  const std::vector<Case> cases = {
      {std::nullopt, "default", "default", "default", "default"},
      {"__default__", "default", "default", "default", "default"},
      {"Mic::0", "mic0", "mic0", "mic0", "mic0"},
      {"Mic::1", "mic1", "mic1", "mic1", "mic0"},
      {"Mic::+1", "mic1", "mic1", "mic1", "mic0"},
      {"Mic::01", "mic1", "mic1", "mic1", "mic0"},
      {"Mic::7", "default", "none", "none", "mic0"},
      {"Mic", "default", "default", "none", "mic0"},
      {"Mic::", "default", "mic0", "none", "mic0"},
      {"Mic::-1", "default", "mic0", "none", "mic0"},
      {"Mic::4294967296", "default", "mic0", "none", "mic0"},
      {"Line::In::0", "line", "line", "line", "line"},
      {"Line::In", "default", "none", "none", "none"},
      {"x::0", "default", "none", "none", "none"},
      {"Nope::0", "default", "none", "none", "none"},
      {"__default__::0", "default", "none", "none", "none"},
      {"__DEFAULT__", "default", "default", "none", "none"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> id;
    // The view points into the case's own string, which outlives the four lookups.
    if (c.id) id = *c.id;
    const std::string label = c.id.value_or("<none>");
    EXPECT_EQ(named(id, kLiveCaptureLookup), c.live) << label;
    EXPECT_EQ(named(id, kPreRollLookup), c.pre_roll) << label;
    EXPECT_EQ(named(id, kTestByIdLookup), c.by_id) << label;
    EXPECT_EQ(named(id, kTestByNameLookup), c.by_name) << label;
  }
}

TEST_F(Lookup, AFailedEnumerationIsNoDeviceOrTheLayersError) {
  // With the list unavailable, live capture does not fall back to the default as it does for an
  // unknown id.
  host.set_input_enumeration_error("server gone");
  EXPECT_EQ(named("Mic::0", kLiveCaptureLookup), "none");
  EXPECT_EQ(named("Mic::0", kPreRollLookup), "error: server gone");
  EXPECT_EQ(named("Mic::0", kTestByIdLookup), "none");
  EXPECT_EQ(named("Mic::0", kTestByNameLookup), "error: server gone");
  // The default needs no enumeration.
  EXPECT_EQ(named(std::nullopt, kPreRollLookup), "default");
}

TEST_F(Lookup, WithoutADefaultInputTheFallbackFindsNothing) {
  // The flag tells that the default was tried, so it stays set even when there is no device to
  // return.
  host.set_default_input(nullptr);
  EXPECT_EQ(named(std::nullopt, kTestByIdLookup), "none (default)");
  EXPECT_EQ(named("Nope::0", kLiveCaptureLookup), "none (default)");
  EXPECT_EQ(named("Mic", kPreRollLookup), "none (default)");
}

TEST_F(Lookup, AnUnpluggedFirstDeviceShiftsTheIndices) {
  // Indices are counted afresh at each lookup, so an id kept from earlier can name another device
  // after a removal: the second Mic now answers to "Mic::0".
  host.remove(mic0);
  EXPECT_EQ(named("Mic::0", kTestByIdLookup), "mic1");
  EXPECT_EQ(named("Mic::1", kTestByIdLookup), "none");
  EXPECT_EQ(named("Mic::1", kLiveCaptureLookup), "default");
  EXPECT_EQ(named("Mic::1", kPreRollLookup), "none");
}

}  // namespace
}  // namespace kavo::audio
