#include "features/games/platform_values.hpp"

#include <algorithm>
#include <array>

namespace kavo::games {

namespace {

// --- Steam's own apps -------------------------------------------------------------------

constexpr auto kWindowsExcludedSteamApps = std::to_array<std::uint32_t>({480, 228980, 250820});

constexpr auto kLinuxSteamTools = std::to_array<std::uint32_t>({
    1070560, 1391110, 1628350,                                       // Steam Linux Runtime 1.0, 2.0, 3.0
    858280, 930400, 961940, 1054830, 1113280, 1245040, 1420170,      // Proton 3.7 to 6.3
    1887720, 2348590, 2805730, 3658110,                              // Proton 7.0 to 10.0
    1493710, 2180100,                                                // Proton Experimental, Hotfix
    1826330, 1161040,                                                // Proton EasyAntiCheat, BattlEye runtimes
});

// --- never a game -----------------------------------------------------------------------

constexpr auto kWindowsDenyNames = std::to_array<std::string_view>({
    "explorer.exe", "taskmgr.exe", "powershell.exe", "cmd.exe", "conhost.exe", "wininit.exe", "winlogon.exe",
    "services.exe", "smss.exe", "csrss.exe", "lsass.exe", "svchost.exe", "dllhost.exe", "rundll32.exe",
    "regedit.exe", "msiexec.exe", "control.exe", "windowsterminal.exe", "wt.exe", "chrome.exe", "msedge.exe",
    "firefox.exe", "opera.exe", "brave.exe", "discord.exe", "discordcanary.exe", "discordptb.exe", "telegram.exe",
    "slack.exe", "teams.exe", "steam.exe", "steamwebhelper.exe", "epicgameslauncher.exe", "epicwebhelper.exe",
    "battle.net.exe", "battlenet.exe", "agent.exe", "goggalaxy.exe", "galaxyclient.exe", "riotclientservices.exe",
    "riotclientux.exe", "uplay.exe", "ubisoftconnect.exe", "originwebhelperservice.exe", "nvidia app.exe",
    "nvidia share.exe", "nvcontainer.exe", "nvidiacontainer.exe", "steelseriesgg.exe", "sonar.exe", "obs64.exe",
    "obs32.exe", "streamlabs obs.exe", "spotify.exe", "vlc.exe", "node.exe", "python.exe", "pythonw.exe",
    // Development tools: our package manager and compiler, wrangler, vite, our build driver.
    "npm.exe", "g++.exe", "wrangler.exe", "vite.exe", "cmake.exe",
    // This application under its names.
    "kavo.exe", "kavo mate.exe", "kavo-shell.exe", "kavo-mate.exe"});

// Names of both lists also match without ".exe", so node, python, steam, chrome, firefox,
// discord, ... come from the Windows names.
constexpr auto kLinuxDenyNames = std::to_array<std::string_view>({
    // Shells.
    "sh", "bash", "dash", "zsh", "fish", "ksh", "csh", "tcsh",
    // Interpreters and runtimes.
    "python2", "python3", "perl", "ruby", "nodejs", "java", "lua", "luajit", "php", "deno", "bun",
    // Launchers, privilege wrappers and openers.
    "env", "sudo", "su", "doas", "pkexec", "xdg-open", "gio", "flatpak", "nohup", "setsid",
    // Terminals.
    "x-terminal-emulator", "gnome-terminal", "konsole", "xterm",
    // Browsers, chat and streaming under their Linux names.
    "google-chrome", "chromium", "chromium-browser", "brave-browser", "telegram-desktop", "obs",
    // The Steam client script, its runtime's launchers and the Linux game launchers.
    "steam.sh", "reaper", "pressure-vessel-wrap", "pv-bwrap", "srt-bwrap", "steam-runtime-launcher-service",
    "lutris", "heroic", "bottles",
    // Wine's own programs, on the host and inside a prefix.
    "wine", "wine64", "wine-preloader", "wine64-preloader", "wineserver", "winedevice", "plugplay", "rpcss",
    "tabtip", "wineboot", "winemenubuilder",
    // This application under its Linux name.
    "kavomate"});

constexpr auto kLinuxVersionedInterpreters = std::to_array<std::string_view>({"python", "perl", "ruby", "lua", "php"});

constexpr auto kLinuxSystemDirectories = std::to_array<std::string_view>({
    "/usr/bin", "/bin", "/sbin", "/usr/sbin", "/usr/lib", "/lib", "/usr/lib32", "/usr/lib64", "/lib32", "/lib64",
    "/usr/libexec", "/usr/local/bin", "/usr/local/sbin", "/snap/bin", "/etc", "/proc", "/sys", "/dev"});

// --- where things are -------------------------------------------------------------------

constexpr auto kWindowsSteamRoots = std::to_array<std::string_view>({"ProgramFiles(x86)", "ProgramFiles"});
constexpr auto kLinuxSteamRoots = std::to_array<std::string_view>(
    {".steam/steam", ".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"});

constexpr auto kWindowsPlaceholderTargets = std::to_array<std::string_view>({"ProgramFiles(x86)", "ProgramFiles",
                                                                             "LOCALAPPDATA"});
constexpr auto kLinuxPlaceholderTargets = std::to_array<std::string_view>({"Program Files (x86)", "Program Files",
                                                                           "users/*/AppData/Local"});

// Steam's prefixes are found through its libraries (steamapps/compatdata/*/pfx).
constexpr auto kLinuxWinePrefixFolders = std::to_array<std::string_view>({
    ".wine",
    "Games/*",                              // Lutris
    "Games/Heroic/Prefixes/*", "Games/Heroic/Prefixes/default/*",
    ".local/share/bottles/bottles/*", ".var/app/com.usebottles.bottles/data/bottles/bottles/*",
    ".var/app/net.lutris.Lutris/data/lutris/prefixes/*"});

constexpr auto kWindowsGamesRootTops = std::to_array<std::string_view>({
    "c:\\games\\", "d:\\games\\", "e:\\games\\", "f:\\games\\", "g:\\games\\", "h:\\games\\",
    "c:\\steamlibrary\\", "d:\\steamlibrary\\", "e:\\steamlibrary\\", "f:\\steamlibrary\\"});
// Normalised ("\" separators, lowered): a folder named games or steamlibrary somewhere
// below one of these (or below $HOME).
constexpr auto kLinuxGamesRootTops = std::to_array<std::string_view>({"\\home\\", "\\root\\", "\\mnt\\", "\\media\\",
                                                                      "\\run\\media\\"});
constexpr auto kLinuxGamesRootFragments = std::to_array<std::string_view>({"\\.config\\itch\\apps\\"});

constexpr PlatformValues kWindows{
    .excluded_steam_apps = kWindowsExcludedSteamApps,
    .deny_names = kWindowsDenyNames,
    .versioned_interpreters = {},
    .system_directories = {},
    .steam_roots = kWindowsSteamRoots,
    .placeholder_targets = kWindowsPlaceholderTargets,
    .wine_prefix_folders = {},
    .games_root_tops = kWindowsGamesRootTops,
    .games_root_fragments = {},
};

constexpr PlatformValues kLinux{
    .excluded_steam_apps = kLinuxSteamTools,
    .deny_names = kLinuxDenyNames,
    .versioned_interpreters = kLinuxVersionedInterpreters,
    .system_directories = kLinuxSystemDirectories,
    .steam_roots = kLinuxSteamRoots,
    .placeholder_targets = kLinuxPlaceholderTargets,
    .wine_prefix_folders = kLinuxWinePrefixFolders,
    .games_root_tops = kLinuxGamesRootTops,
    .games_root_fragments = kLinuxGamesRootFragments,
};

}  // namespace

const PlatformValues& windows_values() { return kWindows; }
const PlatformValues& linux_values() { return kLinux; }

bool is_windows_excluded_steam_app(std::uint32_t id) {
  return std::ranges::find(kWindowsExcludedSteamApps, id) != kWindowsExcludedSteamApps.end();
}
bool is_linux_steam_tool(std::uint32_t id) { return std::ranges::find(kLinuxSteamTools, id) != kLinuxSteamTools.end(); }

}  // namespace kavo::games
