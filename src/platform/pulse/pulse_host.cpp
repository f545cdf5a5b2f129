/*
 * Lists the sources and sinks of a PulseAudio server and records from a source. Each listing opens
 * a short session, copies what the server reports and wraps it in device objects that hold no
 * connection. A device builds a stream with its own connection and mainloop thread; build connects
 * it paused, and play lets the audio flow. From then on the server's fragments are cut into
 * buffers of one fixed length and passed to the data callback on that thread. The mainloop lock
 * guards the state shared with it, and a lost server is reported once through the error callback.
 */
#include "platform/pulse/pulse_host.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/pulse/pulse_session.hpp"

namespace kavo::platform::pulse {

namespace {

using audio::ConfigRange;
using audio::DataCallback;
using audio::Device;
using audio::DeviceList;
using audio::DeviceSnapshot;
using audio::ErrorCallback;
using audio::InputData;
using audio::InputStream;
using audio::SampleFormat;
using audio::StreamConfig;


std::string error_text(int code) { return pa_strerror(code); }

// What one enumeration saw of a source or sink.
struct EndpointFacts {
  std::string name;         // the server's name, used to open it
  std::string description;  // the friendly name
  pa_sample_spec sample{};
  pa_channel_map map{};
  bool monitor = false;
};

// NE is the host's byte order. Formats without a match here, such as 24-bit ones, answer nullopt,
// and default_input_config then offers F32, which the server converts to.
std::optional<SampleFormat> our_format(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_FLOAT32NE: return SampleFormat::F32;
    case PA_SAMPLE_S16NE: return SampleFormat::I16;
    default: return std::nullopt;
  }
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    default: return std::nullopt;
  }
}

struct ServerFacts {
  std::string default_sink;
  std::string default_source;
};

// The info and its strings belong to libpulse and last only for this call, so they are copied. A
// null info leaves both names empty.
void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* out = static_cast<ServerFacts*>(userdata);
  if (!info) return;
  if (info->default_sink_name) out->default_sink = info->default_sink_name;
  if (info->default_source_name) out->default_source = info->default_source_name;
}

struct Listing {
  std::vector<EndpointFacts> items;
  bool failed = false;
};

// Called once per source with eol 0, then once more with a positive eol at the end of the list or
// a negative one on error; info is only meaningful for eol 0.
void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* out = static_cast<Listing*>(userdata);
  if (eol < 0) out->failed = true;
  if (eol != 0 || !info) return;
  // A monitor source carries what a sink is playing; it is marked here and left out by snapshot.
  out->items.push_back({info->name ? info->name : "", info->description ? info->description : "", info->sample_spec,
                        info->channel_map, info->monitor_of_sink != PA_INVALID_INDEX});
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* out = static_cast<Listing*>(userdata);
  if (eol < 0) out->failed = true;
  if (eol != 0 || !info) return;
  out->items.push_back(
      {info->name ? info->name : "", info->description ? info->description : "", info->sample_spec, info->channel_map});
}

// ---- record streams ----

class PulseInputStream final : public InputStream {
public:
  // Only stores its arguments; build must succeed before play. A failed build may leave some of
  // the handles set, and the destructor releases whatever exists.
  PulseInputStream(std::shared_ptr<const PulseOptions> options, DataCallback on_data, ErrorCallback on_error)
      : options_(std::move(options)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  // Must not run on the audio thread, so not from within a callback: it takes the mainloop lock
  // and then waits for that thread to end.
  ~PulseInputStream() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    closing_ = true;
    if (stream_) {
      // The callbacks are detached first, as disconnecting changes the state and would otherwise
      // call back into an object being destroyed.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    // Stopping waits for the audio thread, which needs the lock to finish, so the lock has to be
    // released before this.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    // The callbacks go with the members, after the audio thread has ended.
  }

  // Each step depends on the one before: connect the context, wait until it is ready, then connect
  // the stream and wait again. Errors up to that point are returned from here, not sent to the
  // error callback.
  std::expected<void, std::string> build(const std::string& source, const StreamConfig& config,
                                         const pa_channel_map* source_map) {
    const auto format = pulse_format(config.format);
    if (!format)
      return std::unexpected("sample format " + std::string(audio::sample_format_name(config.format)) +
                             " has no PulseAudio counterpart");
    const pa_sample_spec sample{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&sample))
      return std::unexpected("invalid stream configuration " + std::to_string(config.sample_rate) + " Hz/" +
                             std::to_string(config.channels) + " ch");
    format_ = config.format;
    sample_bytes_ = pa_sample_size(&sample);
    const std::size_t buffer_bytes =
        pa_usec_to_bytes(static_cast<pa_usec_t>(options_->buffer.count()) * PA_USEC_PER_MSEC, &sample);
    // pa_usec_to_bytes rounds down to whole frames and can give 0; at least one frame is kept,
    // because collect would never end with an empty buffer. For example 10 ms of 48000 Hz stereo
    // F32 is 480 frames of 8 bytes, 3840 bytes.
    pending_.assign(std::max(buffer_bytes, pa_frame_size(&sample)), 0);

    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected(std::string("cannot create a mainloop"));
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), options_->client_name.c_str());
    if (!context_) return std::unexpected(std::string("cannot create a context"));
    // Set before connecting so that no state change is missed. The mainloop thread is not running
    // yet, so no lock is needed up to its start.
    pa_context_set_state_callback(context_, &PulseInputStream::on_context_state, this);
    // A null server means PulseAudio's default choice. NOAUTOSPAWN makes a missing server an error
    // instead of starting one.
    if (pa_context_connect(context_, options_->server ? options_->server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
      return std::unexpected(error_text(pa_context_errno(context_)));
    if (pa_threaded_mainloop_start(loop_) < 0) return std::unexpected(std::string("cannot start the mainloop"));

    // The audio thread runs from here on, and every use of the context or stream needs this lock.
    // It is held to the end of build, except while wait sleeps.
    Locked lock(loop_);
    // Ends on failure as well as on success, so that a refused connection is reported at once and
    // not after the time bound; the state is examined again afterwards.
    const bool connected = wait([&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                                             pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (!connected) return std::unexpected(std::string(kTimedOut));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
      return std::unexpected(error_text(pa_context_errno(context_)));

    // The source's own channel layout is kept when the counts match. Otherwise, as for mono from a
    // stereo source, a default layout is used and the server remixes.
    pa_channel_map map;
    if (source_map && source_map->channels == config.channels)
      map = *source_map;
    else if (!pa_channel_map_init_extend(&map, sample.channels, PA_CHANNEL_MAP_DEFAULT))
      return std::unexpected("no channel map for " + std::to_string(config.channels) + " channels");
    stream_ = pa_stream_new(context_, "capture", &sample, &map);
    if (!stream_) return std::unexpected(error_text(pa_context_errno(context_)));
    pa_stream_set_state_callback(stream_, &PulseInputStream::on_stream_state, this);
    pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);

    pa_buffer_attr attr;
    // All ones leaves a value to the server. tlength, prebuf and minreq concern playback only;
    // fragsize is what matters for recording, here one device buffer.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pending_.size());
    // ADJUST_LATENCY lets the server tune the source's latency towards fragsize, DONT_MOVE keeps
    // the stream on the chosen source, and START_CORKED holds the audio back until play.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
      return std::unexpected(error_text(pa_context_errno(context_)));
    const bool settled = wait([&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) ||
                                           pa_stream_get_state(stream_) == PA_STREAM_READY; });
    if (!settled) return std::unexpected(std::string(kTimedOut));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return std::unexpected(error_text(pa_context_errno(context_)));
    // From now on a fatal error goes to the error callback; before this end_with only wakes the
    // waiting build, which returns the error itself.
    established_ = true;
    return {};
  }

  // Uncorks the stream and waits for the server's answer. It blocks and takes the mainloop lock,
  // so it must not be called from a callback on the audio thread.
  std::expected<void, std::string> play() override {
    Locked lock(loop_);
    if (failed_) return std::unexpected(std::string("the stream has ended"));
    struct Outcome {
      bool done = false;
      bool success = false;
      PulseInputStream* self = nullptr;
    } outcome{false, false, this};
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* userdata) {
          auto* o = static_cast<Outcome*>(userdata);
          o->done = true;
          o->success = success != 0;
          // Wakes the wait below, which then sees done; without the signal it would sleep until
          // some other event.
          pa_threaded_mainloop_signal(o->self->loop_, 0);
        },
        &outcome);
    if (!op) return std::unexpected(error_text(pa_context_errno(context_)));
    const bool finished = wait([&] { return outcome.done || failed_; });
    // outcome lives on this stack frame. After a timeout or a lost server the answer could still
    // arrive, so the operation is cancelled before the frame goes away.
    if (!outcome.done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!finished) return std::unexpected(std::string(kTimedOut));
    if (failed_ || !outcome.success) return std::unexpected(error_text(pa_context_errno(context_)));
    return {};
  }

  // The server gathers `period` of audio per fragment (at least one device buffer); with a
  // device that honours its streams' latency it then wakes us that often.
  void set_delivery_period(std::chrono::milliseconds period) override {
    if (!loop_) return;
    // On the audio thread the lock is already held during callbacks and must not be taken again;
    // this check allows the call from within the data callback.
    const bool inside = pa_threaded_mainloop_in_thread(loop_) != 0;
    if (!inside) pa_threaded_mainloop_lock(loop_);
    if (stream_ && !failed_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      const pa_sample_spec* sample = pa_stream_get_sample_spec(stream_);
      const std::size_t bytes = pa_usec_to_bytes(static_cast<pa_usec_t>(period.count()) * PA_USEC_PER_MSEC, sample);
      pa_buffer_attr attr;
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
      // Never below one device buffer: with 3840-byte buffers of 48000 Hz stereo F32, a period of
      // 20 ms asks for 7680 bytes and one of 5 ms stays at 3840.
      attr.fragsize = static_cast<std::uint32_t>(std::max(bytes, pending_.size()));
      // Dropping the reference does not cancel the request. Nobody waits for the outcome, and if
      // the server refuses, delivery goes on as before.
      if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(op);
    }
    if (!inside) pa_threaded_mainloop_unlock(loop_);
  }

private:
  // Releases the lock on every early return; not for use on the audio thread.
  struct Locked {
    explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  // Under the mainloop lock: waits until `done` holds or the time bound passes.
  template <class F>
  bool wait(F done) {
    timed_out_ = false;
    // pa_threaded_mainloop_wait has no time limit of its own, so a timer on the same loop sets
    // timed_out_ and signals. The wait gives up the lock while it sleeps, which lets the callbacks
    // run; any signal may wake it, so the condition is tested each time.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(options_->timeout.count()) * PA_USEC_PER_MSEC,
        &PulseInputStream::on_deadline, this);
    while (!done() && !timed_out_) pa_threaded_mainloop_wait(loop_);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    // Asked again instead of answering !timed_out_, so a condition met just as the time ran out
    // still counts as met.
    return done();
  }

  // On the audio thread: a fatal error after the stream was established is reported
  // once, then the callbacks are released.
  void end_with(const std::string& description) {
    // Losing the server can fail both the context and the stream; only the first report gets
    // through.
    if (failed_) return;
    failed_ = true;
    // Wakes a play that is waiting for its answer, so that it ends now instead of at its time
    // bound.
    pa_threaded_mainloop_signal(loop_, 0);
    if (!established_ || closing_) return;
    // Moved into locals, so the callbacks and all they captured are destroyed on return, after the
    // error has been reported. hand_over finds on_data_ empty from then on.
    DataCallback data = std::move(on_data_);
    ErrorCallback error = std::move(on_error_);
    on_data_ = nullptr;
    on_error_ = nullptr;
    // An exception must not travel through libpulse's C frames, which called this.
    try {
      if (error) error(description);
    } catch (...) {
    }
  }

  static void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    self->timed_out_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  // Runs on the audio thread with the lock held. Failed and terminated states are not good ones;
  // the signal is sent for every change because build waits for the states in between to pass.
  static void on_context_state(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const auto state = pa_context_get_state(c);
    if (!PA_CONTEXT_IS_GOOD(state))
      self->end_with("lost the sound server: " + error_text(pa_context_errno(c)));
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  // The stream can end while the connection lives on, for instance when its source is removed, so
  // it is watched separately.
  static void on_stream_state(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const auto state = pa_stream_get_state(s);
    if (!PA_STREAM_IS_GOOD(state))
      self->end_with("the sound server ended the stream: " + error_text(pa_context_errno(self->context_)));
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  // The server hands over fragments of any length; they are cut into device buffers
  // of the configured length.
  static void on_read(pa_stream* s, std::size_t, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    // Drains all that has arrived, since one call may stand for several fragments.
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // No bytes means the queue is empty, and then there is nothing to drop.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // Peeking does not consume, so this size still includes the current fragment: 10000 readable
      // with a fragment of 4000 leaves 6000 beyond it.
      const std::size_t readable = pa_stream_readable_size(s);
      // Null data with a length is a hole in the recording: nothing is delivered for it, but it
      // still has to be dropped to get past it.
      if (data) self->collect(static_cast<const std::uint8_t*>(data), bytes, readable > bytes ? readable - bytes : 0);
      // Invalidates data, so it comes only after collect has delivered or copied every byte.
      pa_stream_drop(s);
    }
  }

  // `beyond`: bytes the server handed over after these, already here. A whole buffer in
  // the server's fragment is handed over where it lies; only the pieces around are copied.
  void collect(const std::uint8_t* data, std::size_t bytes, std::size_t beyond) {
    // With 3840-byte buffers and nothing pending, an aligned fragment of 9000 bytes gives two
    // buffers in place, and the last 1320 bytes are copied. The next fragment first fills the
    // missing 2520.
    const std::size_t size = pending_.size();
    while (bytes > 0) {
      // The receiver reads whole samples through the pointer, so a fragment at an odd address goes
      // through pending_, whose heap memory is suitably aligned.
      const bool aligned = reinterpret_cast<std::uintptr_t>(data) % sample_bytes_ == 0;
      if (pending_bytes_ == 0 && bytes >= size && aligned) {
        hand_over(data, bytes - size + beyond);
        data += size;
        bytes -= size;
        continue;
      }
      const std::size_t take = std::min(bytes, size - pending_bytes_);
      std::memcpy(pending_.data() + pending_bytes_, data, take);
      pending_bytes_ += take;
      data += take;
      bytes -= take;
      if (pending_bytes_ < size) continue;
      // Marked empty first; the bytes themselves stay until the next copy, which comes after the
      // callback has returned.
      pending_bytes_ = 0;
      hand_over(pending_.data(), bytes + beyond);
    }
  }

  // One device buffer; `after`: bytes already here behind it.
  void hand_over(const std::uint8_t* buffer, std::size_t after) {
    if (!on_data_) return;
    try {
      // The length counts samples over all channels, not frames: 3840 bytes of stereo F32 are 960
      // samples. The last value tells whether another whole buffer is already waiting. The pointer
      // holds only during the call.
      on_data_(InputData{format_, buffer, pending_.size() / sample_bytes_, after >= pending_.size()});
    } catch (...) {
    }
  }

  std::shared_ptr<const PulseOptions> options_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  SampleFormat format_ = SampleFormat::F32;
  std::size_t sample_bytes_ = 4;
  std::vector<std::uint8_t> pending_;  // one device buffer being filled (audio thread)
  // Bytes of pending_ in use; below its size whenever collect returns, and carried over to the
  // next fragment.
  std::size_t pending_bytes_ = 0;
  // Owned, as are the context and stream; null until build creates them.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Under the mainloop lock.
  bool established_ = false;
  // Set once by end_with and never cleared: a stream that has ended cannot be played again.
  bool failed_ = false;
  bool closing_ = false;
  // Belongs to the wait in progress, which resets it at its start.
  bool timed_out_ = false;
};

// ---- devices ----

class PulseDevice final : public Device {
public:
  // Holds a copy of what the server reported at listing time; later changes there do not show up
  // here.
  PulseDevice(std::shared_ptr<const PulseOptions> options, EndpointFacts facts, bool input)
      : options_(std::move(options)), facts_(std::move(facts)), input_(input) {}

  std::expected<std::string, std::string> name() const override {
    return facts_.description.empty() ? facts_.name : facts_.description;
  }

  // The server's own name, which build_input_stream uses to open the source; the friendly
  // description would not do for that.
  std::string key() const override { return facts_.name; }

  std::expected<StreamConfig, std::string> default_input_config() const override {
    if (!input_) return std::unexpected(std::string("not an input device"));
    return StreamConfig{facts_.sample.channels, facts_.sample.rate,
                        our_format(facts_.sample.format).value_or(SampleFormat::F32)};
  }

  // The server converts rate, format and channel count, so the ranges are not limited to the
  // device's own values. A 6-channel source offers 1, 2 and 6 channels in two formats, six ranges;
  // a stereo one offers four.
  std::expected<std::vector<ConfigRange>, std::string> supported_input_configs() const override {
    if (!input_) return std::unexpected(std::string("not an input device"));
    std::vector<std::uint16_t> counts{1, 2};
    if (facts_.sample.channels > 2) counts.push_back(facts_.sample.channels);
    std::vector<ConfigRange> out;
    for (auto channels : counts)
      for (auto format : {SampleFormat::F32, SampleFormat::I16}) out.push_back({channels, 1, PA_RATE_MAX, format});
    return out;
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                              DataCallback on_data,
                                                                              ErrorCallback on_error) override {
    if (!input_) return std::unexpected(std::string("not an input device"));
    auto stream = std::make_unique<PulseInputStream>(options_, std::move(on_data), std::move(on_error));
    // On failure the half-built stream is destroyed on return, which closes its connection and
    // thread.
    if (auto built = stream->build(facts_.name, config, &facts_.map); !built)
      return std::unexpected(std::move(built.error()));
    return stream;
  }

private:
  std::shared_ptr<const PulseOptions> options_;
  EndpointFacts facts_;
  bool input_;
};

}  // namespace

// Shared with the devices and streams, which may outlive the host.
PulseHost::PulseHost(PulseOptions options) : options_(std::make_shared<const PulseOptions>(std::move(options))) {}

// All queries go through one session, each only if those before it succeeded. On failure both
// lists carry the same error and the defaults stay null.
DeviceSnapshot PulseHost::snapshot() {
  DeviceSnapshot out;
  PulseSession session(options_->server, options_->timeout, options_->client_name);
  ServerFacts server;
  Listing sources, sinks;
  if (session.ok()) session.finish(pa_context_get_server_info(session.context(), &on_server_info, &server));
  if (session.ok()) session.finish(pa_context_get_source_info_list(session.context(), &on_source_info, &sources));
  if (session.ok()) session.finish(pa_context_get_sink_info_list(session.context(), &on_sink_info, &sinks));
  if (sources.failed || sinks.failed) session.fail("the server refused the device list");
  if (!session.ok()) {
    out.inputs = std::unexpected(session.error());
    out.outputs = std::unexpected(session.error());
    return out;
  }
  DeviceList inputs, outputs;
  for (auto& facts : sources.items) {
    if (facts.monitor) continue;
    // Compared before facts is moved into the device, which leaves its name unspecified.
    const bool is_default = facts.name == server.default_source;
    auto device = std::make_shared<PulseDevice>(options_, std::move(facts), true);
    if (is_default) out.default_input = device;
    inputs.push_back(std::move(device));
  }
  for (auto& facts : sinks.items) {
    const bool is_default = facts.name == server.default_sink;
    auto device = std::make_shared<PulseDevice>(options_, std::move(facts), false);
    if (is_default) out.default_output = device;
    outputs.push_back(std::move(device));
  }
  out.inputs = std::move(inputs);
  out.outputs = std::move(outputs);
  return out;
}

// Each of these four takes a new snapshot with its own connection. To get lists and defaults that
// belong together, call snapshot once.
std::expected<DeviceList, std::string> PulseHost::input_devices() { return snapshot().inputs; }
std::expected<DeviceList, std::string> PulseHost::output_devices() { return snapshot().outputs; }
std::shared_ptr<Device> PulseHost::default_input_device() { return snapshot().default_input; }
std::shared_ptr<Device> PulseHost::default_output_device() { return snapshot().default_output; }

}  // namespace kavo::platform::pulse
