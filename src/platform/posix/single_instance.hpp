// One running instance per user: the first start claims a private Unix socket and
// listens; a later start hands its argument list and working folder to it and ends.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/paths.hpp"

namespace kavo::platform::posix {

struct InstanceMessage {
  std::vector<std::string> argv;
  std::string cwd;
  bool operator==(const InstanceMessage&) const = default;
};

// $XDG_RUNTIME_DIR/<identifier>. Without a runtime folder: $XDG_CACHE_HOME/<identifier>
// (absolute only; default $HOME/.cache, the home taken from the user database when HOME
// is not absolute), a place other users cannot create first; /tmp/<identifier>-<uid>
// only when no home is known at all.
std::filesystem::path instance_socket_dir(std::string_view identifier, const EnvLookup& env = process_env);

// Creates `dir` with mode 0700 when missing (missing parents too, also 0700); refuses a
// folder that is a symbolic link, not a folder, not owned by the effective user, or not
// of mode 0700.
std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir);

class SingleInstance {
public:
  using Handler = std::function<void(InstanceMessage)>;

  // Claims the instance of `dir` and starts listening, or hands `message` to the instance
  // that holds it and answers nullptr (the caller then ends). A stale socket of a dead
  // instance is replaced. Errors: a refused folder, a socket that cannot be made, or a
  // running instance that did not take the message.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(const std::filesystem::path& dir,
                                                                          const InstanceMessage& message);

  // Stops listening, removes the socket and releases the claim.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Hands the messages received so far to `handler` in the order they came in whole,
  // then each later one as it does (on the listener thread). Messages wait in a queue
  // until then. Peers are served side by side: one that stalls holds only its own
  // connection, for at most a few seconds.
  void set_handler(Handler handler);

  struct Impl;

private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The wire form: a 4-byte big-endian length, then {"argv": [...], "cwd": "..."} as
// compact JSON (bytes that are not UTF-8 become U+FFFD).
std::string encode_instance_message(const InstanceMessage& message);
std::expected<InstanceMessage, std::string> decode_instance_message(std::string_view json);

// Reads one message from the connected socket `fd` and acknowledges it. A peer whose
// user id is not `allowed_uid` is refused before anything is read. A message read whole
// is answered even when the acknowledgement cannot be sent (the peer left early).
std::expected<InstanceMessage, std::string> receive_instance_message(int fd, uid_t allowed_uid);

}  // namespace kavo::platform::posix
