/*
 * Scripted audio devices and hand-driven input streams stand in for real hardware here. A host
 * hands out devices, and a device builds a stream in two halves: a handle the caller owns, and a
 * shared record the test keeps, through which it pushes samples and errors into the caller's
 * callbacks. The record sits in both the device's list and the host-wide log, so it outlives the
 * handle. Samples arrive only after the handle's play() succeeds and until the handle is destroyed
 * or a fatal error releases the callbacks. Host, device, stream and log each lock their own mutex.
 */
#include "platform/fake/fake_audio_host.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace kavo::platform::fake {

namespace {

class FakeInputStream final : public audio::InputStream {
public:
  FakeInputStream(std::shared_ptr<FakeStream> stream, std::optional<std::string> play_error)
      : stream_(std::move(stream)), play_error_(std::move(play_error)) {}
  // Blocks while a callback of this stream runs on another thread. A callback must not destroy its
  // own handle: its thread already holds the non-recursive stream mutex.
  ~FakeInputStream() override { stream_->drop(); }

  std::expected<void, std::string> play() override {
    // The error was copied when the stream was built, so a later set_script() does not change it.
    // On failure the stream stays not playing and deliveries return false.
    if (play_error_) return std::unexpected(*play_error_);
    stream_->set_playing();
    return {};
  }
  void set_delivery_period(std::chrono::milliseconds period) override { stream_->set_delivery_period(period); }

private:
  std::shared_ptr<FakeStream> stream_;
  std::optional<std::string> play_error_;
};

}  // namespace

// ---- FakeStream ----

FakeStream::FakeStream(std::string device, StreamConfig config, audio::DataCallback on_data,
                       audio::ErrorCallback on_error)
    : device_(std::move(device)), config_(config), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

bool FakeStream::playing() const {
  std::lock_guard lock(mutex_);
  // drop() leaves playing_ set, so both flags are needed. After fail() this can still be true
  // although nothing can be delivered.
  return playing_ && !dropped_;
}

bool FakeStream::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool FakeStream::released() const {
  std::lock_guard lock(mutex_);
  return !on_data_ && !on_error_;
}

bool FakeStream::deliver_raw(SampleFormat format, const void* samples, std::size_t count, bool more) {
  std::lock_guard lock(mutex_);
  // The on_data_ test covers a stream ended by fail(), which changes neither flag.
  if (!playing_ || dropped_ || !on_data_) return false;
  // Runs under the mutex, so the callback must not call back into this stream. `samples` points
  // into the caller's vector, and neither format nor count is checked against config_.
  on_data_(audio::InputData{format, samples, count, more});
  return true;
}

// With three buffers, `more` is true, true, false; with ends = false it is true for all three. The
// lock is taken per buffer, so a drop can cut a burst short: the result is then false though
// earlier buffers arrived. An empty burst returns true even on a stopped stream.
bool FakeStream::deliver_burst(const std::vector<std::vector<std::int16_t>>& buffers, bool ends) {
  for (std::size_t i = 0; i < buffers.size(); ++i)
    if (!deliver_raw(SampleFormat::I16, buffers[i].data(), buffers[i].size(), !ends || i + 1 < buffers.size()))
      return false;
  return true;
}

bool FakeStream::deliver(const std::vector<float>& samples) {
  return deliver_raw(SampleFormat::F32, samples.data(), samples.size());
}
bool FakeStream::deliver(const std::vector<std::int16_t>& samples) {
  return deliver_raw(SampleFormat::I16, samples.data(), samples.size());
}
bool FakeStream::deliver(const std::vector<std::uint16_t>& samples) {
  return deliver_raw(SampleFormat::U16, samples.data(), samples.size());
}

void FakeStream::fail(const std::string& description) {
  std::lock_guard lock(mutex_);
  // Makes a second fail(), or one after drop(), do nothing. The stream need not be playing.
  if (!on_error_ && !on_data_) return;
  if (on_error_) on_error_(description);
  on_data_ = nullptr;
  on_error_ = nullptr;
}

void FakeStream::report_error(const std::string& description) {
  std::lock_guard lock(mutex_);
  if (on_error_) on_error_(description);
}

void FakeStream::set_playing() {
  std::lock_guard lock(mutex_);
  playing_ = true;
}

std::optional<std::chrono::milliseconds> FakeStream::delivery_period() const {
  std::lock_guard lock(mutex_);
  return delivery_period_;
}

void FakeStream::set_delivery_period(std::chrono::milliseconds period) {
  std::lock_guard lock(mutex_);
  delivery_period_ = period;
}

void FakeStream::drop() {
  std::lock_guard lock(mutex_);
  dropped_ = true;
  on_data_ = nullptr;
  on_error_ = nullptr;
}

// ---- FakeDevice ----

FakeDevice::FakeDevice(FakeDeviceScript script, std::shared_ptr<FakeStreamLog> log)
    : script_(std::move(script)), log_(std::move(log)) {}

// Built from the object's address: stable for the device's lifetime, unaffected by set_script(),
// and distinct for two live devices with the same name.
std::string FakeDevice::key() const { return "fake:" + std::to_string(reinterpret_cast<std::uintptr_t>(this)); }

std::expected<std::string, std::string> FakeDevice::name() const {
  std::lock_guard lock(mutex_);
  if (script_.name_error) return std::unexpected(*script_.name_error);
  return script_.name;
}

std::expected<StreamConfig, std::string> FakeDevice::default_input_config() const {
  std::lock_guard lock(mutex_);
  if (script_.default_config_error) return std::unexpected(*script_.default_config_error);
  return script_.default_config;
}

std::expected<std::vector<ConfigRange>, std::string> FakeDevice::supported_input_configs() const {
  std::lock_guard lock(mutex_);
  if (script_.ranges_error) return std::unexpected(*script_.ranges_error);
  return script_.ranges;
}

std::expected<std::unique_ptr<audio::InputStream>, std::string> FakeDevice::build_input_stream(
    const StreamConfig& config, audio::DataCallback on_data, audio::ErrorCallback on_error) {
  std::shared_ptr<FakeStream> stream;
  std::optional<std::string> play_error;
  {
    std::lock_guard lock(mutex_);
    // Checked before the stream exists, so a failed build leaves no entry in streams_ or the log.
    // The requested config is not compared with the scripted ranges.
    if (script_.build_error) return std::unexpected(*script_.build_error);
    stream = std::make_shared<FakeStream>(script_.name, config, std::move(on_data), std::move(on_error));
    play_error = script_.play_error;
    streams_.push_back(stream);
  }
  // The device lock is already released here, so the two mutexes are never held together. A device
  // made without a log still builds streams.
  if (log_) {
    std::lock_guard lock(log_->mutex);
    log_->streams.push_back(stream);
  }
  return std::make_unique<FakeInputStream>(std::move(stream), std::move(play_error));
}

// Affects later queries and builds; streams already built keep their device name and play error.
void FakeDevice::set_script(FakeDeviceScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

FakeDeviceScript FakeDevice::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

std::vector<std::shared_ptr<FakeStream>> FakeDevice::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

// ---- FakeAudioHost ----

namespace {
audio::DeviceList as_list(const std::vector<std::shared_ptr<FakeDevice>>& devices) {
  return audio::DeviceList(devices.begin(), devices.end());
}
}  // namespace

std::expected<audio::DeviceList, std::string> FakeAudioHost::input_devices() {
  // Called before locking, so changes the hook makes to the host already show in this answer.
  call_hook();
  std::lock_guard lock(mutex_);
  if (input_error_) return std::unexpected(*input_error_);
  return as_list(inputs_);
}

std::expected<audio::DeviceList, std::string> FakeAudioHost::output_devices() {
  call_hook();
  std::lock_guard lock(mutex_);
  if (output_error_) return std::unexpected(*output_error_);
  return as_list(outputs_);
}

std::shared_ptr<audio::Device> FakeAudioHost::default_input_device() {
  call_hook();
  std::lock_guard lock(mutex_);
  return default_input_;
}

std::shared_ptr<audio::Device> FakeAudioHost::default_output_device() {
  call_hook();
  std::lock_guard lock(mutex_);
  return default_output_;
}

// Needs no host lock: it only copies the log_ pointer, which is set at construction and not
// reassigned.
std::shared_ptr<FakeDevice> FakeAudioHost::make_device(FakeDeviceScript script) {
  return std::make_shared<FakeDevice>(std::move(script), log_);
}

std::shared_ptr<FakeDevice> FakeAudioHost::add_input(FakeDeviceScript script) {
  auto device = make_device(std::move(script));
  std::lock_guard lock(mutex_);
  inputs_.push_back(device);
  return device;
}

std::shared_ptr<FakeDevice> FakeAudioHost::add_output(FakeDeviceScript script) {
  auto device = make_device(std::move(script));
  std::lock_guard lock(mutex_);
  outputs_.push_back(device);
  return device;
}

void FakeAudioHost::remove(const std::shared_ptr<FakeDevice>& device) {
  std::lock_guard lock(mutex_);
  std::erase(inputs_, device);
  std::erase(outputs_, device);
  // No other device is promoted, so the default lookup returns null until a new default is set.
  if (default_input_ == device) default_input_ = nullptr;
  if (default_output_ == device) default_output_ = nullptr;
}

void FakeAudioHost::set_default_input(std::shared_ptr<FakeDevice> device) {
  std::lock_guard lock(mutex_);
  default_input_ = std::move(device);
}

void FakeAudioHost::set_default_output(std::shared_ptr<FakeDevice> device) {
  std::lock_guard lock(mutex_);
  default_output_ = std::move(device);
}

// Hides the list without clearing it: nullopt brings the same devices back. The default lookup
// ignores this error.
void FakeAudioHost::set_input_enumeration_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  input_error_ = std::move(error);
}

void FakeAudioHost::set_output_enumeration_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  output_error_ = std::move(error);
}

void FakeAudioHost::set_on_call(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_call_ = std::move(hook);
}

void FakeAudioHost::call_hook() const {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock but run outside it, so the hook may block or call the host's setters,
    // even replace itself, without deadlock. A hook that always queries the host would recurse
    // without end.
    hook = on_call_;
  }
  if (hook) hook();
}

std::vector<std::shared_ptr<FakeStream>> FakeAudioHost::streams() const {
  // The log has its own mutex because devices append to it without going through the host.
  std::lock_guard lock(log_->mutex);
  return log_->streams;
}

}  // namespace kavo::platform::fake
