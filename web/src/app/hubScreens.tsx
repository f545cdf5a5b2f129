// The screens the hub shows, by name; the frame renders the current one.
import { Show, type Accessor, type JSX } from "solid-js";
import type { HubNavigation } from "../features/hub/HubApp";
import type { HubScreen } from "../features/hub/hubPrefs";
import type { MountedGameHub } from "../features/games/mountGameHub";
import { AgentsScreen } from "../features/agents/AgentsScreen";
import { equipFromHub } from "../features/agents/agents.store";
import type { AgentRecord } from "../features/agents/agentModel";
import { libraryEntries } from "../features/games/gameLibrary.store";
import { CompanionGuide } from "../features/appearance/CompanionGuide";
import { CompanionPicker, CompanionStatesPreview, OverlaySizeControl } from "../features/appearance/CompanionPicker";
import { announceOverlayCompanion, shownCompanionId } from "../features/appearance/companions.store";
import { HubGameProfile } from "../features/gameProfile/HubGameProfile";
import { HubSkillsScreen } from "../features/skills/HubSkillsScreen";
import { HomeScreen } from "../features/home/HomeScreen";
import { topRunningCandidate } from "../features/games/detection";
import { translate } from "../i18n/translate";
import { WorkspaceScreen } from "./workspaceScreen";

export type HubScreens = Partial<Record<HubScreen, (nav: HubNavigation) => JSX.Element>>;

/** The agent editor's companion part: the character, its overlay size and states. */
function AgentShell(props: { agent: AgentRecord; markUnsaved: () => void }): JSX.Element {
  return (
    <>
      <CompanionPicker agentId={props.agent.id} onChange={props.markUnsaved} />
      <h3 class="agents-section-title">{translate("agents.overlay.section.label")}</h3>
      <div class="agents-field-hint">{translate("agents.overlay.section.helper")}</div>
      <OverlaySizeControl agentId={props.agent.id} onChange={props.markUnsaved} />
      <CompanionStatesPreview agentId={props.agent.id} />
      <h3 class="agents-section-title">{translate("agents.companion.section.label")}</h3>
      <div class="agents-field-hint">{translate("agents.companion.section.helper")}</div>
      <CompanionGuide />
    </>
  );
}

/** `games` is the hub's game library once the frame has started (null before). */
export function createHubScreens(games: Accessor<MountedGameHub | null>): HubScreens {
  return {
    home: (nav) => <Show when={games()}>{(hub) => <HomeScreen hub={hub()} nav={nav} />}</Show>,
    agents: (nav) => {
      const list = () => libraryEntries().map((e) => ({ id: e.id, name: e.displayName }));
      return (
        <AgentsScreen
          games={list()}
          initialAgentId={nav.agentsInitialAgentId()}
          equip={(agent) => equipFromHub(agent, list(), nav)}
          shell={(agent, markUnsaved) => <AgentShell agent={agent} markUnsaved={markUnsaved} />}
          onSaveEquipped={(agent) => announceOverlayCompanion(agent.id, shownCompanionId(agent.id))}
          announceCompanion={(agentId) => announceOverlayCompanion(agentId, shownCompanionId(agentId))}
        />
      );
    },
    profile: (nav) => <Show when={games()}>{(hub) => <HubGameProfile nav={nav} games={hub()} />}</Show>,
    skills: (nav) => <Show when={games()}>{(hub) => <HubSkillsScreen nav={nav} games={hub()} />}</Show>,
    workspace: (nav) => <WorkspaceScreen nav={nav} runningCandidate={() => topRunningCandidate(games()?.snapshot() ?? null)} />,
  };
}
