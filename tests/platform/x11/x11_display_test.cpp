// Pixel layouts of X images into RGBA.
#include "platform/x11/x11_display.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::platform::x11 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BgrxToRgba, Table) {
  struct Case {
    Bytes in;
    Bytes want;
  } cases[] = {
      {{}, {}},
      {{0x10, 0x20, 0x30, 0x00}, {0x30, 0x20, 0x10, 0xff}},
      {{0, 0, 255, 7, 255, 0, 0, 200}, {255, 0, 0, 255, 0, 0, 255, 255}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 2, 1, 255, 7, 6, 5, 255, 11, 10, 9, 255}},
  };
  for (const auto& c : cases) {
    Bytes out(c.in.size(), 0);
    bgrx_to_rgba(c.in, out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(PixelsToRgba, FormatsTable) {
  struct Case {
    const char* name;
    PixelFormat format;
    Bytes in;  // one row of two pixels, then padding
    std::size_t stride;
    Bytes want;
  } cases[] = {
      {"32-bit BGRX", {}, {0x10, 0x20, 0x30, 0, 0xa0, 0xb0, 0xc0, 9, 0xee, 0xee}, 10,
       {0x30, 0x20, 0x10, 255, 0xc0, 0xb0, 0xa0, 255}},
      {"32-bit most significant byte first", {32, true}, {0, 0x30, 0x20, 0x10, 9, 0xc0, 0xb0, 0xa0}, 8,
       {0x30, 0x20, 0x10, 255, 0xc0, 0xb0, 0xa0, 255}},
      {"32-bit RGBX masks", {32, false, 0x0000ff, 0x00ff00, 0xff0000}, {0x10, 0x20, 0x30, 0, 1, 2, 3, 4}, 8,
       {0x10, 0x20, 0x30, 255, 1, 2, 3, 255}},
      {"24-bit packed", {24}, {0x10, 0x20, 0x30, 0xa0, 0xb0, 0xc0, 0, 0}, 8,
       {0x30, 0x20, 0x10, 255, 0xc0, 0xb0, 0xa0, 255}},
      // 565: white and pure red, little-endian words.
      {"16-bit 565", {16, false, 0xf800, 0x07e0, 0x001f}, {0xff, 0xff, 0x00, 0xf8, 0, 0, 0, 0}, 8,
       {255, 255, 255, 255, 255, 0, 0, 255}},
      {"16-bit 565 mid green", {16, false, 0xf800, 0x07e0, 0x001f}, {0x00, 0x04, 0x1f, 0x00}, 4,
       {0, 130, 0, 255, 0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    // Two rows of the same pixels: the stride is honoured.
    Bytes in = c.in;
    in.insert(in.end(), c.in.begin(), c.in.end());
    Bytes out(16, 0);
    pixels_to_rgba(c.format, in.data(), c.stride, 2, 2, out.data(), 8);
    Bytes want = c.want;
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << c.name;
  }
}

}  // namespace
}  // namespace kavo::platform::x11
