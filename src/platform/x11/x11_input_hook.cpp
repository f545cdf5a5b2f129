#include "platform/x11/x11_input_hook.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/x11/keysym_map.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/os_error.hpp"

namespace kavo::platform::x11 {

namespace {

using input::ModifierFlags;

constexpr std::chrono::seconds kGrabWait{1};

bool* flag_of(ModifierFlags& flags, std::uint32_t vk) {
  switch (vk) {
    case 160: case 161: return &flags.shift;
    case 162: case 163: return &flags.ctrl;
    case 164: case 165: return &flags.alt;
    case 91: case 92: return &flags.meta;
    default: return nullptr;
  }
}

ModifierFlags flags_of_mask(unsigned mask) {
  return {.ctrl = (mask & ControlMask) != 0,
          .alt = (mask & Mod1Mask) != 0,
          .shift = (mask & ShiftMask) != 0,
          .meta = (mask & Mod4Mask) != 0};
}

// One key or button event, with the keycode of a key (-1 for a button) and the XKB
// effective modifiers in force when it was read.
struct Raw {
  input::InputEvent event;
  int keycode = -1;
  unsigned mods = 0;
};

}  // namespace

struct X11InputHook::Impl {
  std::string display_name;
  Display* display = nullptr;
  int xi_opcode = 0;
  int xkb_event = -1;  // the XKB extension's event type; -1 without it
  std::array<std::atomic<std::uint32_t>, 256> vk_of_keycode{};  // 0: not reported
  std::vector<std::pair<unsigned, std::uint32_t>> modifier_keys;   // keycode, vk; hook thread only
  int wake[2] = {-1, -1};
  std::thread thread;
  input::InputHandler handler;
  std::deque<Raw> queued;  // read but not yet handed to the handler; hook thread only
  unsigned mods_read = 0;     // effective modifiers after the last event read; hook thread only
  unsigned mods_handled = 0;  // those of the event being handled; hook thread only
  bool started = false;

  // The exclusive grab: asked for from any thread, taken and let go on the hook thread.
  std::mutex grab_mutex;
  std::condition_variable grab_applied;
  std::optional<std::chrono::steady_clock::time_point> grab_until;  // asked for until then
  std::uint64_t grab_asked = 0, grab_done = 0;  // requests made, requests the hook thread has carried out
  bool grab_held = false;  // hook thread only
  int master_keyboard = -1, master_pointer = -1;
  // The last raw event, to know its device event again (same input, same server time).
  struct Seen {
    int type = 0;
    std::uint32_t detail = 0;
    Time time = 0;
    bool same_as(const Seen& raw) const {
      const int as_raw = type == XI_KeyPress        ? XI_RawKeyPress
                         : type == XI_KeyRelease    ? XI_RawKeyRelease
                         : type == XI_ButtonPress   ? XI_RawButtonPress
                         : type == XI_ButtonRelease ? XI_RawButtonRelease
                                                    : -1;
      return as_raw == raw.type && detail == raw.detail && time == raw.time;
    }
  };
  Seen last_raw;  // hook thread only
  std::atomic<bool> running{false};  // the hook thread reads requests

  // The code of every keycode under the active layout group, again after a keymap or
  // group change.
  void load_keymap() {
    // Each slot goes from its old code straight to its new one: a reader on another
    // thread never sees a key without a code while the map is reloaded.
    std::array<std::uint32_t, 256> next{};
    modifier_keys.clear();
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(display, &min_kc, &max_kc);
    max_kc = std::min(max_kc, static_cast<int>(next.size()) - 1);
    if (min_kc <= max_kc) {
      const auto keys = xkb_event >= 0 ? xkb_layout(min_kc, max_kc) : core_layout(min_kc, max_kc);
      const auto codes = vks_for_layout(keys);
      for (int kc = min_kc; kc <= max_kc; ++kc) {
        const auto vk = codes[static_cast<std::size_t>(kc - min_kc)];
        next[static_cast<std::size_t>(kc)] = vk;
        ModifierFlags scratch;
        if (vk != 0 && flag_of(scratch, vk)) modifier_keys.emplace_back(static_cast<unsigned>(kc), vk);
      }
    }
    for (std::size_t kc = 0; kc < next.size(); ++kc) vk_of_keycode[kc].store(next[kc], std::memory_order_relaxed);
  }

  // The two first keysyms of each keycode, without XKB: no names, no groups.
  std::vector<KeySymbols> core_layout(int min_kc, int max_kc) {
    std::vector<KeySymbols> keys(static_cast<std::size_t>(max_kc - min_kc + 1));
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &per);
    if (!syms) return keys;
    for (int kc = min_kc; kc <= max_kc; ++kc) {
      auto& k = keys[static_cast<std::size_t>(kc - min_kc)];
      k.level1 = static_cast<std::uint32_t>(syms[(kc - min_kc) * per]);
      if (per > 1) k.level2 = static_cast<std::uint32_t>(syms[(kc - min_kc) * per + 1]);
    }
    XFree(syms);
    return keys;
  }

  // Each keycode's XKB name and its first two levels in the group in effect now.
  std::vector<KeySymbols> xkb_layout(int min_kc, int max_kc) {
    std::vector<KeySymbols> keys(static_cast<std::size_t>(max_kc - min_kc + 1));
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return core_layout(min_kc, max_kc);
    const bool named = XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys;
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    for (int kc = std::max(min_kc, static_cast<int>(xkb->min_key_code));
         kc <= std::min(max_kc, static_cast<int>(xkb->max_key_code)); ++kc) {
      auto& k = keys[static_cast<std::size_t>(kc - min_kc)];
      if (named) k.name.assign(xkb->names->keys[kc].name, strnlen(xkb->names->keys[kc].name, XkbKeyNameLength));
      const int groups = XkbKeyNumGroups(xkb, kc);
      if (groups == 0) continue;
      const int g = effective_group(group, groups, XkbKeyGroupInfo(xkb, kc));
      const int width = XkbKeyGroupWidth(xkb, kc, g);
      k.level1 = static_cast<std::uint32_t>(XkbKeySymEntry(xkb, kc, 0, g));
      if (width > 1) k.level2 = static_cast<std::uint32_t>(XkbKeySymEntry(xkb, kc, 1, g));
    }
    if (named) XkbFreeNames(xkb, XkbKeyNamesMask, True);
    XkbFreeKeyboard(xkb, 0, True);
    return keys;
  }

  // The group a key with `groups` groups shows while `group` is the keyboard's: keys with
  // fewer groups wrap, clamp or redirect as their type says.
  static int effective_group(int group, int groups, unsigned info) {
    if (group < groups) return group;
    switch (XkbOutOfRangeGroupAction(info)) {
      case XkbRedirectIntoRange: {
        const int to = XkbOutOfRangeGroupNumber(info);
        return to < groups ? to : 0;
      }
      case XkbClampIntoRange:
        return groups - 1;
      default:
        return group % groups;
    }
  }

  // Raw key and button events of the master devices on the root window; answers
  // whether the buttons are selected too.
  std::expected<bool, std::string> select_raw_events() {
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XISetMask(bits.data(), XI_RawButtonPress);
    XISetMask(bits.data(), XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    const ::Window root = DefaultRootWindow(display);
    XISelectEvents(display, root, &mask, 1);
    // Read back what the server holds for us.
    int count = 0;
    XIEventMask* held = XIGetSelectedEvents(display, root, &count);
    bool keys = false, buttons = false;
    for (int i = 0; held && i < count; ++i) {
      if (held[i].deviceid != XIAllMasterDevices) continue;
      const auto has = [&](int ev) { return held[i].mask_len > ev / 8 && XIMaskIsSet(held[i].mask, ev); };
      keys = has(XI_RawKeyPress) && has(XI_RawKeyRelease);
      buttons = has(XI_RawButtonPress) && has(XI_RawButtonRelease);
    }
    if (held) XFree(held);
    if (!keys) return std::unexpected(std::string("raw key events cannot be selected"));
    return buttons;
  }

  // A server with XKB tells XKB clients of keymap changes with its own events (not the
  // core MappingNotify), also when another keyboard with another keymap takes over.
  void follow_keymap_changes() {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkb_event, &error, &major, &minor)) {
      xkb_event = -1;
      return;
    }
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mask, mask);
    // A switch of the layout group (us,ru and a group toggle) changes no map. Modifier
    // changes come in the same stream as the keys, so each key knows the state before it.
    const unsigned state = XkbGroupStateMask | XkbModifierStateMask;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, state, state);
    XkbStateRec now{};
    if (XkbGetState(display, XkbUseCoreKbd, &now) == Success) mods_read = now.mods;
  }

  // The event as the hook reports it; keymap changes are taken in on the way.
  std::optional<Raw> read_event(XEvent& ev) {
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.xmapping.request != MappingPointer) load_keymap();
      return std::nullopt;
    }
    if (ev.type == xkb_event) {
      const auto& xkb = reinterpret_cast<XkbEvent&>(ev);
      const int kind = xkb.any.xkb_type;
      if (kind == XkbStateNotify) mods_read = xkb.state.mods;
      if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify || kind == XkbNamesNotify ||
          (kind == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask) != 0))
        load_keymap();
      return std::nullopt;
    }
    if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode) return std::nullopt;
    if (!XGetEventData(display, &ev.xcookie)) return std::nullopt;
    const int type = ev.xcookie.evtype;
    // While we hold the grab the server sends us the grabbed events themselves instead of
    // raw ones (never both).
    const bool device_event = type == XI_KeyPress || type == XI_KeyRelease || type == XI_ButtonPress ||
                              type == XI_ButtonRelease;
    const auto detail = static_cast<std::uint32_t>(
        device_event ? static_cast<XIDeviceEvent*>(ev.xcookie.data)->detail
                     : static_cast<XIRawEvent*>(ev.xcookie.data)->detail);
    const Time time = device_event ? static_cast<XIDeviceEvent*>(ev.xcookie.data)->time
                                   : static_cast<XIRawEvent*>(ev.xcookie.data)->time;
    XFreeEventData(display, &ev.xcookie);
    // The press that starts a passive button grab comes both ways: one is enough.
    const Seen seen{type, detail, time};
    if (device_event && seen.same_as(last_raw)) return std::nullopt;
    if (!device_event) last_raw = seen;
    switch (type) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease:
      case XI_KeyPress:
      case XI_KeyRelease: {
        if (detail >= vk_of_keycode.size()) return std::nullopt;
        const auto vk = vk_of_keycode[detail].load(std::memory_order_relaxed);
        if (vk == 0) return std::nullopt;
        const bool down = type == XI_RawKeyPress || type == XI_KeyPress;
        return Raw{{vk, down, !down}, static_cast<int>(detail), mods_read};
      }
      case XI_RawButtonPress:
      case XI_RawButtonRelease:
      case XI_ButtonPress:
      case XI_ButtonRelease: {
        const auto vk = vk_for_button(detail);
        if (!vk) return std::nullopt;
        const bool down = type == XI_RawButtonPress || type == XI_ButtonPress;
        return Raw{{*vk, down, !down}, -1, mods_read};
      }
      default:
        return std::nullopt;
    }
  }

  // Reads what Xlib already holds into `queued` (events a round trip brought along).
  void take_queued() {
    while (XEventsQueued(display, QueuedAlready) > 0) {
      XEvent ev;
      XNextEvent(display, &ev);
      if (auto raw = read_event(ev)) queued.push_back(*raw);
    }
  }

  void loop() {
    const int xfd = ConnectionNumber(display);
    for (;;) {
      if (!queued.empty()) {
        const Raw raw = queued.front();
        queued.pop_front();
        mods_handled = raw.mods;
        handler(raw.event);
        continue;
      }
      if (XPending(display) > 0) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (auto raw = read_event(ev)) {
          mods_handled = raw->mods;
          handler(raw->event);
        }
        continue;
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      const int n = ::poll(fds, 2, grab_wait_ms());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      if (fds[1].revents != 0) {
        char bytes[16];
        const auto got = ::read(wake[0], bytes, sizeof bytes);
        if (got <= 0 || std::find(bytes, bytes + got, kQuit) != bytes + got) return;
      }
      apply_grab();
      // A broken connection is Xlib's fatal error, as for any X client: the next
      // XPending sees it.
    }
  }

  static constexpr char kQuit = 1;
  static constexpr char kGrabChanged = 2;

  // Milliseconds until a held grab lapses; -1 (no limit) without one.
  int grab_wait_ms() {
    if (!grab_held) return -1;
    std::lock_guard lock(grab_mutex);
    if (!grab_until) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*grab_until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
  }

  // Takes or lets go of the grab as asked for now. XI2 grabs answer a status instead of
  // raising an X error when another client holds the device or a button.
  void apply_grab() {
    bool wanted = false;
    std::uint64_t asked = 0;
    {
      std::lock_guard lock(grab_mutex);
      wanted = grab_until && std::chrono::steady_clock::now() < *grab_until;
      if (!wanted) grab_until.reset();
      asked = grab_asked;
    }
    change_grab(wanted);
    {
      std::lock_guard lock(grab_mutex);
      grab_done = std::max(grab_done, asked);
    }
    grab_applied.notify_all();
  }

  void change_grab(bool wanted) {
    if (wanted == grab_held) return;
    const ::Window root = DefaultRootWindow(display);
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    constexpr int kButtons[] = {2, 8, 9};
    if (wanted) {
      std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
      XISetMask(bits.data(), XI_KeyPress);
      XISetMask(bits.data(), XI_KeyRelease);
      XIEventMask keys{master_keyboard, static_cast<int>(bits.size()), bits.data()};
      const Status st = XIGrabDevice(display, master_keyboard, root, CurrentTime, None, XIGrabModeAsync,
                                     XIGrabModeAsync, False, &keys);
      if (st != GrabSuccess) util::diag("[hotkey] keyboard grab refused (status " + std::to_string(st) + ")");
      std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> button_bits{};
      XISetMask(button_bits.data(), XI_ButtonPress);
      XISetMask(button_bits.data(), XI_ButtonRelease);
      XIEventMask buttons{master_pointer, static_cast<int>(button_bits.size()), button_bits.data()};
      for (const int b : kButtons) {
        XIGrabModifiers mods = any;
        if (XIGrabButton(display, master_pointer, b, root, None, XIGrabModeAsync, XIGrabModeAsync, False, &buttons, 1,
                         &mods) != 0)
          util::diag("[hotkey] button " + std::to_string(b) + " grab refused");
      }
    } else {
      XIUngrabDevice(display, master_keyboard, CurrentTime);
      for (const int b : kButtons) {
        XIGrabModifiers mods = any;
        XIUngrabButton(display, master_pointer, b, root, 1, &mods);
      }
    }
    // Done on the server before the caller goes on: a key another client sends next must
    // meet the new state.
    XSync(display, False);
    grab_held = wanted;
  }

  // The master keyboard and pointer (the devices grabs apply to).
  void find_master_devices() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
    for (int i = 0; devices && i < count; ++i) {
      if (devices[i].use == XIMasterKeyboard && master_keyboard < 0) master_keyboard = devices[i].deviceid;
      if (devices[i].use == XIMasterPointer && master_pointer < 0) master_pointer = devices[i].deviceid;
    }
    if (devices) XIFreeDeviceInfo(devices);
  }

  void close_connection() {
    if (display) XCloseDisplay(display);
    display = nullptr;
  }
};

X11InputHook::X11InputHook(std::string display) : impl_(std::make_unique<Impl>()) {
  impl_->display_name = std::move(display);
}

X11InputHook::~X11InputHook() {
  if (impl_->thread.joinable()) {
    const char byte = Impl::kQuit;
    (void)!::write(impl_->wake[1], &byte, 1);
    impl_->thread.join();
  }
  for (int fd : impl_->wake)
    if (fd >= 0) ::close(fd);
  impl_->close_connection();
}

std::expected<input::HookInstall, std::string> X11InputHook::start(input::InputHandler handler) {
  Impl& h = *impl_;
  if (h.started) return std::unexpected(std::string("input hook already started"));
  h.started = true;

  const char* name = h.display_name.empty() ? nullptr : h.display_name.c_str();
  h.display = XOpenDisplay(name);
  if (!h.display) {
    const char* shown = name ? name : std::getenv("DISPLAY");
    return std::unexpected(
        util::cat(input::kNoDisplayError, " ", std::string_view(shown && *shown ? shown : "(DISPLAY is not set)")));
  }
  int event_base = 0, error_base = 0;
  if (!XQueryExtension(h.display, "XInputExtension", &h.xi_opcode, &event_base, &error_base)) {
    h.close_connection();
    return std::unexpected(std::string("the X server has no XInput extension"));
  }
  int major = 2, minor = 2;
  if (XIQueryVersion(h.display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    h.close_connection();
    return std::unexpected("XInput 2.1 or later is needed, the server has " + std::to_string(major) + "." +
                           std::to_string(minor));
  }
  h.follow_keymap_changes();
  h.load_keymap();
  h.find_master_devices();
  auto buttons = h.select_raw_events();
  if (!buttons) {
    h.close_connection();
    return std::unexpected(std::move(buttons.error()));
  }
  XSync(h.display, False);

  if (::pipe2(h.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    h.close_connection();
    return std::unexpected("cannot make the hook's wake-up pipe: " + util::os_error_text(error));
  }
  h.handler = std::move(handler);
  try {
    h.thread = std::thread([&h] { h.loop(); });
    h.running = true;
  } catch (const std::system_error&) {
    h.close_connection();
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return input::HookInstall{*buttons};
}

std::optional<input::ModifierFlags> X11InputHook::pressed_modifiers() {
  Impl& h = *impl_;
  if (!h.display) return std::nullopt;
  char keys[32] = {};
  XQueryKeymap(h.display, keys);
  // The answer is the state after every event that came before it, and those events are
  // queued now: undo the ones not handled yet, newest first, for the state at the event
  // being handled.
  h.take_queued();
  for (auto it = h.queued.rbegin(); it != h.queued.rend(); ++it) {
    if (it->keycode < 0) continue;
    const auto kc = static_cast<unsigned>(it->keycode);
    const auto bit = static_cast<char>(1 << (kc % 8));
    keys[kc / 8] = static_cast<char>(it->event.down ? keys[kc / 8] & ~bit : keys[kc / 8] | bit);
  }
  ModifierFlags flags;
  for (const auto& [kc, vk] : h.modifier_keys)
    if ((keys[kc / 8] >> (kc % 8)) & 1) *flag_of(flags, vk) = true;
  return flags;
}

std::optional<input::ModifierFlags> X11InputHook::state_modifiers() {
  if (!impl_->display || impl_->xkb_event < 0) return std::nullopt;
  return flags_of_mask(impl_->mods_handled);
}

void X11InputHook::grab_exclusively(bool on, std::chrono::milliseconds longest) {
  Impl& h = *impl_;
  std::unique_lock lock(h.grab_mutex);
  if (on)
    h.grab_until = std::chrono::steady_clock::now() + longest;
  else
    h.grab_until.reset();
  if (!h.running) return;  // not started: nothing is held
  const auto ticket = ++h.grab_asked;
  const char byte = Impl::kGrabChanged;
  (void)!::write(h.wake[1], &byte, 1);
  // The grab is the server's once the hook thread has asked for it; a hook thread that
  // does not get there in time leaves the caller waiting no longer.
  h.grab_applied.wait_for(lock, kGrabWait, [&] { return h.grab_done >= ticket; });
}

std::optional<std::uint32_t> X11InputHook::code_for_button(std::uint32_t button) const { return vk_for_button(button); }

std::optional<std::uint32_t> X11InputHook::code_for_hardware_key(std::uint32_t keycode) const {
  if (keycode >= impl_->vk_of_keycode.size()) return std::nullopt;
  const auto vk = impl_->vk_of_keycode[keycode].load(std::memory_order_relaxed);
  if (vk == 0) return std::nullopt;
  return vk;
}

}  // namespace kavo::platform::x11
