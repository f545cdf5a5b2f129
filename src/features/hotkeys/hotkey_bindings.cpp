#include "features/hotkeys/hotkey_bindings.hpp"

#include <array>
#include <string_view>

#include "util/json_record.hpp"

namespace kavo::hotkeys {

namespace {

using util::Json;

constexpr std::array<std::string_view, 3> kFields = {"ask_combo", "stop_combo", "cycle_combo"};

std::string* field(HotkeyBindings& b, std::size_t i) {
  std::array<std::string*, 3> all = {&b.ask_combo, &b.stop_combo, &b.cycle_combo};
  return all[i];
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Members are read in document order, so a badly typed value is found before a
// missing field.
std::expected<HotkeyBindings, std::string> from_object(const Json& v) {
  HotkeyBindings out;
  std::array<bool, 3> seen{};
  for (const auto& [key, value] : v.items()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (key != kFields[i]) continue;
      auto text = util::read_string(value);
      if (!text) return std::unexpected(std::move(text).error());
      *field(out, i) = std::move(*text);
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (!seen[i]) return std::unexpected(util::missing_field(kFields[i]));
  return out;
}

std::expected<HotkeyBindings, std::string> from_array(const Json& v) {
  HotkeyBindings out;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i >= v.size()) return std::unexpected(invalid_length(i, "struct HotkeyBindings with 3 elements"));
    auto text = util::read_string(v[i]);
    if (!text) return std::unexpected(std::move(text).error());
    *field(out, i) = std::move(*text);
  }
  if (v.size() > kFields.size()) return std::unexpected(invalid_length(v.size(), "fewer elements in array"));
  return out;
}

}  // namespace

Json to_json(const HotkeyBindings& bindings) {
  Json out = Json::object();
  out["ask_combo"] = bindings.ask_combo;
  out["stop_combo"] = bindings.stop_combo;
  out["cycle_combo"] = bindings.cycle_combo;
  return out;
}

std::expected<HotkeyBindings, std::string> read_hotkey_bindings(const Json& v) {
  if (v.is_object()) return from_object(v);
  if (v.is_array()) return from_array(v);
  return std::unexpected(util::invalid_type(v, "struct HotkeyBindings", util::kCommandArgument));
}

}  // namespace kavo::hotkeys
