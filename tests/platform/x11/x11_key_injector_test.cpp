// Media keys sent by the injector reach a real X server (Xvfb), seen by an XInput2 raw
// key listener of the test's own, whether or not the server's keymap had the keysym.
#include "platform/x11/x11_key_injector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "support/xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/XF86keysym.h>

#include "platform/x11/raw_keys.hpp"

namespace kavo::platform::x11 {
namespace {

class X11KeyInjectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
    listener.emplace(xvfb.display);
    ASSERT_TRUE(listener->ready());
    injector.emplace(xvfb.display);
  }

  std::optional<int> tap_seen() {
    auto kc = listener->tap();
    if (!kc) ADD_FAILURE() << "no single key tap arrived";
    return kc;
  }

  test::Xvfb xvfb;
  std::optional<test::RawKeys> listener;
  std::optional<X11KeyInjector> injector;
};

struct MediaKey {
  const char* name;
  std::uint32_t vk;
  KeySym sym;
};
const MediaKey kMediaKeys[] = {
    {"play/pause", input::kMediaPlayPause, XF86XK_AudioPlay},
    {"next track", input::kMediaNextTrack, XF86XK_AudioNext},
    {"previous track", input::kMediaPrevTrack, XF86XK_AudioPrev},
    {"volume up", input::kVolumeUp, XF86XK_AudioRaiseVolume},
    {"volume down", input::kVolumeDown, XF86XK_AudioLowerVolume},
    {"mute", input::kVolumeMute, XF86XK_AudioMute},
};

TEST(MediaKeysymForVk, TheMediaKeysAndNothingElse) {
  for (const auto& k : kMediaKeys) EXPECT_EQ(media_keysym_for_vk(k.vk), k.sym) << k.name;
  for (std::uint32_t vk : {0u, 0x20u, 0x41u, 0xACu, 0xB2u, 0xB4u, 0xFFu, 0x1B3u})
    EXPECT_EQ(media_keysym_for_vk(vk), std::nullopt) << vk;
}

TEST_F(X11KeyInjectorTest, EachMediaKeyArrivesAsAPressAndReleaseOfItsKeysym) {
  for (const auto& k : kMediaKeys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(injector->send_media_key(k.vk));
    const auto kc = tap_seen();
    ASSERT_TRUE(kc);
    EXPECT_EQ(listener->first_keysym(*kc), k.sym);
  }
}

TEST_F(X11KeyInjectorTest, AKeysymNoKeyCarriesIsGivenASpareKeycodeThatKeepsIt) {
  for (const auto& k : kMediaKeys) listener->remove(k.sym);
  for (const auto& k : kMediaKeys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(listener->keycodes_of(k.sym).empty());
    const auto spare = listener->empty_keycodes();
    ASSERT_TRUE(injector->send_media_key(k.vk));
    const auto kc = tap_seen();
    ASSERT_TRUE(kc);
    EXPECT_NE(std::find(spare.begin(), spare.end(), *kc), spare.end()) << "keycode " << *kc << " had symbols";
    EXPECT_EQ(listener->first_keysym(*kc), k.sym);
    EXPECT_EQ(listener->keycodes_of(k.sym), std::vector<int>{*kc});
  }
  // Six keysyms, six keycodes; the second press of a key reuses its keycode.
  std::vector<int> codes;
  for (const auto& k : kMediaKeys) codes.push_back(listener->keycodes_of(k.sym).at(0));
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::unique(codes.begin(), codes.end()), codes.end());
  ASSERT_TRUE(injector->send_media_key(input::kMediaPlayPause));
  EXPECT_EQ(tap_seen(), listener->keycodes_of(XF86XK_AudioPlay).at(0));
}

TEST_F(X11KeyInjectorTest, AKeyThatIsNotAMediaKeyIsRefusedAndNothingIsSent) {
  auto sent = injector->send_media_key(0x41);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "not a media key: 65");
  ASSERT_TRUE(injector->send_media_key(input::kMediaNextTrack));
  const auto kc = tap_seen();  // only the one that was sent
  ASSERT_TRUE(kc);
  EXPECT_EQ(listener->first_keysym(*kc), static_cast<KeySym>(XF86XK_AudioNext));
}

TEST(X11KeyInjector, ADisplayThatCannotBeOpenedIsAnError) {
  X11KeyInjector injector(":4711");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto sent = injector.send_media_key(input::kMediaPlayPause);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "cannot open display :4711");
  }
}

}  // namespace
}  // namespace kavo::platform::x11
