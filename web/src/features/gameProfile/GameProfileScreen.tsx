// One game's profile: the hero with its art, chips and actions, and the seven tabs.
import "../../styles/components.css";
import "./gameProfile.css";
import { createMemo, createSignal, For, Match, onCleanup, Show, Switch, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button, Chip, EmptyState, StatusTag } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import type { AgentRecord } from "../agents/agentModel";
import { GameArt, GameInitials } from "../gameArt/GameArt";
import { profileReadinessKey } from "../games/detection";
import type { HubGame } from "../games/hubGames";
import type { GameAgentPatch } from "../knowledge/excludedSources";
import { KnowledgeTab, type SourceCardRequest } from "../knowledge/KnowledgeTab";
import { MemoryTab } from "../knowledge/MemoryTab";
import { ErrorZone } from "../sessionList/ErrorZone";
import type { BehaviorMode, SessionRecord } from "../sessions/sessionRecord";
import { skillNames } from "../skills/skillList";
import { genreText, heroDescription, PROFILE_TAB_LABEL, PROFILE_TAB_ZONE, PROFILE_TABS, type ProfileTab } from "./profileModel";
import { keepTab, openingTab } from "./profileTab.store";
import { ProfileAgentTab, ProfileSessionTab, ProfileSkillsTab } from "./ProfileTabs";

export interface GameProfileScreenProps {
  game: HubGame;
  /** How long the game has been running, when it runs. */
  runningText?: string | null;
  /** The active session. */
  session: SessionRecord;
  /** The game's non-archived sessions, pinned first, newest first. */
  sessions: readonly SessionRecord[];
  behaviorMode: BehaviorMode;
  setBehaviorMode: (mode: BehaviorMode) => void;
  /** The agents the workspace offers, and picking one for the game's session. */
  agents: readonly AgentRecord[];
  onSelectAgent: (agent: AgentRecord) => void;
  openWorkspaceForGame: (from: "profile", gameId: string, title?: string) => void;
  openSession: (sessionId: string, from: "profile") => void;
  openAgents: (agentId?: string) => void;
  openSourceCard?: (card: SourceCardRequest) => void;
  launchLibraryGame: (gameId: string) => void;
  canLaunch: (gameId: string) => boolean;
  /** The game whose launch is under way, if any. */
  launchingId?: string | null;
  setExecutable: (gameId: string) => void;
  hasLinkedExecutable: (gameId: string) => boolean;
  canManageGame: (gameId: string) => boolean;
  refreshMetadata: (gameId: string, name: string) => void;
  /** The game whose metadata is being refreshed, if any. */
  metadataRefreshingId?: string | null;
  openVisuals: (gameId: string) => void;
  applyGameAgentPatch: GameAgentPatch;
  onSessionMenu?: (event: MouseEvent, session: SessionRecord) => void;
  /** The ask hotkey's key combination, shown on the session buttons. */
  askHotkey?: string;
  /** The page's URL query; by default the page's own. */
  query?: string;
  /** True while the profile is the hub's open screen: a profile drawn anew meanwhile keeps its tab. */
  stillOpen?: () => boolean;
}

export function GameProfileScreen(props: GameProfileScreenProps): JSX.Element {
  const [tab, setTab] = createSignal<ProfileTab>(openingTab(props.query ?? globalThis.location?.search ?? ""));
  onCleanup(() => keepTab(props.stillOpen?.() ? tab() : null));
  const game = () => props.game;
  const detected = () => game().status === "detected";
  const skills = createMemo(() => skillNames(game().skills));
  // The tabs get a new game only when what they show of it changed, not on each refresh.
  const knowledgeGame = createMemo(() => ({ id: game().id, name: game().name, skills: skills() }), undefined, {
    equals: (a, b) => a.id === b.id && a.name === b.name && a.skills.length === b.skills.length && a.skills.every((s, i) => s === b.skills[i]),
  });
  const launching = () => props.launchingId === game().id;
  const canLaunch = () => props.canLaunch(game().id);
  const startSession = () => props.openWorkspaceForGame("profile", game().id);
  const launch = () => props.launchLibraryGame(game().id);

  const readiness = () => profileReadinessKey(game().status);
  const genre = () => genreText(game());

  const tabContent = (which: ProfileTab): JSX.Element => (
    <Switch>
      <Match when={which === "Session"}>
        <ProfileSessionTab
          game={game()}
          session={props.session}
          sessions={props.sessions}
          canLaunch={canLaunch()}
          launching={launching()}
          askHotkey={props.askHotkey}
          onStartSession={startSession}
          onLaunch={launch}
          onOpenSession={(id) => props.openSession(id, "profile")}
          onSessionMenu={props.onSessionMenu}
        />
      </Match>
      <Match when={which === "Agent"}>
        <ProfileAgentTab
          game={game()}
          session={props.session}
          agents={props.agents}
          behaviorMode={props.behaviorMode}
          setBehaviorMode={props.setBehaviorMode}
          onSelectAgent={props.onSelectAgent}
          openAgents={props.openAgents}
          patch={(patch) => props.applyGameAgentPatch(knowledgeGame(), patch, props.behaviorMode)}
        />
      </Match>
      <Match when={which === "Knowledge"}>
        <KnowledgeTab
          game={knowledgeGame()}
          behaviorMode={props.behaviorMode}
          openSourceCard={props.openSourceCard}
          applyGameAgentPatch={props.applyGameAgentPatch}
        />
      </Match>
      <Match when={which === "Memory"}>
        <MemoryTab game={knowledgeGame()} onOpenAgentTab={() => setTab("Agent")} />
      </Match>
      <Match when={which === "Skills"}>
        <ProfileSkillsTab
          game={game()}
          skills={skills()}
          session={props.session}
          patch={(patch) => props.applyGameAgentPatch(knowledgeGame(), patch, props.behaviorMode)}
        />
      </Match>
      <Match when={which === "Plugins"}>
        <EmptyState
          icon="settings"
          title={translate("game.plugins.empty.title")}
          body={translate("game.plugins.empty.body")}
          testId="empty-game-plugins"
        />
      </Match>
      <Match when={which === "Tools"}>
        <EmptyState icon="bolt" title={translate("game.tools.empty.title")} body={translate("game.tools.empty.body")} testId="empty-game-tools" />
      </Match>
    </Switch>
  );

  return (
    <div class="kavo-profile" data-testid="game-profile" data-game-id={game().id} style={{ "--game-accent": game().accent }}>
      <section class="kavo-profile-hero">
        <div class="kavo-profile-hero__image">
          <GameArt game={game()} mode="background" size="t_screenshot_huge" class="kavo-profile-hero__img" />
        </div>
        <div class="kavo-profile-hero__body">
          <span class="kavo-profile-hero__mark">
            <GameArt game={game()} mode="sidebar-icon" size="t_cover_big" class="kavo-profile-hero__mark-img" fallback={<GameInitials game={game()} />} />
          </span>
          <div class="kavo-profile-hero__text">
            <div class="kavo-profile-hero__chips" data-testid="profile-chips">
              <StatusTag
                state={detected() ? "detected" : "browsing"}
                label={props.runningText || translate(detected() ? "hub.profile.status.running" : "hub.profile.status.last_opened")}
              />
              <Show when={readiness()}>
                {(key) => (
                  <Chip tone={detected() ? "lime" : "blue"} icon={<span class="kavo-profile-dot" aria-hidden="true" />}>
                    {translate(key())}
                  </Chip>
                )}
              </Show>
              <Show when={genre() !== ""}>
                <Chip>{genre()}</Chip>
              </Show>
              <Chip tone="accent">{game().agent}</Chip>
              <Chip>{translate("hub.profile.skills_count", { count: game().skills.length })}</Chip>
            </div>
            <h1 class="kavo-profile-hero__name">{game().name}</h1>
            <p class="kavo-profile-hero__description">{heroDescription(game())}</p>
          </div>
          <div class="kavo-profile-hero__actions">
            <Show
              when={!detected()}
              fallback={
                <Button variant="secondary" disabled>
                  {translate("hub.profile.action.game_running")}
                </Button>
              }
            >
              <Button variant="secondary" disabled={!canLaunch()} onClick={launch} data-testid="profile-play">
                {translate(launching() ? "hub.game.action.launching" : "hub.game.action.play")}
              </Button>
            </Show>
            <Button variant="primary" onClick={startSession} data-testid="profile-start-session">
              {translate("hub.game.action.start_session")}
            </Button>
            <Button variant="ghost" onClick={() => props.setExecutable(game().id)}>
              {translate(props.hasLinkedExecutable(game().id) ? "hub.profile.action.change_exe" : "hub.profile.action.set_exe")}
            </Button>
            <button
              type="button"
              class="kavo-profile-icon-button"
              data-testid="profile-visuals"
              title={translate("hub.profile.visuals.title")}
              aria-label={translate("hub.profile.visuals.aria", { name: game().name })}
              onClick={() => props.openVisuals(game().id)}
            >
              <Icon name="cam" size={16} aria-hidden="true" />
            </button>
            <Show when={props.canManageGame(game().id)}>
              <button
                type="button"
                class={`kavo-profile-icon-button${props.metadataRefreshingId === game().id ? " is-loading" : ""}`}
                data-testid="profile-metadata"
                title={translate("hub.profile.metadata.title")}
                aria-label={translate("hub.profile.metadata.aria", { name: game().name })}
                aria-busy={props.metadataRefreshingId === game().id}
                disabled={props.metadataRefreshingId === game().id}
                onClick={() => props.refreshMetadata(game().id, game().name)}
              >
                <Icon name="refresh" size={16} aria-hidden="true" />
              </button>
            </Show>
          </div>
        </div>
      </section>

      <div class="kavo-profile-tabs" role="tablist">
        <For each={PROFILE_TABS}>
          {(name) => (
            <button
              type="button"
              role="tab"
              class={`kavo-profile-tab${tab() === name ? " is-active" : ""}`}
              aria-selected={tab() === name}
              data-tab={name}
              onClick={() => setTab(name)}
            >
              {translate(PROFILE_TAB_LABEL[name])}
            </button>
          )}
        </For>
      </div>

      <div class="kavo-profile-panel" role="tabpanel" data-tab={tab()}>
        <Show when={tab()} keyed>
          {(which) => (
            <ErrorZone zone={PROFILE_TAB_ZONE[which]} resetKey={game().id}>
              {tabContent(which)}
            </ErrorZone>
          )}
        </Show>
      </div>
    </div>
  );
}
