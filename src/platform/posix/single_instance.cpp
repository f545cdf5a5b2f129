#include "platform/posix/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "util/diag.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace kavo::platform::posix {

namespace {

constexpr std::uint32_t kMaxMessageBytes = 1 << 20;
constexpr char kAck = 0x06;
constexpr std::chrono::milliseconds kClaimPatience{5000};
constexpr std::chrono::milliseconds kRetryPause{20};
constexpr int kIoTimeoutSeconds = 5;

std::string sys_error(std::string_view what, int err) {
  return std::string(what) + ": " + util::os_error_text(err);
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

void set_io_timeouts(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<uid_t, std::string> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::unexpected(sys_error("SO_PEERCRED", errno));
  return cred.uid;
}

// 0, or the errno of the send that failed.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::expected<void, std::string> read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n == 0) return std::unexpected(std::string("connection closed early"));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error("recv", errno));
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// A failed send or receive because the other end is gone.
bool peer_gone(int err) { return err == EPIPE || err == ECONNRESET; }

enum class SendOutcome { Delivered, NoListener, Dropped };

// Hands `message` to the listener of `path`. NoListener: nothing listens there (yet).
// Dropped: the listener closed the connection without an answer, as an instance does
// when it ends while the message is on its way.
std::expected<SendOutcome, std::string> send_to_running(const std::filesystem::path& path,
                                                        const InstanceMessage& message) {
  auto addr = socket_address(path);
  if (!addr) return std::unexpected(addr.error());
  // The listener refuses a longer message without an answer.
  const std::string frame = encode_instance_message(message);
  if (frame.size() - 4 > kMaxMessageBytes)
    return std::unexpected("argument list too long to hand over: " + std::to_string(frame.size() - 4) + " bytes");
  util::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(sys_error("socket", errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ECONNREFUSED) return SendOutcome::NoListener;
    return std::unexpected(sys_error("connect " + path.native(), err));
  }
  auto uid = peer_uid(fd.get());
  if (!uid) return std::unexpected(uid.error());
  if (*uid != ::geteuid()) return std::unexpected("instance socket is held by uid " + std::to_string(*uid));
  set_io_timeouts(fd.get());
  if (const int err = write_all(fd.get(), frame); err != 0) {
    if (peer_gone(err)) return SendOutcome::Dropped;
    return std::unexpected(sys_error("send", err));
  }
  char ack = 0;
  ssize_t n = 0;
  do n = ::recv(fd.get(), &ack, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == 0 || (n < 0 && peer_gone(errno))) return SendOutcome::Dropped;
  if (n < 0) return std::unexpected("running instance did not acknowledge: " + sys_error("recv", errno));
  if (ack != kAck) return std::unexpected(std::string("running instance did not acknowledge: bad answer"));
  return SendOutcome::Delivered;
}

}  // namespace

std::filesystem::path instance_socket_dir(std::string_view identifier, const EnvLookup& env) {
  if (auto runtime = xdg_runtime_dir(env)) return *runtime / identifier;
  return std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::geteuid()));
}

std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir) {
  const char* p = dir.c_str();
  if (::mkdir(p, 0700) == 0) {
    ::chmod(p, 0700);  // the umask may have taken owner bits away
  } else if (errno != EEXIST) {
    return std::unexpected(sys_error("cannot create " + dir.native(), errno));
  }
  struct stat st {};
  if (::lstat(p, &st) != 0) return std::unexpected(sys_error("cannot inspect " + dir.native(), errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected("refusing " + dir.native() + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected("refusing " + dir.native() + ": not a folder");
  if (st.st_uid != ::geteuid())
    return std::unexpected("refusing " + dir.native() + ": owned by uid " + std::to_string(st.st_uid));
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::unexpected("refusing " + dir.native() + ": mode " + mode + ", expected 0700");
  }
  return {};
}

std::string encode_instance_message(const InstanceMessage& message) {
  util::Json doc = util::Json::object();
  doc["argv"] = message.argv;
  doc["cwd"] = message.cwd;
  const std::string body = doc.dump(-1, ' ', false, util::Json::error_handler_t::replace);
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(4 + body.size());
  out.push_back(static_cast<char>((n >> 24) & 0xFF));
  out.push_back(static_cast<char>((n >> 16) & 0xFF));
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
  out += body;
  return out;
}

std::expected<InstanceMessage, std::string> decode_instance_message(std::string_view json) {
  auto doc = util::parse_strict(json);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(std::string("message is not an object"));
  auto argv = doc->find("argv");
  auto cwd = doc->find("cwd");
  if (argv == doc->end() || !argv->is_array()) return std::unexpected(std::string("message without argv list"));
  if (cwd == doc->end() || !cwd->is_string()) return std::unexpected(std::string("message without cwd"));
  InstanceMessage out;
  for (const auto& a : *argv) {
    if (!a.is_string()) return std::unexpected(std::string("argv holds a non-text element"));
    out.argv.push_back(a.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  return out;
}

std::expected<InstanceMessage, std::string> receive_instance_message(int fd, uid_t allowed_uid) {
  auto uid = peer_uid(fd);
  if (!uid) return std::unexpected(uid.error());
  if (*uid != allowed_uid) return std::unexpected("peer of uid " + std::to_string(*uid) + " refused");
  set_io_timeouts(fd);
  unsigned char len_bytes[4];
  if (auto st = read_exact(fd, reinterpret_cast<char*>(len_bytes), 4); !st) return std::unexpected(st.error());
  const std::uint32_t len = (std::uint32_t{len_bytes[0]} << 24) | (std::uint32_t{len_bytes[1]} << 16) |
                            (std::uint32_t{len_bytes[2]} << 8) | std::uint32_t{len_bytes[3]};
  if (len > kMaxMessageBytes) return std::unexpected("message of " + std::to_string(len) + " bytes refused");
  std::string body(len, '\0');
  if (auto st = read_exact(fd, body.data(), body.size()); !st) return std::unexpected(st.error());
  auto message = decode_instance_message(body);
  if (!message) return std::unexpected(message.error());
  if (const int err = write_all(fd, std::string_view(&kAck, 1)); err != 0) return std::unexpected(sys_error("send", err));
  return message;
}

struct SingleInstance::Impl {
  std::filesystem::path socket_path;
  util::unique_fd lock_fd;
  util::unique_fd listen_fd;
  util::unique_fd wake_read;
  util::unique_fd wake_write;
  std::thread listener;

  std::mutex mutex;
  Handler handler;
  std::deque<InstanceMessage> queued;

  void deliver(InstanceMessage message) {
    std::lock_guard lock(mutex);
    if (handler)
      handler(std::move(message));
    else
      queued.push_back(std::move(message));
  }

  void listen_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        util::diag(std::string("[single_instance] ") + sys_error("poll", errno));
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      util::unique_fd conn(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) continue;
      auto message = receive_instance_message(conn.get(), ::geteuid());
      conn.reset();
      if (!message) {
        util::diag("[single_instance] message dropped: " + message.error());
        continue;
      }
      deliver(std::move(*message));
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
  if (impl_->listener.joinable()) {
    const char wake = 1;
    (void)!::write(impl_->wake_write.get(), &wake, 1);
    impl_->listener.join();
  }
  impl_->listen_fd.reset();
  ::unlink(impl_->socket_path.c_str());  // still ours: the claim is released only below
  impl_->lock_fd.reset();
}

void SingleInstance::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
  while (!impl_->queued.empty()) {
    auto message = std::move(impl_->queued.front());
    impl_->queued.pop_front();
    impl_->handler(std::move(message));
  }
}

// The claim is an exclusive lock on a file beside the socket, held for the life of the
// instance; only its holder binds the socket, so two starts can never both listen and a
// socket left by a dead instance is simply replaced.
std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(const std::filesystem::path& dir,
                                                                                 const InstanceMessage& message) {
  if (auto st = prepare_private_dir(dir); !st) return std::unexpected(st.error());
  auto impl = std::make_unique<Impl>();
  impl->socket_path = dir / "instance.sock";
  auto addr = socket_address(impl->socket_path);
  if (!addr) return std::unexpected(addr.error());
  const auto lock_path = dir / "instance.lock";
  impl->lock_fd = util::unique_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!impl->lock_fd) return std::unexpected(sys_error("cannot open " + lock_path.native(), errno));

  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  for (;;) {
    if (::flock(impl->lock_fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(sys_error("flock " + lock_path.native(), errno));
    // Another instance holds the claim: hand the message over once it listens.
    auto sent = send_to_running(impl->socket_path, message);
    if (!sent) return std::unexpected(sent.error());
    if (*sent == SendOutcome::Delivered) return std::unique_ptr<SingleInstance>{};
    // Nobody listens yet, or the instance is ending: try the claim again.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(*sent == SendOutcome::Dropped
                                 ? "the running instance on " + impl->socket_path.native() + " did not take the message"
                                 : "the running instance does not listen on " + impl->socket_path.native());
    std::this_thread::sleep_for(kRetryPause);
  }

  if (::unlink(impl->socket_path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(sys_error("cannot remove stale " + impl->socket_path.native(), errno));
  impl->listen_fd = util::unique_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listen_fd) return std::unexpected(sys_error("socket", errno));
  if (::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(sys_error("bind " + impl->socket_path.native(), errno));
  if (::listen(impl->listen_fd.get(), 8) != 0) return std::unexpected(sys_error("listen", errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(sys_error("pipe", errno));
  impl->wake_read = util::unique_fd(wake[0]);
  impl->wake_write = util::unique_fd(wake[1]);
  Impl* raw = impl.get();
  impl->listener = std::thread([raw] { raw->listen_loop(); });
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

}  // namespace kavo::platform::posix
