// A private PulseAudio daemon for tests: user mode, no D-Bus, a native socket in a temp
// folder, and the modules the test names. Pipe sources can be fed a known signal, paced
// like a device, from a writer thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace kavo::test {

// A stereo s16le 48 kHz pipe source "name" described as `description`, fed from `fifo`.
inline std::string pipe_source(const std::filesystem::path& fifo, const std::string& name,
                               const std::string& description) {
  return "load-module module-pipe-source source_name=" + name + " file=" + fifo.string() +
         " format=s16le rate=48000 channels=2 source_properties=device.description=" + description;
}

// The set-up most tests share: two stereo s16le pipe sources described "Mic" (mic0 the
// default), a float 440 Hz sine source, and a null sink "Speakers" (the default), whose
// monitor is not an input.
inline std::vector<std::string> two_mics_and_speakers() {
  return {
      "load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers",
      pipe_source("{dir}/mic0.fifo", "mic0", "Mic"),
      pipe_source("{dir}/mic1.fifo", "mic1", "Mic"),
      "load-module module-sine-source source_name=sine rate=48000 frequency=440",
      "set-default-source mic0",
      "set-default-sink speakers",
  };
}

class PulseDaemon {
public:
  // `lines`: the script after the native protocol module ({dir} is replaced by the folder).
  explicit PulseDaemon(std::vector<std::string> lines) {
    ::signal(SIGPIPE, SIG_IGN);  // a feeder may outlive the daemon's end of a FIFO
    std::string script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket().string() + "\n";
    for (auto line : lines) {
      for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;) line.replace(at, 5, dir_.path().string());
      script += line + "\n";
    }
    dir_.write("test.pa", script);
    std::filesystem::create_directories(dir_.path() / "home");
    std::filesystem::create_directories(dir_.path() / "run");
    ::chmod((dir_.path() / "run").c_str(), 0700);
    start();
  }
  ~PulseDaemon() {
    feeders_.clear();
    resume();
    child_.stop();
  }
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  bool ready() const { return ready_; }
  std::string server() const { return "unix:" + socket().string(); }
  std::filesystem::path dir() const { return dir_.path(); }
  std::filesystem::path socket() const { return dir_.path() / "native"; }

  // A new daemon on the same socket and script, after the old one ended.
  bool restart() {
    kill();
    child_.stop();
    std::error_code ec;
    std::filesystem::remove(socket(), ec);
    // The pipe sources make their FIFOs anew; the feeders find them again.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), ec))
      if (entry.is_fifo(ec)) std::filesystem::remove(entry.path(), ec);
    start();
    return ready_;
  }

  // What `pactl args...` prints against this daemon; nullopt when it fails.
  std::optional<std::string> pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return output_of(argv, {{"PULSE_SERVER", server()}, {"HOME", (dir_.path() / "home").string()}});
  }

  void kill() {
    resume();
    if (child_.pid() > 0) ::kill(child_.pid(), SIGKILL);
    child_.wait_exit(5s);
  }
  void pause() {
    if (child_.pid() > 0 && ::kill(child_.pid(), SIGSTOP) == 0) paused_ = true;
  }
  void resume() {
    if (paused_ && child_.pid() > 0) ::kill(child_.pid(), SIGCONT);
    paused_ = false;
  }

  // Writes s16le stereo 48 kHz frames to `fifo` at the pace of a device, 10 ms at a time:
  // the left channel a sine of `hz` at `amplitude` (of full scale), the right one silent.
  void feed_sine(const std::filesystem::path& fifo, double hz, double amplitude) {
    feed(fifo, [hz, amplitude](std::uint64_t n) {
      const double t = static_cast<double>(n) / 48000.0;
      return Frame{static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * t))), 0};
    });
  }
  // The same pacing with any signal: `frame(n)` gives the n-th stereo frame. The time the
  // first frame was due (the pace counts from it) is returned once it has been written.
  using Frame = std::pair<std::int16_t, std::int16_t>;
  const std::atomic<std::int64_t>& feed(const std::filesystem::path& fifo, std::function<Frame(std::uint64_t)> frame) {
    feeders_.push_back(std::make_unique<Feeder>(fifo, std::move(frame)));
    return feeders_.back()->first_write_ns;
  }

private:
  void start() {
    child_ = Child({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
                    "--use-pid-file=no", "--log-target=stderr", "--log-level=error", "-F",
                    (dir_.path() / "test.pa").string()},
                   {{"HOME", (dir_.path() / "home").string()},
                    {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
                    {"XDG_CONFIG_HOME", (dir_.path() / "home").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                    {"DISPLAY", ""}});
    ready_ = child_.running() &&
             wait_until([&] { return std::filesystem::exists(socket()) && pactl({"info"}).has_value(); }, 20s);
  }

  class Feeder {
  public:
    Feeder(std::filesystem::path fifo, std::function<Frame(std::uint64_t)> frame)
        : frame_(std::move(frame)), thread_([this, fifo] { run(fifo); }) {}
    ~Feeder() {
      stop_ = true;
      thread_.join();
    }
    // steady_clock nanoseconds of when the first frame was due; 0 before its write.
    std::atomic<std::int64_t> first_write_ns{0};

  private:
    void run(const std::filesystem::path& fifo) {
      int fd = -1;
      auto open_fifo = [&] {
        while (!stop_ && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
          std::this_thread::sleep_for(10ms);
      };
      open_fifo();
      std::uint64_t n = 0;
      auto next = std::chrono::steady_clock::now();
      std::vector<std::int16_t> frames(2 * 480);
      while (!stop_) {
        for (std::size_t i = 0; i < 480; ++i, ++n) std::tie(frames[2 * i], frames[2 * i + 1]) = frame_(n);
        // The pace's own origin, not a clock read after the frames were made: making them
        // takes milliseconds in a sanitized build, which would put every frame that much early.
        if (n == 480) first_write_ns = next.time_since_epoch().count();
        if (::write(fd, frames.data(), frames.size() * sizeof(std::int16_t)) < 0 && errno == EPIPE) {
          ::close(fd);  // the daemon ended: wait for the next one
          fd = -1;
          open_fifo();
          next = std::chrono::steady_clock::now();
        }
        next += 10ms;
        std::this_thread::sleep_until(next);  // the device's own clock
      }
      if (fd >= 0) ::close(fd);
    }
    std::function<Frame(std::uint64_t)> frame_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  TempDir dir_;
  Child child_;
  bool ready_ = false;
  bool paused_ = false;
  std::vector<std::unique_ptr<Feeder>> feeders_;
};

// The dominant frequency of mono samples by zero crossings, and their RMS (both of the
// middle part, away from start-up).
struct SignalFacts {
  double hz = 0;
  double rms = 0;  // of full scale
  double peak = 0;
};
inline SignalFacts signal_facts(const std::vector<std::int16_t>& samples, double rate) {
  SignalFacts f;
  if (samples.size() < 4) return f;
  std::size_t crossings = 0;
  double sum = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  for (auto s : samples) {
    sum += static_cast<double>(s) * s;
    f.peak = std::max(f.peak, std::abs(static_cast<double>(s)) / 32768.0);
  }
  f.hz = static_cast<double>(crossings) / 2.0 / (static_cast<double>(samples.size()) / rate);
  f.rms = std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
  return f;
}

}  // namespace kavo::test
