/*
 * Drives the hand-over between a first start, which claims a private folder and becomes the
 * instance, and later starts, which send it their arguments and working directory and end. Tests
 * play the other side in three ways: by calling claim() again in this process, by writing frames
 * to raw sockets, and by starting child processes with run_process(). Most of those children are
 * this same binary, which an environment variable turns into a second start before a test can run.
 * Delivered messages collect in an Inbox, where the test thread waits for them under a mutex.
 */
#include "platform/posix/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <expected>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "support/temp_dir.hpp"
#include "util/unique_fd.hpp"

// POSIX leaves this declaration to the program. run_process() copies these entries as the base of
// a child's environment.
extern char** environ;

namespace kavo::platform::posix {
namespace {

using kavo::test::TempDir;

// Its presence in the environment turns this binary into a second start. When it is unset, SetUp()
// returns at once and the tests run as usual.
constexpr const char* kChildDirVar = "KAVO_TEST_SECOND_INSTANCE_DIR";
// The child's folder value that stands for instance_socket_dir() of its environment.
constexpr const char* kDefaultDir = "-";
// A child told to use kDefaultDir passes this name to instance_socket_dir(), so the folder that
// the last part of that path names must match what the parent test expects under .cache.
constexpr const char* kIdentifier = "com.kavomate.shell";

// When started as the second instance by a test below: claim, report the outcome as the
// exit code (0 handed over, 3 became the instance, 4 error) and end before any test runs.
class SecondInstanceRole : public ::testing::Environment {
public:
  // gtest calls this after RUN_ALL_TESTS() begins and before the first test, so a child that exits
  // here never runs the suite and cannot start children of its own.
  void SetUp() override {
    const char* dir = std::getenv(kChildDirVar);
    if (dir == nullptr) return;
    // The kernel stores each argument followed by a NUL, so splitting at NUL restores them
    // exactly, spaces and empty arguments included. It also shows the arguments as the parent
    // passed them, while gtest removes its own flags from the argv given to main.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(arg);
    const std::filesystem::path where = std::string(dir) == kDefaultDir ? instance_socket_dir(kIdentifier) : dir;
    // The result has two layers: no value means an error (4), a non-null pointer means this
    // process is now the instance (3), and null means another instance took the message (0).
    // _exit() skips destructors and exit handlers, so gtest prints no summary and the code reaches
    // the parent unchanged.
    auto claimed = SingleInstance::claim(where, {argv, std::filesystem::current_path().string()});
    ::_exit(!claimed ? 4 : (*claimed ? 3 : 0));
  }
};
// Initialising a namespace-scope variable registers the environment before main() runs, so no
// custom main() is needed. gtest owns the object from then on and deletes it, so it must not be
// deleted here.
[[maybe_unused]] const auto* const kRole = ::testing::AddGlobalTestEnvironment(new SecondInstanceRole);

// Collects delivered messages.
struct Inbox {
  // Guards `messages`: the handler may run on another thread than the test that waits.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<InstanceMessage> messages;

  SingleInstance::Handler handler() {
    return [this](InstanceMessage m) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(m));
      cv.notify_all();
    };
  }
  // Returns a copy once n messages are there or ten seconds have passed. A timeout is not reported
  // here, so callers have to check the size or content of what they get. The predicate also covers
  // messages that came before the wait began, and more than n may be returned.
  std::vector<InstanceMessage> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return messages.size() >= n; });
    return messages;
  }
};

// Goes through prepare_private_dir() because claim() refuses a folder with a looser mode. The
// folder name lets a test reach the same place by setting XDG_RUNTIME_DIR to the temporary folder
// itself.
std::filesystem::path private_dir(const TempDir& tmp) {
  auto dir = tmp.path() / "com.kavomate.shell";
  EXPECT_TRUE(prepare_private_dir(dir));
  return dir;
}

// An absolute path is needed, since run_process() changes the child's working directory before the
// program is looked up.
std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Starts `program` with `argv` in `cwd` with changed environment entries (nullopt: removed);
// answers its exit code.
int run_process(const std::string& program, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                const std::map<std::string, std::optional<std::string>>& extra_env) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    // Inherited entries that extra_env names are left out first, so a changed variable does not
    // appear twice and one mapped to nullopt is really absent in the child.
    if (!extra_env.contains(name)) env_store.push_back(entry);
  }
  for (const auto& [k, v] : extra_env)
    if (v) env_store.push_back(k + "=" + *v);
  // These hold raw pointers into env_store and argv_store. Both stores must be complete before the
  // first data() is taken, because growing a vector can move its strings and leave the pointers
  // dangling.
  std::vector<char*> envp, args;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn() wants pointers to non-const char, so the constant argument list is copied first.
  std::vector<std::string> argv_store = argv;
  for (auto& a : argv_store) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applied in the child only, so the test process keeps its own working directory and other
  // threads are not affected.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Only standard output is dropped; what a child writes to standard error still shows in the test
  // log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Exit codes lie between 0 and 255, so -1 cannot be mistaken for one. It stands for a child that
  // did not start, could not be waited for or was ended by a signal.
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A connected socket to the instance of `dir`, as a peer that speaks for itself.
util::unique_fd connect_to(const std::filesystem::path& dir) {
  util::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Zeroing the structure puts a NUL after the path, which lets the full size be passed as the
  // address length: the kernel reads a path name up to its first NUL.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = (dir / "instance.sock").string();
  std::strcpy(addr.sun_path, path.c_str());
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  return fd;
}

// MSG_NOSIGNAL makes a closed peer show up as a failed assertion; without it SIGPIPE would end the
// whole test program. The ASSERT returns from this helper only, so the calling test goes on.
void send_bytes(int fd, std::string_view bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Whether the listener has closed `fd` (or sent something) by now.
bool closed_or_answered(int fd) {
  char byte = 0;
  // MSG_DONTWAIT makes this a look at the present moment and MSG_PEEK leaves a waiting byte in
  // place for a later recv(). End of file (0), a byte (1) and other errors all count as true; only
  // "nothing yet" gives false.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// The table fixes the order: an absolute XDG_RUNTIME_DIR, then an absolute XDG_CACHE_HOME, then
// .cache under an absolute HOME, then the home from the user database. Empty and relative values
// count as unset, so XDG_RUNTIME_DIR="relative" with HOME=/home/u ends under /home/u/.cache.
TEST(SingleInstanceDir, RuntimeFolderThenAPrivatePlaceUnderTheHome) {
  using Env = std::map<std::string, std::string>;
  const passwd* user = ::getpwuid(::geteuid());
  // What is expected without a usable HOME depends on the account running the test. In a container
  // the uid may have no database entry, and then the folder in /tmp that carries the uid is the
  // right answer.
  const std::optional<std::filesystem::path> user_home =
      user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/'
          ? std::optional<std::filesystem::path>(user->pw_dir)
          : std::nullopt;
  const auto tmp = std::filesystem::path("/tmp") / ("com.kavomate.shell-" + std::to_string(::geteuid()));
  const auto no_home = user_home ? *user_home / ".cache/com.kavomate.shell" : tmp;
  const std::vector<std::pair<Env, std::filesystem::path>> cases = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/u"}}, "/run/user/1000/com.kavomate.shell"},
      {{{"XDG_RUNTIME_DIR", "relative"}, {"HOME", "/home/u"}}, "/home/u/.cache/com.kavomate.shell"},
      {{{"XDG_RUNTIME_DIR", ""}, {"HOME", "/home/u"}}, "/home/u/.cache/com.kavomate.shell"},
      {{{"HOME", "/home/u"}}, "/home/u/.cache/com.kavomate.shell"},
      {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/var/cache/u"}}, "/var/cache/u/com.kavomate.shell"},
      {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "cache"}}, "/home/u/.cache/com.kavomate.shell"},
      {{{"HOME", "home"}}, no_home},
      {{{"HOME", ""}}, no_home},
      {{}, no_home},
  };
  for (const auto& [env, expected] : cases) {
    // Replaces the real environment, so variables set on the machine cannot change the outcome. A
    // name that is not in the map gives nullopt, while an empty value stays an empty string; the
    // table covers both.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const auto got = instance_socket_dir("com.kavomate.shell", lookup);
    EXPECT_EQ(got, expected) << ::testing::PrintToString(env);
    EXPECT_FALSE(got.string().starts_with("/tmp/") && user_home) << "a folder other users could make first";
  }
}

TEST(PrivateDir, CreatesAMode0700Folder) {
  TempDir tmp;
  const auto dir = tmp.path() / "socks";
  // Under this mask a plain mkdir() with 0700 would leave mode 0000, so finding 0700 shows that
  // the mode is set regardless of the mask. The mask belongs to the whole process and is put back
  // before an assertion can leave the test.
  const mode_t old = ::umask(0777);
  const auto st = prepare_private_dir(dir);
  ::umask(old);
  ASSERT_TRUE(st) << st.error();
  struct stat info {};
  ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
  // 07777 includes the set-id and sticky bits, so none of those may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(prepare_private_dir(dir));  // an existing good folder is taken as is
}

TEST(PrivateDir, CreatesMissingParentsPrivateToo) {
  TempDir tmp;
  const auto dir = tmp.path() / "home" / ".cache" / "com.kavomate.shell";
  // With this mask a parent left at 0000 would keep an ordinary user from making the next level,
  // so each level needs its mode before the one below it is created.
  const mode_t old = ::umask(0777);
  const auto st = prepare_private_dir(dir);
  ::umask(old);
  ASSERT_TRUE(st) << st.error();
  for (const auto& made : {tmp.path() / "home", tmp.path() / "home" / ".cache", dir}) {
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  // A path through a file cannot be made.
  kavo::test::write_bytes(tmp.path() / "file", "x");
  const auto under_file = tmp.path() / "file" / "sub" / "dir";
  const auto refused = prepare_private_dir(under_file);
  ASSERT_FALSE(refused);
  // The message names the whole path that was asked for, not the component that stopped it.
  EXPECT_EQ(refused.error(), "cannot create " + under_file.string() + ": Not a directory (os error 20)");
}

TEST(PrivateDir, RefusesWrongModeSymlinkFileAndForeignOwner) {
  TempDir tmp;
  const auto loose = tmp.path() / "loose";
  // create_directory() is subject to the umask, so the chmod() after it fixes the 0755 that the
  // expected message quotes.
  std::filesystem::create_directory(loose);
  ::chmod(loose.c_str(), 0755);
  const auto real = tmp.path() / "real";
  // The link's target is a folder that passes the check, so the refusal below can only come from
  // the link itself.
  ASSERT_TRUE(prepare_private_dir(real));
  const auto link = tmp.path() / "link";
  std::filesystem::create_directory_symlink(real, link);
  const auto file = tmp.path() / "file";
  kavo::test::write_bytes(file, "x");

  struct Case {
    std::filesystem::path dir;
    std::string error;
  };
  std::vector<Case> cases = {
      {loose, "refusing " + loose.string() + ": mode 0755, expected 0700"},
      {link, "refusing " + link.string() + ": it is a symbolic link"},
      {file, "refusing " + file.string() + ": not a folder"},
  };
  // Giving a folder to another user needs root, so this case joins the table only then. Its mode
  // is still 0700, which leaves the owner as the sole reason to refuse it.
  if (::geteuid() == 0) {
    const auto foreign = tmp.path() / "foreign";
    ASSERT_TRUE(prepare_private_dir(foreign));
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({foreign, "refusing " + foreign.string() + ": owned by uid 65534"});
  }
  for (const auto& c : cases) {
    const auto st = prepare_private_dir(c.dir);
    ASSERT_FALSE(st) << c.dir;
    EXPECT_EQ(st.error(), c.error);
    // claim() has to pass on the same text, which shows that the folder check is part of claiming
    // and cannot be skipped by a caller that did not prepare the folder.
    const auto claimed = SingleInstance::claim(c.dir, {{"exe"}, "/"});
    ASSERT_FALSE(claimed) << c.dir;
    EXPECT_EQ(claimed.error(), c.error);
  }
}

TEST(SingleInstanceClaim, SecondClaimHandsItsMessageToTheFirstQueuedUntilAHandlerIsSet) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  // The instance lives as long as this pointer; destroying it gives up the claim, so it is kept in
  // a variable for the whole test.
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);

  const InstanceMessage a{{"exe", "kavomate://auth/callback?ticket=1&state=2"}, "/home/u"};
  const InstanceMessage b{{"exe", "--flag", "\xff-not-utf8"}, "/tmp"};
  // No handler is set yet, so the instance has to accept both messages and keep them in order. A
  // later start must not wait for the first one to finish setting itself up.
  for (const auto& m : {a, b}) {
    auto second = SingleInstance::claim(dir, m);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second) << "the second start must not become an instance";
  }
  Inbox inbox;
  (*first)->set_handler(inbox.handler());
  // The byte 0xff cannot occur in UTF-8. It arrives as the replacement character U+FFFD, the three
  // bytes EF BF BD, and the rest of the argument is unchanged.
  const InstanceMessage b_received{{"exe", "--flag", "\xef\xbf\xbd-not-utf8"}, "/tmp"};
  EXPECT_EQ(inbox.wait_for(2), (std::vector<InstanceMessage>{a, b_received}));

  // Sent after set_handler(), so this one checks direct delivery once the queue has been emptied.
  const InstanceMessage c{{"exe", "kavomate://later"}, "/"};
  ASSERT_TRUE(SingleInstance::claim(dir, c));
  EXPECT_EQ(inbox.wait_for(3).back(), c);
}

TEST(SingleInstanceClaim, StalledPeersDoNotHoldUpAnotherPeer) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first && *first);
  Inbox inbox;
  (*first)->set_handler(inbox.handler());

  // Two peers that connect and send nothing, and one that stops inside its frame.
  std::vector<util::unique_fd> silent;
  silent.push_back(connect_to(dir));
  silent.push_back(connect_to(dir));
  const InstanceMessage late{{"exe", "kavomate://late"}, "/late"};
  // Cut at 6 bytes below: the 4-byte length and the first 2 bytes of the body. The listener then
  // knows how much is to come and has to wait for the rest.
  const std::string late_frame = encode_instance_message(late);
  auto partial = connect_to(dir);
  send_bytes(partial.get(), late_frame.substr(0, 6));

  // A second start in its own process gets its message through meanwhile.
  const std::vector<std::string> argv = {self_exe(), "kavomate://auth/callback?ticket=t&state=s"};
  // Exit code 0 requires a finished hand-over, and run_process() blocks until the child ends. A
  // listener that served its peers strictly one after another would still be stuck on the silent
  // ones here.
  EXPECT_EQ(run_process(self_exe(), argv, tmp.path(), {{kChildDirVar, dir.string()}}), 0);
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  // The child reports its directory as the kernel resolves it, so this comparison relies on the
  // temporary path having no symbolic link in it.
  EXPECT_EQ(got[0], (InstanceMessage{argv, tmp.path().string()}));
  // It did not wait for them: all three are still open.
  for (const auto& fd : silent) EXPECT_FALSE(closed_or_answered(fd.get()));
  EXPECT_FALSE(closed_or_answered(partial.get()));

  // The peer that stopped halfway finishes its frame and is answered.
  send_bytes(partial.get(), late_frame.substr(6));
  char ack = 0;
  // Blocks until the answer comes, unlike closed_or_answered(), which only looks at the current
  // state.
  EXPECT_EQ(::recv(partial.get(), &ack, 1, 0), 1);
  EXPECT_EQ(ack, 0x06);
  EXPECT_EQ(inbox.wait_for(2).back(), late);
}

TEST(SingleInstanceClaim, PeerThatLeavesBeforeTheAcknowledgementStillHasItsMessageDelivered) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first && *first);

  // The handler holds the listener on the first message, so the second peer has left
  // before its message is read and acknowledged.
  struct Gate {
    // `entered` tells the test that the handler is running, and `opened` lets the handler go on.
    std::promise<void> entered;
    std::promise<void> opened;
    // Has to be declared after `opened`, because members are initialised in order of declaration
    // and this one takes its future from it.
    std::shared_future<void> open = opened.get_future().share();
    ~Gate() { release(); }
    void release() {
      // The test and the destructor both call release(), and a second set_value() would throw
      // std::future_error. The flag makes the later call do nothing.
      if (!released) opened.set_value();
      released = true;
    }
    bool released = false;
  };
  Inbox inbox;
  Gate gate;  // released before `first` ends, even when the test stops early
  auto future_entered = gate.entered.get_future();
  (*first)->set_handler([&, base = inbox.handler(), held = false](InstanceMessage m) mutable {
    // The message is stored before the handler blocks, so `a` is in the inbox ahead of `b`.
    base(std::move(m));
    // std::exchange() gives back the old value: false on the first call, true afterwards. Only the
    // first message is held, and the second passes straight through.
    if (std::exchange(held, true)) return;
    gate.entered.set_value();
    gate.open.wait();
  });

  const InstanceMessage a{{"exe", "kavomate://a"}, "/a"};
  const InstanceMessage b{{"exe", "kavomate://b"}, "/b"};
  auto peer_a = connect_to(dir);
  send_bytes(peer_a.get(), encode_instance_message(a));
  // From here on the handler is known to be inside its wait, so whatever peer_b does next happens
  // while the first message is still being handled.
  ASSERT_EQ(future_entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  {
    auto peer_b = connect_to(dir);
    // The frame sits in the socket's buffer when peer_b closes. Bytes already sent on a Unix
    // stream socket stay readable after the sender has gone.
    send_bytes(peer_b.get(), encode_instance_message(b));
  }  // gone before anything was read
  gate.release();
  EXPECT_EQ(inbox.wait_for(2), (std::vector<InstanceMessage>{a, b}));
  char ack = 0;
  EXPECT_EQ(::recv(peer_a.get(), &ack, 1, 0), 1);
  EXPECT_EQ(ack, 0x06);
}

TEST(SingleInstanceClaim, StaleSocketIsReplacedAndAReleasedClaimCanBeTakenAgain) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  {
    // A socket file nobody listens on, as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto path = (dir / "instance.sock").string();
    std::strcpy(addr.sun_path, path.c_str());
    // Closing a bound socket does not remove its file. Connecting to it is then refused and
    // binding the same path again fails, so claim() has to recognise the leftover and replace it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  Inbox inbox;
  (*first)->set_handler(inbox.handler());
  ASSERT_TRUE(SingleInstance::claim(dir, {{"exe", "two"}, "/"}));
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);

  // This is the reset() of the unique_ptr inside the expected, so it destroys the instance. The
  // socket file must be gone afterwards and the folder free for a new claim.
  first->reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.sock"));
  auto again = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
}

TEST(SingleInstanceClaim, SimultaneousStartsMakeExactlyOneInstance) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  constexpr int kStarts = 8;
  std::vector<std::expected<std::unique_ptr<SingleInstance>, std::string>> results;
  // Filled before the threads start, so each one writes its own element and the vector does not
  // reallocate meanwhile. The loop is needed because a result holding a unique_ptr cannot be
  // copied by a filling constructor.
  for (int i = 0; i < kStarts; ++i) results.emplace_back(std::unexpected(std::string("not run")));
  {
    // The jthreads join at the end of this block, so every claim has returned before the results
    // are read.
    std::vector<std::jthread> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.emplace_back([&, i] { results[i] = SingleInstance::claim(dir, {{"exe", std::to_string(i)}, "/"}); });
  }
  SingleInstance* instance = nullptr;
  int handed_over = 0;
  // Of eight starts, one must hold a pointer and seven must hold null. An error in any of them
  // fails the test, so losing the race has to end in a hand-over.
  for (auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    if (*r) {
      EXPECT_EQ(instance, nullptr) << "two starts became the instance";
      instance = r->get();
    } else {
      ++handed_over;
    }
  }
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(handed_over, kStarts - 1);
  Inbox inbox;
  instance->set_handler(inbox.handler());
  // No handler was set during the race, so all seven messages come out of the queue. Only their
  // number is checked, because the order in which the threads got through is not fixed.
  EXPECT_EQ(inbox.wait_for(kStarts - 1).size(), static_cast<std::size_t>(kStarts - 1));
}

TEST(SingleInstanceClaim, InstanceThatEndsWhileTakingTheMessageLeavesTheClaimToTheNextStart) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  // An instance in its last moments: it holds the claim and accepts a connection, then
  // ends (claim and socket gone) before it answers.
  const auto lock_path = dir / "instance.lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  // A flock() lock belongs to the open file description, not to the process, so a claim made later
  // in this process through its own open() still finds it taken.
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = (dir / "instance.sock").string();
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before claim() is called, so its connection is queued even if the thread has
  // not reached accept() yet.
  ASSERT_EQ(::listen(listen_fd, 1), 0);
  std::jthread ending([&] {
    const int conn = ::accept(listen_fd, nullptr, nullptr);
    // Waiting for one byte means that the next start has begun to send, so the end comes in the
    // middle of its hand-over. The lock is closed before the connection, so the claim is already
    // free when the sender sees the connection end.
    char byte = 0;
    (void)!::read(conn, &byte, 1);
    ::close(lock_fd);
    ::close(listen_fd);
    ::close(conn);
  });

  // Losing the instance halfway must lead to a new attempt at the claim, not to an error or to a
  // message counted as delivered. The socket file is still on disk at that point and has to be
  // replaced as well.
  auto next = SingleInstance::claim(dir, {{"exe", "kavomate://x"}, "/"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(*next) << "the next start must become the instance";
}

TEST(SingleInstanceClaim, ArgumentListTooLongForTheListenerIsRefusedBeforeSending) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first && *first);
  Inbox inbox;
  (*first)->set_handler(inbox.handler());
  const InstanceMessage huge{{"exe", std::string(1 << 20, 'a')}, "/"};
  // The frame starts with a 4-byte length, which the size in the error message does not include.
  const auto body_bytes = encode_instance_message(huge).size() - 4;
  auto second = SingleInstance::claim(dir, huge);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "argument list too long to hand over: " + std::to_string(body_bytes) + " bytes");
  ASSERT_TRUE(SingleInstance::claim(dir, {{"exe", "small"}, "/"}));
  // The small message is the only one in the inbox, so the refused hand-over delivered nothing and
  // the instance goes on taking messages.
  EXPECT_EQ(inbox.wait_for(1), (std::vector<InstanceMessage>{{{"exe", "small"}, "/"}}));
}

TEST(SingleInstanceWire, PeerOfAnotherUserIsRefusedBeforeAnythingIsRead) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const auto frame = encode_instance_message({{"exe"}, "/"});
  ASSERT_EQ(::write(fds[0], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  // Both ends of the pair belong to this process, so the peer has the current effective uid.
  // Asking for that uid plus one makes it a foreign user without needing a second account.
  const auto refused = receive_instance_message(fds[1], ::geteuid() + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "peer of uid " + std::to_string(::geteuid()) + " refused");
  ::close(fds[1]);
  char ack = 0;
  // On Linux, closing a Unix socket that still holds unread bytes makes the other end fail with
  // ECONNRESET instead of reaching end of file. Both -1 and 0 therefore mean that no
  // acknowledgement came.
  EXPECT_LE(::read(fds[0], &ack, 1), 0) << "no acknowledgement for a refused peer";
  ::close(fds[0]);
}

TEST(SingleInstanceWire, MessageReadWholeIsKeptWhenThePeerLeftBeforeTheAcknowledgement) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const InstanceMessage sent{{"exe", "kavomate://x"}, "/w"};
  const auto frame = encode_instance_message(sent);
  // The frame is small enough for the socket buffer, so the write completes although nobody is
  // reading yet.
  ASSERT_EQ(::write(fds[0], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  ::close(fds[0]);  // the acknowledgement cannot be sent now
  const auto got = receive_instance_message(fds[1], ::geteuid());
  ::close(fds[1]);
  // The message was complete, so a failed acknowledgement is not an error. A plain write() to the
  // closed peer would also raise SIGPIPE, whose default action ends the process.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, sent);
}

TEST(SingleInstanceWire, ValidFrameIsAcknowledgedAndBadFramesAreNot) {
  struct Case {
    std::string name;
    std::string bytes;
    bool ok;
  };
  // Puts the body's length in front as four bytes, highest first: the 5 characters of "{argv" give
  // 00 00 00 05. This builds bodies that encode_instance_message() would not produce.
  auto frame = [](std::string_view body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
    return out + std::string(body);
  };
  // The "too long" entry announces 2147483647 bytes and sends none of them. "cut short" announces
  // a body of 29 bytes, but the 10 bytes that are kept hold only 6 of it.
  const std::vector<Case> cases = {
      {"valid", encode_instance_message({{"exe", "kavomate://x"}, "/w"}), true},
      {"not json", frame("{argv"), false},
      {"argv not a list", frame(R"({"argv": "exe", "cwd": "/"})"), false},
      {"argv element not text", frame(R"({"argv": ["exe", 1], "cwd": "/"})"), false},
      {"no cwd", frame(R"({"argv": ["exe"]})"), false},
      {"too long", std::string("\x7f\xff\xff\xff", 4), false},
      {"cut short", frame(R"({"argv": ["exe"], "cwd": "/"})").substr(0, 10), false},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The half-close that follows gives the receiver end of file after these bytes, so a frame
    // that promises more than it holds ends instead of blocking. The other direction stays open
    // for the acknowledgement.
    ASSERT_EQ(::write(fds[0], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    ::shutdown(fds[0], SHUT_WR);
    const auto got = receive_instance_message(fds[1], ::geteuid());
    EXPECT_EQ(static_cast<bool>(got), c.ok) << c.name << (got ? "" : ": " + got.error());
    if (got) {
      EXPECT_EQ(*got, (InstanceMessage{{"exe", "kavomate://x"}, "/w"}));
    }
    ::close(fds[1]);
    char ack = 0;
    // A refused frame gives a plain end of file here, which also shows that the receiver left
    // nothing unread before it closed.
    EXPECT_EQ(::read(fds[0], &ack, 1), c.ok ? 1 : 0) << c.name;
    if (c.ok) {
      EXPECT_EQ(ack, 0x06);
    }
    ::close(fds[0]);
  }
}

TEST(SingleInstanceProcesses, SecondProcessHandsArgvAndCwdToTheFirstAndExitsZero) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  // The space in the name checks that the working directory arrives whole.
  const auto cwd = tmp.path() / "work dir";
  std::filesystem::create_directory(cwd);
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first && *first);
  Inbox inbox;
  (*first)->set_handler(inbox.handler());

  const std::vector<std::string> argv = {self_exe(), "kavomate://auth/callback?ticket=t&state=s", "--x"};
  EXPECT_EQ(run_process(self_exe(), argv, cwd, {{kChildDirVar, dir.string()}}), 0);
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (InstanceMessage{argv, cwd.string()}));
}

TEST(SingleInstanceProcesses, FirstProcessBecomesTheInstanceAndRefusesALooseFolder) {
  TempDir tmp;
  const auto dir = private_dir(tmp);
  // The child ends right after claiming, so nothing is running in this folder when the second
  // child starts.
  EXPECT_EQ(run_process(self_exe(), {self_exe()}, tmp.path(), {{kChildDirVar, dir.string()}}), 3);
  ::chmod(dir.c_str(), 0777);
  // The folder that was just accepted is now open to others, so the same start must report an
  // error (4) instead of becoming the instance (3).
  EXPECT_EQ(run_process(self_exe(), {self_exe()}, tmp.path(), {{kChildDirVar, dir.string()}}), 4);
}

TEST(SingleInstanceProcesses, WithoutARuntimeFolderBothStartsMeetUnderTheHome) {
  TempDir tmp;
  const auto home = tmp.path() / "home";
  std::filesystem::create_directory(home);
  const auto dir = home / ".cache" / "com.kavomate.shell";
  // With both XDG variables removed, only HOME is left to find the folder. The parent does not
  // pass the path, so each child has to work it out alone.
  const std::map<std::string, std::optional<std::string>> env = {
      {kChildDirVar, kDefaultDir}, {"HOME", home.string()}, {"XDG_RUNTIME_DIR", std::nullopt},
      {"XDG_CACHE_HOME", std::nullopt}};
  // The first start makes the private folder under the home and becomes the instance.
  EXPECT_EQ(run_process(self_exe(), {self_exe()}, tmp.path(), env), 3);
  struct stat info {};
  ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // The first child has ended and its claim with it, so this process can take the folder and be
  // the instance that the second child finds.
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first && *first);
  Inbox inbox;
  (*first)->set_handler(inbox.handler());
  const std::vector<std::string> argv = {self_exe(), "kavomate://home"};
  // The same environment gave 3 before and gives 0 now, which shows that both starts arrive at the
  // same folder.
  EXPECT_EQ(run_process(self_exe(), argv, tmp.path(), env), 0);
  EXPECT_EQ(inbox.wait_for(1), (std::vector<InstanceMessage>{{argv, tmp.path().string()}}));
}

TEST(SingleInstanceProcesses, SecondStartOfTheProgramEndsWithZeroAndReachesTheRunningInstance) {
  const std::string app_binary = KAVO_APP_BINARY;
  // The program is a separate build target, so the rest of the suite can run without it.
  if (!std::filesystem::exists(app_binary)) GTEST_SKIP() << "program not built: " << app_binary;
  TempDir tmp;
  const auto dir = private_dir(tmp);  // <XDG_RUNTIME_DIR>/com.kavomate.shell
  auto first = SingleInstance::claim(dir, {{"exe"}, "/"});
  ASSERT_TRUE(first && *first);
  Inbox inbox;
  (*first)->set_handler(inbox.handler());
  const std::vector<std::string> argv = {app_binary, "kavomate://auth/callback?ticket=t&state=s"};
  // kChildDirVar is not set, because the real program has to find the folder from XDG_RUNTIME_DIR
  // by itself.
  EXPECT_EQ(run_process(app_binary, argv, tmp.path(), {{"XDG_RUNTIME_DIR", tmp.path().string()}}), 0);
  const auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (InstanceMessage{argv, tmp.path().string()}));
}

}  // namespace
}  // namespace kavo::platform::posix
