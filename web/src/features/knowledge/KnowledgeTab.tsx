// The game profile's Knowledge tab: the curated registry with health, re-checks and the
// used-in-answers switches, the user's own sources, the source policy and a map preview.
import "../../styles/components.css";
import "./knowledge.css";
import { createEffect, createMemo, createSignal, For, on, Show, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
import { Button, Chip, EmptyState, SectionLabel } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { postNotice } from "../hub/notices";
import type { BehaviorMode } from "../sessions/sessionRecord";
import {
  curatedResources,
  curatedResourcesPage,
  isReverifyBusy,
  loadCuratedResources,
  loadMoreCuratedResources,
  registryRows,
  registrySummary,
  requestReverify,
  reverifyFailureKey,
  REVERIFY_FAILURE_TONE,
  reverifyRowState,
  type RegistryRow,
  type ReverifyState,
} from "./curated.store";
import {
  excludedSourcesForGame,
  MAX_DISABLED_SOURCES,
  patchGameSession,
  toggleExcludedSource,
  type GameAgentPatch,
  type KnowledgeGame,
} from "./excludedSources";
import { buildKnowledgeMap, knowledgeMapSummary, topicClaims } from "./knowledgeMap";
import { dedupeUserSources, sourceAddErrorText, USER_SOURCE_PREFIX, type UserSourceRow } from "./sourceRows";
import {
  addUserSourceOptimistic,
  ensureUserSourcesLoaded,
  removeUserSourceOptimistic,
  userSourcesForGame,
  userSourcesStatusForGame,
} from "./userSources.store";

export interface SourceCardRequest {
  id: string;
  name: string;
  host: string;
  url: string;
  color: string;
  type: "sidebar-source";
}

export interface KnowledgeTabProps {
  game: KnowledgeGame;
  behaviorMode: BehaviorMode;
  openSourceCard?: (card: SourceCardRequest) => void;
  /** How the profile applies a patch to the game's session; by default straight to the sessions store. */
  applyGameAgentPatch?: GameAgentPatch;
}

interface Note {
  tone: "info" | "error";
  text: string;
}

const HEALTH_TONE = { healthy: "lime", degraded: "blue", stale: "amber" } as const;
const HEALTH_KEY: Record<keyof typeof HEALTH_TONE, TranslationKey> = {
  healthy: "hub.profile.knowledge.source.health.healthy",
  degraded: "hub.profile.knowledge.source.health.degraded",
  stale: "hub.profile.knowledge.source.health.stale",
};

// Counts re-check requests across every mounted tab: only the latest one's answer sets the note.
let reverifyRequests = 0;

export function KnowledgeTab(props: KnowledgeTabProps): JSX.Element {
  // The game's record is replaced on each library refresh; only a new id starts the tab over.
  const gameId = createMemo(() => props.game.id);
  const [reverify, setReverify] = createSignal<Record<string, { state: ReverifyState; message?: string }>>({});
  const [addNote, setAddNote] = createSignal<Note | null>(null);
  const [reverifyNote, setReverifyNote] = createSignal<Note | null>(null);
  const [exclusionError, setExclusionError] = createSignal<string | null>(null);
  const [draft, setDraft] = createSignal("");
  const [adding, setAdding] = createSignal(false);
  const [removing, setRemoving] = createSignal<ReadonlySet<string>>(new Set());
  let input: HTMLInputElement | undefined;

  createEffect(
    on(gameId, (id) => {
      void loadCuratedResources(id, "curation", false);
      void ensureUserSourcesLoaded(id);
      setReverify({});
      setAddNote(null);
      setReverifyNote(null);
      setExclusionError(null);
      setDraft("");
    }),
  );

  const rows = createMemo(() => registryRows(curatedResources(gameId(), "curation")));
  const page = createMemo(() => curatedResourcesPage(gameId(), "curation"));
  const summary = createMemo(() => registrySummary(rows()));
  const excluded = createMemo(() => excludedSourcesForGame(gameId()));
  const userRows = createMemo(() => dedupeUserSources(userSourcesForGame(gameId())));
  const map = createMemo(() => buildKnowledgeMap(props.game, []));
  const mapSummary = createMemo(() => knowledgeMapSummary(map()));

  const rowKey = (url: string) => `${gameId()}|url:${url}`;
  const rowState = (row: RegistryRow) => reverifyRowState(row.health, reverify()[rowKey(row.url)]?.state);

  async function askReverify(row: RegistryRow): Promise<void> {
    const game = gameId();
    if (!game || row.url === "" || isReverifyBusy(rowState(row))) return;
    const mine = ++reverifyRequests;
    const key = rowKey(row.url);
    setReverify((all) => ({ ...all, [key]: { state: "queueing" } }));
    setReverifyNote(null);
    const result = await requestReverify(game, row.url);
    if (gameId() !== game) return;
    const latest = mine === reverifyRequests;
    if (result.ok) {
      setReverify((all) => ({ ...all, [key]: { state: "queued" } }));
      if (latest) {
        setReverifyNote({
          tone: "info",
          text: translate(
            result.already ? "hub.profile.knowledge.registry.reverify.note.already" : "hub.profile.knowledge.registry.reverify.note.queued",
            { name: row.name },
          ),
        });
      }
      return;
    }
    const message = translate(reverifyFailureKey(result.failure));
    setReverify((all) => ({ ...all, [key]: { state: REVERIFY_FAILURE_TONE[result.failure], message } }));
    if (latest) {
      setReverifyNote({
        tone: "error",
        text: translate("hub.profile.knowledge.registry.reverify.note.error", { name: row.name, reason: message }),
      });
    }
  }

  function setUsed(row: RegistryRow, used: boolean): void {
    const change = toggleExcludedSource(excluded(), row.url, used);
    if (!change.ok) {
      setExclusionError(translate("hub.profile.knowledge.source.exclude.limit", { limit: MAX_DISABLED_SOURCES }));
      return;
    }
    if (!change.changed) return;
    setExclusionError(null);
    (props.applyGameAgentPatch ?? patchGameSession)(props.game, { disabledKnowledgeSources: change.list }, props.behaviorMode);
  }

  async function add(): Promise<void> {
    const game = gameId();
    const url = draft().trim();
    if (!game || adding() || url === "") return;
    setAdding(true);
    setAddNote(null);
    const result = await addUserSourceOptimistic(game, { url });
    if (result.ok) {
      setDraft("");
      setAddNote(result.duplicate ? { tone: "info", text: translate("hub.profile.knowledge.add.duplicate") } : null);
      input?.focus();
    } else {
      setAddNote({ tone: "error", text: sourceAddErrorText(result.failure, result.reason, result.limit) });
      if (result.failure === "failed") postNotice("hub.profile.knowledge.add.error.failed");
    }
    setAdding(false);
  }

  async function remove(row: UserSourceRow): Promise<void> {
    if (removing().has(row.id)) return;
    setRemoving((s) => new Set([...s, row.id]));
    const result = await removeUserSourceOptimistic(gameId(), row.ids);
    setRemoving((s) => new Set([...s].filter((id) => id !== row.id)));
    if (!result.ok) postNotice("hub.profile.knowledge.mine.remove_failed");
  }

  const userEmptyKey = (): TranslationKey => {
    switch (userSourcesStatusForGame(gameId())) {
      case "unauthorized":
        return "hub.profile.knowledge.mine.signed_out";
      case "failed":
        return "hub.profile.knowledge.mine.load_failed";
      case "loading":
        return "hub.profile.knowledge.mine.loading";
      default:
        return "hub.profile.knowledge.mine.empty";
    }
  };

  const activeCount = () => page().total ?? rows().length;

  return (
    <div class="kavo-knowledge-tab" data-testid="knowledge-tab">
      <section class="kavo-knowledge-block" aria-busy={page().loading}>
        <SectionLabel>{translate("hub.profile.knowledge.registry.section_label")}</SectionLabel>
        <div class="kavo-knowledge-block__lines">
          <Show when={page().total !== null && rows().length > 0}>
            <span data-testid="registry-count">
              {translate("hub.profile.knowledge.registry.count", { shown: rows().length, total: page().total ?? 0 })}
            </span>
          </Show>
          <Show when={excluded().length > 0}>
            <span data-testid="registry-excluded-count">
              {translate("hub.profile.knowledge.registry.excluded_count", { count: excluded().length })}
            </span>
          </Show>
          <Show when={page().notice === "refreshed"}>
            <span role="status">{translate("hub.profile.knowledge.registry.refreshed")}</span>
          </Show>
          <Show when={page().notice === "failed"}>
            <span role="alert">{translate("hub.profile.knowledge.registry.load_failed")}</span>
          </Show>
          <Show when={reverifyNote()}>
            {(note) => (
              <span role={note().tone === "error" ? "alert" : "status"} data-testid="registry-reverify-note">
                {note().text}
              </span>
            )}
          </Show>
          <Show when={exclusionError()}>
            {(text) => (
              <span role="alert" data-testid="registry-exclusion-error">
                {text()}
              </span>
            )}
          </Show>
        </div>
        <Show
          when={rows().length > 0}
          fallback={
            <EmptyState
              icon="globe"
              title={translate("hub.empty.no_sources.title")}
              body={translate("hub.empty.no_sources.body")}
              primary={{ label: translate("hub.empty.no_sources.primary"), onClick: () => input?.focus() }}
              testId="empty-no-sources"
            />
          }
        >
          <ul class="kavo-knowledge-list" data-testid="registry-list">
            <For each={rows()}>
              {(row) => (
                <RegistrySourceRow
                  row={row}
                  state={rowState(row)}
                  message={reverify()[rowKey(row.url)]?.message}
                  used={!excluded().includes(row.url.trim())}
                  onReverify={() => void askReverify(row)}
                  onUsed={(used) => setUsed(row, used)}
                />
              )}
            </For>
          </ul>
        </Show>
        <Show when={page().hasMore || page().loading}>
          <Button
            variant="ghost"
            data-testid="registry-load-more"
            aria-disabled={page().loading}
            onClick={() => {
              if (!page().loading) void loadMoreCuratedResources(gameId(), "curation");
            }}
          >
            {translate(page().loading ? "hub.profile.knowledge.registry.loading" : "hub.profile.knowledge.registry.load_more")}
          </Button>
        </Show>
      </section>

      <section class="kavo-knowledge-block" data-testid="user-sources">
        <SectionLabel>{translate("hub.profile.knowledge.mine.section_label")}</SectionLabel>
        <div class="kavo-knowledge-add">
          <input
            ref={input}
            class="kavo-knowledge-add__input"
            data-testid="user-source-input"
            type="text"
            placeholder={translate("hub.profile.knowledge.add.placeholder")}
            aria-label={translate("hub.profile.knowledge.add.placeholder")}
            aria-describedby={addNote() ? "kavo-user-source-note" : undefined}
            aria-invalid={addNote()?.tone === "error"}
            value={draft()}
            onInput={(e) => {
              setDraft(e.currentTarget.value);
              setAddNote(null);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void add();
              }
            }}
          />
          <Button variant="primary" data-testid="user-source-add" disabled={adding() || draft().trim() === ""} onClick={() => void add()}>
            {translate("hub.profile.knowledge.add.button")}
          </Button>
        </div>
        <Show when={addNote()}>
          {(note) => (
            <p
              id="kavo-user-source-note"
              role="status"
              data-testid="user-source-note"
              data-tone={note().tone}
              class={note().tone === "error" ? "kavo-knowledge-note is-error" : "kavo-knowledge-note"}
            >
              {note().text}
            </p>
          )}
        </Show>
        <Show
          when={userRows().length > 0}
          fallback={
            <p class="kavo-knowledge-muted" data-testid="user-sources-empty">
              {translate(userEmptyKey())}
            </p>
          }
        >
          <ul class="kavo-knowledge-list" data-testid="user-sources-list">
            <For each={userRows()}>
              {(row) => (
                <li class="kavo-knowledge-row" data-testid="user-source-row">
                  <span class="kavo-knowledge-row__mark" style={{ background: row.accent }} aria-hidden="true">
                    {Array.from(row.name)[0] ?? ""}
                  </span>
                  <button
                    type="button"
                    class="kavo-knowledge-row__name"
                    title={row.url}
                    aria-label={translate("hub.workspace.source.open.aria", { name: row.name })}
                    onClick={() => {
                      if (row.url === "") return;
                      props.openSourceCard?.({
                        id: USER_SOURCE_PREFIX + row.id,
                        name: row.name,
                        host: row.host,
                        url: row.url,
                        color: row.accent,
                        type: "sidebar-source",
                      });
                    }}
                  >
                    {row.name}
                  </button>
                  <Show when={row.host !== row.name}>
                    <span class="kavo-knowledge-row__host">{row.host}</span>
                  </Show>
                  <Chip tone="blue">
                    {translate(
                      row.origin === "used_page" ? "hub.profile.knowledge.mine.origin.used_page" : "hub.profile.knowledge.mine.origin.manual",
                    )}
                  </Chip>
                  <Button
                    variant="ghost"
                    size="sm"
                    data-testid="user-source-remove"
                    aria-label={translate("hub.profile.knowledge.mine.remove.aria", { name: row.name })}
                    disabled={removing().has(row.id)}
                    onClick={() => void remove(row)}
                  >
                    {translate("hub.profile.knowledge.mine.remove")}
                  </Button>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </section>

      <section class="kavo-knowledge-block">
        <SectionLabel>{translate("hub.profile.knowledge.policy.section_label")}</SectionLabel>
        <dl class="kavo-knowledge-policy">
          <PolicyRow label="hub.profile.knowledge.policy.active.label" tone={activeCount() > 0 ? "lime" : "amber"}>
            {translate("hub.profile.knowledge.policy.active.value_total", { count: activeCount() })}
          </PolicyRow>
          <Show
            when={summary().stale > 0}
            fallback={
              <Show
                when={summary().degraded > 0}
                fallback={
                  <PolicyRow label="hub.profile.knowledge.policy.health.label" tone="lime">
                    {translate("hub.profile.knowledge.policy.health.healthy")}
                  </PolicyRow>
                }
              >
                <PolicyRow label="hub.profile.knowledge.policy.health.label" tone="blue">
                  {translate("hub.profile.knowledge.policy.health.needs_review", { count: summary().degraded })}
                </PolicyRow>
              </Show>
            }
          >
            <PolicyRow label="hub.profile.knowledge.policy.health.label" tone="amber">
              {translate("hub.profile.knowledge.policy.health.stale", { count: summary().stale })}
            </PolicyRow>
          </Show>
          <PolicyRow label="hub.profile.knowledge.policy.pricing.label" tone="lime">
            {translate("hub.profile.knowledge.policy.pricing.value")}
          </PolicyRow>
          <PolicyRow label="hub.profile.knowledge.policy.community.label" tone="blue">
            {translate("hub.profile.knowledge.policy.community.value")}
          </PolicyRow>
          <PolicyRow label="hub.profile.knowledge.policy.evidence.label" tone="amber">
            {translate("hub.profile.knowledge.policy.evidence.value")}
          </PolicyRow>
        </dl>
      </section>

      <section class="kavo-knowledge-block">
        <SectionLabel>{translate("hub.profile.knowledge.validator.section_label")}</SectionLabel>
        <p class="kavo-knowledge-muted">{translate("hub.profile.knowledge.validator.empty")}</p>
      </section>

      <section class="kavo-knowledge-block" data-testid="knowledge-graph">
        <SectionLabel>{translate("hub.profile.knowledge.graph.section_label")}</SectionLabel>
        <div class="kavo-knowledge-graph__head">
          <span>{translate("hub.profile.knowledge.graph.title", { game: props.game.name })}</span>
          <Chip tone={mapSummary().highRiskTopics > 0 ? "amber" : "lime"}>
            {translate("hub.profile.knowledge.graph.counts", { topics: mapSummary().topics, claims: mapSummary().claims })}
          </Chip>
        </div>
        <dl class="kavo-knowledge-policy">
          <PolicyRow label="hub.profile.knowledge.graph.edges" tone="blue">
            {String(mapSummary().edges)}
          </PolicyRow>
          <PolicyRow label="hub.profile.knowledge.graph.needs_review" tone={mapSummary().needsReview > 0 ? "amber" : "lime"}>
            {String(mapSummary().needsReview)}
          </PolicyRow>
          <PolicyRow label="hub.profile.knowledge.graph.high_stale_risk" tone={mapSummary().highRiskTopics > 0 ? "amber" : "lime"}>
            {String(mapSummary().highRiskTopics)}
          </PolicyRow>
        </dl>
        <ul class="kavo-knowledge-list">
          <For each={map().topics.slice(0, 8)}>
            {(topic) => (
              <li class="kavo-knowledge-topic">
                <span class="kavo-knowledge-topic__title">{topic.title}</span>
                <span class="kavo-knowledge-muted">
                  {translate("hub.profile.knowledge.graph.topic_meta", {
                    type: topic.entityType,
                    claims: topic.claimIds.length,
                    backlinks: topic.backlinks.length,
                  })}
                </span>
                <Chip tone={topic.reviewState === "accepted" ? "lime" : topic.reviewState === "stale" ? "amber" : "blue"}>
                  {topic.reviewState}
                </Chip>
                <span class="kavo-knowledge-topic__claim">{topicClaims(map(), topic)[0]?.text ?? ""}</span>
              </li>
            )}
          </For>
        </ul>
      </section>
    </div>
  );
}

function PolicyRow(props: { label: TranslationKey; tone: string; children: JSX.Element }): JSX.Element {
  return (
    <div class="kavo-knowledge-policy__row">
      <dt>{translate(props.label)}</dt>
      <dd>
        <Chip tone={props.tone}>{props.children}</Chip>
      </dd>
    </div>
  );
}

function RegistrySourceRow(props: {
  row: RegistryRow;
  state: ReverifyState;
  message?: string | undefined;
  used: boolean;
  onReverify: () => void;
  onUsed: (used: boolean) => void;
}): JSX.Element {
  const busy = () => isReverifyBusy(props.state);
  const reverifyTitle = () =>
    props.message ??
    translate(
      props.state === "queued"
        ? "hub.profile.knowledge.registry.reverify.queued_title"
        : props.state === "queueing"
          ? "hub.profile.knowledge.registry.reverify.queueing_title"
          : "hub.profile.knowledge.registry.reverify.title",
    );
  return (
    <li class="kavo-knowledge-row" data-testid="registry-source-row">
      <span class="kavo-knowledge-row__mark" style={{ background: props.row.accent }} aria-hidden="true">
        {Array.from(props.row.name)[0] ?? ""}
      </span>
      <span class="kavo-knowledge-row__name">{props.row.name}</span>
      <span class="kavo-knowledge-row__host">
        {translate("hub.profile.knowledge.source.meta_type", {
          host: props.row.host,
          type: props.row.sourceType,
          trust: Math.round(props.row.trustScore * 100),
        })}
      </span>
      <Show when={props.row.lastChecked}>
        {(checked) => (
          <span class="kavo-knowledge-muted">{translate("hub.profile.knowledge.source.checked", { checked: checked() })}</span>
        )}
      </Show>
      <Show when={props.row.health}>{(health) => <Chip tone={HEALTH_TONE[health()]}>{translate(HEALTH_KEY[health()])}</Chip>}</Show>
      <Show when={props.row.url !== ""}>
        <button
          type="button"
          class="kavo-knowledge-row__icon"
          data-testid="registry-reverify"
          data-state={props.state}
          aria-disabled={busy()}
          aria-label={translate("hub.profile.knowledge.registry.reverify.aria", { name: props.row.name })}
          title={reverifyTitle()}
          onClick={() => {
            if (!busy()) props.onReverify();
          }}
        >
          <Show
            when={props.state === "queued"}
            fallback={
              <Icon
                name="refresh"
                size={14}
                stroke={props.state === "error" || props.state === "unavailable" ? "var(--k-amber, #f0a04b)" : undefined}
              />
            }
          >
            <Icon name="check" size={14} stroke="var(--k-lime, #b6e36b)" />
          </Show>
        </button>
        <button
          type="button"
          class={props.used ? "kavo-knowledge-switch is-on" : "kavo-knowledge-switch"}
          data-testid="registry-source-toggle"
          data-used={props.used ? "true" : "false"}
          aria-pressed={props.used}
          aria-label={translate("hub.profile.knowledge.source.exclude.aria", { name: props.row.name })}
          title={translate(props.used ? "hub.profile.knowledge.source.exclude.title_on" : "hub.profile.knowledge.source.exclude.title_off")}
          onClick={() => props.onUsed(!props.used)}
        >
          <span class="kavo-knowledge-switch__knob" aria-hidden="true" />
        </button>
      </Show>
      <span class="kavo-knowledge-row__priority">{`P${props.row.priorityValue}`}</span>
    </li>
  );
}
