// The profile's Session, Agent and Skills tabs.
import { For, Show, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
import { Button, Chip, EmptyState, SectionLabel, StatusTag, Toggle } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import type { AgentRecord } from "../agents/agentModel";
import type { HubGame } from "../games/hubGames";
import { SessionRow } from "../sessionList/SessionRow";
import {
  BEHAVIOR_MODES,
  PERSONA_MODES,
  RESPONSE_MODES,
  sessionDisplayTitle,
  type BehaviorMode,
  type SessionRecord,
} from "../sessions/sessionRecord";
import { knownSessions } from "../sessions/sessions.store";
import { monogram } from "../skills/skillList";
import {
  boundSession,
  currentAgent,
  PERSONA_LABEL,
  RESPONSE_LABEL,
  routeLabel,
  selectedSkills,
  shownMode,
  toggleSkill,
} from "./profileModel";

const BEHAVIOR_LABEL: Record<BehaviorMode, TranslationKey> = {
  Hotkey: "hub.topbar.behavior.mode.hotkey",
  Screenshot: "hub.topbar.behavior.mode.screenshot",
  "Always on": "hub.topbar.behavior.mode.always_on",
};
const BEHAVIOR_HINT: Record<BehaviorMode, TranslationKey> = {
  Hotkey: "hub.profile.agent.behavior.hint.hotkey",
  Screenshot: "hub.profile.agent.behavior.hint.screenshot",
  "Always on": "hub.profile.agent.behavior.hint.always_on",
};

function InfoRow(props: { label: TranslationKey; tone?: string; testId?: string; children: JSX.Element }): JSX.Element {
  return (
    <div class="kavo-profile-info">
      <dt>{translate(props.label)}</dt>
      <dd>
        <Chip tone={props.tone} data-testid={props.testId}>
          {props.children}
        </Chip>
      </dd>
    </div>
  );
}

function SettingRow(props: { label: TranslationKey; hint: TranslationKey; children: JSX.Element }): JSX.Element {
  return (
    <div class="kavo-profile-setting">
      <div class="kavo-profile-setting__text">
        <strong>{translate(props.label)}</strong>
        <span class="kavo-profile-muted">{translate(props.hint)}</span>
      </div>
      <div class="kavo-profile-setting__control">{props.children}</div>
    </div>
  );
}

function Segmented<T extends string>(props: {
  modes: readonly T[];
  labels: Record<T, TranslationKey>;
  value: T;
  testId: string;
  label: TranslationKey;
  onChoose: (mode: T) => void;
}): JSX.Element {
  return (
    <div class="kavo-profile-segmented" role="group" aria-label={translate(props.label)} data-testid={props.testId}>
      <For each={props.modes}>
        {(mode) => (
          <button
            type="button"
            class={`kavo-profile-segment${props.value === mode ? " is-active" : ""}`}
            aria-pressed={props.value === mode}
            data-mode={mode}
            onClick={() => props.onChoose(mode)}
          >
            {translate(props.labels[mode])}
          </button>
        )}
      </For>
    </div>
  );
}

export interface ProfileSessionTabProps {
  game: HubGame;
  session: SessionRecord;
  sessions: readonly SessionRecord[];
  canLaunch: boolean;
  launching: boolean;
  askHotkey?: string;
  onStartSession: () => void;
  onLaunch: () => void;
  onOpenSession: (sessionId: string) => void;
  onSessionMenu?: (event: MouseEvent, session: SessionRecord) => void;
}

export function ProfileSessionTab(props: ProfileSessionTabProps): JSX.Element {
  const detected = () => props.game.status === "detected";
  const bound = () => boundSession(props.session, props.game.id);
  return (
    <div class="kavo-profile-tab-body" data-testid="profile-session-tab">
      <section class="kavo-profile-card kavo-profile-launch">
        <StatusTag
          state={detected() ? "detected" : "browsing"}
          label={translate(detected() ? "hub.profile.session.status.detected" : "hub.profile.session.status.ready")}
        />
        <h2 class="kavo-profile-card__title">{translate(detected() ? "game.launch.start_title" : "game.launch.resume_title")}</h2>
        <p class="kavo-profile-muted">{translate("game.launch.session_hint")}</p>
        <div class="kavo-profile-actions">
          <Button variant="primary" hotkey={props.askHotkey} onClick={() => props.onStartSession()}>
            {translate("hub.empty.no_sessions.primary")}
          </Button>
          <Button variant="secondary" disabled={!props.canLaunch} onClick={() => props.onLaunch()}>
            {translate(props.launching ? "hub.game.action.launching" : "hub.game.action.play")}
          </Button>
        </div>
      </section>

      <section class="kavo-profile-block">
        <SectionLabel>{translate("game.runtime.section_label")}</SectionLabel>
        <dl class="kavo-profile-infos">
          <InfoRow label="hub.profile.session.info.game_state" tone={detected() ? "lime" : "blue"}>
            {props.game.statusLabel}
          </InfoRow>
          <InfoRow label="hub.profile.session.info.active_session" tone={bound() ? "accent" : undefined} testId="profile-info-active-session">
            {bound() ? sessionDisplayTitle(bound()!, knownSessions()) : translate("hub.profile.session.info.not_bound")}
          </InfoRow>
          <InfoRow label="hub.profile.session.info.session_id" tone="blue" testId="profile-info-session-id">
            {bound()?.sessionId.slice(0, 8) ?? "-"}
          </InfoRow>
          <InfoRow label="hub.profile.session.info.overlay" tone="blue" testId="profile-info-overlay">
            {translate(bound() ? "hub.profile.session.info.overlay_bound" : "hub.profile.session.info.overlay_waiting")}
          </InfoRow>
        </dl>
      </section>

      <section class="kavo-profile-block">
        <SectionLabel>{translate("hub.profile.session.list.section_label")}</SectionLabel>
        <Show
          when={props.sessions.length > 0}
          fallback={
            <EmptyState
              icon="sessions"
              tone="muted"
              density="comfortable"
              title={translate("hub.empty.no_sessions.title")}
              body={translate("hub.empty.no_sessions.body")}
              primary={{ label: translate("hub.empty.no_sessions.primary"), hotkey: props.askHotkey, onClick: () => props.onStartSession() }}
              testId="empty-no-sessions"
            />
          }
        >
          <div class="kavo-profile-sessions">
            <For each={props.sessions}>
              {(s) => (
                <SessionRow
                  session={s}
                  active={s.sessionId === props.session.sessionId}
                  onSelect={(picked) => props.onOpenSession(picked.sessionId)}
                  onContextMenu={props.onSessionMenu}
                />
              )}
            </For>
          </div>
        </Show>
      </section>

      <section class="kavo-profile-block">
        <SectionLabel>{translate("game.news.section_label")}</SectionLabel>
        <EmptyState tone="muted" density="compact" title={translate("game.news.empty.title")} body={translate("game.news.empty.body")} />
      </section>
      <section class="kavo-profile-block">
        <SectionLabel>{translate("game.community.section_label")}</SectionLabel>
        <EmptyState
          icon="star"
          tone="muted"
          density="compact"
          title={translate("game.community.empty.title")}
          body={translate("game.community.empty.body")}
        />
      </section>
    </div>
  );
}

export interface ProfileAgentTabProps {
  game: HubGame;
  session: SessionRecord;
  agents: readonly AgentRecord[];
  behaviorMode: BehaviorMode;
  setBehaviorMode: (mode: BehaviorMode) => void;
  onSelectAgent: (agent: AgentRecord) => void;
  openAgents: (agentId?: string) => void;
  patch: (patch: Partial<SessionRecord>) => void;
}

export function ProfileAgentTab(props: ProfileAgentTabProps): JSX.Element {
  const bound = () => boundSession(props.session, props.game.id);
  const agent = () => currentAgent(props.agents, props.session);
  const name = () => agent()?.name || props.session.agentName || props.game.agent;
  const persona = () => shownMode(bound()?.personaMode, agent()?.personaMode, "Tactical" as const);
  const response = () => shownMode(bound()?.responseMode, agent()?.responseMode, "Short" as const);
  const memoryOn = () => bound()?.memoryEnabled ?? true;
  const voice = () => {
    const a = agent();
    return a?.voiceId ? `${a.voiceProvider || "cartesia"} · ${a.voiceId}` : translate("hub.profile.agent.voice.fallback");
  };
  return (
    <div class="kavo-profile-tab-body" data-testid="profile-agent-tab">
      <section class="kavo-profile-card">
        <SectionLabel>{translate("hub.profile.agent.section_label")}</SectionLabel>
        <h2 class="kavo-profile-card__title" data-testid="profile-agent-name">
          {name()}
        </h2>
        <p class="kavo-profile-muted">{agent()?.description || translate("hub.profile.agent.desc_fallback")}</p>
        <Show when={(agent()?.aliases.length ?? 0) > 0}>
          <p class="kavo-profile-muted">{agent()!.aliases.join(", ")}</p>
        </Show>
        <div class="kavo-profile-actions">
          <Button variant="secondary" onClick={() => props.openAgents(agent()?.id ?? "kavo")}>
            {translate("hub.profile.agent.settings_button")}
          </Button>
        </div>
      </section>

      <section class="kavo-profile-block">
        <SettingRow label="hub.profile.agent.persona.label" hint="hub.profile.agent.persona.hint">
          <Segmented
            modes={PERSONA_MODES}
            labels={PERSONA_LABEL}
            value={persona()}
            testId="profile-persona"
            label="hub.profile.agent.persona.label"
            onChoose={(mode) => props.patch({ personaMode: mode })}
          />
        </SettingRow>
        <SettingRow label="hub.profile.agent.response.label" hint="hub.profile.agent.response.hint">
          <Segmented
            modes={RESPONSE_MODES}
            labels={RESPONSE_LABEL}
            value={response()}
            testId="profile-response"
            label="hub.profile.agent.response.label"
            onChoose={(mode) => props.patch({ responseMode: mode })}
          />
        </SettingRow>
        <SettingRow label="hub.profile.agent.voice.label" hint="hub.profile.agent.voice.hint">
          <span data-testid="profile-voice">{voice()}</span>
        </SettingRow>
        <SettingRow label="hub.profile.agent.route.label" hint="hub.profile.agent.route.hint">
          <Chip tone="accent" data-testid="profile-route">
            {routeLabel(bound()?.modelRouteId)}
            <Icon name="chevron" size={12} aria-hidden="true" />
          </Chip>
        </SettingRow>
        <SettingRow label="hub.profile.agent.memory.label" hint="hub.profile.agent.memory.hint">
          <Chip tone={memoryOn() ? "lime" : undefined}>
            {translate(memoryOn() ? "hub.profile.agent.memory.on" : "hub.profile.agent.memory.off")}
          </Chip>
          <button
            type="button"
            role="switch"
            class="kavo-profile-switch"
            aria-checked={memoryOn()}
            aria-label={translate("hub.profile.agent.memory.label")}
            data-testid="profile-memory-toggle"
            onClick={() => props.patch({ memoryEnabled: !memoryOn() })}
          >
            <Toggle on={memoryOn()} />
          </button>
        </SettingRow>
      </section>

      <section class="kavo-profile-block">
        <SectionLabel>{translate("hub.profile.agent.list.section_label")}</SectionLabel>
        <p class="kavo-profile-muted">{translate("hub.profile.agent.list.body", { game: props.game.name })}</p>
        <div class="kavo-profile-agents" role="listbox" aria-label={translate("hub.profile.agent.list.aria")} data-testid="profile-agents">
          <For each={props.agents}>
            {(a) => (
              <div
                role="option"
                tabIndex={0}
                class={`kavo-profile-agent${a.id === agent()?.id ? " is-selected" : ""}`}
                aria-selected={a.id === agent()?.id}
                data-agent-id={a.id}
                onClick={() => props.onSelectAgent(a)}
                onKeyDown={(e) => {
                  if (e.key !== "Enter" && e.key !== " ") return;
                  e.preventDefault();
                  props.onSelectAgent(a);
                }}
              >
                <div class="kavo-profile-agent__text">
                  <strong>{a.name}</strong>
                  <Show when={a.description}>
                    <span class="kavo-profile-muted">{a.description}</span>
                  </Show>
                </div>
                <button
                  type="button"
                  class="kavo-profile-icon-button"
                  aria-label={translate("hub.profile.agent.row.settings.aria", { name: a.name })}
                  title={translate("hub.profile.agent.row.settings.title")}
                  onClick={(e) => {
                    e.stopPropagation();
                    props.openAgents(a.id);
                  }}
                >
                  <Icon name="settings" size={14} aria-hidden="true" />
                </button>
              </div>
            )}
          </For>
        </div>
      </section>

      <section class="kavo-profile-block">
        <SectionLabel>{translate("hub.profile.agent.behavior.section_label")}</SectionLabel>
        <p class="kavo-profile-muted">{translate("hub.profile.agent.behavior.body")}</p>
        <div class="kavo-profile-behaviors concept-tab-grid" data-testid="profile-behaviors">
          <For each={BEHAVIOR_MODES}>
            {(mode) => (
              <button
                type="button"
                class={`kavo-profile-behavior${props.behaviorMode === mode ? " is-active" : ""}`}
                aria-pressed={props.behaviorMode === mode}
                data-mode={mode}
                onClick={() => props.setBehaviorMode(mode)}
              >
                <strong>{translate(BEHAVIOR_LABEL[mode])}</strong>
                <span class="kavo-profile-muted">{translate(BEHAVIOR_HINT[mode])}</span>
              </button>
            )}
          </For>
        </div>
      </section>

      <section class="kavo-profile-block">
        <SectionLabel>{translate("game.agent.tutorials.section_label")}</SectionLabel>
        <EmptyState
          tone="muted"
          density="compact"
          title={translate("game.agent.tutorials.empty.title")}
          body={translate("game.agent.tutorials.empty.body")}
          testId="empty-agent-tutorials"
        />
      </section>
    </div>
  );
}

export interface ProfileSkillsTabProps {
  game: HubGame;
  skills: readonly string[];
  session: SessionRecord;
  patch: (patch: Partial<SessionRecord>) => void;
}

export function ProfileSkillsTab(props: ProfileSkillsTabProps): JSX.Element {
  const selected = () => selectedSkills(boundSession(props.session, props.game.id), props.skills);
  return (
    <div class="kavo-profile-tab-body" data-testid="profile-skills-tab">
      <For each={props.skills} fallback={<EmptyState icon="bolt" density="compact" title={translate("hub.agent.settings.skills.empty")} />}>
        {(skill) => {
          const on = () => selected().includes(skill);
          return (
            <div class="kavo-profile-skill" data-testid="profile-skill-row" data-skill={skill}>
              <span class="kavo-profile-skill__mark" aria-hidden="true">
                {monogram(skill)}
              </span>
              <div class="kavo-profile-skill__text">
                <strong>{skill}</strong>
                <span class="kavo-profile-muted">{translate("hub.profile.skills.body", { game: props.game.name })}</span>
              </div>
              <Chip tone={on() ? "lime" : undefined}>{translate(on() ? "hub.profile.skills.state.enabled" : "hub.profile.skills.state.disabled")}</Chip>
              <Chip tone={on() ? "blue" : undefined}>{translate(on() ? "hub.profile.skills.usable" : "hub.profile.skills.not_sent")}</Chip>
              <Chip>{translate("hub.profile.skills.scope")}</Chip>
              <Button
                variant={on() ? "ghost" : "secondary"}
                size="sm"
                onClick={() => props.patch({ selectedSkills: toggleSkill(selected(), skill) })}
              >
                {translate(on() ? "hub.profile.skills.disable" : "hub.profile.skills.enable")}
              </Button>
            </div>
          );
        }}
      </For>
    </div>
  );
}
