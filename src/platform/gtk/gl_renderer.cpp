/*
 * Decides whether GL is drawn in software. The cheap look for a render node comes first; only when
 * one exists is libEGL loaded, a throwaway GLES 2 context made and its renderer name read. That
 * name is then matched against known software rasterisers. Whatever stops the probe gives no name,
 * which counts as software.
 */
#include "platform/gtk/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace kavo::platform::gtk {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER

using GetString = const unsigned char* (*)(unsigned);

// libEGL's entry points this probe uses, loaded once per probe.
struct Egl {
  void* lib = nullptr;
  PFNEGLGETPROCADDRESSPROC get_proc = nullptr;
  template <class F>
  F get(const char* name) const {
    // get_proc must be set before this is called. The pointers it returns are usable only while
    // lib stays loaded.
    return reinterpret_cast<F>(get_proc(name));
  }
  ~Egl() {
    if (lib) ::dlclose(lib);
  }
};

bool has_render_node() {
  std::error_code ec;
  // With the error_code overload a missing /dev/dri gives an empty loop instead of an exception,
  // and so the answer false. An entry such as renderD128 counts, card0 does not.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The space in "swr " keeps the short mark from matching inside a longer word. A name that is
  // exactly "SWR" has no space after it, so the final comparison covers it.
  for (const char* mark : {"llvmpipe", "softpipe", "software", "swrast", "swr ", "lavapipe"})
    if (lower.find(mark) != std::string::npos) return true;
  return lower == "swr";
}

std::optional<std::string> probe_gl_renderer() {
  // Declared first so that its destructor unloads libEGL on every return path, after the calls
  // made through it.
  Egl egl;
  egl.lib = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl.lib) return std::nullopt;
  egl.get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(::dlsym(egl.lib, "eglGetProcAddress"));
  if (!egl.get_proc) return std::nullopt;
  auto query = egl.get<PFNEGLQUERYSTRINGPROC>("eglQueryString");
  auto get_platform_display = egl.get<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  auto get_display = egl.get<PFNEGLGETDISPLAYPROC>("eglGetDisplay");
  auto initialize = egl.get<PFNEGLINITIALIZEPROC>("eglInitialize");
  auto terminate = egl.get<PFNEGLTERMINATEPROC>("eglTerminate");
  auto bind_api = egl.get<PFNEGLBINDAPIPROC>("eglBindAPI");
  auto choose_config = egl.get<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
  auto create_context = egl.get<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
  auto destroy_context = egl.get<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
  auto make_current = egl.get<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
  auto get_string = egl.get<GetString>("glGetString");
  // get_platform_display is left out of this check because it is optional: without it the default
  // display is used.
  if (!query || !get_display || !initialize || !terminate || !bind_api || !choose_config || !create_context ||
      !destroy_context || !make_current || !get_string)
    return std::nullopt;

  EGLDisplay display = EGL_NO_DISPLAY;
  // Asking with no display yields the client extensions, or null where EGL can't list them, hence
  // the null test below.
  const char* client = query(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (get_platform_display && client && std::string_view(client).find("EGL_MESA_platform_surfaceless") != std::string_view::npos)
    display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) display = get_display(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!initialize(display, &major, &minor)) return std::nullopt;
  std::optional<std::string> renderer;
  if (bind_api(EGL_OPENGL_ES_API)) {
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    choose_config(display, config_attributes, &config, 1, &configs);
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // With no matching config a null one is passed; if EGL refuses that, the context test fails
    // and renderer stays empty.
    EGLContext context = create_context(display, configs > 0 ? config : nullptr, EGL_NO_CONTEXT, context_attributes);
    if (context != EGL_NO_CONTEXT) {
      if (make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The text belongs to the GL context, so it is copied into the string before the context
        // is destroyed and the library unloaded.
        if (const auto* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
        // A context that is still current would only be marked for deletion, so it is released
        // first.
        make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      destroy_context(display, context);
    }
  }
  terminate(display);
  return renderer;
}

bool gl_is_software() {
  if (!has_render_node()) return true;
  const auto renderer = probe_gl_renderer();
  return !renderer || software_renderer(*renderer);
}

}  // namespace kavo::platform::gtk
