// The screens the hub shows, by name; the frame renders the current one.
import type { JSX } from "solid-js";
import type { HubNavigation } from "../features/hub/HubApp";
import type { HubScreen } from "../features/hub/hubPrefs";
import { AgentsScreen } from "../features/agents/AgentsScreen";
import { equipFromHub } from "../features/agents/agents.store";
import { libraryEntries } from "../features/games/gameLibrary.store";
import { WorkspaceScreen } from "./workspaceScreen";
import { CompanionGuide } from "../features/appearance/CompanionGuide";
import { CompanionPicker, CompanionStatesPreview, OverlaySizeControl } from "../features/appearance/CompanionPicker";
import { announceOverlayCompanion, shownCompanionId } from "../features/appearance/companions.store";
import type { AgentRecord } from "../features/agents/agentModel";

/** The agent editor's companion part: the character, its overlay size and states. */
function AgentShell(props: { agent: AgentRecord }): JSX.Element {
  return (
    <>
      <CompanionPicker agentId={props.agent.id} />
      <OverlaySizeControl agentId={props.agent.id} />
      <CompanionStatesPreview agentId={props.agent.id} />
      <CompanionGuide />
    </>
  );
}

export const hubScreens: Partial<Record<HubScreen, (nav: HubNavigation) => JSX.Element>> = {
  agents: (nav) => {
    const games = () => libraryEntries().map((e) => ({ id: e.id, name: e.displayName }));
    return (
      <AgentsScreen
        games={games()}
        initialAgentId={nav.agentsInitialAgentId()}
        equip={(agent) => equipFromHub(agent, games(), nav)}
        shell={(agent) => <AgentShell agent={agent} />}
        onSaveEquipped={(agent) => announceOverlayCompanion(agent.id, shownCompanionId(agent.id))}
      />
    );
  },
  workspace: (nav) => <WorkspaceScreen nav={nav} />,
};
