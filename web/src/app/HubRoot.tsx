import { createSignal, Show, type JSX } from "solid-js";
import { KavoRuntimeBridge } from "../features/voice/KavoRuntimeBridge";
import { meState, refreshMe, refreshSubscription, refreshWallet, walletState } from "../features/account/account.store";
import { refreshUserAgents } from "../features/agents/agents.store";
import { dropSessionTabs } from "../features/browser/browser.store";
import { signOut } from "../features/auth/auth.store";
import { HubApp, type HubNavigation } from "../features/hub/HubApp";
import { BrowserHubRuntime } from "../features/browser/BrowserHubRuntime";
import { mountGameHub, type MountedGameHub } from "../features/games/mountGameHub";
import { postNotice } from "../features/hub/notices";
import { gamesOfSessions } from "../features/hub/hubPrefs";
import { knownSessions } from "../features/sessions/sessions.store";
import { translate } from "../i18n/translate";
import { GameTreeMark } from "../features/gameArt/GameArt";
import { BalancePill } from "../features/billing/BalancePill";
import { UpgradeButton } from "../features/billing/UpgradeButton";
import { ProfileMenu } from "../features/profile/ProfileMenu";
import { UpdateIndicator } from "../features/updates/UpdateIndicator";
import { armUpdateCheck } from "../features/updates/updates.store";
import { startClientStateSync } from "../features/sync/clientState.store";
import { GameNudge, GamePopovers, SidebarGameMenu } from "../features/home/hubGameLayers";
import { createHubScreens } from "./hubScreens";

/** The signed-in account's part of the hub: the sync and the account, never in demo mode. */
function startAccount(): void {
  void startClientStateSync();
  void refreshMe();
  void refreshWallet();
  void refreshSubscription();
  // The switcher and the game profile offer the user's own agents from the start.
  void refreshUserAgents();
}

function isExpiredSignIn(state: ReturnType<typeof meState> | ReturnType<typeof walletState>): boolean {
  return state.status === "error" && (state.error.kind === "auth_expired" || state.error.kind === "unauthenticated");
}

/** The library, detection and catalogue for as long as the hub stands. */
function GamesRuntime(props: { nav: HubNavigation; demo: boolean; ready: (games: MountedGameHub) => void }): JSX.Element {
  const nav = props.nav;
  const games = mountGameHub(
    {
      screen: () => nav.screen(),
      setScreen: (screen) => nav.setScreen(screen),
      selectedGameId: () => nav.selectedGameId(),
      setSelectedGameId: (id) => nav.setSelectedGameId(id),
      openWorkspaceForGame: (id, name, intent) => nav.openWorkspaceForGame(nav.screen(), id, name, intent),
      notify: (key, vars, tone) =>
        void (tone === "warn" ? postNotice({ text: translate(key, vars), tone: "warn" }) : postNotice(key, vars)),
    },
    { demo: props.demo },
  );
  props.ready(games);
  return null;
}

/** The signed-in hub behind the access gate; once it stands the splash may leave. */
export function HubRoot(props: { onMounted: () => void }): JSX.Element {
  const query = new URLSearchParams(globalThis.location?.search ?? "");
  const demo = query.get("demo") === "1";
  // The frame's start-up first lets the splash go, then the account starts.
  const mounted = () => {
    props.onMounted();
    if (!demo) startAccount();
  };
  // The frame's navigation once it has started: the games and the browser runtime follow it.
  const [nav, setNav] = createSignal<HubNavigation | null>(null);
  const [games, setGames] = createSignal<MountedGameHub | null>(null);
  const startup = (hub: HubNavigation) => {
    setNav(hub);
    if (!demo) armUpdateCheck();
  };
  return (
    <div class="kavo-hub-root" data-kavo-root="hub">
      <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
      <Show when={nav()}>
        {(hub) => (
          <>
            <BrowserHubRuntime workspaceShown={() => hub().screen() === "workspace"} showWorkspace={() => hub().setScreen("workspace")} />
            <GamesRuntime nav={hub()} demo={demo} ready={(mounted) => setGames(() => mounted)} />
          </>
        )}
      </Show>
      <HubApp
        demo={demo}
        queryScreen={query.get("screen")}
        screens={createHubScreens(games)}
        debug={query.get("debug") === "1"}
        onMounted={mounted}
        profileReady={() => meState().status === "ready"}
        authExpired={() => isExpiredSignIn(meState()) || isExpiredSignIn(walletState())}
        signOut={() => void signOut()}
        onStartup={startup}
        reloadWorkspaceAgents={() => {
          if (!demo) void refreshUserAgents();
        }}
        dropSessionTabs={dropSessionTabs}
        games={() => {
          // The library's games, then games only sessions name (another machine's).
          const own = games()?.games() ?? [];
          const known = new Set(own.map((g) => g.id));
          return [...own, ...gamesOfSessions(knownSessions()).filter((g) => !known.has(g.id))];
        }}
        isGameRunning={(id) => games()?.games().find((g) => g.id === id)?.status === "detected"}
        gameMark={(game) => <GameTreeMark game={games()?.games().find((g) => g.id === game.id) ?? game} />}
        gameMenu={(menu) => <SidebarGameMenu hub={games()} nav={nav()} menu={menu} />}
        nudge={<GameNudge hub={games()} />}
        popovers={<GamePopovers hub={games()} />}
        updateButton={<UpdateIndicator />}
        profileMenu={<ProfileMenu variant="sidebar" />}
        billing={
          <>
            <BalancePill />
            <UpgradeButton />
          </>
        }
      />
    </div>
  );
}
