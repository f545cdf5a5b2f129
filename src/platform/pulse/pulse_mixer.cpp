/*
 * Reads, sets or flips the mute of whichever device the server names as default for a flow. Each
 * public call builds an Endpoint on its stack, whose open() must succeed before read_mute() or
 * write_mute() since it fills in the device name they use. Queries are asynchronous in libpulse: a
 * callback writes into a local variable through userdata while PulseSession::finish runs the loop
 * on the calling thread, so the result can be read once finish returns true.
 */
#include "platform/pulse/pulse_mixer.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>

#include <optional>
#include <utility>

#include "platform/pulse/pulse_session.hpp"

namespace kavo::platform::pulse {

namespace {

using mixer::Flow;

struct Defaults {
  std::string sink;
  std::string source;
};

// Copies the names because the info struct belongs to libpulse and is valid only during the
// callback. A null info or name leaves the string empty, which open() turns into the "no default"
// error.
void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* out = static_cast<Defaults*>(userdata);
  if (!info) return;
  if (info->default_sink_name) out->sink = info->default_sink_name;
  if (info->default_source_name) out->source = info->default_source_name;
}

// Stays empty when the callback delivers no entry, which keeps "no such device" apart from "not
// muted".
struct MuteRead {
  std::optional<bool> muted;
};

// Runs once per entry with eol 0, then once more with a nonzero eol and no entry to mark the end
// or an error; only the first kind carries a mute to store.
void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol == 0 && info) static_cast<MuteRead*>(userdata)->muted = info->mute != 0;
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol == 0 && info) static_cast<MuteRead*>(userdata)->muted = info->mute != 0;
}

void on_success(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

// A connected session and the name of the default device of one flow.
class Endpoint {
public:
  Endpoint(const PulseOptions& options, Flow flow)
      : session_(options.server, options.timeout, options.client_name), flow_(flow) {}

  // The device name is resolved once here, so a later read and write act on the same device even
  // if the server's default changes in between.
  std::expected<void, std::string> open() {
    if (!session_.ok()) return std::unexpected("sound server: " + session_.error());
    Defaults defaults;
    if (!session_.finish(pa_context_get_server_info(session_.context(), &on_server_info, &defaults)))
      return std::unexpected("sound server: " + session_.error());
    name_ = flow_ == Flow::Render ? defaults.sink : defaults.source;
    if (name_.empty())
      return std::unexpected(std::string(flow_ == Flow::Render ? "no default output device" : "no default input device"));
    return {};
  }

  std::expected<bool, std::string> read_mute() {
    MuteRead read;
    pa_operation* op = flow_ == Flow::Render
                           ? pa_context_get_sink_info_by_name(session_.context(), name_.c_str(), &on_sink_info, &read)
                           : pa_context_get_source_info_by_name(session_.context(), name_.c_str(), &on_source_info, &read);
    if (!session_.finish(op)) return std::unexpected(failure());
    // An operation can finish although the lookup found nothing, for example when the device
    // vanished after open(); the empty optional is then reported as a missing entity.
    if (!read.muted) return std::unexpected("mute of " + name_ + ": " + pa_strerror(PA_ERR_NOENTITY));
    return *read.muted;
  }

  std::expected<void, std::string> write_mute(bool mute) {
    // Starts false so that only an explicit confirmation from the server counts as success.
    bool success = false;
    const int flag = mute ? 1 : 0;
    pa_operation* op =
        flow_ == Flow::Render
            ? pa_context_set_sink_mute_by_name(session_.context(), name_.c_str(), flag, &on_success, &success)
            : pa_context_set_source_mute_by_name(session_.context(), name_.c_str(), flag, &on_success, &success);
    if (!session_.finish(op)) return std::unexpected(failure());
    // The server answers a refusal as an unsuccessful operation with the reason in errno.
    if (!success) return std::unexpected("mute of " + name_ + ": " + pa_strerror(pa_context_errno(session_.context())));
    return {};
  }

private:
  // A timeout concerns the server rather than the device, so it gets the server prefix; the
  // comparison is by text, against the constant that step() stores.
  std::string failure() const {
    if (session_.error() == kTimedOut) return "sound server: " + session_.error();
    return "mute of " + name_ + ": " + session_.error();
  }

  PulseSession session_;
  Flow flow_;
  std::string name_;
};

}  // namespace

PulseMixer::PulseMixer(PulseOptions options) : options_(std::make_shared<const PulseOptions>(std::move(options))) {}

std::expected<void, std::string> PulseMixer::set_mute(Flow flow, bool mute) {
  Endpoint endpoint(*options_, flow);
  if (auto opened = endpoint.open(); !opened) return opened;
  return endpoint.write_mute(mute);
}

std::expected<bool, std::string> PulseMixer::is_muted(Flow flow) {
  Endpoint endpoint(*options_, flow);
  if (auto opened = endpoint.open(); !opened) return std::unexpected(std::move(opened.error()));
  return endpoint.read_mute();
}

// Read and write share one connection and therefore one deadline. The result is the new state: a
// device read as muted is written as unmuted and false is returned.
std::expected<bool, std::string> PulseMixer::toggle_mute(Flow flow) {
  Endpoint endpoint(*options_, flow);
  if (auto opened = endpoint.open(); !opened) return std::unexpected(std::move(opened.error()));
  auto muted = endpoint.read_mute();
  if (!muted) return muted;
  if (auto written = endpoint.write_mute(!*muted); !written) return std::unexpected(std::move(written.error()));
  return !*muted;
}

}  // namespace kavo::platform::pulse
