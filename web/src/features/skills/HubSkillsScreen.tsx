// The skills screen as the hub shows it: the built-in catalogue with the installed set.
import { createMemo, type JSX } from "solid-js";
import type { MountedGameHub } from "../games/mountGameHub";
import type { HubNavigation } from "../hub/HubApp";
import { BUILT_IN_PLUGINS } from "./pluginCatalog";
import { installedPluginIds, installSkillPlugin } from "./skillInstalls.store";
import { validateSkillPluginManifest, withInstallState } from "./skillPlugins";
import { SkillsScreen } from "./SkillsScreen";

const CATALOGUE_ISSUES = BUILT_IN_PLUGINS.reduce((n, m) => n + validateSkillPluginManifest(m).length, 0);

export function HubSkillsScreen(props: { nav: HubNavigation; games: MountedGameHub }): JSX.Element {
  const plugins = createMemo(() => withInstallState(BUILT_IN_PLUGINS, installedPluginIds()));
  return (
    <SkillsScreen
      games={props.games.games()}
      selectedGameId={props.nav.selectedGameId()}
      plugins={plugins()}
      manifestIssueCount={CATALOGUE_ISSUES}
      onInstall={(id) => void installSkillPlugin(id)}
      openGameProfile={props.nav.openGameProfile}
      openWorkspaceForGame={(id) => props.nav.openWorkspaceForGame("skills", id)}
    />
  );
}
