// The agents screen: the rail of built-in and own agents by game, and the editor of the selected one.
import "./agents.css";
import { createEffect, createMemo, createResource, createSignal, For, Match, on, onCleanup, Show, Switch, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import type { EquipResult } from "../sessions/sessions.store";
import { activeSession } from "../sessions/sessions.store";
import { groupAgentsByGame, isBasicAgent, type AgentPatch, type AgentRecord, type LibraryGame } from "./agentModel";
import { AgentEditorPane } from "./AgentEditorPane";
import { AgentOverflowMenu } from "./AgentOverflowMenu";
import {
  applySavedAgentChange,
  basicAgents,
  equippedAgentByGame,
  isAgentEquipped,
  setUserAgents,
  updateBasicAgentOverride,
} from "./agents.store";
import { duplicateAgent, listAgents, listVoices, updateAgent } from "./agentsApi";
import { CreateAgentDialog } from "./CreateAgentDialog";
import { DeleteAgentDialog } from "./DeleteAgentDialog";

export const EQUIP_BLOCKED_MS = 6000;
export const EQUIP_SUCCESS_MS = 3000;
export const DUPLICATE_ERROR_MS = 4000;

export interface AgentsScreenProps {
  games: readonly LibraryGame[];
  /** The agent to select first. */
  initialAgentId?: string | null;
  equip: (agent: AgentRecord) => EquipResult | Promise<EquipResult>;
  /** The Shell tab's content for an agent; its choices call `markUnsaved`. */
  shell?: (agent: AgentRecord, markUnsaved: () => void) => JSX.Element;
  onSaveEquipped?: (agent: AgentRecord) => void;
  /** Tells the overlay the companion of the agent shown. */
  announceCompanion?: (agentId: string) => void;
}

export function AgentsScreen(props: AgentsScreenProps): JSX.Element {
  const [list, { refetch }] = createResource(() => listAgents());
  const [voices, { refetch: refetchVoices }] = createResource(() => listVoices());
  const [copy, setCopy] = createSignal<AgentRecord[] | null>(null);
  const [selectedId, setSelectedId] = createSignal<string | null>(props.initialAgentId ?? null);
  const [createOpen, setCreateOpen] = createSignal(false);
  const [pendingDelete, setPendingDelete] = createSignal<AgentRecord | null>(null);
  const [menu, setMenu] = createSignal<{ agent: AgentRecord; anchor: HTMLElement } | null>(null);
  const [equipping, setEquipping] = createSignal(false);
  const [duplicating, setDuplicating] = createSignal(false);
  const [blocked, setBlocked] = createSignal(false);
  const [success, setSuccess] = createSignal("");
  const [duplicateError, setDuplicateError] = createSignal(false);
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (ms: number, run: () => void) => {
    const t = setTimeout(() => {
      timers.delete(t);
      run();
    }, ms);
    timers.add(t);
    return t;
  };
  // The overflow button whose press just closed its menu.
  let closedByAnchor: string | null = null;
  let blockedTimer: ReturnType<typeof setTimeout> | undefined;
  let successTimer: ReturnType<typeof setTimeout> | undefined;
  let duplicateTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => {
    for (const t of timers) clearTimeout(t);
  });

  const listState = (): "loading" | "error" | "ready" => (list.loading && copy() === null ? "loading" : list.error && copy() === null ? "error" : "ready");

  // The local copy follows each ready list.
  createEffect(
    on(
      () => (list.state === "ready" ? list() : undefined),
      (value) => {
        if (value) setCopy([...value]);
      },
    ),
  );
  createEffect(() => {
    const c = copy();
    if (c) setUserAgents(c);
  });
  createEffect(
    on(
      () => props.initialAgentId,
      (id) => {
        if (id) setSelectedId(id);
      },
      { defer: true },
    ),
  );

  const userAgents = (): AgentRecord[] => copy() ?? (list.state === "ready" ? list() : undefined) ?? [];
  const gameNames = createMemo(() => new Map(props.games.map((g) => [g.id, g.name])));
  const groups = createMemo(() => groupAgentsByGame(userAgents(), gameNames()));
  const equippedByGame = createMemo(() => equippedAgentByGame());
  const selected = createMemo(() => {
    const id = selectedId();
    if (!id) return undefined;
    return [...basicAgents(), ...userAgents()].find((a) => a.id === id);
  });
  const equipped = (a: AgentRecord) => isAgentEquipped(a, equippedByGame());

  const changeLocal = (agentId: string, patch: AgentPatch) => {
    setCopy((c) => (c ?? userAgents()).map((a) => (a.id === agentId ? { ...a, ...patch } : a)));
  };

  const persist = async (agentId: string, patch: AgentPatch) => {
    if (isBasicAgent(agentId)) updateBasicAgentOverride(agentId, patch);
    else await updateAgent(agentId, patch);
  };

  const onSaved = (agentId: string, patch: AgentPatch) => {
    if (!isBasicAgent(agentId)) changeLocal(agentId, patch);
    applySavedAgentChange(agentId, patch);
  };

  const equip = async () => {
    const agent = selected();
    if (!agent || equipping()) return;
    setEquipping(true);
    setBlocked(false);
    try {
      const outcome = await props.equip(agent);
      if (outcome === "blocked") {
        clearTimeout(blockedTimer);
        setBlocked(true);
        blockedTimer = later(EQUIP_BLOCKED_MS, () => setBlocked(false));
      } else {
        clearTimeout(successTimer);
        setSuccess(translate("agents.equip.success", { agentName: agent.name }));
        successTimer = later(EQUIP_SUCCESS_MS, () => setSuccess(""));
      }
    } finally {
      setEquipping(false);
    }
  };

  const duplicate = async (agent: AgentRecord) => {
    if (duplicating() || isBasicAgent(agent.id)) return;
    setDuplicating(true);
    try {
      const id = await duplicateAgent(agent.id);
      await refetch();
      setSelectedId(id);
    } catch {
      clearTimeout(duplicateTimer);
      setDuplicateError(true);
      duplicateTimer = later(DUPLICATE_ERROR_MS, () => setDuplicateError(false));
    } finally {
      setDuplicating(false);
    }
  };

  const Row = (p: { agent: AgentRecord; groupLabel: string; menu: boolean }) => {
    const isSelected = () => selectedId() === p.agent.id;
    const isEquipped = () => equipped(p.agent);
    const menuOpen = () => menu()?.agent.id === p.agent.id;
    return (
      <div class={`agents-rail-row${isSelected() ? " is-selected" : ""}`} data-agent-id={p.agent.id}>
        <button
          type="button"
          class="agents-rail-row__select"
          aria-current={isSelected() ? "true" : undefined}
          aria-label={translate("agents.list.row.aria", { agentName: p.agent.name, groupLabel: p.groupLabel })}
          onClick={() => setSelectedId(p.agent.id)}
        >
          <span class={`agents-rail-row__dot${isEquipped() ? " is-equipped" : ""}`} aria-hidden="true" />
          <span class="agents-rail-row__name">{p.agent.name}</span>
          <Show when={isEquipped()}>
            <span class="agents-rail-row__badge" aria-label={translate("agents.list.badge.equipped.aria")}>
              {translate("agents.list.badge.equipped")}
            </span>
          </Show>
        </button>
        <Show when={p.menu}>
          <button
            type="button"
            class={`agents-rail-row-menu${menuOpen() ? " is-open" : ""}`}
            aria-label={translate("agents.actions.overflow.aria_named", { agentName: p.agent.name })}
            aria-haspopup="menu"
            aria-expanded={menuOpen()}
            disabled={duplicating()}
            onClick={(e) => {
              const anchor = e.currentTarget;
              const reopened = closedByAnchor === p.agent.id;
              closedByAnchor = null;
              if (reopened) return;
              setMenu(menuOpen() ? null : { agent: p.agent, anchor });
            }}
          >
            <Icons.more size={14} aria-hidden="true" />
          </button>
        </Show>
      </div>
    );
  };

  const SkeletonRows = () => <For each={[0, 1, 2]}>{() => <div class="agents-rail-row agents-skeleton" />}</For>;

  return (
    <div class="agents-screen" data-kavo-screen="agents">
      <nav class="agents-rail" aria-label={translate("agents.nav.aria_label")}>
        <div class="agents-rail__top">
          <h1>{translate("agents.list.title")}</h1>
          <button
            type="button"
            class="concept-button concept-button--primary concept-button--sm agents-create-btn"
            disabled={listState() === "loading"}
            onClick={() => setCreateOpen(true)}
          >
            <Icons.plus size={12} aria-hidden="true" />
            {translate("agents.actions.create")}
          </button>
        </div>
        <Show when={duplicateError()}>
          <span class="concept-chip concept-chip--warning" role="alert">
            {translate("agents.actions.duplicate.error")}
          </span>
        </Show>
        <Switch>
          <Match when={listState() === "loading"}>
            <div aria-busy="true" aria-label={translate("agents.list.loading.aria")}>
              <div class="agents-rail__group">{translate("agents.list.group.universal")}</div>
              <SkeletonRows />
              <div class="agents-rail__group">{translate("agents.list.group.game_skeleton")}</div>
              <SkeletonRows />
            </div>
          </Match>
          <Match when={listState() === "error"}>
            <div class="agents-rail__error">
              <p>{translate("agents.list.error.body")}</p>
              <button type="button" class="concept-button concept-button--ghost concept-button--sm" onClick={() => void refetch()}>
                {translate("agents.list.error.cta")}
              </button>
            </div>
          </Match>
          <Match when={listState() === "ready"}>
            <div class="agents-rail__list" aria-label={translate("agents.list.aria_label")}>
              <div class="agents-rail__group">{translate("agents.list.group.basic")}</div>
              <For each={basicAgents()}>{(agent) => <Row agent={agent} groupLabel={translate("agents.list.group.basic")} menu={false} />}</For>
              <For each={groups()}>
                {(group) => (
                  <>
                    <div class="agents-rail__group">{group.gameLabel}</div>
                    <For each={group.agents}>{(agent) => <Row agent={agent} groupLabel={group.gameLabel} menu />}</For>
                  </>
                )}
              </For>
            </div>
          </Match>
        </Switch>
      </nav>

      <div class="agents-pane-area">
        <Show when={blocked()}>
          <div class="concept-chip concept-chip--warning agents-equip-blocked" role="alert">
            {translate("agents.actions.equip.blocked")}
          </div>
        </Show>
        <div class="sr-only agents-live" role="status" aria-live="polite">
          {success()}
        </div>
        <Switch>
          <Match when={listState() === "loading"}>
            <div class="agents-skeleton agents-skeleton--pane" aria-busy="true" />
          </Match>
          <Match when={listState() === "error"}>
            <div class="agents-empty agents-empty--amber">
              <h2>{translate("agents.list.error.title")}</h2>
              <p>{translate("agents.list.error.body")}</p>
              <button type="button" class="concept-button concept-button--ghost concept-button--md" onClick={() => void refetch()}>
                {translate("agents.list.error.cta")}
              </button>
            </div>
          </Match>
          <Match when={selected()}>
            {(agent) => (
              <AgentEditorPane
                agent={agent()}
                equipped={equipped(agent())}
                equipping={equipping()}
                voices={{ loading: voices.loading, error: voices.error, voices: voices.state === "ready" ? voices() : undefined }}
                onRetryVoices={() => void refetchVoices()}
                games={props.games}
                allowGameEdit={!isBasicAgent(agent().id)}
                onEquip={() => void equip()}
                persist={persist}
                changeGame={(id, gameId, gameTitle) => updateAgent(id, { gameId, gameTitle })}
                onSaved={onSaved}
                shell={props.shell}
                onSaveEquipped={props.onSaveEquipped}
                announceCompanion={props.announceCompanion}
              />
            )}
          </Match>
          <Match when={userAgents().length === 0}>
            <div class="agents-empty">
              <h2>{translate("agents.list.empty.title")}</h2>
              <p>{translate("agents.list.empty.body")}</p>
              <button type="button" class="concept-button concept-button--primary concept-button--md" onClick={() => setCreateOpen(true)}>
                {translate("agents.list.empty.cta")}
              </button>
            </div>
          </Match>
          <Match when={true}>
            <div class="agents-empty">
              <h2>{translate("agents.pane.select_prompt.title")}</h2>
              <p>{translate("agents.pane.select_prompt.body")}</p>
            </div>
          </Match>
        </Switch>
      </div>

      <Show when={menu()} keyed>
        {(m) => (
          <AgentOverflowMenu
            anchor={m.anchor}
            onClose={() => setMenu(null)}
            onAnchorPress={() => (closedByAnchor = m.agent.id)}
            onDuplicate={() => void duplicate(m.agent)}
            onDelete={() => setPendingDelete(m.agent)}
          />
        )}
      </Show>
      <Show when={createOpen()}>
        <CreateAgentDialog
          games={props.games}
          onClose={() => setCreateOpen(false)}
          onCreated={(agent) => {
            setCopy((c) => [agent, ...(c ?? userAgents())]);
            setSelectedId(agent.id);
            setCreateOpen(false);
          }}
        />
      </Show>
      <Show when={pendingDelete()}>
        {(agent) => (
          <DeleteAgentDialog
            agent={agent()}
            equipped={activeSession().agentId === agent().id}
            onClose={() => setPendingDelete(null)}
            onDeleted={(id) => {
              setCopy((c) => (c ?? userAgents()).filter((a) => a.id !== id));
              if (selectedId() === id) setSelectedId(null);
              setPendingDelete(null);
            }}
          />
        )}
      </Show>
    </div>
  );
}
