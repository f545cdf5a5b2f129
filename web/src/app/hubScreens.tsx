// The screens the hub shows, by name; the frame renders the current one.
import type { JSX } from "solid-js";
import type { HubNavigation } from "../features/hub/HubApp";
import type { HubScreen } from "../features/hub/hubPrefs";
import { AgentsScreen } from "../features/agents/AgentsScreen";
import { equipFromHub } from "../features/agents/agents.store";
import { libraryEntries } from "../features/games/gameLibrary.store";
import { WorkspaceScreen } from "./workspaceScreen";

export const hubScreens: Partial<Record<HubScreen, (nav: HubNavigation) => JSX.Element>> = {
  agents: (nav) => {
    const games = () => libraryEntries().map((e) => ({ id: e.id, name: e.displayName }));
    return <AgentsScreen games={games()} initialAgentId={nav.agentsInitialAgentId()} equip={(agent) => equipFromHub(agent, games(), nav)} />;
  },
  workspace: (nav) => <WorkspaceScreen nav={nav} />,
};
