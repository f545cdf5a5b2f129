/*
 * Implements the backend-independent part of the audio layer: printable names for sample formats,
 * and a device snapshot put together from the host's separate queries.
 */
#include "platform/audio/audio_host.hpp"

namespace kavo::platform::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U24: return "U24";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
    case SampleFormat::DsdU8: return "DsdU8";
    case SampleFormat::DsdU16: return "DsdU16";
    case SampleFormat::DsdU32: return "DsdU32";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. With no default
  // label, a compiler can still warn when a new format lacks a case.
  return "?";
}

// Four separate queries, so a device that comes or goes between them can be a default yet absent
// from the lists. A failed list stays in its own field as an error and does not stop the other
// queries.
DeviceSnapshot AudioHost::snapshot() {
  DeviceSnapshot s;
  s.default_input = default_input_device();
  s.default_output = default_output_device();
  s.inputs = input_devices();
  s.outputs = output_devices();
  return s;
}

}  // namespace kavo::platform::audio
