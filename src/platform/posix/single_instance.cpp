/*
 * Lets one start of a program hold a claim on a folder, while later starts hand their argument
 * list and working folder to the holder over a Unix socket. claim() tries a file lock: the winner
 * binds the socket and starts a listener thread, a loser sends its message and gets a null pointer
 * once it is acknowledged. A message is a 4-byte length and a JSON body, answered by one byte. The
 * listener polls the socket, a wake pipe and its open peers, and passes decoded messages to the
 * handler, or to a queue until set_handler() installs one. Tearing down runs in a fixed order:
 * stop the thread, remove the socket, release the lock.
 */
#include "platform/posix/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "util/diag.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace kavo::platform::posix {

namespace {

// Counts the body alone, not the 4 length bytes. The sender and FrameReader both test against it,
// so they must keep using the same quantity.
constexpr std::uint32_t kMaxMessageBytes = 1 << 20;
constexpr char kAck = 0x06;
constexpr std::chrono::milliseconds kClaimPatience{5000};
constexpr std::chrono::milliseconds kRetryPause{20};
// Used in two ways: as the limit of each single call on a blocking socket, and as the total time a
// listener peer has from its acceptance.
constexpr int kIoTimeoutSeconds = 5;
// Peers the listener serves at once; a connection beyond them is closed unanswered and
// its sender tries again.
constexpr std::size_t kMaxPeers = 64;

std::string sys_error(std::string_view what, int err) {
  return std::string(what) + ": " + util::os_error_text(err);
}

// The path must fit with its terminator: where sun_path has 108 bytes, as on Linux, 107 characters
// pass and 108 are refused. A cut path would name a different socket.
std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// A call that runs out of time fails with EAGAIN, which on a blocking socket therefore means a
// timeout.
void set_io_timeouts(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The kernel recorded these credentials when the connection was set up, so they do not depend on
// anything the peer sends.
std::expected<uid_t, std::string> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::unexpected(sys_error("SO_PEERCRED", errno));
  return cred.uid;
}

// 0, or the errno of the send that failed.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into EPIPE, which peer_gone() recognises. A
    // send may take just part of the bytes, so the loop goes on with the rest.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// One framed message as it comes in: a 4-byte big-endian length, then that many bytes.
class FrameReader {
public:
  // Bytes still to read; 0 once the frame is whole or its length was refused.
  std::size_t missing() const {
    if (refused()) return 0;
    // Until the length is known only the rest of the prefix is asked for, so a read never runs
    // from the prefix into the body.
    if (bytes_.size() < 4) return 4 - bytes_.size();
    // With a length of 10 and 7 bytes held, 4 + 10 - 7 = 7 are still to come.
    return 4 + length_ - bytes_.size();
  }
  // Takes bytes read, at most missing() of them.
  void take(const char* data, std::size_t size) {
    bytes_.append(data, size);
    // Reached exactly at 4 because missing() stops the first reads there. Bytes 00 00 01 02 give
    // 258; reading them as unsigned keeps values from 0x80 up from being sign-extended.
    if (bytes_.size() == 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
      length_ = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
                std::uint32_t{b[3]};
    }
  }
  bool refused() const { return bytes_.size() >= 4 && length_ > kMaxMessageBytes; }
  // missing() is 0 for a refused frame too, so that case has to be ruled out separately.
  bool whole() const { return bytes_.size() >= 4 && missing() == 0 && !refused(); }
  std::uint32_t length() const { return length_; }
  // For a whole frame only: substr(4) throws while fewer than 4 bytes are held. The view points
  // into this reader and ends with it.
  std::string_view body() const { return std::string_view(bytes_).substr(4); }

private:
  std::string bytes_;
  std::uint32_t length_ = 0;
};

// More means read again at once, after progress or an interrupted call. WouldBlock means the
// socket has nothing now: the listener goes back to poll, the blocking reader treats it as a
// timeout.
enum class ReadStep { More, Whole, WouldBlock };

// One receive into `frame`. The error ends the connection.
std::expected<ReadStep, std::string> read_step(int fd, FrameReader& frame) {
  char buf[16384];
  // The frame must still miss bytes here: a receive of size 0 returns 0 and would be taken for a
  // closed connection. The cap also keeps bytes after the frame unread.
  const ssize_t n = ::recv(fd, buf, std::min(frame.missing(), sizeof buf), 0);
  if (n == 0) return std::unexpected(std::string("connection closed early"));
  if (n < 0) {
    if (errno == EINTR) return ReadStep::More;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadStep::WouldBlock;
    return std::unexpected(sys_error("recv", errno));
  }
  frame.take(buf, static_cast<std::size_t>(n));
  // An oversized length is caught as soon as the prefix is complete, before any of the body is
  // read or stored.
  if (frame.refused()) return std::unexpected("message of " + std::to_string(frame.length()) + " bytes refused");
  return frame.whole() ? ReadStep::Whole : ReadStep::More;
}

// Decodes a whole frame and acknowledges it. A message read whole is kept even when the
// acknowledgement cannot be sent: the peer may have left without waiting for it.
std::expected<InstanceMessage, std::string> take_message(int fd, const FrameReader& frame) {
  // Decoding comes before the acknowledgement, so a sender never gets one for a message that could
  // not be understood.
  auto message = decode_instance_message(frame.body());
  if (!message) return std::unexpected(message.error());
  ssize_t n = 0;
  // MSG_DONTWAIT keeps a peer that does not read from holding up the caller, even on a blocking
  // socket.
  do n = ::send(fd, &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n != 1) util::diag("[single_instance] message taken, acknowledgement not sent: " + sys_error("send", errno));
  return message;
}

// A failed send or receive because the other end is gone.
bool peer_gone(int err) { return err == EPIPE || err == ECONNRESET; }

// claim() tries again after NoListener and Dropped, and stops on Delivered. Failures that a retry
// is not meant to cover come back as the error string instead.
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
  // Takes off the prefix to compare the body: 1048576 bytes pass, one more fails. Without this
  // test the listener's silent refusal would look like Dropped, and claim() would retry until its
  // patience ran out.
  if (frame.size() - 4 > kMaxMessageBytes)
    return std::unexpected("argument list too long to hand over: " + std::to_string(frame.size() - 4) + " bytes");
  util::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(sys_error("socket", errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    const int err = errno;
    // ENOENT: the socket file is not made yet or already removed. ECONNREFUSED: the file is there
    // but nobody listens on it, as between the holder's bind and listen.
    if (err == ENOENT || err == ECONNREFUSED) return SendOutcome::NoListener;
    return std::unexpected(sys_error("connect " + path.native(), err));
  }
  auto uid = peer_uid(fd.get());
  if (!uid) return std::unexpected(uid.error());
  // Tested before anything is sent, so the arguments do not reach a process of another user.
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
  // A timeout (EAGAIN) is not counted here: it becomes an error below, so claim() does not send
  // the message a second time.
  if (n == 0 || (n < 0 && peer_gone(errno))) return SendOutcome::Dropped;
  if (n < 0) return std::unexpected("running instance did not acknowledge: " + sys_error("recv", errno));
  if (ack != kAck) return std::unexpected(std::string("running instance did not acknowledge: bad answer"));
  return SendOutcome::Delivered;
}

}  // namespace

namespace {

// The home folder of the effective user in the user database; nullopt when it has none.
std::optional<std::filesystem::path> database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are the start then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB, six times from
  // 16384, then the loop gives up and `found` stays null.
  while (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  // pw_dir points into `buf`, so the path has to copy it before the function returns.
  std::filesystem::path home(found->pw_dir);
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

// A relative value counts as unset: it would lead to different folders for starts from different
// working folders.
std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

// Two starts meet only if both arrive at the same folder, so the order of these choices is part of
// the protocol. The user id keeps users apart in the shared /tmp: "app" for uid 1000 gives
// /tmp/app-1000. `identifier` must be relative, since joining an absolute path would replace the
// base. Nothing is created here.
std::filesystem::path instance_socket_dir(std::string_view identifier, const EnvLookup& env) {
  if (auto runtime = xdg_runtime_dir(env)) return *runtime / identifier;
  if (auto cache = absolute_env(env, "XDG_CACHE_HOME")) return *cache / identifier;
  auto home = absolute_env(env, "HOME");
  if (!home) home = database_home();
  if (home) return *home / ".cache" / identifier;
  return std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::geteuid()));
}

// Creates `dir` if needed, then inspects it in either case, so a folder that already existed must
// meet the same conditions as a new one. An existing folder's mode is reported, not changed.
std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir) {
  const char* p = dir.c_str();
  // 0 or the errno of the mkdir; the umask may take owner bits away, so they are set again.
  auto make = [](const std::filesystem::path& d) {
    if (::mkdir(d.c_str(), 0700) != 0) return errno;
    ::chmod(d.c_str(), 0700);
    return 0;
  };
  int err = make(dir);
  if (err == ENOENT) {
    // Missing parents, as in a fresh home without ~/.cache: made private as well.
    std::vector<std::filesystem::path> missing;
    // Collects missing ancestors from the inside out and stops at the first that exists. The root
    // is its own parent, which ends the walk there.
    for (auto up = dir.parent_path(); !up.empty() && up != up.parent_path(); up = up.parent_path()) {
      struct stat st {};
      if (::lstat(up.c_str(), &st) == 0) break;
      missing.push_back(up);
    }
    // Runs backwards because a folder needs its parent first: with /home/a missing, /home/a is
    // made before /home/a/.cache. EEXIST is fine, as another start may be making the same folders.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
      if (const int e = make(*it); e != 0 && e != EEXIST)
        return std::unexpected(sys_error("cannot create " + it->native(), e));
    err = make(dir);
  }
  if (err != 0 && err != EEXIST) return std::unexpected(sys_error("cannot create " + dir.native(), err));
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and the next test could never see
  // one.
  if (::lstat(p, &st) != 0) return std::unexpected(sys_error("cannot inspect " + dir.native(), errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected("refusing " + dir.native() + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected("refusing " + dir.native() + ": not a folder");
  if (st.st_uid != ::geteuid())
    return std::unexpected("refusing " + dir.native() + ": owned by uid " + std::to_string(st.st_uid));
  // The mask includes the set-id and sticky bits, so 01700 is refused just like 0755.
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
  // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing, so such
  // arguments arrive altered rather than stopping the handover.
  const std::string body = doc.dump(-1, ' ', false, util::Json::error_handler_t::replace);
  // Written out byte by byte, high byte first, whatever the machine's own order: 258 becomes 00 00
  // 01 02. FrameReader::take() is the inverse.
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

// Both keys are required with the right type; other keys are ignored and an empty argv list is
// accepted. One element that is no string rejects the whole message.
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

// The blocking counterpart of the listener's serve(): it reads one message from a connected
// socket. `fd` must be in blocking mode, since an empty non-blocking socket would be reported as a
// timeout. The descriptor stays open and remains the caller's.
std::expected<InstanceMessage, std::string> receive_instance_message(int fd, uid_t allowed_uid) {
  auto uid = peer_uid(fd);
  if (!uid) return std::unexpected(uid.error());
  if (*uid != allowed_uid) return std::unexpected("peer of uid " + std::to_string(*uid) + " refused");
  set_io_timeouts(fd);
  FrameReader frame;
  for (;;) {
    auto step = read_step(fd, frame);
    if (!step) return std::unexpected(step.error());
    if (*step == ReadStep::Whole) break;
    // A blocking socket answers EAGAIN only when its receive timeout has passed.
    if (*step == ReadStep::WouldBlock) return std::unexpected(sys_error("recv", EAGAIN));
  }
  return take_message(fd, frame);
}

// State shared between the owner and the listener thread. The thread keeps a plain pointer to it,
// so it must stay at its address and outlive the thread. The descriptors are set before the thread
// starts and reset after it is joined; only the handler and the queue need the mutex.
struct SingleInstance::Impl {
  using Clock = std::chrono::steady_clock;

  // A connection being read, without blocking, until its message is whole or its time is up.
  struct Peer {
    util::unique_fd fd;
    // Fixed at acceptance and not extended by arriving bytes, so a sender that trickles data
    // cannot hold its place for longer.
    Clock::time_point deadline;
    FrameReader frame;
  };

  std::filesystem::path socket_path;
  util::unique_fd lock_fd;
  util::unique_fd listen_fd;
  util::unique_fd wake_read;
  util::unique_fd wake_write;
  std::thread listener;

  std::mutex mutex;
  Handler handler;
  std::deque<InstanceMessage> queued;

  // Runs on the listener thread and calls the handler with the mutex held. A handler must
  // therefore not call set_handler(), which would wait for the same mutex, and a slow one delays
  // all other peers.
  void deliver(InstanceMessage message) {
    std::lock_guard lock(mutex);
    if (handler)
      handler(std::move(message));
    else
      queued.push_back(std::move(message));
  }

  // Reads what `peer` has sent so far; true when the connection is done with.
  bool serve(Peer& peer) {
    // Reads until the socket is empty, the frame is whole or an error ends it. The frame's size
    // limit bounds the loop.
    for (;;) {
      auto step = read_step(peer.fd.get(), peer.frame);
      if (!step) {
        util::diag("[single_instance] message dropped: " + step.error());
        return true;
      }
      if (*step == ReadStep::WouldBlock) return false;
      if (*step == ReadStep::More) continue;
      auto message = take_message(peer.fd.get(), peer.frame);
      if (!message) {
        util::diag("[single_instance] message dropped: " + message.error());
        return true;
      }
      // The acknowledgement has been attempted by now and the sender may be gone, so a message
      // without a handler is queued, not discarded.
      deliver(std::move(*message));
      return true;
    }
  }

  void accept_peer(std::vector<Peer>& peers) {
    // The non-blocking flag is not inherited from the listening socket on Linux, and without it
    // serve() could stall the whole loop on one peer. A failed accept is simply dropped; poll
    // reports any connection still waiting.
    util::unique_fd conn(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn) return;
    if (peers.size() >= kMaxPeers) {
      util::diag("[single_instance] connection closed: " + std::to_string(kMaxPeers) + " peers are being served");
      return;
    }
    auto uid = peer_uid(conn.get());
    if (!uid || *uid != ::geteuid()) {
      util::diag("[single_instance] message dropped: " +
                 (uid ? "peer of uid " + std::to_string(*uid) + " refused" : uid.error()));
      return;
    }
    peers.push_back({std::move(conn), Clock::now() + std::chrono::seconds(kIoTimeoutSeconds), {}});
  }

  void listen_loop() {
    std::vector<Peer> peers;
    std::vector<pollfd> fds;
    for (;;) {
      // Slot 0 is the listening socket, slot 1 the wake pipe, and peer i sits in slot i + 2.
      // `peers` must not change between this filling and the loop that reads the results.
      fds.assign({{listen_fd.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}});
      for (const auto& peer : peers) fds.push_back({peer.fd.get(), POLLIN, 0});
      int timeout_ms = -1;
      if (!peers.empty()) {
        const auto first = std::ranges::min_element(peers, {}, &Peer::deadline)->deadline;
        // Rounded up so that 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
        // deadline. A deadline already past is raised to 0, because a negative timeout makes poll
        // wait without end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        timeout_ms = static_cast<int>(std::max<decltype(left)>(left, 0));
      }
      if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
        if (errno == EINTR) continue;
        util::diag(std::string("[single_instance] ") + sys_error("poll", errno));
        return;
      }
      // Stopping goes before any other work. Connections still open close with `peers`, and their
      // senders see Dropped.
      if (fds[1].revents != 0) return;
      const auto now = Clock::now();
      std::vector<Peer> open;
      for (std::size_t i = 0; i < peers.size(); ++i) {
        // Served before the deadline is looked at, so a message completed at the last moment is
        // still taken. Any event counts, hang-ups and errors included: the read then finds out how
        // the connection ended.
        if (fds[i + 2].revents != 0 && serve(peers[i])) continue;
        if (now >= peers[i].deadline) {
          util::diag("[single_instance] message dropped: not whole within " + std::to_string(kIoTimeoutSeconds) +
                     " s");
          continue;
        }
        open.push_back(std::move(peers[i]));
      }
      // Replacing the vector closes the connections that were finished or timed out, as they were
      // not moved to `open`.
      peers = std::move(open);
      // Comes last because it appends to `peers`, which would upset the slot numbers above. One
      // connection is accepted per round; poll reports the others again.
      if ((fds[0].revents & POLLIN) != 0) accept_peer(peers);
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Must not run on the listener thread, so not from within a handler there: the thread would join
// itself. The socket file goes before the lock, since a start that won the lock earlier could have
// its new socket removed.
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

// Queued messages go out in arrival order on the calling thread; later ones come on the listener
// thread. Holding the mutex throughout keeps a new message from overtaking the queue.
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
  // Only the lock on this file matters, not its content. It is never removed, because two starts
  // could then lock two different files of the same name. O_CLOEXEC keeps the lock from passing to
  // an executed program, which would hold the claim after this instance ended.
  impl->lock_fd = util::unique_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!impl->lock_fd) return std::unexpected(sys_error("cannot open " + lock_path.native(), errno));

  // Looked at only after a failed handover, so at least one is tried. A send or receive in
  // progress may run past it.
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  for (;;) {
    // The attempt must not block: a start that waited here would never hand over its message. The
    // kernel drops the lock when its holder dies, so a crash leaves no claim behind.
    if (::flock(impl->lock_fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(sys_error("flock " + lock_path.native(), errno));
    // Another instance holds the claim: hand the message over once it listens.
    auto sent = send_to_running(impl->socket_path, message);
    if (!sent) return std::unexpected(sent.error());
    // The null pointer is a success: the caller is not the instance, and its message has been
    // taken.
    if (*sent == SendOutcome::Delivered) return std::unique_ptr<SingleInstance>{};
    // Nobody listens yet, or the instance is ending: try the claim again.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(*sent == SendOutcome::Dropped
                                 ? "the running instance on " + impl->socket_path.native() + " did not take the message"
                                 : "the running instance does not listen on " + impl->socket_path.native());
    std::this_thread::sleep_for(kRetryPause);
  }

  // bind fails on an existing path, even one nobody listens on. Removing it is right only under
  // the lock, which rules out a live holder. ENOENT is the normal case after an orderly end.
  if (::unlink(impl->socket_path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(sys_error("cannot remove stale " + impl->socket_path.native(), errno));
  impl->listen_fd = util::unique_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!impl->listen_fd) return std::unexpected(sys_error("socket", errno));
  if (::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(sys_error("bind " + impl->socket_path.native(), errno));
  if (::listen(impl->listen_fd.get(), 8) != 0) return std::unexpected(sys_error("listen", errno));
  int wake[2];
  // The pipe has to exist before the thread starts, as the loop polls its read end from the first
  // round.
  if (::pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(sys_error("pipe", errno));
  impl->wake_read = util::unique_fd(wake[0]);
  impl->wake_write = util::unique_fd(wake[1]);
  // The object stays where it is when its unique_ptr is moved below, so the pointer remains valid
  // until the destructor has joined the thread. Messages may arrive before a handler is set; they
  // wait in the queue.
  Impl* raw = impl.get();
  impl->listener = std::thread([raw] { raw->listen_loop(); });
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

}  // namespace kavo::platform::posix
