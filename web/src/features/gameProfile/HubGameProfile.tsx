// The profile screen as the hub shows it: the current game, the active session, the
// workspace agents and the hub's game actions.
import { Show, type JSX } from "solid-js";
import { agentForSession, orderAgentsForSwitcher, type AgentRecord } from "../agents/agentModel";
import { allAgents } from "../agents/agents.store";
import { openSourceTab } from "../browser/browser.store";
import { applyGameAgentPatch } from "../gameArt/gameAgentPatch";
import { labelText, runningLabel } from "../games/detection";
import { findLibraryEntryById } from "../games/gameLibrary.store";
import type { HubGame } from "../games/hubGames";
import type { MountedGameHub } from "../games/mountGameHub";
import { runningActivity } from "../games/runningActivity.store";
import type { HubNavigation } from "../hub/HubApp";
import { buildSessionSeed } from "../hub/hubPrefs";
import { formatCombo } from "../hotkeys/hotkeyCombo";
import { currentHotkeyBindings } from "../hotkeys/hotkeys.store";
import type { BehaviorMode, SessionRecord } from "../sessions/sessionRecord";
import { activeSession, recentSessionsForGame, selectAgentForSession, sessionsForGame } from "../sessions/sessions.store";
import { modelRouteUsed } from "../turn/turn.store";
import { runtimeSttMode } from "../voice/controller";
import { GameProfileScreen } from "./GameProfileScreen";

/** The hub's seed for a game's session, as the frame builds it. */
export function profileSeed(game: HubGame, behaviorMode: BehaviorMode, source: "profile") {
  const route = modelRouteUsed()?.model_id;
  return buildSessionSeed(game, behaviorMode, source, undefined, {
    recent: recentSessionsForGame(game.id)[0],
    modelRouteUsedId: typeof route === "string" ? route : null,
    sttMode: runtimeSttMode(),
  });
}

/** Picks an agent from a game's profile: it goes on that game's session, made the active one first. */
export function selectAgentForGame(game: HubGame, agent: AgentRecord, behaviorMode: BehaviorMode): SessionRecord {
  applyGameAgentPatch(game, {}, behaviorMode, profileSeed);
  return selectAgentForSession(agentForSession(agent));
}

export function HubGameProfile(props: { nav: HubNavigation; games: MountedGameHub }): JSX.Element {
  const hub = () => props.games;
  return (
    <Show when={hub().currentGame()}>
      {(game) => {
        const patch = (target: { id: string }, change: Partial<SessionRecord>, mode: BehaviorMode) => {
          const full = hub().games().find((g) => g.id === target.id) ?? (game().id === target.id ? game() : undefined);
          if (full) applyGameAgentPatch(full, change, mode, profileSeed);
        };
        return (
          <GameProfileScreen
            game={game()}
            runningText={game().status === "detected" ? labelText(runningLabel(runningActivity()[game().id], Date.now())) : null}
            session={activeSession()}
            sessions={sessionsForGame(game().id)}
            behaviorMode={props.nav.behaviorMode()}
            setBehaviorMode={props.nav.setBehaviorMode}
            agents={orderAgentsForSwitcher(allAgents(), game().id)}
            onSelectAgent={(agent) => void selectAgentForGame(game(), agent, props.nav.behaviorMode())}
            openWorkspaceForGame={(from, gameId, title) => props.nav.openWorkspaceForGame(from, gameId, title)}
            openSession={(id, from) => props.nav.openSession(id, from)}
            onSessionMenu={props.nav.openSessionMenu}
            openAgents={props.nav.openAgents}
            openSourceCard={(card) => openSourceTab(card)}
            launchLibraryGame={(id) => void hub().launchLibraryGame(id)}
            canLaunch={hub().canLaunch}
            launchingId={hub().launchingId()}
            setExecutable={(id) => void hub().setExecutable(id)}
            hasLinkedExecutable={(id) => findLibraryEntryById(id)?.launchTarget?.kind === "executable"}
            canManageGame={hub().canManageGame}
            refreshMetadata={(id, name) => void hub().refreshMetadata(id, name)}
            metadataRefreshingId={hub().metadataRefreshingId()}
            openVisuals={hub().openVisuals}
            applyGameAgentPatch={patch}
            askHotkey={formatCombo(currentHotkeyBindings().ask_combo)}
            stillOpen={() => props.nav.screen() === "profile"}
          />
        );
      }}
    </Show>
  );
}
