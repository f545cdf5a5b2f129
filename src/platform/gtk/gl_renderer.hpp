// Whether the machine draws GL in software. The web views' accelerated compositing goes
// through GL; on a software renderer (Mesa's llvmpipe under a compositing manager, with no
// GPU) it crashes web processes, so the views then composite without it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::platform::gtk {

// A GL_RENDERER text of a software rasteriser ("llvmpipe (LLVM 15...)", "softpipe",
// "Software Rasterizer", "SWR"...).
bool software_renderer(std::string_view renderer);

// The GL_RENDERER of the system's EGL (libEGL loaded at run time, surfaceless where Mesa
// offers it); nullopt when there is no usable GL. Blocking: about 100 ms.
std::optional<std::string> probe_gl_renderer();

// True when GL would be drawn in software or is missing: no DRM render node (Mesa has no
// GPU to use then) answers at once, otherwise the renderer is probed.
bool gl_is_software();

}  // namespace kavo::platform::gtk
