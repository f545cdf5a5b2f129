// Custom images per game and slot (`kavo.game_custom_visuals.v1`, not synchronised): paths of
// the copies in the data folder's `game-visuals`, and the slots whose image failed to load.
import { createSignal } from "solid-js";
import { localFileUrl } from "../../native/commands/visuals";
import { VISUAL_SLOTS, type VisualOverride, type VisualSlot } from "./library";
import { readStoredJson, writeStoredJson } from "./storage";

export const CUSTOM_VISUALS_KEY = "kavo.game_custom_visuals.v1";
export const CUSTOM_SOURCE = "custom";
export const CUSTOM_PLACEHOLDER_URL = "kavo-custom";
export const CUSTOM_LABEL = "Custom";

export interface CustomVisual {
  path: string;
  addedAt: number;
}

export interface CustomVisuals {
  games: Record<string, Partial<Record<VisualSlot, CustomVisual>>>;
  schema_version: 1;
}

const empty = (): CustomVisuals => ({ games: {}, schema_version: 1 });

export function readCustomVisuals(v: unknown): CustomVisuals {
  const out = empty();
  if (typeof v !== "object" || v === null || Array.isArray(v)) return out;
  const games = (v as Record<string, unknown>).games;
  if (typeof games !== "object" || games === null || Array.isArray(games)) return out;
  for (const [id, slots] of Object.entries(games as Record<string, unknown>)) {
    if (typeof slots !== "object" || slots === null) continue;
    const kept: Partial<Record<VisualSlot, CustomVisual>> = {};
    for (const slot of VISUAL_SLOTS) {
      const s = (slots as Record<string, unknown>)[slot];
      if (typeof s !== "object" || s === null) continue;
      const { path, addedAt } = s as Record<string, unknown>;
      if (typeof path !== "string" || path.trim() === "") continue;
      kept[slot] = { path, addedAt: typeof addedAt === "number" ? addedAt : 0 };
    }
    if (Object.keys(kept).length > 0) out.games[id] = kept;
  }
  return out;
}

const [visuals, setVisuals] = createSignal<CustomVisuals>(readCustomVisuals(readStoredJson(CUSTOM_VISUALS_KEY)));
const [broken, setBroken] = createSignal<ReadonlySet<string>>(new Set());
const brokenKey = (id: string, slot: VisualSlot) => `${id}\u0000${slot}`;

export const customVisuals = visuals;

/** Reads the stored document again, as a page start does. */
export function loadCustomVisuals(): void {
  setVisuals(readCustomVisuals(readStoredJson(CUSTOM_VISUALS_KEY)));
  setBroken(new Set<string>());
}

function save(next: CustomVisuals): void {
  setVisuals(next);
  writeStoredJson(CUSTOM_VISUALS_KEY, next);
}

function unmark(id: string, slot: VisualSlot): void {
  const key = brokenKey(id, slot);
  if (!broken().has(key)) return;
  const next = new Set(broken());
  next.delete(key);
  setBroken(next);
}

export function getCustomVisual(id: string, slot: VisualSlot): CustomVisual | undefined {
  return visuals().games[id]?.[slot];
}

export function setCustomVisual(id: string, slot: VisualSlot, path: string): void {
  const trimmed = path.trim();
  if (trimmed === "") return;
  const games = { ...visuals().games, [id]: { ...visuals().games[id], [slot]: { path: trimmed, addedAt: Date.now() } } };
  save({ games, schema_version: 1 });
  unmark(id, slot);
}

export function removeCustomVisual(id: string, slot: VisualSlot): void {
  const slots = visuals().games[id];
  if (!slots?.[slot]) return;
  const rest = { ...slots };
  delete rest[slot];
  const games = { ...visuals().games };
  if (Object.keys(rest).length > 0) games[id] = rest;
  else delete games[id];
  save({ games, schema_version: 1 });
  unmark(id, slot);
}

/** The page address of the slot's copy; none when absent, marked broken or not convertible. */
export function customVisualUrl(id: string, slot: VisualSlot): string | undefined {
  const visual = getCustomVisual(id, slot);
  if (!visual || broken().has(brokenKey(id, slot))) return undefined;
  return localFileUrl(visual.path) ?? undefined;
}

export function isCustomOverride(override: VisualOverride | undefined): boolean {
  return override?.source === CUSTOM_SOURCE;
}

function slotsShowing(id: string, url: string): VisualSlot[] {
  return VISUAL_SLOTS.filter((slot) => {
    const visual = getCustomVisual(id, slot);
    return visual !== undefined && localFileUrl(visual.path) === url;
  });
}

/** Marks the game's slots whose image is `url`; true when one was. */
export function markCustomImageFailed(id: string, url: string): boolean {
  const slots = slotsShowing(id, url);
  if (slots.length === 0) return false;
  const next = new Set(broken());
  for (const slot of slots) next.add(brokenKey(id, slot));
  setBroken(next);
  return true;
}

export function markCustomImageLoaded(id: string, url: string): void {
  for (const slot of slotsShowing(id, url)) unmark(id, slot);
}
