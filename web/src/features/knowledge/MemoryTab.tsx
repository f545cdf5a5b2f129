// The game profile's Memory tab: what the backend remembers (game notes, facts about the
// user), each forgettable with a five-second undo.
import "../../styles/components.css";
import "./knowledge.css";
import { createResource, createSignal, For, Match, onCleanup, Show, Switch, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button, Chip, EmptyState, SectionLabel } from "../../ui/controls";
import type { KnowledgeGame } from "./excludedSources";
import { fetchMemory, flushStoredForgets, forgetMemory, settleStoredForget, storeForget, type MemoryScope } from "./memory";
import { confidenceDots, confidenceTone, readMemory, rememberedKey, type MemoryItem } from "./memoryItems";

export const FORGET_UNDO_MS = 5000;

export interface MemoryTabProps {
  game: KnowledgeGame;
  onOpenAgentTab?: () => void;
}

interface Pending {
  scope: MemoryScope;
  id: string;
  timer: ReturnType<typeof setTimeout>;
}

export function MemoryTab(props: MemoryTabProps): JSX.Element {
  const [pending, setPending] = createSignal<ReadonlyMap<string, Pending>>(new Map());
  // Items whose delete is on its way stay hidden until the list is fetched again.
  const [deleting, setDeleting] = createSignal<ReadonlySet<string>>(new Set());
  const [memory, { refetch }] = createResource(
    () => props.game.id,
    async (gameId) => {
      await flushStoredForgets((scope, id) => pending().has(`${scope}:${id}`));
      return readMemory(await fetchMemory(gameId));
    },
  );
  const pendingKey = (item: MemoryItem) => `${item.scope}:${item.id}`;

  const dropPending = (key: string) =>
    setPending((map) => {
      const next = new Map(map);
      next.delete(key);
      return next;
    });

  function forget(item: MemoryItem): void {
    const key = pendingKey(item);
    if (pending().has(key)) return;
    storeForget(item.scope, item.id);
    const timer = setTimeout(() => {
      setDeleting((set) => new Set(set).add(key));
      dropPending(key);
      forgetMemory(item.scope, item.id)
        .then(() => settleStoredForget(item.scope, item.id))
        .catch((e: unknown) => {
          settleStoredForget(item.scope, item.id);
          console.warn("[memory-tab] forget failed (item restored):", e);
        })
        .finally(() =>
          Promise.resolve(refetch()).finally(() =>
            setDeleting((set) => {
              const next = new Set(set);
              next.delete(key);
              return next;
            }),
          ),
        );
    }, FORGET_UNDO_MS);
    setPending((map) => new Map(map).set(key, { scope: item.scope, id: item.id, timer }));
  }

  function undo(item: MemoryItem): void {
    const key = pendingKey(item);
    const entry = pending().get(key);
    if (!entry) return;
    clearTimeout(entry.timer);
    settleStoredForget(item.scope, item.id);
    dropPending(key);
  }

  onCleanup(() => {
    for (const entry of pending().values()) {
      clearTimeout(entry.timer);
      forgetMemory(entry.scope, entry.id)
        .then(() => settleStoredForget(entry.scope, entry.id))
        .catch((e: unknown) => console.warn("[memory-tab] flush-on-unmount forget failed:", e));
    }
  });

  const shown = () => (memory.state === "ready" || memory.state === "refreshing" ? memory() : undefined);
  const notes = () => shown()?.notes ?? [];
  const facts = () => shown()?.facts ?? [];

  const row = (item: MemoryItem) => (
    <Show when={!deleting().has(pendingKey(item))}>
      <Show
        when={!pending().has(pendingKey(item))}
        fallback={
          <li class="kavo-memory-undo" data-testid="memory-undo-strip">
            <span>{translate("hub.memory.deleted")}</span>
            <Button variant="ghost" size="sm" data-testid="memory-undo" onClick={() => undo(item)}>
              {translate("hub.memory.undo")}
            </Button>
          </li>
        }
      >
        <li class="kavo-memory-row" data-testid={item.scope === "l2" ? "memory-note-row" : "memory-fact-row"} data-memory-id={item.id}>
          <span class="kavo-memory-row__text">{item.text}</span>
          <Button
            variant="ghost"
            size="sm"
            data-testid={item.scope === "l2" ? "memory-forget-note" : "memory-forget-fact"}
            onClick={() => forget(item)}
          >
            {translate("hub.memory.forget")}
          </Button>
          <div class="kavo-memory-row__meta">
            <Chip tone="blue">{item.type}</Chip>
            <Show when={item.scope === "l1" && (item.sourceGameTitle || item.sourceGameId)}>
              <Chip>{`${translate("hub.memory.origin")} ${item.sourceGameTitle || item.sourceGameId}`}</Chip>
            </Show>
            <MemoryConfidence value={item.confidence} />
            <Show when={rememberedKey(item.createdAt)}>
              {(r) => <span class="kavo-knowledge-muted">{translate(r().key, { days: r().days })}</span>}
            </Show>
          </div>
        </li>
      </Show>
    </Show>
  );

  return (
    <div class="kavo-memory-tab" data-testid="memory-tab">
      <Switch>
        <Match when={memory.state === "unresolved" || memory.state === "pending"}>
          <p class="kavo-knowledge-muted" data-testid="memory-loading">
            {translate("hub.memory.loading")}
          </p>
        </Match>
        <Match when={memory.state === "errored"}>
          <p role="alert" data-testid="memory-error">
            {translate("hub.memory.error")}
          </p>
          <Button variant="ghost" onClick={() => void refetch()}>
            {translate("hub.memory.retry")}
          </Button>
        </Match>
        <Match when={notes().length === 0 && facts().length === 0}>
          <EmptyState
            icon="pin"
            title={translate("hub.empty.no_memory.title")}
            body={translate("hub.empty.no_memory.body")}
            primary={{ label: translate("hub.empty.no_memory.primary"), onClick: () => props.onOpenAgentTab?.() }}
            testId="empty-no-memory"
          />
        </Match>
        <Match when={true}>
          <Show when={notes().length > 0}>
            <section class="kavo-knowledge-block" data-testid="memory-game-notes">
              <SectionLabel>{translate("hub.memory.game_notes")}</SectionLabel>
              <ul class="kavo-knowledge-list">
                <For each={notes()}>{row}</For>
              </ul>
            </section>
          </Show>
          <Show when={facts().length > 0}>
            <section class="kavo-knowledge-block" data-testid="memory-user-facts">
              <SectionLabel>{translate("hub.memory.user_facts")}</SectionLabel>
              <ul class="kavo-knowledge-list">
                <For each={facts()}>{row}</For>
              </ul>
            </section>
          </Show>
          <p class="kavo-knowledge-muted">{translate("hub.memory.privacy_hint")}</p>
        </Match>
      </Switch>
    </div>
  );
}

export function MemoryConfidence(props: { value: number }): JSX.Element {
  const on = () => confidenceDots(props.value);
  return (
    <span class={`kavo-memory-confidence is-${confidenceTone(props.value)}`} title={translate("hub.memory.confidence_hint")}>
      <span class="kavo-memory-confidence__dots" aria-hidden="true">
        <For each={[0, 1, 2, 3, 4]}>{(i) => <span class={i < on() ? "is-on" : ""} />}</For>
      </span>
      {`${translate("hub.memory.confidence")} ${Math.round((Number.isFinite(props.value) ? props.value : 0) * 100)}%`}
    </span>
  );
}
