/*
 * Puts candidate game paths through the validator and compares each answer as one string, either
 * the accepted path or a refusal with its reason. The first tests run tables against an in-memory
 * picture of a machine, so the host needs none of those files. Later ones use real files and links
 * in a temporary folder, where the resolved target is judged as well as the picked name. Much of
 * what the tables fix is order: a missing file is reported before a denied name, and a denied name
 * before a system folder.
 */
#include "features/games/executable_validation.hpp"

#include <gtest/gtest.h>

#include <set>

#include "games_test_support.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace kavo::games {
namespace {

using games_test::FakeFacts;
using kavo::test::TempDir;
using kavo::test::write_bytes;
namespace fs = std::filesystem;

// Text of the result: the accepted path, or "!" and the refusal.
std::string outcome(std::string_view path, const FileSystemFacts& facts) {
  // Accepted paths in these tables start with a slash or a drive letter, so the "!" keeps a
  // refusal from being mistaken for one. A deny list refusal also carries the lowered name:
  // STEAM.EXE gives "!denylisted:steam.exe".
  auto r = validate_game_executable(path, facts);
  return r ? r->string() : "!" + r.error().text();
}

FakeFacts windows_machine() {
  // No environment variable is set here, so the system folder is the built-in c:\windows. The two
  // x.exe files under D:\WinNT and C:\Windows swap roles once a test sets SystemRoot.
  FakeFacts f;
  f.file(R"(C:\Games\Game.EXE)")
      .file(R"(C:\Games\game)")
      .file(R"(C:\Games\game.)")
      .file(R"(C:\Games\.exe)")
      .file(R"(C:\Games\..exe)")
      .folder(R"(C:\Games\folder.exe)")
      .file(R"(C:\Games\STEAM.EXE)")
      .file(R"(C:\Games\Nvidia App.exe)")
      .file(R"(C:\Windows\explorer.exe)")
      .file(R"(C:\Windows\System32\notepad.exe)")
      .file(R"(C:/WINDOWS/x.exe)")
      .file(R"(C:\Windows.old\x.exe)")
      .file(R"(D:\WinNT\x.exe)")
      .file(R"(C:\Windows\x.exe)");
  return f;
}

// The path is handed to outcome as it stands, except in the link test, where it is relative to the
// temporary folder.
struct Case {
  std::string path;
  std::string expected;
};

TEST(ValidateGameExecutable, WindowsPaths) {
  const FakeFacts facts = windows_machine();
  // White space is cut from both ends, Unicode spaces included, while the letter case of an
  // accepted path is kept. A bare ".exe" has no name before the extension and is refused, but
  // "..exe" has the name "." and passes. Windows.old is refused because its lowered path begins
  // with c:\windows and no separator is required after that.
  const std::vector<Case> cases = {
      {"", "!empty_path"},
      {" \t\n\u00a0\u3000 ", "!empty_path"},
      {R"(C:\Games\missing.exe)", "!executable_not_found"},
      {R"(C:\Games\chrome.exe)", "!executable_not_found"},  // existence comes before the deny list
      {R"(C:\Games\folder.exe)", "!not_a_file"},
      {R"(C:\Games\game)", "!not_an_exe"},
      {R"(C:\Games\game.)", "!not_an_exe"},
      {R"(C:\Games\.exe)", "!not_an_exe"},
      {R"(C:\Games\..exe)", R"(C:\Games\..exe)"},
      {R"(C:\Games\Game.EXE)", R"(C:\Games\Game.EXE)"},
      {"  C:\\Games\\Game.EXE \u2003\r\n", R"(C:\Games\Game.EXE)"},
      {R"(C:\Games\STEAM.EXE)", "!denylisted:steam.exe"},
      {R"(C:\Games\Nvidia App.exe)", "!denylisted:nvidia app.exe"},
      {R"(C:\Windows\explorer.exe)", "!denylisted:explorer.exe"},  // deny list before system folders
      {R"(C:\Windows\System32\notepad.exe)", "!in_system_directory"},
      {R"(C:/WINDOWS/x.exe)", "!in_system_directory"},
      {R"(C:\Windows.old\x.exe)", "!in_system_directory"},  // plain prefix test
      {R"(D:\WinNT\x.exe)", R"(D:\WinNT\x.exe)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path, facts), c.expected) << c.path;
}

TEST(ValidateGameExecutable, SystemFoldersComeFromTheEnvironment) {
  // Setting SystemRoot replaces the fallback instead of adding to it, so D:\WinNT becomes refused
  // and C:\Windows becomes acceptable.
  FakeFacts facts = windows_machine();
  facts.set_env("SystemRoot", R"(D:\WinNT)");
  EXPECT_EQ(outcome(R"(D:\WinNT\x.exe)", facts), "!in_system_directory");
  EXPECT_EQ(outcome(R"(C:\Windows\x.exe)", facts), R"(C:\Windows\x.exe)");

  EXPECT_EQ(system_directories(FakeFacts{}), std::vector<std::string>{R"(c:\windows)"});
  // SystemRoot is listed before WINDIR whatever order they were set in, and both values are
  // lowered and given backslashes. The expected vector is in parentheses because the macro would
  // otherwise split its arguments at the comma inside the braces.
  EXPECT_EQ(system_directories(FakeFacts{}.set_env("WINDIR", "C:/Win").set_env("SystemRoot", R"(C:\Windows)")),
            (std::vector<std::string>{R"(c:\windows)", R"(c:\win)"}));
  // A set but empty variable would make every path a system path.
  EXPECT_EQ(system_directories(FakeFacts{}.set_env("SystemRoot", "")), std::vector<std::string>{R"(c:\windows)"});
  // A value that is not valid text is left out.
  EXPECT_EQ(system_directories(FakeFacts{}.set_env("SystemRoot", "C:\\Win\xff").set_env("WINDIR", "E:\\W")),
            std::vector<std::string>{R"(e:\w)"});
}

TEST(ValidateGameExecutable, LinuxPaths) {
  FakeFacts facts;
  // The flag marks a file as runnable. run.sh has it and passes, notes.txt lacks it and is
  // refused, and Game.exe passes without it because of its extension.
  facts.file("/home/u/Games/run.sh", true)
      .file("/home/u/Games/notes.txt")
      .file("/home/u/Games/Proton Game/Game.exe")
      .file("/home/u/Games/steam.exe")
      .file("/usr/bin/firefox", true)
      .file("/usr/bin/supertux2", true)
      .file("/usr//bin/htop", true)
      .file("/usr/lib/x86_64-linux-gnu/tool", true)
      .file("/etc/game.exe")
      .file("/bin", true)
      .file("/usr/binaries/game", true)
      .file("/devel/game", true)
      .file("/usr/games/sl", true);
  // Folders are compared component by component here, unlike the Windows prefix test. A doubled
  // slash makes no difference, so /usr//bin/htop still lies in /usr/bin, and a path equal to a
  // system folder, such as /bin, is refused too.
  const std::vector<Case> cases = {
      {"/home/u/Games/run.sh", "/home/u/Games/run.sh"},
      {"/home/u/Games/notes.txt", "!not_an_exe"},
      {"/home/u/Games/Proton Game/Game.exe", "/home/u/Games/Proton Game/Game.exe"},
      {"/home/u/Games/steam.exe", "!denylisted:steam.exe"},
      {"/usr/bin/firefox", "!denylisted:firefox"},  // the deny list comes first
      {"/usr/bin/supertux2", "!in_system_directory"},
      {"/usr//bin/htop", "!in_system_directory"},
      {"/usr/lib/x86_64-linux-gnu/tool", "!in_system_directory"},
      {"/etc/game.exe", "!in_system_directory"},
      {"/bin", "!in_system_directory"},
      {"/usr/binaries/game", "/usr/binaries/game"},  // whole components only
      {"/devel/game", "/devel/game"},
      {"/usr/games/sl", "/usr/games/sl"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path, facts), c.expected) << c.path;
}

// Programs copied out of the system folders are still no game.
TEST(ValidateGameExecutable, LinuxProgramsThatAreNeverAGame) {
  // The file name is lowered and compared as a whole, with or without ".exe", and the folder it
  // lies in plays no part. Interpreters may also carry a version of digits and dots, so python3.11
  // is refused. A trailing dot as in "python3." or further text as in "lua5.4-game" is not a
  // version, and bash2 shows that a number is not accepted after every name.
  const std::vector<Case> cases = {
      {"/home/u/bin/node", "!denylisted:node"},  // a Windows name without ".exe"
      {"/home/u/bin/python", "!denylisted:python"},
      {"/home/u/bin/python3", "!denylisted:python3"},
      {"/home/u/bin/Python3.11", "!denylisted:python3.11"},
      {"/home/u/bin/perl5.36.0", "!denylisted:perl5.36.0"},
      {"/home/u/bin/lua5.4", "!denylisted:lua5.4"},
      {"/home/u/bin/bash", "!denylisted:bash"},
      {"/home/u/bin/sh", "!denylisted:sh"},
      {"/home/u/bin/env", "!denylisted:env"},
      {"/home/u/bin/pkexec", "!denylisted:pkexec"},
      {"/home/u/bin/xdg-open", "!denylisted:xdg-open"},
      {"/home/u/bin/java", "!denylisted:java"},
      {"/home/u/.steam/steam/steam.sh", "!denylisted:steam.sh"},
      {"/home/u/.local/share/Steam/ubuntu12_32/steam", "!denylisted:steam"},
      {"/opt/google/chrome/chrome", "!denylisted:chrome"},
      {"/opt/discord/Discord", "!denylisted:discord"},
      {"/home/u/Games/bash.exe", "!denylisted:bash.exe"},  // a Linux name with ".exe"
      {"/home/u/Games/Java.EXE", "!denylisted:java.exe"},
      {"/home/u/bin/kavomate", "!denylisted:kavomate"},
      // Games whose names only look like those.
      {"/home/u/Games/shooter", "/home/u/Games/shooter"},
      {"/home/u/Games/bash2", "/home/u/Games/bash2"},
      {"/home/u/Games/pythonia", "/home/u/Games/pythonia"},
      {"/home/u/Games/python3.", "/home/u/Games/python3."},
      {"/home/u/Games/lua5.4-game", "/home/u/Games/lua5.4-game"},
      {"/home/u/Games/steam.sh.game", "/home/u/Games/steam.sh.game"},
      {"/home/u/Games/nodes.exe", "/home/u/Games/nodes.exe"},
  };
  FakeFacts facts;
  // Every path is registered as a runnable file, refused ones included, so a refusal can't come
  // from a missing file or a missing flag.
  for (const auto& c : cases) facts.file(c.path, true);
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path, facts), c.expected) << c.path;
}

TEST(ValidateGameExecutable, LinuxSystemFolders) {
  // The ".." is worked out before the folders are compared, so /usr/local/bin/../games counts as
  // /usr/local/games. With these facts the accepted path still comes back as it was written.
  const std::vector<Case> cases = {
      {"/usr/local/bin/game", "!in_system_directory"},
      {"/usr/local/sbin/game", "!in_system_directory"},
      {"/usr/libexec/tool/game", "!in_system_directory"},
      {"/snap/bin/game", "!in_system_directory"},
      {"/usr/lib64/game", "!in_system_directory"},
      {"/lib32/game", "!in_system_directory"},
      {"/usr/local/bin/../games/game", "/usr/local/bin/../games/game"},  // names the folder beside it
      {"/usr/local/games/game", "/usr/local/games/game"},
      {"/usr/local/binaries/game", "/usr/local/binaries/game"},
      {"/snap/game/current/game", "/snap/game/current/game"},
      {"/opt/Game/game", "/opt/Game/game"},  // games install there
      {"/opt/bin/game", "/opt/bin/game"},
  };
  FakeFacts facts;
  for (const auto& c : cases) facts.file(c.path, true);
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path, facts), c.expected) << c.path;
}

TEST(ValidateGameExecutable, RealFiles) {
  TempDir tmp;
  // The validator answers with resolved paths. If the temporary folder were itself reached through
  // a link, the expected strings below would not match without this.
  const auto dir = fs::canonical(tmp.path());
  fs::create_directories(dir / "folder.exe");
  write_bytes(dir / "Game.exe", "MZ");
  write_bytes(dir / "data", "plain");
  write_bytes(dir / "run.sh", "#!/bin/sh\n");
  // Only run.sh gets the execute bit. "data" has neither that bit nor the extension, which is why
  // it is refused below.
  fs::permissions(dir / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink(dir / "Game.exe", dir / "link.exe");

  const auto& real = real_file_system_facts();
  EXPECT_EQ(outcome((dir / "folder.exe").string(), real), "!not_a_file");
  EXPECT_EQ(outcome((dir / "Game.exe").string(), real), (dir / "Game.exe").string());
  EXPECT_EQ(outcome((dir / "link.exe").string(), real), (dir / "Game.exe").string());  // the file it names
  EXPECT_EQ(outcome((dir / "data").string(), real), "!not_an_exe");
  EXPECT_EQ(outcome((dir / "run.sh").string(), real), (dir / "run.sh").string());
  EXPECT_EQ(outcome((dir / "missing.exe").string(), real), "!executable_not_found");
  // The length is needed because a plain C string would end at the zero byte and add nothing.
  // System calls also stop at that byte and would find the existing Game.exe, so the path has to
  // be refused as a whole.
  EXPECT_EQ(outcome((dir / "Game.exe").string() + std::string("\0x", 2), real), "!executable_not_found");
  // On many systems /bin/sh is a link to another shell. The refusal still says "sh", as the picked
  // name is tested before the resolved one.
  EXPECT_EQ(outcome("/bin/sh", real), "!denylisted:sh");  // the deny list comes before the system folders
}

// Links are followed before any check: the deny list and the system folders see the file
// that would run, and the answer is that file.
TEST(ValidateGameExecutable, LinksAreJudgedByTheFileTheyName) {
  TempDir tmp;
  const auto dir = fs::canonical(tmp.path());
  // write_bytes creates missing parent folders, so "real" needs no call of its own. create_symlink
  // does not, hence the explicit call for "links".
  write_bytes(dir / "real" / "Game.exe", "MZ");
  write_bytes(dir / "real" / "run", "#!/bin/sh\n");
  fs::permissions(dir / "real" / "run", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(dir / "links");
  fs::create_symlink("/bin/sh", dir / "links" / "mygame");
  fs::create_symlink("/bin/ls", dir / "links" / "game.exe");
  fs::create_symlink(dir / "real" / "Game.exe", dir / "links" / "linked.exe");
  // The target is acceptable, so only the name of the link can cause the refusal.
  fs::create_symlink(dir / "real" / "Game.exe", dir / "links" / "steam.exe");
  fs::create_symlink(dir / "real" / "run", dir / "links" / "run");
  fs::create_directory_symlink(dir / "real", dir / "links" / "folder.exe");
  // The target is never created. Making the link works anyway, and it is following it that fails.
  fs::create_symlink(dir / "real" / "gone.exe", dir / "links" / "dangling.exe");
  // A prefix whose drive_c is the host's root, and one with a Windows folder of its own.
  fs::create_directories(dir / "rooted" / "dosdevices");
  // Through this link rooted/drive_c/bin/ls is the host's /bin/ls, which the unresolved text does
  // not show.
  fs::create_directory_symlink("/", dir / "rooted" / "drive_c");
  write_bytes(dir / "pfx" / "drive_c" / "windows" / "system32" / "game.exe", "MZ");
  write_bytes(dir / "pfx" / "drive_c" / "Games" / "Quest" / "quest.exe", "MZ");
  // A relative target counts from the folder of the link: two steps up from Games/Quest is
  // drive_c, so this names the prefix's own windows/system32/game.exe.
  fs::create_symlink("../../windows/system32/game.exe", dir / "pfx" / "drive_c" / "Games" / "Quest" / "other.exe");
  fs::create_directories(dir / "pfx" / "dosdevices");
  fs::create_directory_symlink("../drive_c", dir / "pfx" / "dosdevices" / "c:");

  // Which file /bin/sh leads to depends on the host, so the expected refusal is worked out at run
  // time. If it resolves to bash the answer is "!denylisted:bash"; a shell that is not on the list
  // is refused for its folder instead.
  const std::string sh_name = fs::canonical("/bin/sh").filename().string();
  const std::string sh_refusal = is_denylisted(sh_name) ? "!denylisted:" + sh_name : "!in_system_directory";
  const std::vector<Case> cases = {
      {"links/mygame", sh_refusal},
      {"links/game.exe", "!in_system_directory"},
      {"links/linked.exe", (dir / "real" / "Game.exe").string()},
      {"links/steam.exe", "!denylisted:steam.exe"},  // the picked name counts too
      {"links/run", (dir / "real" / "run").string()},
      {"links/folder.exe", "!not_a_file"},
      {"links/dangling.exe", "!executable_not_found"},
      {"links/../real/Game.exe", (dir / "real" / "Game.exe").string()},
      {"rooted/drive_c/bin/ls", "!in_system_directory"},
      {"rooted/drive_c/usr/bin/ls", "!in_system_directory"},
      {"rooted/drive_c/bin/sh", "!denylisted:sh"},
      {"pfx/drive_c/windows/system32/game.exe", "!in_system_directory"},
      {"pfx/dosdevices/c:/windows/system32/game.exe", "!in_system_directory"},
      {"pfx/drive_c/Games/Quest/other.exe", "!in_system_directory"},
      {"pfx/dosdevices/c:/Games/Quest/quest.exe", (dir / "pfx/drive_c/Games/Quest/quest.exe").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome((dir / c.path).string(), real_file_system_facts()), c.expected) << c.path;
}

TEST(ValidateGameExecutable, Helpers) {
  // Only ASCII letters are lowered, so "ÄB" becomes "Äb". Slashes turn into backslashes and a
  // trailing one is kept.
  EXPECT_EQ(normalize_windows_path("C:/Program Files/ÄB/x.EXE/"), "c:\\program files\\Äb\\x.exe\\");
  EXPECT_EQ(trim_unicode("\u3000\u00a0 a b \u2029\t"), "a b");
  EXPECT_EQ(trim_unicode("\xff x \xff"), "\xff x \xff");  // broken bytes are not white space
  // U+00A0 is C2 A0 in UTF-8 and U+3000 is E3 80 80, so both ends here are one byte short of a
  // space. Trimming stops at them and the inner space stays.
  EXPECT_EQ(trim_unicode("\xC2 x\xE3\x80"), "\xC2 x\xE3\x80");  // nor are cut-short sequences
  EXPECT_EQ(trim_unicode("\xC0\xA0x"), "\xC0\xA0x");      // nor an overlong space

  const auto deny = process_deny_list();
  // The exact count makes any addition or removal show up here, so it has to be changed together
  // with the list.
  EXPECT_EQ(deny.size(), 67u);
  for (auto name : deny) {
    EXPECT_TRUE(name.ends_with(".exe")) << name;
    // Lookups are made with lowered names, so an entry with a capital letter would never match.
    EXPECT_EQ(normalize_windows_path(name), name) << name;
  }
  EXPECT_TRUE(is_denylisted("battle.net.exe"));
  // ".net" must not be taken for an extension to cut off; only ".exe" is optional.
  EXPECT_TRUE(is_denylisted("battle.net"));
  EXPECT_FALSE(is_denylisted("Steam.exe"));  // callers lower the name first
  EXPECT_FALSE(is_denylisted("Bash"));
  EXPECT_FALSE(is_denylisted(""));
  EXPECT_FALSE(is_denylisted(".exe"));

  // Linux names: lower case, without ".exe", and none already given by a Windows name.
  std::set<std::string_view> stems;
  // Drops the four characters of ".exe". The set holds views, so the text of the list has to
  // outlive it.
  for (auto name : deny) stems.insert(name.substr(0, name.size() - 4));
  for (auto name : linux_process_deny_list()) {
    EXPECT_EQ(util::ascii_lower(name), name) << name;
    EXPECT_FALSE(name.ends_with(".exe")) << name;
    // One set holds both kinds of name, so this catches a repeat within the Linux list as well as
    // a name that a Windows entry already covers without its extension.
    EXPECT_TRUE(stems.insert(name).second) << "listed twice: " << name;
    EXPECT_TRUE(is_denylisted(name)) << name;
  }
}

}  // namespace
}  // namespace kavo::games
