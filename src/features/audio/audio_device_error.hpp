// The error of every capture open, its display text and its class for the UI's events.
#pragma once

#include <string>
#include <string_view>

namespace kavo::audio {

struct AudioDeviceError {
  enum class Kind {
    NoInputDevice,
    NoOutputDevice,
    DeviceNotFound,
    StreamAlreadyActive,
    NoActiveStream,
    Backend,            // the audio layer's own text
    FormatUnsupported,  // what was refused
    NotImplemented,
  };
  Kind kind = Kind::Backend;
  std::string text;  // Backend and FormatUnsupported only

  static AudioDeviceError of(Kind kind) { return {kind, {}}; }
  static AudioDeviceError backend(std::string text) { return {Kind::Backend, std::move(text)}; }
  static AudioDeviceError format_unsupported(std::string text) { return {Kind::FormatUnsupported, std::move(text)}; }

  // "no input device available", "audio host error: {text}", "format unsupported: {text}", ...
  std::string display() const;
  bool operator==(const AudioDeviceError&) const = default;
};

// What `kavo://audio-error` carries: "no_input_device", "permission_denied" (a Backend
// text holding "access denied" or "permission", any case) or "device_error", and the
// error's display text.
struct CaptureErrorClass {
  std::string code;
  std::string message;
  bool operator==(const CaptureErrorClass&) const = default;
};
CaptureErrorClass classify_capture_error(const AudioDeviceError& error);

}  // namespace kavo::audio
