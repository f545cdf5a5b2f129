#include "features/audio/device_listing.hpp"

#include "features/audio/device_id.hpp"

namespace kavo::audio {

namespace {

using platform::audio::DeviceSnapshot;

std::optional<std::string> name_of(const std::shared_ptr<Device>& device) {
  if (!device) return std::nullopt;
  auto name = device->name();
  if (!name) return std::nullopt;
  return std::move(*name);
}

std::vector<AudioDeviceEntry> entries(const std::expected<DeviceList, std::string>& devices,
                                      const std::optional<std::string>& default_name) {
  std::vector<AudioDeviceEntry> out;
  if (!devices) return out;
  DeviceNameCounts counts;
  for (const auto& device : *devices) {
    auto name = device->name();
    if (!name) continue;
    const bool is_default = default_name && *default_name == *name;
    out.push_back({make_unique_device_id(*name, counts), std::move(*name), is_default});
  }
  return out;
}

util::Json optional_text(const std::optional<std::string>& text) {
  return text ? util::Json(*text) : util::Json(nullptr);
}

util::Json entries_json(const std::vector<AudioDeviceEntry>& list) {
  auto out = util::Json::array();
  for (const auto& e : list) {
    util::Json row = util::Json::object();
    row["id"] = e.id;
    row["display_name"] = e.display_name;
    row["is_default"] = e.is_default;
    out.push_back(std::move(row));
  }
  return out;
}

DeviceSnapshot snapshot_of(platform::audio::AudioHost* host) {
  if (host) return host->snapshot();
  DeviceSnapshot none;
  none.inputs = std::unexpected(std::string("no audio host"));
  none.outputs = std::unexpected(std::string("no audio host"));
  return none;
}

}  // namespace

AudioDeviceLists audio_device_lists(const DeviceSnapshot& snapshot) {
  return {entries(snapshot.inputs, name_of(snapshot.default_input)),
          entries(snapshot.outputs, name_of(snapshot.default_output))};
}

AudioDevicesSummary audio_devices_summary(const DeviceSnapshot& snapshot) {
  return {name_of(snapshot.default_input), name_of(snapshot.default_output),
          snapshot.inputs ? snapshot.inputs->size() : 0, snapshot.outputs ? snapshot.outputs->size() : 0};
}

util::Json to_json(const AudioDeviceLists& lists) {
  util::Json out = util::Json::object();
  out["inputs"] = entries_json(lists.inputs);
  out["outputs"] = entries_json(lists.outputs);
  return out;
}

util::Json to_json(const AudioDevicesSummary& summary) {
  util::Json out = util::Json::object();
  out["default_input"] = optional_text(summary.default_input);
  out["default_output"] = optional_text(summary.default_output);
  out["input_count"] = summary.input_count;
  out["output_count"] = summary.output_count;
  return out;
}

util::Json list_audio_devices(platform::audio::AudioHost* host) {
  return to_json(audio_device_lists(snapshot_of(host)));
}

util::Json get_audio_devices(platform::audio::AudioHost* host) {
  return to_json(audio_devices_summary(snapshot_of(host)));
}

}  // namespace kavo::audio
