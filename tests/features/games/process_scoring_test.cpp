/*
 * Pins how an unknown process is scored, which tag its path earns and what name is guessed for the
 * game, mostly as tables of paths with exact results. A score pairs a confidence with a reason,
 * whose parts, joined by "+", name the signals that counted; no score means the process is not
 * offered as a game. Windows and Linux paths are plain strings here, so none of the files has to
 * exist.
 */
#include "features/games/process_scoring.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.hpp"

namespace kavo::games {
namespace {

// 100 bytes and 900 MiB lie well to either side of the memory_high limit. The table tests the
// limit itself: 838'860'800 bytes (800 MiB) counts as high, one byte less does not.
constexpr std::uint64_t kLow = 100;
constexpr std::uint64_t kHigh = 900ull * 1024 * 1024;

// Without an explicit file name, takes what follows the last slash or backslash, so
// "D:\\Games\\X\\abcd.exe" gives "abcd.exe" on either system. With neither path nor file name,
// both names stay empty.
ObservedProcess process(std::optional<std::string> path, std::uint64_t memory, std::string file = {}) {
  ObservedProcess p;
  p.executable_path = path;
  if (file.empty() && path) {
    const auto pos = path->find_last_of("/\\");
    file = pos == std::string::npos ? *path : path->substr(pos + 1);
  }
  p.executable_file_name = file;
  p.name = file;
  p.memory_bytes = memory;
  return p;
}

TEST(ScoreUnknownProcess, Table) {
  const platform::fake::FakeClock clock(1000);
  GameDetectionStore store;
  struct Case {
    std::optional<std::string> path;
    std::uint64_t memory;
    std::optional<float> confidence;
    std::string reason;
  };
  // An empty confidence means no score. The signals do not simply add up: games_root alone gives
  // 0.42, and 0.50 with either a resembling folder or high memory, but a Steam path goes from 0.50
  // to just 0.55 when high memory joins the folder. Outside the tagged places a resembling folder
  // needs high memory too: the Microsoft Games row scores 0.32 with it and nothing without.
  const Case cases[] = {
      {"D:\\Games\\X\\Ghost.exe", kHigh, std::nullopt, ""},       // "host.exe"
      {"D:\\Games\\X\\GameUpdater.exe", kHigh, std::nullopt, ""},  // "updater"
      {"D:\\Games\\X\\setup.exe", kHigh, std::nullopt, ""},
      {"D:\\Games\\X\\abc.exe", kHigh, std::nullopt, ""},  // too short
      {"D:\\Games\\X\\abcd.exe", kLow, 0.42f, "games_root"},
      {"D:\\Games\\X\\steam.exe", kHigh, std::nullopt, ""},       // shared deny list
      {"D:\\Games\\X\\code.exe", kHigh, std::nullopt, ""},        // detection-only deny list
      {"/home/u/Games/X/bash", kHigh, std::nullopt, ""},          // Linux additions
      {"C:\\Program Files\\Common Files\\Thing\\thing.exe", kHigh, std::nullopt, ""},
      {"C:/Program Files/Common Files/Thing/thing.exe", kHigh, std::nullopt, ""},
      {"C:\\Program Files\\Example Quest\\ExampleQuest.exe", kHigh, std::nullopt, ""},
      {"C:\\Program Files\\Example Quest\\Example Quest.exe", kHigh, 0.40f,
       "program_files_game+folder_resembles_exe+memory_high"},
      {"C:\\Program Files\\Example Quest\\Example Quest.exe", kLow, 0.35f, "program_files_game+folder_resembles_exe"},
      {"C:\\Program Files\\Microsoft Games\\Example\\example.exe", kHigh, 0.32f, "folder_resembles_exe+memory_high"},
      {"C:\\Program Files\\Microsoft Games\\Example\\example.exe", kLow, std::nullopt, ""},
      {"D:\\Games\\Example\\play.exe", kLow, 0.42f, "games_root"},
      {"D:\\Games\\Example\\run.exe", kLow, std::nullopt, ""},  // three bytes without ".exe"
      {"I:\\Games\\Example\\play.exe", kLow, std::nullopt, ""},
      {"D:\\SteamLibrary\\steamapps\\common\\Example\\example.exe", kHigh, 0.55f,
       "steam_library+folder_resembles_exe+memory_high"},
      {"D:\\Games\\Example\\example.exe", kLow, 0.50f, "games_root+folder_resembles_exe"},
      {"D:\\Games\\Example\\play.exe", 838'860'800, 0.50f, "games_root+memory_high"},
      {"D:\\Games\\Example\\play.exe", 838'860'799, 0.42f, "games_root"},
      {"/home/u/.local/share/Steam/steamapps/common/Portal/portal2_linux", kLow, 0.50f,
       "steam_library+folder_resembles_exe"},
      {std::nullopt, kHigh, std::nullopt, ""},  // no path
  };
  for (const auto& c : cases) {
    auto score = score_unknown_process(process(c.path, c.memory), store, clock);
    const std::string what = c.path.value_or("<no path>") + " @" + std::to_string(c.memory);
    // Presence is compared first and a mismatch ends the test, so past the skip below both the
    // score and the expected confidence hold a value.
    ASSERT_EQ(score.has_value(), c.confidence.has_value()) << what;
    if (!score) continue;
    // Compared exactly, without a tolerance, so even reordering the float additions in the scorer
    // could break a row.
    EXPECT_EQ(score->confidence, *c.confidence) << what;
    EXPECT_EQ(score->reason, c.reason) << what;
  }
}

TEST(ScoreUnknownProcess, IgnoredProcessesAreRejected) {
  const platform::fake::FakeClock clock(1000);
  GameDetectionStore store;
  const auto p = process("D:\\Games\\Example\\example.exe", kHigh);
  // The process must score without an ignore entry, or the rejection below would prove nothing.
  ASSERT_TRUE(score_unknown_process(p, store, clock));
  // The entry has no path, so it matches by name, and "Example.exe" covers "example.exe". Its
  // expiry of 1001 is one past the clock's 1000, so it still holds.
  store.ignored_processes.push_back({"Example.exe", std::nullopt, IgnoreMode::IgnoreOnce, 0, 1001});
  EXPECT_FALSE(score_unknown_process(p, store, clock));
  // An expiry equal to the current time has already lapsed; an entry holds only while its expiry
  // is later than now.
  store.ignored_processes[0].expires_at = 1000;  // lapsed
  EXPECT_TRUE(score_unknown_process(p, store, clock));
}

TEST(ClassifyPathTag, OrderAndProgramFiles) {
  // Inputs are already lowered and use backslashes; an empty tag means none. Order decides the
  // first row, which lies in a steamlibrary folder like the second but also under
  // steamapps\common, and so gets the Steam tag. Drive letters count as well: h:\games is tagged
  // and i:\games is not.
  const std::pair<std::string, std::string> cases[] = {
      {"d:\\steamlibrary\\steamapps\\common\\x\\x.exe", "steam_library"},
      {"d:\\steamlibrary\\x\\x.exe", "games_root"},
      {"g:\\epic games\\x\\x.exe", "epic_library"},
      {"c:\\program files\\gitlab\\x.exe", ""},
      {"c:\\program files\\\\x.exe", ""},
      {"c:\\program files\\hp\\x\\program files (x86)\\game\\x.exe", ""},  // (x86) is not tried
      {"c:\\program files (x86)\\game\\x.exe", "program_files_game"},
      {"h:\\games\\x.exe", "games_root"},
      {"i:\\games\\x.exe", ""},
      // Linux folders, normalised the same way: a games or steamlibrary folder below the
      // home, a mount or $HOME, and itch's apps.
      {"\\home\\u\\games\\x\\x", "games_root"},
      {"\\home\\u\\stuff\\games\\heroic\\x\\x.exe", "games_root"},
      {"\\mnt\\disk\\steamlibrary\\x\\x", "games_root"},
      {"\\run\\media\\u\\usb\\games\\x\\x", "games_root"},
      {"\\srv\\users\\u\\games\\x\\x", "games_root"},  // below $HOME
      {"\\home\\u\\.config\\itch\\apps\\x\\x", "games_root"},
      {"\\home\\u\\gamesx\\x\\x", ""},
      {"\\opt\\games\\x\\x", ""},
      {"\\usr\\games\\x", ""},
      {"c:\\home\\u\\games\\x.exe", ""},  // a Windows path keeps the Windows rules
  };
  for (const auto& [path, tag] : cases) {
    auto t = classify_path_tag(path, "\\srv\\users\\u");
    EXPECT_EQ(t ? std::string(t->tag) : std::string(), tag) << path;
  }
}

TEST(GuessGameName, Table) {
  // The folder holding the file gives the name, unless it is a generic one such as "Game" or
  // "BIN", or blank; then the folder above is used. "Games" and "x64" do not count as generic. A
  // file directly on a drive has no folder to use, so its own name without the extension serves.
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\Games\\Example Quest\\example.exe", "Example Quest"},
      {"D:\\Games\\Example Quest\\Game\\example.exe", "Example Quest"},
      {"D:\\Games\\Example Quest\\BIN\\example.exe", "Example Quest"},
      {"D:\\Games\\Example Quest\\   \\example.exe", "Example Quest"},
      {"D:\\Games\\Example Quest\\Games\\example.exe", "Games"},
      {"D:\\Games\\Example Quest\\x64\\example.exe", "x64"},
      {"D:\\Example.exe", "Example"},
      {"/home/u/Games/Celeste/Celeste", "Celeste"},
  };
  for (const auto& [path, name] : cases) {
    const auto pos = path.find_last_of("/\\");
    EXPECT_EQ(guess_game_name(path, path.substr(pos + 1)), name) << path;
  }
}

}  // namespace
}  // namespace kavo::games
