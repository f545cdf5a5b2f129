// The workspace screen wired to the hub's stores: sessions, agents, sources, the browser, updates and the profile menu.
import { Show, type Accessor, type JSX } from "solid-js";
import type { RunningCandidate } from "../features/attachments/attachment";
import { allAgents } from "../features/agents/agents.store";
import { agentForSession, orderAgentsForSwitcher } from "../features/agents/agentModel";
import { SessionAgentCards } from "../features/browser/AgentCards";
import { BrowserPanel } from "../features/browser/BrowserPanel";
import { openAnswerLink, openSourceTab } from "../features/browser/browser.store";
import { findLibraryEntryById } from "../features/games/gameLibrary.store";
import type { HubNavigation } from "../features/hub/HubApp";
import { ensureCuratedResources, curatedResources } from "../features/knowledge/curated.store";
import { SourceChipRow } from "../features/knowledge/SourceChipRow";
import { addUsedPageSource, isUsedPageSaved } from "../features/knowledge/usedPageSource";
import { orderSourcesByFavorites } from "../features/knowledge/sourceRows";
import { customSourceName, favoriteSourcesForGame, setCustomSourceName, toggleFavoriteSource } from "../features/knowledge/sourcePrefs.store";
import { ensureUserSourcesLoaded, userSourcesForGame, workspaceSourceRows } from "../features/knowledge/userSources.store";
import { ProfileMenu } from "../features/profile/ProfileMenu";
import { UpdateIndicator } from "../features/updates/UpdateIndicator";
import { activeSession, selectAgentForSession, sessionsForGame, universalSessions } from "../features/sessions/sessions.store";
import type { SourceCard } from "../features/turn/sourceCards";
import { runtimeBehaviorMode, setRuntimeBehaviorMode } from "../features/voice/controller";
import type { WorkspaceSourcesLink } from "../features/workspace/WorkspaceLeftPanel";
import { WorkspaceView } from "../features/workspace/WorkspaceView";
import { paneSuppressed } from "./paneSuppressed.store";

const sourcesLink: WorkspaceSourcesLink = {
  rows: (gameId) =>
    orderSourcesByFavorites(workspaceSourceRows(curatedResources(gameId), userSourcesForGame(gameId)), favoriteSourcesForGame(gameId)),
  load: (gameId) => {
    void ensureCuratedResources(gameId).catch(() => {});
    void ensureUserSourcesLoaded(gameId).catch(() => {});
  },
  isFavorite: (gameId, id) => favoriteSourcesForGame(gameId).includes(id),
  toggleFavorite: (gameId, id) => toggleFavoriteSource(gameId, id),
  customName: (gameId, id) => customSourceName(gameId, id),
  setCustomName: (gameId, id, text) => setCustomSourceName(gameId, id, text),
};

const openCard = (card: SourceCard) =>
  openSourceTab({ id: card.id, url: card.url, host: card.host, name: card.name, type: card.type, color: card.color });

export interface WorkspaceScreenProps {
  nav: HubNavigation;
  /** The top running game candidate of the hub's latest detection. */
  runningCandidate?: Accessor<RunningCandidate | null | undefined>;
}

export function WorkspaceScreen(props: WorkspaceScreenProps): JSX.Element {
  const session = () => activeSession();
  const gameId = () => session().gameId;
  const game = () => {
    const id = gameId();
    if (!id) return null;
    return { id, name: findLibraryEntryById(id)?.displayName ?? session().gameName, accent: session().gameAccent };
  };
  return (
    <WorkspaceView
      game={game()}
      session={session()}
      sessions={gameId() ? sessionsForGame(gameId()) : universalSessions()}
      behaviorMode={runtimeBehaviorMode()}
      onBehaviorMode={setRuntimeBehaviorMode}
      browser={() => (
        <Show when={gameId()} fallback={<BrowserPanel />}>
          <BrowserPanel addSource={addUsedPageSource} isSourceSaved={isUsedPageSaved} />
        </Show>
      )}
      openSourceCard={openCard}
      openAnswerLink={openAnswerLink}
      openSession={(id) => props.nav.openSession(id, "workspace")}
      onSessionMenu={props.nav.openSessionMenu}
      onBack={() => props.nav.setScreen(props.nav.returnScreen())}
      newWorkspaceSession={props.nav.newWorkspaceSession}
      agents={orderAgentsForSwitcher(allAgents(), gameId()).map((a) => ({
        id: a.id,
        name: a.name,
        ...(a.description ? { description: a.description } : {}),
        aliases: a.aliases,
      }))}
      activeAgentId={session().agentId}
      onSelectAgent={(picked) => {
        // The agent goes on the session shown, whatever game it was made for.
        const agent = allAgents().find((a) => a.id === picked.id);
        if (agent) selectAgentForSession(agentForSession(agent));
      }}
      openAgents={() => props.nav.setScreen("agents")}
      sources={sourcesLink}
      renderSources={(sources) => (
        <SourceChipRow
          sources={sources.flatMap((s) => (s.url ? [{ ...s, url: s.url }] : []))}
          onOpen={(s) => openCard(s)}
        />
      )}
      askCards={() => <SessionAgentCards sessionId={session().sessionId} />}
      paneSuppressed={paneSuppressed}
      runningCandidate={props.runningCandidate}
      sidebarFooter={() => (
        <>
          <UpdateIndicator />
          <ProfileMenu variant="sidebar" />
        </>
      )}
    />
  );
}
