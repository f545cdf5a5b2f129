// Companions: the catalogue of this page (two built-in entries and the user's
// imports), each agent's chosen companion and overlay size, and the notices that
// tell the overlay window about a change.
import { createSignal } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { emit, hasNativeShell } from "../../native/bridge";
import type { OverlayVisuals, VisualDescriptor } from "../companion/visuals";
import { notifyLocalChange, registerSyncedKey } from "../sync/clientState.store";

export const AGENT_COMPANION_PREFS_KEY = "kavo.agent_companion_prefs.v1";
export const AGENT_VISUAL_PREFS_KEY = "kavo.agent_visual_prefs.v1";
export const OVERLAY_SIZE_EVENT = "kavo://overlay-size";
export const OVERLAY_COMPANION_EVENT = "kavo://overlay-companion";

export type CompanionKind = "orb" | "tool" | "imported-images" | "imported-character";

export interface CompanionEntry {
  id: string;
  /** A text key for the built-in entries, the user's own name for imports. */
  name: string;
  kind: CompanionKind;
  description?: string;
  overlayVisuals?: OverlayVisuals;
  characterVisual?: VisualDescriptor;
}

export const DEFAULT_COMPANION_ID = "orb";

export const BUILTIN_COMPANIONS: readonly CompanionEntry[] = [
  {
    id: "check-zone",
    kind: "tool",
    name: "agents.companion.picker.label.check_zone",
    description: "agents.companion.picker.desc.check_zone",
  },
  { id: "orb", kind: "orb", name: "agents.companion.picker.label.orb", description: "agents.companion.picker.desc.orb" },
];

const BUILTIN_IDS = new Set(BUILTIN_COMPANIONS.map((c) => c.id));

export function isBuiltinCompanion(entry: CompanionEntry): boolean {
  return BUILTIN_IDS.has(entry.id);
}

/** The name to show: the text of a built-in key, the import's own name otherwise. */
export function companionName(entry: CompanionEntry, translate: (key: TranslationKey) => string): string {
  return isBuiltinCompanion(entry) ? translate(entry.name as TranslationKey) : entry.name;
}

// Imports live only in this page, yet their ids are stored per agent and synced: a
// random id never names another import after a reload or on another machine.
export function nextImportedCompanionId(random: () => string = () => crypto.randomUUID()): string {
  return `imported-${random()}`;
}

const [catalog, setCatalog] = createSignal<readonly CompanionEntry[]>([...BUILTIN_COMPANIONS]);
export const companionCatalog = catalog;

export function findCompanion(id: string): CompanionEntry | undefined {
  return catalog().find((c) => c.id === id);
}

export function addCompanion(entry: CompanionEntry): void {
  if (findCompanion(entry.id)) return;
  setCatalog((list) => [...list, entry]);
}

export function updateCompanion(id: string, fields: Partial<Omit<CompanionEntry, "id">>): void {
  if (!findCompanion(id)) return;
  setCatalog((list) => list.map((c) => (c.id === id ? { ...c, ...fields } : c)));
}

export function removeCompanion(id: string): CompanionEntry | undefined {
  if (BUILTIN_IDS.has(id)) return undefined;
  const found = findCompanion(id);
  if (found) setCatalog((list) => list.filter((c) => c.id !== id));
  return found;
}

/** Back to the built-in entries (tests). */
export function resetCompanionCatalog(): void {
  setCatalog([...BUILTIN_COMPANIONS]);
}

// --- per-agent preferences -------------------------------------------------

export interface AgentCompanionPrefs {
  companions: Record<string, string>;
  schema_version: 1;
}

export interface AgentVisualPrefs {
  sizes: Record<string, number>;
  schema_version: 1;
}

export const DEFAULT_OVERLAY_SIZE = 56;
export const MIN_OVERLAY_SIZE = 24;
export const MAX_OVERLAY_SIZE = 320;

export const OVERLAY_SIZE_PRESETS: ReadonlyArray<{ size: number; label: TranslationKey }> = [
  { size: 24, label: "agents.orb_size.preset.tiny" },
  { size: 36, label: "agents.orb_size.preset.small" },
  { size: 56, label: "agents.orb_size.preset.default" },
  { size: 96, label: "agents.orb_size.preset.large" },
  { size: 128, label: "agents.orb_size.preset.xlarge" },
];

export function clampOverlaySize(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_OVERLAY_SIZE;
  return Math.min(MAX_OVERLAY_SIZE, Math.max(MIN_OVERLAY_SIZE, Math.round(value)));
}

export function isOverlaySizePreset(size: number): boolean {
  return OVERLAY_SIZE_PRESETS.some((p) => p.size === size);
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

export function readAgentCompanionPrefs(value: unknown): AgentCompanionPrefs {
  const companions: Record<string, string> = {};
  if (isObject(value) && isObject(value.companions)) {
    for (const [agent, id] of Object.entries(value.companions)) if (typeof id === "string" && id !== "") companions[agent] = id;
  }
  return { companions, schema_version: 1 };
}

export function readAgentVisualPrefs(value: unknown): AgentVisualPrefs {
  const sizes: Record<string, number> = {};
  if (isObject(value) && isObject(value.sizes)) {
    for (const [agent, size] of Object.entries(value.sizes))
      if (typeof size === "number" && Number.isFinite(size)) sizes[agent] = clampOverlaySize(size);
  }
  return { sizes, schema_version: 1 };
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readStored<T>(key: string, read: (value: unknown) => T): T {
  try {
    const text = storage()?.getItem(key);
    return read(text == null ? null : JSON.parse(text));
  } catch {
    return read(null);
  }
}

function writeStored(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // Kept for this page.
  }
}

function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Ignored.
  }
}

const [companionPrefs, setCompanionPrefs] = createSignal(readStored(AGENT_COMPANION_PREFS_KEY, readAgentCompanionPrefs));
const [visualPrefs, setVisualPrefs] = createSignal(readStored(AGENT_VISUAL_PREFS_KEY, readAgentVisualPrefs));
export const agentCompanionPrefs = companionPrefs;
export const agentVisualPrefs = visualPrefs;

export function agentCompanionId(agentId: string): string {
  return Object.hasOwn(companionPrefs().companions, agentId) ? companionPrefs().companions[agentId]! : DEFAULT_COMPANION_ID;
}

/** The companion an agent shows: its stored one while the catalogue has it, else the orb. */
export function shownCompanionId(agentId: string): string {
  const id = agentCompanionId(agentId);
  return findCompanion(id) ? id : DEFAULT_COMPANION_ID;
}

export function setAgentCompanion(agentId: string, companionId: string): void {
  const next: AgentCompanionPrefs = {
    companions: { ...companionPrefs().companions, [agentId]: companionId },
    schema_version: 1,
  };
  setCompanionPrefs(next);
  writeStored(AGENT_COMPANION_PREFS_KEY, next);
  notifyLocalChange(AGENT_COMPANION_PREFS_KEY);
}

export function agentOverlaySize(agentId: string): number {
  return Object.hasOwn(visualPrefs().sizes, agentId) ? visualPrefs().sizes[agentId]! : DEFAULT_OVERLAY_SIZE;
}

function storeSizes(sizes: Record<string, number>): void {
  const next: AgentVisualPrefs = { sizes, schema_version: 1 };
  setVisualPrefs(next);
  writeStored(AGENT_VISUAL_PREFS_KEY, next);
  notifyLocalChange(AGENT_VISUAL_PREFS_KEY);
}

export function setAgentOverlaySize(agentId: string, size: number): number {
  const clamped = clampOverlaySize(size);
  storeSizes({ ...visualPrefs().sizes, [agentId]: clamped });
  return clamped;
}

export function resetAgentOverlaySize(agentId: string): void {
  const { [agentId]: _gone, ...rest } = visualPrefs().sizes;
  storeSizes(rest);
}

/** Reads both documents again (another window wrote them). */
export function reloadCompanionPrefs(): void {
  setCompanionPrefs(readStored(AGENT_COMPANION_PREFS_KEY, readAgentCompanionPrefs));
  setVisualPrefs(readStored(AGENT_VISUAL_PREFS_KEY, readAgentVisualPrefs));
}

registerSyncedKey(AGENT_COMPANION_PREFS_KEY, {
  get: () => companionPrefs(),
  set: (value) => {
    const next = readAgentCompanionPrefs(value);
    setCompanionPrefs(next);
    writeStored(AGENT_COMPANION_PREFS_KEY, next);
  },
  remove: () => removeStored(AGENT_COMPANION_PREFS_KEY),
  reload: () => setCompanionPrefs(readStored(AGENT_COMPANION_PREFS_KEY, readAgentCompanionPrefs)),
});

registerSyncedKey(AGENT_VISUAL_PREFS_KEY, {
  get: () => visualPrefs(),
  set: (value) => {
    const next = readAgentVisualPrefs(value);
    setVisualPrefs(next);
    writeStored(AGENT_VISUAL_PREFS_KEY, next);
  },
  remove: () => removeStored(AGENT_VISUAL_PREFS_KEY),
  reload: () => setVisualPrefs(readStored(AGENT_VISUAL_PREFS_KEY, readAgentVisualPrefs)),
});

// --- notices to the overlay window ----------------------------------------

export interface OverlayCompanionNotice {
  agentId: string;
  companionId: string;
  kind: CompanionKind;
  overlayVisuals: OverlayVisuals | null;
  characterVisual: VisualDescriptor | null;
}

/** What the overlay hears for an agent's companion: `orb` for an id the catalogue does not have. */
export function overlayCompanionNotice(agentId: string, companionId: string): OverlayCompanionNotice {
  const entry = findCompanion(companionId);
  return {
    agentId,
    companionId,
    kind: entry?.kind ?? "orb",
    overlayVisuals: entry?.overlayVisuals ?? null,
    characterVisual: entry?.characterVisual ?? null,
  };
}

export function announceOverlaySize(agentId: string, size: number): void {
  if (!hasNativeShell()) return;
  emit(OVERLAY_SIZE_EVENT, { agentId, size }).catch(() => {});
}

export function announceOverlayCompanion(agentId: string, companionId: string): void {
  if (!hasNativeShell()) return;
  emit(OVERLAY_COMPANION_EVENT, overlayCompanionNotice(agentId, companionId)).catch(() => {});
}
