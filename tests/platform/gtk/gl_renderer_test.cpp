// Which GL renderers are software rasterisers.
#include "platform/gtk/gl_renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavo::platform::gtk::software_renderer;

TEST(GlRenderer, SoftwareRasterisersAreToldApartFromGpus) {
  struct Case {
    std::string renderer;
    bool software;
  };
  // The AMD string contains LLVM just as the llvmpipe one does, so that word alone cannot mark a
  // software renderer. The virgl line counts as a GPU although it is virtual, and an empty name
  // counts as not software.
  const std::vector<Case> cases = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"SWR (LLVM 11.0.1, 256 bits)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
      {"virgl (NVIDIA GeForce GTX 1080)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
