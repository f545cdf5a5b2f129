/*
 * Runs save_atomic, read_file, move_aside and path_mutex against real files in a temp folder that
 * is new for each test. Most tests act, then check three things: the result or the exact error
 * text, the bytes on disk, and the folder listing, which shows any temp file left behind. Reads
 * and saves are linked: a failed read of a path makes later saves to it fail, so the order of
 * calls matters within a test. Tests that depend on the umask or the working directory set it for
 * the whole process and put it back at the end.
 */
#include "util/atomic_file.hpp"

#include "util/json.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/no_free_descriptors.hpp"
#include "support/temp_dir.hpp"

namespace kavo::util {
namespace {

using kavo::test::NoFreeDescriptors;

namespace fs = std::filesystem;

// The pid of a process that has ended.
pid_t dead_pid() {
  // The child leaves through _exit so that it runs none of the test program's exit handlers and
  // flushes no copied buffers. The wait then reaps it: until then it is a zombie whose pid still
  // counts as existing.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// GoogleTest builds a new fixture object for each test, so no test sees files of another.
class AtomicFileTest : public ::testing::Test {
protected:
  // Names in a folder, sorted.
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  kavo::test::TempDir tmp_;
  // Initialised from tmp_, so it has to stay declared after it.
  const fs::path dir_ = tmp_.path();
};

TEST_F(AtomicFileTest, CreatesParentsAndReplacesContent) {
  const fs::path file = dir_ / "a" / "b" / "settings.json";
  ASSERT_TRUE(save_atomic(file, "first").has_value());
  EXPECT_EQ(read_file(file).value(), "first");
  ASSERT_TRUE(save_atomic(file, "second, longer").has_value());
  EXPECT_EQ(read_file(file).value(), "second, longer");
  // Empty content is a valid save: the old text goes entirely and the read gives an empty string,
  // not an error.
  ASSERT_TRUE(save_atomic(file, "").has_value());
  EXPECT_EQ(read_file(file).value(), "");
  EXPECT_EQ(names(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, KeepsBinaryBytes) {
  // The length is given because the constructor would otherwise stop at the first NUL and leave an
  // empty string.
  const std::string bytes("\0\xFF\n\r\0x", 6);
  ASSERT_TRUE(save_atomic(dir_ / "blob", bytes).has_value());
  EXPECT_EQ(read_file(dir_ / "blob").value(), bytes);
}

TEST_F(AtomicFileTest, FailureLeavesTargetAndNoTemp) {
  // The target is a folder: the rename fails, the folder and its content stay.
  const fs::path target = dir_ / "store.json";
  fs::create_directory(target);
  // With a file inside, the folder also shows that a failed save does not clear what it could not
  // replace.
  ASSERT_TRUE(save_atomic(target / "inner", "keep").has_value());
  auto r = save_atomic(target, "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target / "inner").value(), "keep");
  // The temp file had to be written before the rename could fail, so its absence here means the
  // failure path removed it.
  EXPECT_EQ(names(dir_), std::vector<std::string>{"store.json"});
}

// The asked mode counts only for a new file and passes through the umask: 0666 without 022 gives
// 0644, while 0600 loses nothing. A file that exists keeps its own mode, whether the asked one is
// wider (0600 stays, 0666 asked) or narrower (0640 stays, 0600 asked).
TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndNewFilesGetTheAskedOne) {
  using fs::perms;
  struct Case {
    const char* name;
    std::optional<perms> existing;  // mode of the file before the save
    perms asked;
    perms expected;
  };
  const perms owner_only = perms::owner_read | perms::owner_write;
  const Case cases[] = {
      {"new, default", std::nullopt, perms(0666), perms(0644)},
      {"new, owner only", std::nullopt, owner_only, owner_only},
      {"private file stays private", owner_only, perms(0666), owner_only},
      {"group-readable file stays so", perms(0640), owner_only, perms(0640)},
  };
  // The umask belongs to the process, so it is fixed here to make the expected modes independent
  // of the shell that started the tests.
  const mode_t saved_umask = ::umask(022);
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = dir_ / ("mode" + std::to_string(n++));
    if (c.existing) {
      ASSERT_TRUE(save_atomic(file, "old").has_value());
      // Set directly because permissions() is not subject to the umask, unlike the mode of a file
      // being created.
      fs::permissions(file, *c.existing);
    }
    ASSERT_TRUE(save_atomic(file, "new", c.asked).has_value()) << c.name;
    EXPECT_EQ(fs::status(file).permissions(), c.expected) << c.name;
    EXPECT_EQ(read_file(file).value(), "new") << c.name;
  }
  ::umask(saved_umask);
}

// The missing parents of a target are created, but a plain file in the place of one is neither
// replaced nor changed.
TEST_F(AtomicFileTest, ParentThatIsAFileFails) {
  ASSERT_TRUE(save_atomic(dir_ / "plain", "x").has_value());
  auto r = save_atomic(dir_ / "plain" / "child.json", "y");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_file(dir_ / "plain").value(), "x");
}

TEST_F(AtomicFileTest, ReadFileErrors) {
  using Kind = ReadError::Kind;
  // A missing file and a missing folder on the way give the same error. The kind matters as well
  // as the text: NotFound means there is nothing to load, Failed means something is there that
  // could not be read.
  const ReadError missing{Kind::NotFound, "No such file or directory (os error 2)"};
  EXPECT_EQ(read_file(dir_ / "missing.json").error(), missing);
  EXPECT_EQ(read_file(dir_ / "no" / "such" / "folder.json").error(), missing);
  EXPECT_EQ(read_file(dir_).error(), (ReadError{Kind::Failed, "Is a directory (os error 21)"}));
  // A file in the place of a folder on the way is not "missing".
  ASSERT_TRUE(save_atomic(dir_ / "plain", "x").has_value());
  EXPECT_EQ(read_file(dir_ / "plain" / "child").error(), (ReadError{Kind::Failed, "Not a directory (os error 20)"}));
}

TEST_F(AtomicFileTest, NamedTempIsUsedReplacedWhenLeftOverAndGoneAfter) {
  const fs::path file = dir_ / "store.v1.json";
  const SaveOptions named{.temp_name = "store.v1.tmp"};
  ASSERT_TRUE(save_atomic(file, "one", named).has_value());
  EXPECT_EQ(read_file(file).value(), "one");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"store.v1.json"});

  // A leftover of a crashed run is replaced; a link in its place is not followed.
  ASSERT_TRUE(save_atomic(dir_ / "elsewhere", "untouched").has_value());
  // If the save wrote through this link, "two" would land in "elsewhere". The link itself has to
  // go, and the listing below shows that it did.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "store.v1.tmp");
  ASSERT_TRUE(save_atomic(file, "two", named).has_value());
  EXPECT_EQ(read_file(file).value(), "two");
  EXPECT_EQ(read_file(dir_ / "elsewhere").value(), "untouched");
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"elsewhere", "store.v1.json"}));

  // The name is the one written: a folder there stops the save before the file is touched.
  fs::create_directories(dir_ / "store.v1.tmp" / "x");
  auto blocked = save_atomic(file, "three", named);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(file).value(), "two");
  EXPECT_TRUE(fs::is_directory(dir_ / "store.v1.tmp" / "x"));
}

// The same mode rules as for unnamed temps, again with a umask of 022.
TEST_F(AtomicFileTest, NamedTempKeepsTheModeRules) {
  using fs::perms;
  const mode_t saved_umask = ::umask(022);
  const perms owner_only = perms::owner_read | perms::owner_write;
  // Replaced: its mode stays.
  const fs::path kept = dir_ / "kept.json";
  ASSERT_TRUE(save_atomic(kept, "old").has_value());
  fs::permissions(kept, perms(0640));
  ASSERT_TRUE(save_atomic(kept, "new", SaveOptions{.temp_name = "kept.tmp"}).has_value());
  EXPECT_EQ(fs::status(kept).permissions(), perms(0640));
  // New: the asked mode, whatever a leftover temp had.
  const fs::path fresh = dir_ / "fresh.json";
  ASSERT_TRUE(save_atomic(dir_ / "fresh.tmp", "leftover").has_value());
  // Were the leftover merely emptied and reused, its 0777 would travel with the rename to
  // fresh.json. The expected 0600 shows that the temp is made anew.
  fs::permissions(dir_ / "fresh.tmp", perms(0777));
  ASSERT_TRUE(
      save_atomic(fresh, "new", SaveOptions{.new_file_perms = owner_only, .temp_name = "fresh.tmp"}).has_value());
  EXPECT_EQ(fs::status(fresh).permissions(), owner_only);
  ::umask(saved_umask);
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"fresh.json", "kept.json"}));
}

// Here the rename onto the folder fails after the temp was made, and a temp with a fixed name must
// be cleaned up just like an unnamed one.
TEST_F(AtomicFileTest, FailedSaveWithNamedTempRemovesIt) {
  const fs::path target = dir_ / "store.json";
  fs::create_directories(target / "inner");
  auto r = save_atomic(target, "new", SaveOptions{.temp_name = "store.tmp"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"store.json"});
}

// The temp has to lie in the target's own folder, so a name with a slash or one that means a
// folder is refused with EINVAL. An empty name is refused too, not taken as no name given.
TEST_F(AtomicFileTest, TempNameMustBeAPlainFileName) {
  fs::create_directory(dir_ / "sub");
  for (const char* name : {"", ".", "..", "sub/x.tmp", "/tmp/x.tmp"}) {
    SCOPED_TRACE(name);
    auto r = save_atomic(dir_ / "f.json", "x", SaveOptions{.temp_name = name});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Invalid argument (os error 22)");
  }
  // Refusal comes before anything is written: neither the target nor a temp appears, not even in
  // "sub", which exists and could have taken one.
  EXPECT_EQ(names(dir_), std::vector<std::string>{"sub"});
  EXPECT_TRUE(names(dir_ / "sub").empty());
}

// Only the last extension is replaced, so "archive.tar.gz" keeps ".tar". A name without one just
// gains the suffix, and the leading dot of ".hidden" does not start an extension.
TEST_F(AtomicFileTest, MoveAsideReplacesTheExtensionWithBadAndTheTime) {
  struct Case {
    const char* name;
    const char* moved;
  };
  const Case cases[] = {
      {"game-detection.v1.json", "game-detection.v1.bad.1700000000123"},
      {"abc.json", "abc.bad.1700000000123"},
      {"notes", "notes.bad.1700000000123"},
      {"archive.tar.gz", "archive.tar.bad.1700000000123"},
      {".hidden", ".hidden.bad.1700000000123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kavo::test::TempDir tmp;
    const fs::path file = tmp.write(c.name, "damaged");
    auto moved = move_aside(file, 1700000000123);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(*moved, tmp.path() / c.moved);
    EXPECT_EQ(names(tmp.path()), std::vector<std::string>{c.moved});
    EXPECT_EQ(read_file(*moved).value(), "damaged");
  }
  // A folder moves with what it holds.
  const fs::path folder = dir_ / "store.json";
  ASSERT_TRUE(save_atomic(folder / "inside", "kept").has_value());
  ASSERT_TRUE(move_aside(folder, 5).has_value());
  EXPECT_EQ(read_file(dir_ / "store.bad.5" / "inside").value(), "kept");
}

// The two ways to fail here are a source that does not exist and a new name that is taken by a
// folder. In both the folder's content stays as it was.
TEST_F(AtomicFileTest, MoveAsideFailureLeavesTheFileAndSaysWhy) {
  auto missing = move_aside(dir_ / "missing.json", 5);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(names(dir_).empty());

  // A folder already holds the new name: a file cannot be renamed over it.
  ASSERT_TRUE(save_atomic(dir_ / "x.json", "damaged").has_value());
  fs::create_directories(dir_ / "x.bad.5" / "y");
  auto blocked = move_aside(dir_ / "x.json", 5);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir_ / "x.json").value(), "damaged");
}

// A caller that could not read a file may go on with empty defaults and save them over good data.
// To prevent that, a failed read is remembered for the path, and saves there return that read's
// error until a read succeeds.
TEST_F(AtomicFileTest, AFailedReadHoldsOffSavesOfThatFileUntilAReadSucceeds) {
  const fs::path file = dir_ / "history.json";
  ASSERT_TRUE(save_atomic(file, "kept").has_value());
  // Declared outside the block so that the result outlives the shortage of descriptors, which ends
  // with the block.
  std::optional<std::expected<std::string, ReadError>> read;
  {
    const NoFreeDescriptors full;
    read = read_file(file);
  }
  EXPECT_EQ(read->error(), (ReadError{ReadError::Kind::Failed, "Too many open files (os error 24)"}));

  // The fault has passed, but what a writer built on that read must not land.
  for (const auto& options : {SaveOptions{}, SaveOptions{.temp_name = "history.tmp"}}) {
    auto refused = save_atomic(file, "built on nothing", options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Too many open files (os error 24)");
  }
  // The bytes are read with the test helper on purpose: a successful read_file would lift the hold
  // that this part is about.
  EXPECT_EQ(kavo::test::read_bytes(file), "kept");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"history.json"});
  // Other files are not held off.
  ASSERT_TRUE(save_atomic(dir_ / "other.json", "x").has_value());

  // This read succeeds and lifts the hold, so the save after it goes through.
  EXPECT_EQ(read_file(file).value(), "kept");
  ASSERT_TRUE(save_atomic(file, "new").has_value());
  EXPECT_EQ(read_file(file).value(), "new");
}

TEST_F(AtomicFileTest, AFailedReadHoldsOffSavesUntilNothingIsAtThePath) {
  const fs::path file = dir_ / "store.json";
  ASSERT_TRUE(save_atomic(file / "inside", "kept").has_value());
  // This failed read is what starts the hold; the error text is the one the refused save repeats
  // below.
  ASSERT_EQ(read_file(file).error().text, "Is a directory (os error 21)");

  // Something else there, never read: still held off.
  fs::remove_all(file);
  // Written with the helper, as save_atomic would be refused here.
  kavo::test::write_bytes(file, "theirs");
  auto refused = save_atomic(file, "mine");
  ASSERT_FALSE(refused.has_value());
  // The path now holds a plain file, yet the error still speaks of a directory: it is the
  // remembered one, not the outcome of a new attempt.
  EXPECT_EQ(refused.error(), "Is a directory (os error 21)");
  EXPECT_EQ(kavo::test::read_bytes(file), "theirs");

  // With nothing at the path there is no content to lose, so the next save passes without a read
  // in between.
  fs::remove(file);
  ASSERT_TRUE(save_atomic(file, "mine").has_value());
  EXPECT_EQ(read_file(file).value(), "mine");
}

// NotFound is a complete answer, not a fault: it starts no hold and it ends one that an earlier
// failed read began.
TEST_F(AtomicFileTest, AReadThatFindsNoFileHoldsNothingOff) {
  const fs::path file = dir_ / "new.json";
  ASSERT_EQ(read_file(file).error().kind, ReadError::Kind::NotFound);
  ASSERT_TRUE(save_atomic(file, "x").has_value());
  // A failed read lifted by a read that finds the file gone.
  ASSERT_TRUE(save_atomic(dir_ / "gone.json" / "inside", "x").has_value());
  ASSERT_EQ(read_file(dir_ / "gone.json").error().kind, ReadError::Kind::Failed);
  fs::remove_all(dir_ / "gone.json");
  ASSERT_EQ(read_file(dir_ / "gone.json").error().kind, ReadError::Kind::NotFound);
  // A file is put back so that the save cannot pass merely because the path is empty. What lets it
  // through is the NotFound read just before.
  kavo::test::write_bytes(dir_ / "gone.json", "back");
  ASSERT_TRUE(save_atomic(dir_ / "gone.json", "y").has_value());
  EXPECT_EQ(read_file(dir_ / "gone.json").value(), "y");
}

// Each case builds its links in a new folder, saves to the first one and checks that the bytes
// reached the end of the chain while each link stayed a link. Replacing the link itself would cut,
// for instance, a settings file off from the dotfiles folder it lives in.
TEST_F(AtomicFileTest, SaveThroughALinkWritesItsFinalTargetAndKeepsTheLinks) {
  struct Link {
    std::string at;    // inside the case folder
    std::string text;  // "@" stands for the case folder
  };
  struct Case {
    const char* name;
    std::vector<Link> links;  // the first is saved to
    std::string target;       // inside the case folder
    bool target_exists;
  };
  // A relative link counts from the folder it lies in: "conf/a.json" holds "../b.json", which is
  // "b.json" in the case folder, and that leads on to "real/c.json".
  const std::vector<Case> cases = {
      {"relative", {{"settings.json", "dotfiles/settings.json"}}, "dotfiles/settings.json", true},
      {"chain of two", {{"a.json", "b.json"}, {"b.json", "store/c.json"}}, "store/c.json", true},
      {"chain out of a folder", {{"conf/a.json", "../b.json"}, {"b.json", "real/c.json"}}, "real/c.json", true},
      {"dangling", {{"settings.json", "dotfiles/new.json"}}, "dotfiles/new.json", false},
      {"dangling into a missing folder", {{"settings.json", "not/yet/new.json"}}, "not/yet/new.json", false},
      {"into another folder", {{"conf/settings.json", "@/elsewhere/settings.json"}}, "elsewhere/settings.json", true},
  };
  const mode_t saved_umask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kavo::test::TempDir tmp;
    const fs::path root = tmp.path();
    // Made for each case, so "dangling" lacks just the file, while "dangling into a missing
    // folder" also needs "not/yet" created by the save.
    fs::create_directories(root / "dotfiles");
    if (c.target_exists) {
      tmp.write(c.target, "old");
      // 0600 differs from the 0644 a new file gets under this umask, so the check below can tell a
      // kept mode from a fresh one.
      fs::permissions(root / c.target, fs::perms(0600));
    }
    std::vector<std::string> texts;
    for (const auto& link : c.links) {
      std::string text = link.text;
      // The temp folder's path is known only now, so "@/elsewhere/settings.json" becomes an
      // absolute link here.
      if (text.starts_with("@")) text = root.string() + text.substr(1);
      fs::create_directories((root / link.at).parent_path());
      fs::create_symlink(text, root / link.at);
      texts.push_back(text);
    }

    auto saved = save_atomic(root / c.links.front().at, "new");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_TRUE(fs::is_symlink(root / c.links[i].at)) << c.links[i].at;
      // The text is compared too: a link that was rebuilt with a resolved path would still be a
      // link.
      EXPECT_EQ(fs::read_symlink(root / c.links[i].at).string(), texts[i]);
    }
    EXPECT_EQ(kavo::test::read_bytes(root / c.target), "new");
    EXPECT_EQ(fs::status(root / c.target).permissions(), fs::perms(c.target_exists ? 0600 : 0644));
    EXPECT_EQ(read_file(root / c.links.front().at).value(), "new");
    // Searches the whole case folder, because a temp could be left beside the link as well as
    // beside the target.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    }
  }
  ::umask(saved_umask);
}

// The two links point at each other, so there is no final target. The save must end with ELOOP,
// not follow them forever, and must not replace either link with a file.
TEST_F(AtomicFileTest, SaveThroughALinkLoopFailsAndChangesNothing) {
  fs::create_symlink("b.json", dir_ / "a.json");
  fs::create_symlink("a.json", dir_ / "b.json");
  auto r = save_atomic(dir_ / "a.json", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(fs::read_symlink(dir_ / "a.json"), fs::path("b.json"));
}

// An unnamed temp is called after its target, then ".tmp.", a pid and two numbers. The next save
// of the same file removes those that no running save can own, and must leave each name that
// differs from this form in any part.
TEST_F(AtomicFileTest, SaveRemovesTempsOfInterruptedSavesOfThatFileOnly) {
  const std::string dead = std::to_string(dead_pid());
  const std::string self = std::to_string(::getpid());
  const fs::path file = dir_ / "s.json";
  ASSERT_TRUE(save_atomic(file, "old").has_value());
  // The first belongs to a process that has ended. The second carries this test's own pid and is
  // removed as well, although the process is alive, because no save of it is using that name.
  const std::vector<std::string> stale = {"s.json.tmp." + dead + ".11.0", "s.json.tmp." + self + ".12.3"};
  std::vector<std::string> kept = {
      "s.json",
      "s.json.tmp.1.13.0",                 // pid 1 is alive
      "t.json.tmp." + dead + ".11.0",      // another file's
      "s.json.bak.tmp." + dead + ".11.0",  // another file's
      "s.json.tmp." + dead + ".11",        // not a temp name
      "s.json.tmp." + dead + ".x.0",
      "s.json.tmp.-" + dead + ".11.0",
      "s.json.tmp",
  };
  for (const auto& name : stale) kavo::test::write_bytes(dir_ / name, "half");
  for (const auto& name : kept) {
    // The target already exists with its old content and is listed only because it must still be
    // there at the end.
    if (name != "s.json") kavo::test::write_bytes(dir_ / name, "half");
  }
  ASSERT_TRUE(save_atomic(file, "new").has_value());
  // The dead pid differs from run to run, so the expected order cannot be written down in advance.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(dir_), kept);
  EXPECT_EQ(read_file(file).value(), "new");
}

// Addresses are compared because the lock works only if all spellings of one path lead to the same
// mutex object. Two mutexes for one file would let two writers in at once.
TEST_F(AtomicFileTest, PathMutexIsOnePerFile) {
  const fs::path file = dir_ / "x.json";
  // "sub" is never created, so the ".." has to be resolved without the folder being there.
  EXPECT_EQ(&path_mutex(file), &path_mutex(dir_ / "sub" / ".." / "." / "x.json"));
  EXPECT_NE(&path_mutex(file), &path_mutex(dir_ / "y.json"));
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // "z.json" does not exist, yet the link to its folder is still followed.
  EXPECT_EQ(&path_mutex(dir_ / "real" / "z.json"), &path_mutex(dir_ / "link" / "z.json"));
  const fs::path cwd = fs::current_path();
  // The working directory is shared by the whole process, so it is put back below for the tests
  // that follow.
  fs::current_path(dir_);
  EXPECT_EQ(&path_mutex("x.json"), &path_mutex(file));
  fs::current_path(cwd);
}

TEST_F(AtomicFileTest, ConcurrentLoadModifySaveUnderPathMutexLosesNothing) {
  const fs::path file = dir_ / "counter.json";
  ASSERT_TRUE(save_atomic(file, R"({"count": 0})").has_value());
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;  // each save fsyncs; enough to interleave
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // The lock has to cover the read, the change and the save together. If it covered the save
        // alone, two threads could both read 5 and both write 6, and one step would be lost.
        std::lock_guard lock(path_mutex(file));
        auto doc = parse_strict(read_file(file).value()).value();
        doc["count"] = read_u64(doc["count"]).value() + 1;
        ASSERT_TRUE(save_atomic(file, write_pretty(doc)).has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  auto doc = parse_strict(read_file(file).value());
  ASSERT_TRUE(doc.has_value());
  // 8 threads with 10 rounds each give 80; any lost update leaves a lower number.
  EXPECT_EQ(read_u64((*doc)["count"]).value(), static_cast<std::uint64_t>(kThreads * kRounds));
  EXPECT_EQ(names(dir_), std::vector<std::string>{"counter.json"});
}

TEST_F(AtomicFileTest, ConcurrentSavesAlwaysLeaveOneWholeVersion) {
  // Without a lock every reader still sees one complete version, never a mix.
  const fs::path file = dir_ / "whole.json";
  // Large and uniform, so a cut or mixed version differs from both strings and is caught by a
  // plain comparison.
  const std::string a(100000, 'a'), b(100000, 'b');
  ASSERT_TRUE(save_atomic(file, a).has_value());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      // Threads 1 and 3 write a, threads 0 and 2 write b, with no lock between them. Each save
      // must succeed, so saves running together may not share a temp or remove each other's.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(save_atomic(file, t % 2 ? a : b).has_value());
    });
  }
  // Reads while the writers are at work. A read may see either version, but the file must exist at
  // each moment, so a save cannot delete the old one first.
  for (int i = 0; i < 100; ++i) {
    const std::string got = read_file(file).value();
    ASSERT_TRUE(got == a || got == b);
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(names(dir_), std::vector<std::string>{"whole.json"});
}

}  // namespace
}  // namespace kavo::util
