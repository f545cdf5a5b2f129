#include "features/audio/device_id.hpp"

namespace kavo::audio {

std::string make_unique_device_id(const std::string& name, DeviceNameCounts& counts) {
  auto [it, added] = counts.try_emplace(name, 0);
  const std::uint32_t before = it->second;
  ++it->second;
  return name + "::" + std::to_string(before);
}

SplitDeviceId split_device_id(std::string_view id) {
  const auto at = id.rfind("::");
  if (at == std::string_view::npos) return {id, std::nullopt};
  return {id.substr(0, at), id.substr(at + 2)};
}

std::optional<std::uint32_t> parse_device_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::shared_ptr<Device> nth_device_named(const DeviceList& devices, std::string_view name, std::uint32_t index) {
  std::uint32_t seen = 0;
  for (const auto& device : devices) {
    auto device_name = device->name();
    if (!device_name || *device_name != name) continue;
    if (seen == index) return device;
    ++seen;
  }
  return nullptr;
}

std::expected<InputLookup, std::string> look_up_input(AudioHost& host, std::optional<std::string_view> id,
                                                      const LookupRule& rule) {
  using Result = std::expected<InputLookup, std::string>;
  auto fallback = [&](Fallback f) -> Result {
    if (f == Fallback::DefaultDevice) return InputLookup{host.default_input_device(), true};
    return InputLookup{};
  };
  if (!id || *id == kDefaultDeviceId) return fallback(Fallback::DefaultDevice);

  auto split = split_device_id(*id);
  std::uint32_t index = 0;
  if (!split.index) {
    if (rule.no_separator != Fallback::WholeIdAsName) return fallback(rule.no_separator);
  } else if (rule.use_index) {
    auto parsed = parse_device_index(*split.index);
    if (parsed)
      index = *parsed;
    else if (rule.bad_index != Fallback::IndexZero)
      return fallback(rule.bad_index);
  }

  auto devices = host.input_devices();
  if (!devices) {
    if (rule.enumeration_failed == Fallback::LayerError) return std::unexpected(std::move(devices.error()));
    return fallback(rule.enumeration_failed);
  }
  if (auto device = nth_device_named(*devices, split.name, index)) return InputLookup{std::move(device), false};
  return fallback(rule.no_match);
}

}  // namespace kavo::audio
