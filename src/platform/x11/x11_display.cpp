/*
 * Reads monitors, top-level windows, the active window and screen pixels from an X server over one
 * XCB connection. The public queries lock the mutex in Impl, then call connected(), which opens
 * the connection on first use and again after it broke; the Impl helpers take no lock and rely on
 * both steps being done. capture clips the request to the root window, read_pixels fetches the
 * bytes through shared memory or GetImage, and pixels_to_rgba converts them. Window queries build
 * on cardinals, which reads properties by the atoms interned at connect time.
 */
#include "platform/x11/x11_display.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kavo::platform::x11 {

namespace {

using display::Rect;

// A reply that frees itself.
template <class T>
struct Reply {
  // XCB allocates replies with malloc, hence free in the destructor. Null means the request
  // failed, so callers test the reply before reading through it.
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  // A copy would free the same block twice.
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Shift and width of a channel mask.
struct Channel {
  unsigned shift = 0;
  unsigned bits = 0;
};

// Counts the zero bits below the mask, then the run of ones: 0xf800 gives shift 11 and 5 bits.
Channel channel_of(std::uint32_t mask) {
  Channel c;
  // Without this return the first loop would not end, since a zero mask has no set bit to stop at.
  if (mask == 0) return c;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1u) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}

// Brings a channel of any width to 8 bits; a channel with an empty mask reads as 0.
std::uint8_t scale_channel(std::uint32_t pixel, const Channel& c) {
  if (c.bits == 0) return 0;
  // Shifting a 32-bit one by 32 is undefined, so a full-width channel gets its mask spelled out.
  const std::uint32_t v = (pixel >> c.shift) & ((c.bits >= 32 ? 0xffffffffu : (1u << c.bits) - 1));
  // Wide channels keep their top 8 bits: a 10-bit 1023 becomes 255.
  if (c.bits >= 8) return static_cast<std::uint8_t>(v >> (c.bits - 8));
  const std::uint32_t max = (1u << c.bits) - 1;
  // Adding half of `max` rounds to nearest, and full intensity stays full: for 5 bits, 31 gives
  // 255 and 16 gives (4080 + 15) / 31 = 132.
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

void bgrx_to_rgba(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst) {
  // The shorter span sets the count, and a tail of fewer than 4 bytes is left alone.
  const std::size_t n = std::min(src.size(), dst.size()) / 4;
  const std::uint8_t* in = src.data();
  std::uint8_t* out = dst.data();
  for (std::size_t i = 0; i < n; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    // The fourth source byte is padding, not alpha, so the result is made opaque.
    out[3] = 255;
  }
}

// Both strides are in bytes and may exceed the row's pixels, which lets a caller write into a
// sub-rectangle of a larger image.
void pixels_to_rgba(const PixelFormat& format, const std::uint8_t* src, std::size_t src_stride, std::uint32_t width,
                    std::uint32_t height, std::uint8_t* dst, std::size_t dst_stride) {
  // The common layout needs no mask arithmetic; in memory its bytes run blue, green, red, padding.
  const bool bgrx = format.bits_per_pixel == 32 && !format.msb_first && format.red_mask == 0xff0000 &&
                    format.green_mask == 0x00ff00 && format.blue_mask == 0x0000ff;
  if (bgrx) {
    for (std::uint32_t row = 0; row < height; ++row)
      bgrx_to_rgba({src + row * src_stride, std::size_t(width) * 4}, {dst + row * dst_stride, std::size_t(width) * 4});
    return;
  }
  const Channel r = channel_of(format.red_mask), g = channel_of(format.green_mask), b = channel_of(format.blue_mask);
  const unsigned bytes = format.bits_per_pixel / 8;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* in = src + row * src_stride;
    std::uint8_t* out = dst + row * dst_stride;
    for (std::uint32_t col = 0; col < width; ++col, in += bytes, out += 4) {
      std::uint32_t pixel = 0;
      for (unsigned k = 0; k < bytes; ++k) {
        // Bytes are gathered most significant first. In a little-endian 16-bit pixel stored as 00
        // F8, F8 is taken first, giving 0xF800, which is pure red under the mask 0xf800.
        const unsigned byte = format.msb_first ? in[k] : in[bytes - 1 - k];
        pixel = (pixel << 8) | byte;
      }
      out[0] = scale_channel(pixel, r);
      out[1] = scale_channel(pixel, g);
      out[2] = scale_channel(pixel, b);
      out[3] = 255;
    }
  }
}

struct X11Display::Impl {
  std::string name;
  std::mutex mutex;  // the connection and what is known of it
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  PixelFormat format;
  unsigned scanline_pad = 32;
  bool format_known = false;
  bool randr_monitors = false;
  bool use_shm = true;  // wanted
  bool shm = false;     // wanted and offered

  // Atom numbers belong to one server, so they are fetched again for each new connection. 0 marks
  // one that could not be interned.
  struct Atoms {
    xcb_atom_t client_list_stacking = 0, client_list = 0, active_window = 0, wm_pid = 0, wm_state = 0,
               net_wm_state = 0, state_hidden = 0, state_skip_taskbar = 0, window_type = 0, type_normal = 0,
               type_dialog = 0, frame_extents = 0, motif_hints = 0;
  } atoms;

  ~Impl() { disconnect(); }

  void disconnect() {
    if (conn) xcb_disconnect(conn);
    // Cleared so that a repeated call, or the destructor after a failed connect, does not release
    // it twice.
    conn = nullptr;
  }

  xcb_atom_t intern(const char* atom_name) {
    // The 0 is only_if_exists: a name the server does not know yet is created rather than refused.
    auto cookie = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(atom_name)), atom_name);
    Reply r(xcb_intern_atom_reply(conn, cookie, nullptr));
    return r ? r->atom : 0;
  }

  // A live connection, made when there is none or the last one broke.
  std::expected<void, std::string> connected() {
    if (conn && !xcb_connection_has_error(conn)) return {};
    disconnect();
    int screen_number = 0;
    conn = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen_number);
    if (!conn || xcb_connection_has_error(conn)) {
      // xcb_connect hands back an object even when it fails, and that object still has to be
      // released.
      disconnect();
      const char* shown = name.empty() ? std::getenv("DISPLAY") : name.c_str();
      return std::unexpected("cannot open display " +
                             std::string(shown && *shown ? shown : "(DISPLAY is not set)"));
    }
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto screens = xcb_setup_roots_iterator(setup);
    // The display string picks the screen: ":0.1" gives screen_number 1, so the iterator moves on
    // once.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    root = screen->root;
    learn_format(setup, screen);

    // The abilities are worked out anew, since a reconnect may reach a server with other
    // extensions.
    randr_monitors = false;
    if (const auto* ext = xcb_get_extension_data(conn, &xcb_randr_id); ext && ext->present) {
      Reply v(xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr));
      // The monitor list request came with RandR 1.5; below that, monitors() reports the whole
      // root as one.
      randr_monitors = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
    shm = false;
    // Both sides must agree: the constructor's wish and the server's extension.
    if (const auto* ext = xcb_get_extension_data(conn, &xcb_shm_id); use_shm && ext && ext->present) {
      Reply v(xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr));
      shm = static_cast<bool>(v);
    }

    atoms.client_list_stacking = intern("_NET_CLIENT_LIST_STACKING");
    atoms.client_list = intern("_NET_CLIENT_LIST");
    atoms.active_window = intern("_NET_ACTIVE_WINDOW");
    atoms.wm_pid = intern("_NET_WM_PID");
    atoms.wm_state = intern("WM_STATE");
    atoms.net_wm_state = intern("_NET_WM_STATE");
    atoms.state_hidden = intern("_NET_WM_STATE_HIDDEN");
    atoms.state_skip_taskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
    atoms.window_type = intern("_NET_WM_WINDOW_TYPE");
    atoms.type_normal = intern("_NET_WM_WINDOW_TYPE_NORMAL");
    atoms.type_dialog = intern("_NET_WM_WINDOW_TYPE_DIALOG");
    atoms.frame_extents = intern("_NET_FRAME_EXTENTS");
    atoms.motif_hints = intern("_MOTIF_WM_HINTS");
    return {};
  }

  // Combines what the server says in two places: pixel size and row padding come from the format
  // for the root's depth, the channel masks from the root's visual. capture refuses to run while
  // format_known is false.
  void learn_format(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    format_known = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
      if (f.data->depth != screen->root_depth) continue;
      format.bits_per_pixel = f.data->bits_per_pixel;
      scanline_pad = f.data->scanline_pad;
      format_known = true;
    }
    format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != screen->root_visual) continue;
        format.red_mask = v.data->red_mask;
        format.green_mask = v.data->green_mask;
        format.blue_mask = v.data->blue_mask;
      }
    }
  }

  // The 32-bit values of a property; nullopt when the window or the property is missing.
  std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, xcb_atom_t property) {
    // Covers atoms whose interning failed, so callers need no check of their own.
    if (!property) return std::nullopt;
    // The last two arguments count 32-bit units, so at most the first 4096 values are returned.
    auto cookie = xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    Reply r(xcb_get_property_reply(conn, cookie, nullptr));
    if (!r || r->type == XCB_NONE || r->format != 32) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
    // The length is in bytes: 16 bytes make 4 values.
    const int n = xcb_get_property_value_length(r.p) / 4;
    return std::vector<std::uint32_t>(values, values + n);
  }

  std::optional<Rect> root_rect() {
    // Asked for on each call rather than remembered, because the root's size can change while
    // connected.
    Reply g(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, root), nullptr));
    if (!g) return std::nullopt;
    return Rect{0, 0, g->width, g->height};
  }

  // Gives the outer frame in root coordinates: the client area, its X border and the window
  // manager's decorations as stated in _NET_FRAME_EXTENTS. Without that property the decorations
  // count as 0.
  std::optional<Rect> frame_of(xcb_window_t window) {
    auto geometry_cookie = xcb_get_geometry(conn, window);
    // Both requests go out before either reply is awaited, which saves a round trip. The
    // translation is needed because a window's own geometry is relative to its parent, often a
    // window manager's frame.
    auto origin_cookie = xcb_translate_coordinates(conn, window, root, 0, 0);
    Reply g(xcb_get_geometry_reply(conn, geometry_cookie, nullptr));
    Reply o(xcb_translate_coordinates_reply(conn, origin_cookie, nullptr));
    if (!g || !o) return std::nullopt;
    const std::int32_t border = g->border_width;
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    if (auto extents = cardinals(window, atoms.frame_extents); extents && extents->size() >= 4) {
      left = static_cast<std::int32_t>((*extents)[0]);
      right = static_cast<std::int32_t>((*extents)[1]);
      top = static_cast<std::int32_t>((*extents)[2]);
      bottom = static_cast<std::int32_t>((*extents)[3]);
    }
    // A client at (105, 130) of 800x600 with no border and extents 5, 5, 30, 5 gives (100, 100)
    // and 810x635.
    return Rect{o->dst_x - border - left, o->dst_y - border - top, g->width + 2 * border + left + right,
                g->height + 2 * border + top + bottom};
  }

  // The child of the root that holds `window`; nullopt when it cannot be followed.
  std::optional<xcb_window_t> top_level_of(xcb_window_t window) {
    // The limit bounds the number of round trips while climbing from parent to parent.
    for (int depth = 0; depth < 64; ++depth) {
      if (window == root) return std::nullopt;
      Reply t(xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr));
      if (!t) return std::nullopt;
      if (t->parent == root) return window;
      window = t->parent;
    }
    return std::nullopt;
  }

  // Gathers attributes and properties in separate requests, so the window may vanish between them;
  // a property that is missing by then keeps its default, and `rect` stays empty if the geometry
  // is gone.
  std::optional<display::TopLevelWindow> describe(xcb_window_t window) {
    Reply a(xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr));
    if (!a) return std::nullopt;  // gone meanwhile
    display::TopLevelWindow w;
    w.id = window;
    w.visible = a->map_state == XCB_MAP_STATE_VIEWABLE;
    if (auto pid = cardinals(window, atoms.wm_pid); pid && !pid->empty()) w.pid = (*pid)[0];
    // Minimised state has two sources, this one and the hidden state below; either is enough.
    if (auto state = cardinals(window, atoms.wm_state); state && !state->empty() && (*state)[0] == 3)
      w.minimized = true;  // IconicState
    bool skip_taskbar = false;
    if (auto states = cardinals(window, atoms.net_wm_state)) {
      for (auto s : *states) {
        if (s == atoms.state_hidden) w.minimized = true;
        if (s == atoms.state_skip_taskbar) skip_taskbar = true;
      }
    }
    bool special_type = false;
    // Only the first listed type is looked at, and a window without the property counts as an
    // ordinary one.
    if (auto types = cardinals(window, atoms.window_type); types && !types->empty())
      special_type = (*types)[0] != atoms.type_normal && (*types)[0] != atoms.type_dialog;
    w.tool_window = skip_taskbar || special_type;
    // Motif hints: flags, functions, decorations, ...; decorations without ALL (1) or
    // TITLE (8) mean no title bar.
    bool decorated = !a->override_redirect;
    // Bit 2 of the flags says the decorations field is meaningful. Flags 2 with decorations 0
    // therefore means no caption, while flags 0 leaves the default standing.
    if (auto hints = cardinals(window, atoms.motif_hints); hints && hints->size() >= 3 && ((*hints)[0] & 2u))
      decorated = decorated && ((*hints)[2] & (1u | 8u)) != 0;
    w.has_caption = decorated;
    w.rect = frame_of(window);
    return w;
  }

  // The pixels of `area` (inside the root) into `dst` (rows `dst_stride` bytes apart).
  std::expected<void, std::string> read_pixels(const Rect& area, std::uint8_t* dst, std::size_t dst_stride) {
    const std::size_t bits = std::size_t(area.width) * format.bits_per_pixel;
    // Rows are padded to a multiple of scanline_pad bits. At 24 bits a pixel and a pad of 32, 1366
    // pixels take 32784 bits, rounded up to 32800, so the stride is 4100 bytes rather than 4098.
    const std::size_t stride = (bits + scanline_pad - 1) / scanline_pad * scanline_pad / 8;
    const std::size_t size = stride * std::size_t(area.height);
    if (shm) {
      if (read_pixels_shm(area, stride, size, dst, dst_stride)) return {};
      shm = false;  // e.g. a server on another host: GetImage from now on
    }
    // GetImage on a window fails if the rectangle leaves the screen, which is why `area` must be
    // clipped beforehand.
    auto cookie = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(area.x),
                                static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                                static_cast<std::uint16_t>(area.height), ~0u);
    Reply r(xcb_get_image_reply(conn, cookie, nullptr));
    // A reply shorter than the computed size would make the conversion read past its end.
    if (!r || std::size_t(xcb_get_image_data_length(r.p)) < size)
      return std::unexpected(std::string("GetImage(root rect) failed"));
    pixels_to_rgba(format, xcb_get_image_data(r.p), stride, static_cast<std::uint32_t>(area.width),
                   static_cast<std::uint32_t>(area.height), dst, dst_stride);
    return {};
  }

  // Lets the server write the image into a segment both processes map. False means nothing was
  // written to `dst`, so the caller can still use GetImage.
  bool read_pixels_shm(const Rect& area, std::size_t stride, std::size_t size, std::uint8_t* dst,
                       std::size_t dst_stride) {
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* mem = ::shmat(id, nullptr, 0);
    if (mem == reinterpret_cast<void*>(-1)) {
      ::shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(conn);
    // The checked form waits for the server's answer, so an attach failure is known before the
    // segment is used.
    xcb_generic_error_t* error = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0));
    // Removed now: the segment goes away with its last user, whatever happens below.
    ::shmctl(id, IPC_RMID, nullptr);
    bool ok = false;
    if (!error) {
      auto cookie = xcb_shm_get_image(conn, root, static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                                      static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height),
                                      ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
      Reply r(xcb_shm_get_image_reply(conn, cookie, nullptr));
      if (r) {
        // The reply arrives after the server has filled the segment, so the pixels may be read
        // from here on.
        pixels_to_rgba(format, static_cast<const std::uint8_t*>(mem), stride, static_cast<std::uint32_t>(area.width),
                       static_cast<std::uint32_t>(area.height), dst, dst_stride);
        ok = true;
      }
      // Waits until the server has handled the detach; the result is an error to free or null,
      // which free accepts.
      std::free(xcb_request_check(conn, xcb_shm_detach_checked(conn, seg)));
    }
    std::free(error);
    ::shmdt(mem);
    return ok;
  }
};

// Only stores the settings; the connection is made by the first query, so a bad display name shows
// up there.
X11Display::X11Display(std::string display, bool shared_memory) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(display);
  impl_->use_shm = shared_memory;
}

// Defined here because destroying the unique_ptr needs the complete Impl.
X11Display::~X11Display() = default;

// Returns an empty list when there is no connection or the root's size cannot be read.
std::vector<display::MonitorSlot> X11Display::monitors() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  if (!d.connected()) return {};
  if (d.randr_monitors) {
    // The final 1 asks for active monitors only.
    Reply r(xcb_randr_get_monitors_reply(d.conn, xcb_randr_get_monitors(d.conn, d.root, 1), nullptr));
    if (r) {
      std::vector<display::MonitorSlot> out;
      std::vector<xcb_get_atom_name_cookie_t> names;
      // Requesting the names in a first pass lets the replies travel together. The second pass
      // walks the same reply in the same order, so names[i] belongs to monitor i.
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it))
        names.push_back(xcb_get_atom_name(d.conn, it.data->name));
      std::size_t i = 0;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it), ++i) {
        display::DisplayMonitor m;
        m.handle = it.data->name;
        m.rect = {it.data->x, it.data->y, it.data->width, it.data->height};
        m.primary = it.data->primary != 0;
        Reply n(xcb_get_atom_name_reply(d.conn, names[i], nullptr));
        if (n) m.name.assign(xcb_get_atom_name_name(n.p), static_cast<std::size_t>(xcb_get_atom_name_name_length(n.p)));
        out.emplace_back(std::move(m));
      }
      if (!out.empty()) return out;
    }
  }
  // Reached without RandR 1.5, after a failed request or with an empty list: the whole root then
  // stands in as one primary monitor.
  const auto rect = d.root_rect();
  if (!rect) return {};
  display::DisplayMonitor whole;
  whole.handle = 1;
  whole.name = "screen";
  whole.rect = *rect;
  whole.primary = true;
  return {whole};
}

// Lists the topmost window first when the stacking list or the root's children are available; the
// plain client list is taken in its own order. Windows that disappear before describe reaches them
// are left out.
std::vector<display::TopLevelWindow> X11Display::top_level_windows() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  if (!d.connected()) return {};
  std::vector<xcb_window_t> ids;
  if (auto stacking = d.cardinals(d.root, d.atoms.client_list_stacking)) {
    ids.assign(stacking->rbegin(), stacking->rend());  // bottom-up on the root
  } else if (auto clients = d.cardinals(d.root, d.atoms.client_list)) {
    ids.assign(clients->begin(), clients->end());
  } else {
    // Without a window manager's list, the root's direct children are the top-level windows.
    Reply t(xcb_query_tree_reply(d.conn, xcb_query_tree(d.conn, d.root), nullptr));
    if (t) {
      const xcb_window_t* children = xcb_query_tree_children(t.p);
      const int n = xcb_query_tree_children_length(t.p);
      for (int i = n - 1; i >= 0; --i) ids.push_back(children[i]);  // topmost first
    }
  }
  std::vector<display::TopLevelWindow> out;
  out.reserve(ids.size());
  for (auto id : ids)
    if (auto w = d.describe(id)) out.push_back(std::move(*w));
  return out;
}

std::optional<std::uint64_t> X11Display::active_window() {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  if (!d.connected()) return std::nullopt;
  if (auto active = d.cardinals(d.root, d.atoms.active_window)) {
    // A property that is present but names no window is a final answer; the input focus is
    // consulted only when the property is missing.
    if (active->empty() || (*active)[0] == XCB_NONE) return std::nullopt;
    return (*active)[0];
  }
  Reply f(xcb_get_input_focus_reply(d.conn, xcb_get_input_focus(d.conn), nullptr));
  if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
  // The focus often sits on an inner widget window, so it is followed up to the root's child.
  auto top = d.top_level_of(f->focus);
  if (!top) return std::nullopt;
  return *top;
}

std::optional<Rect> X11Display::window_rect(std::uint64_t window) {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  // X ids have 32 bits; a larger value would be cut down by the cast and name some other window.
  if (!d.connected() || window == 0 || window > 0xffffffffu) return std::nullopt;
  return d.frame_of(static_cast<xcb_window_t>(window));
}

// Returns an image of exactly the requested size, even where the rectangle lies partly or wholly
// off the screen.
std::expected<display::Image, std::string> X11Display::capture(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                               std::uint32_t height) {
  if (width == 0 || height == 0 || width > 32767 || height > 32767)
    return std::unexpected("invalid capture size " + std::to_string(width) + "x" + std::to_string(height));
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  if (auto c = d.connected(); !c) return std::unexpected(std::move(c.error()));
  // These are the pixel sizes accepted here, each a whole number of bytes, which the byte-wise
  // conversion depends on.
  if (!d.format_known ||
      (d.format.bits_per_pixel != 16 && d.format.bits_per_pixel != 24 && d.format.bits_per_pixel != 32))
    return std::unexpected("unsupported pixel format (" + std::to_string(d.format.bits_per_pixel) +
                           " bits a pixel)");
  const auto screen = d.root_rect();
  if (!screen) return std::unexpected(std::string("root geometry unavailable"));

  display::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
  // Sets alpha in advance, so pixels outside the screen come out opaque black.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  // Only the part on the screen is read; the rest stays black.
  const std::int64_t l = std::max<std::int64_t>(x, 0), t = std::max<std::int64_t>(y, 0);
  // The sum is made in 64 bits because x near the top of its range plus the width would overflow
  // 32.
  const std::int64_t r = std::min<std::int64_t>(std::int64_t(x) + width, screen->width);
  const std::int64_t b = std::min<std::int64_t>(std::int64_t(y) + height, screen->height);
  // No overlap with the screen counts as success with a black image.
  if (r <= l || b <= t) return image;
  const Rect area{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r - l),
                  static_cast<std::int32_t>(b - t)};
  const std::size_t dst_stride = std::size_t(width) * 4;
  // Skips the off-screen rows and columns: with x = -10 and width 100, l is 0, 90 columns are
  // read, and writing starts 10 pixels, or 40 bytes, into the row.
  std::uint8_t* dst = image.rgba.data() + std::size_t(t - y) * dst_stride + std::size_t(l - x) * 4;
  if (auto done = d.read_pixels(area, dst, dst_stride); !done) return std::unexpected(std::move(done.error()));
  return image;
}

}  // namespace kavo::platform::x11
