// The .desktop entry that hands scheme URLs to the program.
#include "platform/posix/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace {

using kavo::platform::posix::desktop_entry_text;
using kavo::platform::posix::is_valid_scheme_name;

TEST(DesktopEntry, OpensTheSchemeWithTheExecutable) {
  // Quotes keep the space in the path inside one argument, while %u stands outside them, because
  // the desktop entry format does not allow field codes in a quoted argument.
  EXPECT_EQ(desktop_entry_text("/opt/Kavo 1/kavomate", "kavomate", "Kavo"),
            "[Desktop Entry]\nType=Application\nName=Kavo\nExec=\"/opt/Kavo 1/kavomate\" %u\nTerminal=false\n"
            "NoDisplay=true\nMimeType=x-scheme-handler/kavomate;\n");
  // Two rules stack here: quoting puts a backslash before $ and ", and the entry's string escaping
  // doubles that backslash. A literal % becomes %%.
  EXPECT_EQ(desktop_entry_text("/a/$b\"%c", "kavomate", "Kavo"),
            "[Desktop Entry]\nType=Application\nName=Kavo\nExec=\"/a/\\\\$b\\\\\"%%c\" %u\nTerminal=false\n"
            "NoDisplay=true\nMimeType=x-scheme-handler/kavomate;\n");
  EXPECT_TRUE(is_valid_scheme_name("kavomate"));
  EXPECT_TRUE(is_valid_scheme_name("web+kavo"));
  for (const char* bad : {"", "1abc", "a b", "a;b", "a/b"}) EXPECT_FALSE(is_valid_scheme_name(bad)) << bad;
}

}  // namespace
