// Timers and rules of the agent editor: the keyed debouncer, aliases and voice speeds.

export const MAX_AGENT_ALIASES = 8;
export const NAME_MAX_CHARS = 40;
export const DESCRIPTION_MAX_CHARS = 280;
export const STYLE_MAX_CHARS = 2000;
export const PROMPT_MAX_CHARS = 10_000;
export const IDENTITY_SAVE_DELAY_MS = 500;
export const STYLE_SAVE_DELAY_MS = 1200;
export const PROMPT_SAVE_DELAY_MS = 2000;
export const VOICE_SPEEDS = [0.5, 1, 1.5, 2] as const;

export interface KeyedDebouncer<V> {
  schedule(id: string, value: V): void;
  flush(): void;
  cancel(): void;
  /** The id waiting to fire, if any. */
  pendingId(): string | undefined;
}

/** One slot of (id, value): the callback gets the id the value was scheduled for, never another's. */
export function keyedDebouncer<V>(callback: (id: string, value: V) => void, delayMs: number): KeyedDebouncer<V> {
  let slot: { id: string; value: V } | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const fire = () => {
    clearTimeout(timer);
    timer = undefined;
    const taken = slot;
    slot = undefined;
    if (taken) callback(taken.id, taken.value);
  };
  return {
    schedule(id, value) {
      clearTimeout(timer);
      slot = { id, value };
      timer = setTimeout(fire, delayMs);
    },
    flush() {
      if (slot) fire();
    },
    cancel() {
      clearTimeout(timer);
      timer = undefined;
      slot = undefined;
    },
    pendingId: () => slot?.id,
  };
}

export function normalizeAlias(text: string): string {
  return text.trim().toLowerCase();
}

/** The list with the alias appended; undefined when it is empty, known or the list is full. */
export function addAlias(list: readonly string[], typed: string): string[] | undefined {
  const alias = normalizeAlias(typed);
  if (alias === "" || list.length >= MAX_AGENT_ALIASES || list.includes(alias)) return undefined;
  return [...list, alias];
}

export function removeAlias(list: readonly string[], alias: string): string[] {
  return list.filter((a) => a !== alias);
}

/** The nearest allowed speed; a tie takes the smaller one. */
export function snapVoiceSpeed(value: number | undefined): number {
  const v = typeof value === "number" && Number.isFinite(value) ? value : 1;
  let best: number = VOICE_SPEEDS[0];
  for (const s of VOICE_SPEEDS) if (Math.abs(s - v) < Math.abs(best - v)) best = s;
  return best;
}
