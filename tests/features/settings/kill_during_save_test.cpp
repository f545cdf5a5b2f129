// Saves cut short by SIGKILL: a forked child saves every file of the data folder in a
// loop (through the features' own save functions) and is killed at random moments;
// each file must then hold the whole old or the whole new content, and the temps of
// the killed saves must not pile up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "features/games/game_detection_store.hpp"
#include "features/settings/local_settings.hpp"
#include "features/settings/session_history.hpp"
#include "features/settings/stt_config.hpp"
#include "features/speech_models/model_config.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::settings {
namespace {

namespace fs = std::filesystem;
using kavo::test::read_bytes;
using kavo::test::TempDir;

constexpr std::string_view kSession = "session-under-load";

// One file of the data folder: its path, the bytes of generation `n`, and the
// generation whose bytes a file holds (nullopt: not bytes any generation writes).
struct SavedFile {
  std::string name;
  std::function<fs::path(const fs::path&)> path;
  std::function<std::expected<void, std::string>(const fs::path&, std::uint64_t)> save;
  std::function<std::string(std::uint64_t)> bytes;
  std::function<std::optional<std::uint64_t>(std::string_view)> generation;
  bool ordered = true;  // generations are told apart (false: they repeat in a cycle)
};

std::optional<std::uint64_t> number_after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoull(std::string(text));
}

SttConfig stt_of(std::uint64_t n) { return {n % 2 ? SttMode::Local : SttMode::Cloud, "g" + std::to_string(n)}; }

LocalSettings local_of(std::uint64_t n) {
  LocalSettings s;
  s.max_tts_chars_per_turn = static_cast<std::uint32_t>(n);
  s.auto_escalation_enabled = n % 2 == 1;
  return s;
}

// Long enough that a kill often lands inside the write.
std::string history_of(std::uint64_t n) {
  return R"([{"turn":)" + std::to_string(n) + R"(,"text":")" + std::string(64 * 1024, 'x') + R"("}])";
}

games::GameDetectionStore store_of(std::uint64_t n) {
  auto store = games::default_game_detection_store(n);
  for (std::uint64_t i = 0; i < 50; ++i) {
    games::UserGameProcessBinding b;
    b.game_id = "game-" + std::to_string(i);
    b.game_name = "Game " + std::to_string(n);
    b.executable_name = "game" + std::to_string(i) + ".exe";
    b.normalized_executable_name = b.executable_name;
    b.created_at = b.updated_at = n;
    store.user_bindings.push_back(b);
  }
  return store;
}

speech_models::ModelConfig model_of(std::uint64_t n) {
  speech_models::ModelConfig cfg;
  if (n % 7 != 0) cfg.selected = speech_models::kModelCatalog[n % speech_models::kModelCount].id;
  cfg.auto_recommend = n % 2 == 0;
  return cfg;
}

std::vector<SavedFile> saved_files() {
  std::vector<SavedFile> files;
  files.push_back({
      "stt_config",
      [](const fs::path& d) { return d / kSttConfigFile; },
      [](const fs::path& d, std::uint64_t n) { return save_stt_config(d, stt_of(n)); },
      [](std::uint64_t n) { return util::write_pretty(stt_config_json(stt_of(n))); },
      [](std::string_view text) -> std::optional<std::uint64_t> {
        auto cfg = parse_stt_config(text);
        if (!cfg || !cfg->language) return std::nullopt;
        return number_after(*cfg->language, "g");
      },
  });
  files.push_back({
      "local_config",
      [](const fs::path& d) { return d / kLocalConfigFile; },
      [](const fs::path& d, std::uint64_t n) { return save_local_settings(d, local_of(n)); },
      [](std::uint64_t n) { return util::write_pretty(local_settings_json(local_of(n))); },
      [](std::string_view text) -> std::optional<std::uint64_t> {
        auto s = parse_local_settings(text);
        if (!s) return std::nullopt;
        return s->max_tts_chars_per_turn;
      },
  });
  files.push_back({
      "model_config",
      [](const fs::path& d) { return speech_models::model_config_path(d); },
      [](const fs::path& d, std::uint64_t n) { return speech_models::save_model_config(d, model_of(n)); },
      [](std::uint64_t n) { return speech_models::model_config_text(model_of(n)); },
      [](std::string_view text) -> std::optional<std::uint64_t> {
        for (std::uint64_t n = 0; n < 42; ++n)
          if (speech_models::model_config_text(model_of(n)) == text) return n;
        return std::nullopt;
      },
      false,
  });
  files.push_back({
      "session history",
      [](const fs::path& d) { return session_history_path(d, kSession); },
      [](const fs::path& d, std::uint64_t n) { return write_session_history(d, kSession, history_of(n)); },
      history_of,
      [](std::string_view text) -> std::optional<std::uint64_t> {
        auto doc = util::parse_strict(text);
        if (!doc || !doc->is_array() || doc->empty() || !(*doc)[0].contains("turn")) return std::nullopt;
        auto n = util::read_u64((*doc)[0]["turn"]);
        if (!n) return std::nullopt;
        return *n;
      },
  });
  files.push_back({
      "game store",
      [](const fs::path& d) { return games::game_detection_store_path(d); },
      [](const fs::path& d, std::uint64_t n) { return games::save_game_detection_store(d, store_of(n)); },
      [](std::uint64_t n) { return games::serialize_game_detection_store(store_of(n)); },
      [](std::string_view text) -> std::optional<std::uint64_t> {
        auto store = games::parse_game_detection_store(text);
        if (!store) return std::nullopt;
        return store->updated_at;
      },
  });
  return files;
}

// Names in the folders of the saved files that are not the files themselves.
std::vector<std::string> strays(const fs::path& data, const std::vector<SavedFile>& files) {
  std::vector<fs::path> folders, known;
  for (const auto& f : files) {
    const fs::path p = f.path(data);
    known.push_back(p);
    if (std::find(folders.begin(), folders.end(), p.parent_path()) == folders.end()) folders.push_back(p.parent_path());
  }
  std::vector<std::string> out;
  for (const auto& folder : folders) {
    for (const auto& name : kavo::test::entries(folder)) {
      const fs::path p = folder / name;
      if (std::find(known.begin(), known.end(), p) != known.end()) continue;
      if (std::find(folders.begin(), folders.end(), p) != folders.end()) continue;
      out.push_back(fs::relative(p, data).string());
    }
  }
  return out;
}

TEST(KillDuringSave, EveryFileStaysWholeAndTempsDoNotPileUp) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  const auto files = saved_files();
  for (const auto& f : files) ASSERT_TRUE(f.save(data, 0)) << f.name;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 20'000);

  std::vector<std::uint64_t> last(files.size(), 0);
  std::uint64_t next = 1;
  constexpr int kRounds = 120;
  for (int round = 0; round < kRounds; ++round) {
    const std::uint64_t start = next;
    // The child says when its first pass over the files is done, so every round saves
    // something however slow the machine is; the kill lands somewhere in the passes after it.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    kavo::test::Child child([&]() -> int {
      ::close(started[0]);
      for (std::uint64_t n = start;; ++n) {
        for (const auto& f : files)
          if (!f.save(data, n)) return 3;
        if (n == start && ::write(started[1], "s", 1) != 1) return 4;
      }
    });
    ::close(started[1]);
    ASSERT_GT(child.pid(), 0);
    pollfd ready{started[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, 30'000);
    ::close(started[0]);
    ASSERT_EQ(polled, 1) << "round " << round << ": the child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));  // the random moment
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    siginfo_t ended{};  // waits for the end without reaping, so wait_exit finds it at once
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &ended, WEXITED | WNOWAIT), 0);
    const auto status = child.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << "round " << round;
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
        << "round " << round << ": the saving child ended by itself (a save failed)";

    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& f = files[i];
      const std::string bytes = read_bytes(f.path(data));
      const auto n = f.generation(bytes);
      ASSERT_TRUE(n && f.bytes(*n) == bytes) << "round " << round << ": " << f.name << " is not a whole save ("
                                             << bytes.size() << " bytes)";
      if (f.ordered) {
        EXPECT_TRUE(*n == last[i] || *n >= start)
            << "round " << round << ": " << f.name << " holds generation " << *n << ", neither the old " << last[i]
            << " nor one of this round";
        last[i] = *n;
        next = std::max(next, *n + 1);
      }
    }
    // At most the one temp a killed save of each file leaves; the next save removes it.
    const auto left = strays(data, files);
    ASSERT_LE(left.size(), files.size()) << "round " << round << ": " << ::testing::PrintToString(left);
  }
  EXPECT_GT(next, std::uint64_t{kRounds / 10}) << "the children hardly saved anything";

  // A save after the last kill removes what the killed one left.
  for (const auto& f : files) ASSERT_TRUE(f.save(data, next)) << f.name;
  EXPECT_EQ(strays(data, files), std::vector<std::string>{});
  for (const auto& f : files) EXPECT_EQ(read_bytes(f.path(data)), f.bytes(next)) << f.name;
}

}  // namespace
}  // namespace kavo::settings
