// Saving a configured document: the names and sizes a page may hand over, and the file the
// save dialog's answer gets (the fake App answers the dialog; the files are real).
#include "platform/shell/save_document.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using kavo::platform::fake::FakeApp;
using namespace kavo::platform::shell;
using kavo::test::read_bytes;
using kavo::test::TempDir;

const std::vector<SaveableFile> kFiles = {
    {"kavo-mate-template.json", "application/json", 16},
    {"kavo-character-contract.md", "text/markdown", 64},
};

TEST(SaveDocument, OnlyAConfiguredNameWithinItsBoundMaySave) {
  struct Case {
    std::string name;
    std::size_t bytes;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{
           {"kavo-mate-template.json", 16, true},
           {"kavo-mate-template.json", 17, false},
           {"kavo-character-contract.md", 0, true},
           {"../kavo-mate-template.json", 1, false},
           {"/home/u/.bashrc", 1, false},
           {"KAVO-MATE-TEMPLATE.JSON", 1, false},
           {"", 1, false},
       }) {
    const auto file = saveable_file(kFiles, c.name, c.bytes);
    EXPECT_EQ(file.has_value(), c.allowed) << c.name << " " << c.bytes;
    if (file) EXPECT_EQ((*file)->name, c.name);
  }
}

TEST(SaveDocument, WritesTheTextWhereTheDialogSaysOffersTheNameAndTypeAndAnswersNullWhenCancelled) {
  TempDir dir;
  FakeApp app;
  std::vector<CommandResult> answers;
  const auto target = dir.path() / "somewhere" / "kavo-mate-template.json";
  app.set_pick_result(target);
  save_document(app, kFiles[0], "Save the template", "{\"v\":1}\n", [&](CommandResult r) { answers.push_back(r); });
  app.run_pending();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].has_value()) << answers[0].error();
  EXPECT_EQ(*answers[0], Json(target.string()));
  EXPECT_EQ(read_bytes(target), "{\"v\":1}\n");
  const auto asked = app.pick_requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save the template | kavo-mate-template.json");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(asked[0].filters[0].mime_type, "application/json");

  app.set_pick_result(std::nullopt);
  save_document(app, kFiles[1], "Save", "text", [&](CommandResult r) { answers.push_back(r); });
  app.run_pending();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], CommandResult(Json(nullptr)));

  // A place that cannot be written: the error comes back, nothing claims success.
  const auto blocked = dir.write("file", "x") / "kavo-character-contract.md";
  app.set_pick_result(blocked);
  save_document(app, kFiles[1], "Save", "text", [&](CommandResult r) { answers.push_back(r); });
  app.run_pending();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[2].has_value());
}

}  // namespace
