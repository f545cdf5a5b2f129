/*
 * Builds file filters with make_file_filter and asks GTK itself whether each would show a given
 * file, so the GTK behaviour is tested along with the patterns. Files go into a temporary folder
 * where their contents or mode bits may matter; other paths are only names. The pattern builder is
 * also checked directly.
 */
#include "platform/gtk/file_filter.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kavo::platform::gtk {
namespace {

namespace fs = std::filesystem;

// What the dialog would show of a file: its name and path as GTK passes them to a filter.
bool shows(GtkFileFilter* filter, const fs::path& file, const char* mime_type = "application/octet-stream") {
  // info holds bare pointers, so this string must outlive the filter call.
  const std::string name = file.filename().string();
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME |
                                                  GTK_FILE_FILTER_MIME_TYPE);
  info.filename = file.c_str();
  info.display_name = name.c_str();
  info.mime_type = mime_type;
  return gtk_file_filter_filter(filter, &info) != FALSE;
}

TEST(FileFilter, ProgramsShowWindowsAndNativeExecutables) {
  test::TempDir tmp;
  const auto exe = tmp.write("Game.EXE", "MZ");
  // The literal is split because E would otherwise be read as another digit of the hex escape.
  const auto native = tmp.write("game.x86_64", "\x7f" "ELF");
  fs::permissions(native, fs::perms::owner_exec, fs::perm_options::add);
  const auto notes = tmp.write("notes.txt", "");
  const auto folder_like = tmp.path() / "dir.exe.d";
  fs::create_directories(folder_like);
  fs::permissions(folder_like, fs::perms::owner_all);

  // A new filter has a floating reference; sinking it makes the test the owner, to match the unref
  // at the end.
  GtkFileFilter* programs = g_object_ref_sink(make_file_filter({"Game executable", {"exe"}, true}));
  GtkFileFilter* plain = g_object_ref_sink(make_file_filter({"Images", {"png"}}));
  EXPECT_STREQ(gtk_file_filter_get_name(programs), "Game executable");
  EXPECT_TRUE(shows(programs, exe));
  EXPECT_TRUE(shows(programs, native));
  EXPECT_FALSE(shows(programs, notes, "text/plain"));
  EXPECT_FALSE(shows(programs, folder_like, "inode/directory"));  // folders: the dialog's own business
  // No such file exists and .bin is not a listed extension, so the MIME type has to decide.
  EXPECT_TRUE(shows(programs, tmp.path() / "elsewhere.bin", "application/x-pie-executable"));  // as a portal sees it
  EXPECT_FALSE(shows(plain, native));
  EXPECT_TRUE(shows(plain, tmp.path() / "a.PnG"));
  g_object_unref(programs);
  g_object_unref(plain);
}

TEST(FileFilter, AnyCasePattern) {
  EXPECT_EQ(any_case_pattern("png"), "*.[pP][nN][gG]");
  // The star is bracketed to match literally, and a digit has no second case.
  EXPECT_EQ(any_case_pattern("a*1"), "*.[aA][*]1");
}

}  // namespace
}  // namespace kavo::platform::gtk
