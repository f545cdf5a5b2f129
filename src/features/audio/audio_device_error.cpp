#include "features/audio/audio_device_error.hpp"
#include "util/text.hpp"


namespace kavo::audio {

std::string AudioDeviceError::display() const {
  switch (kind) {
    case Kind::NoInputDevice: return "no input device available";
    case Kind::NoOutputDevice: return "no output device available";
    case Kind::DeviceNotFound: return "device not found for given id";
    case Kind::StreamAlreadyActive: return "stream already active";
    case Kind::NoActiveStream: return "no active stream to stop";
    case Kind::Backend: return "audio host error: " + text;
    case Kind::FormatUnsupported: return "format unsupported: " + text;
    case Kind::NotImplemented: return "not implemented";
  }
  return "not implemented";
}

CaptureErrorClass classify_capture_error(const AudioDeviceError& error) {
  std::string code = "device_error";
  if (error.kind == AudioDeviceError::Kind::NoInputDevice) {
    code = "no_input_device";
  } else if (error.kind == AudioDeviceError::Kind::Backend) {
    const std::string lower = util::ascii_lower(error.text);
    if (lower.find("access denied") != std::string::npos || lower.find("permission") != std::string::npos)
      code = "permission_denied";
  }
  return {std::move(code), error.display()};
}

}  // namespace kavo::audio
