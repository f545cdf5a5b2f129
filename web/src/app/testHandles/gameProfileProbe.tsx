// The skills screen mounted over the hub for the app's end-to-end tests (the hub shows it only
// in debug mode), over the real installed-plugin set. Installed as
// `window.__KAVO_GAME_PROFILE_PROBE__` only in builds that sign in with the test provider.
import { render } from "solid-js/web";
import { AUTH_PROVIDER, type AuthProvider } from "../../config/buildSettings";
import { BUILT_IN_PLUGINS } from "../../features/skills/pluginCatalog";
import { installedPluginIds, installSkillPlugin } from "../../features/skills/skillInstalls.store";
import { validateSkillPluginManifest, withInstallState } from "../../features/skills/skillPlugins";
import { SkillsScreen } from "../../features/skills/SkillsScreen";

export const GAME_PROFILE_PROBE_ID = "kavo-game-profile-probe";

export interface GameProfileProbe {
  mountSkills(): void;
  unmount(): void;
  installedPluginIds(): string[];
}

declare global {
  interface Window {
    __KAVO_GAME_PROFILE_PROBE__?: GameProfileProbe;
  }
}

export function installGameProfileProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  let dispose: (() => void) | undefined;
  const unmount = () => {
    dispose?.();
    dispose = undefined;
    target.document.getElementById(GAME_PROFILE_PROBE_ID)?.remove();
  };
  const issues = BUILT_IN_PLUGINS.reduce((n, m) => n + validateSkillPluginManifest(m).length, 0);
  target.__KAVO_GAME_PROFILE_PROBE__ = {
    mountSkills: () => {
      unmount();
      const host = target.document.createElement("div");
      host.id = GAME_PROFILE_PROBE_ID;
      host.setAttribute("style", "position:fixed;inset:0;z-index:2147483000;overflow:auto;background:var(--k-bg, #101018)");
      target.document.body.appendChild(host);
      dispose = render(
        () => (
          <SkillsScreen
            games={[]}
            selectedGameId={null}
            plugins={withInstallState(BUILT_IN_PLUGINS, installedPluginIds())}
            manifestIssueCount={issues}
            onInstall={(id) => void installSkillPlugin(id)}
            openGameProfile={() => {}}
            openWorkspaceForGame={() => {}}
          />
        ),
        host,
      );
    },
    unmount,
    installedPluginIds: () => installedPluginIds().slice(),
  };
  return () => {
    unmount();
    delete target.__KAVO_GAME_PROFILE_PROBE__;
  };
}
