// Visual descriptors of an overlay companion: the states, the phase mapping, the
// choice among variants and the addresses an image or character may be drawn from.

export type CompanionState = "idle" | "listening" | "thinking" | "speaking" | "muted" | "error";
export type OverlayState = CompanionState | "offline";

/** Display order of the overlay states. */
export const OVERLAY_STATES: readonly OverlayState[] = [
  "idle",
  "listening",
  "thinking",
  "speaking",
  "muted",
  "error",
  "offline",
];

/** The character contract's state numbers; offline has none. */
export const COMPANION_STATE_NUMBER: Readonly<Record<CompanionState, number>> = {
  idle: 0,
  listening: 1,
  thinking: 2,
  speaking: 3,
  muted: 4,
  error: 5,
};

export type VisualKind = "css" | "png" | "gif" | "webp" | "rive" | "lottie";

export interface VisualDescriptor {
  kind: VisualKind;
  ref: string;
  stateMachine?: string;
  speed?: number;
}

export type VariantPolicy = "single" | "sequential" | "random";

export interface VariantSet {
  variants: VisualDescriptor[];
  policy?: VariantPolicy | string;
}

export type VisualEntry = VisualDescriptor | VariantSet;
export type OverlayVisuals = Partial<Record<string, VisualEntry>>;

const STATE_OF_WORD: Readonly<Record<string, OverlayState>> = (() => {
  const table: Record<string, OverlayState> = {};
  const put = (state: OverlayState, words: string) => {
    for (const w of words.split(" ")) table[w] = state;
  };
  put("listening", "listening");
  put(
    "thinking",
    "starting stopping transcribing_local sending_query routing processing transcribing searching generating " +
      "stt router cache memory rag deep thinking",
  );
  put("speaking", "answer responding speaking tts");
  put("error", "error");
  put("offline", "disconnected offline");
  put("idle", "idle detected");
  return table;
})();

/** The companion state of a turn phase or backend status word; idle for anything else. */
export function phaseToVisualState(phase: string | null | undefined): OverlayState {
  if (typeof phase !== "string") return "idle";
  return Object.hasOwn(STATE_OF_WORD, phase) ? STATE_OF_WORD[phase]! : "idle";
}

export function classicOrbDescriptor(state: string): VisualDescriptor {
  return { kind: "css", ref: `classic-orb:${state}` };
}

function isVariantSet(entry: VisualEntry): entry is VariantSet {
  return typeof entry === "object" && entry !== null && Array.isArray((entry as VariantSet).variants);
}

/** One descriptor of an entry: a plain descriptor as it is, else the set's policy picks. */
export function pickVariant(entry: VisualEntry, counter: number, random: () => number = Math.random): VisualDescriptor {
  if (!isVariantSet(entry)) return entry;
  const list = entry.variants;
  if (list.length === 0) return classicOrbDescriptor("idle");
  if (list.length === 1) return list[0]!;
  switch (entry.policy) {
    case "single":
      return list[0]!;
    case "sequential": {
      const n = Math.trunc(counter) % list.length;
      return list[n < 0 ? n + list.length : n]!;
    }
    case "random":
    case undefined: {
      const n = Math.floor(random() * list.length);
      return list[Math.min(Math.max(n, 0), list.length - 1)]!;
    }
    default:
      return list[0]!;
  }
}

export function visualForState(
  visuals: OverlayVisuals | null | undefined,
  state: string,
  counter: number,
  random: () => number = Math.random,
): VisualDescriptor {
  const entry = visuals && Object.hasOwn(visuals, state) ? visuals[state] : undefined;
  if (!entry || typeof entry !== "object") return classicOrbDescriptor(state);
  return pickVariant(entry, counter, random);
}

export interface CompanionWithVisuals {
  overlayVisuals?: OverlayVisuals | null;
}

export function companionVisualForState(
  companion: CompanionWithVisuals | null | undefined,
  state: string,
): VisualEntry | undefined {
  const visuals = companion?.overlayVisuals;
  if (!visuals) return undefined;
  return (Object.hasOwn(visuals, state) ? visuals[state] : undefined) ?? visuals.idle ?? undefined;
}

const THUMBNAIL_ORDER: readonly CompanionState[] = ["idle", "listening", "thinking", "speaking", "muted", "error"];

export function firstVisualRef(visuals: OverlayVisuals | null | undefined): string | undefined {
  if (!visuals) return undefined;
  for (const state of THUMBNAIL_ORDER) {
    const entry = visuals[state];
    if (!entry) continue;
    const ref = isVariantSet(entry) ? entry.variants[0]?.ref : entry.ref;
    if (ref) return ref;
  }
  return undefined;
}

/** The origin of the shell's scoped file addresses. */
export const FILE_PROTOCOL_PREFIX = "kavo-file://localhost/";

/**
 * Whether a visual may be drawn from this address: data and blob URLs, the
 * app's own files (a path, or an address of the page's origin) and the shell's
 * scoped file addresses. Other hosts are refused: a companion never loads from
 * the network.
 */
export function isAllowedVisualUrl(url: string, pageOrigin: string | undefined = currentOrigin()): boolean {
  if (typeof url !== "string" || url === "") return false;
  if (url.startsWith("data:") || url.startsWith("blob:")) return true;
  if (url.startsWith("/") && !url.startsWith("//") && !url.includes("\\")) return true;
  if (url.startsWith(FILE_PROTOCOL_PREFIX)) return true;
  if (!pageOrigin || pageOrigin === "null") return false;
  return url.startsWith(`${pageOrigin}/`);
}

/**
 * Whether an image visual may be shown from this address: what any visual may load from,
 * and, like the other images the hub shows, a web page address (http or https with a host,
 * no credentials). Character files stay local.
 */
export function isAllowedImageUrl(url: string, pageOrigin: string | undefined = currentOrigin()): boolean {
  if (isAllowedVisualUrl(url, pageOrigin)) return true;
  if (typeof url !== "string" || !/^https?:\/\//i.test(url)) return false;
  try {
    const parsed = new URL(url);
    return parsed.hostname !== "" && parsed.username === "" && parsed.password === "";
  } catch {
    return false;
  }
}

function currentOrigin(): string | undefined {
  return typeof location === "undefined" ? undefined : location.origin;
}

/** A direct image reference, as opposed to the id of a bundled overlay asset. */
export function isDirectRef(ref: string): boolean {
  return ref.startsWith("/") || ref.startsWith("blob:") || ref.startsWith("data:") || /^[a-z][a-z0-9+.-]*:\/\//i.test(ref);
}
