// The games as the hub shows them: one list from the library and the latest detection
// snapshot, the session-only game, the current game, and the home and hidden lists.
import { translate } from "../../i18n/translate";
import type { SessionRecord } from "../sessions/sessionRecord";
import type { GameCandidate, GameDetectionSnapshot } from "./detection";
import { matchCandidateToEntry } from "./detection";
import { gameSlug, isLibraryGame, type CatalogArtwork, type CatalogImage, type GameLibraryEntry, type VisualOverride, type VisualSlot } from "./library";

export type HubGameStatus = "detected" | "launchable" | "installed" | "added";

export interface HubGame {
  id: string;
  name: string;
  nameIsFallback: boolean;
  short: string;
  genre: string;
  accent: string;
  status: HubGameStatus;
  statusLabel: string;
  runtime: string;
  last: string;
  agent: string;
  description: string;
  summary?: string;
  genres?: string[];
  platforms?: string[];
  releaseYear?: number;
  sessions: unknown[];
  skills: unknown[];
  sources: unknown[];
  coverUrl?: string;
  coverImageId?: string;
  logoUrl?: string;
  logoImageId?: string;
  artworkUrl?: string;
  artworkImageId?: string;
  artworks?: CatalogArtwork[];
  screenshotUrl?: string;
  screenshotImageId?: string;
  screenshots?: CatalogImage[];
  visualOverrides?: Partial<Record<VisualSlot, VisualOverride>>;
}

export const ACCENTS = ["#7a3cff", "#c79042", "#a3473d", "#2e6b9c", "#8b2c2c", "#3a6b3a"] as const;
export const DEFAULT_ACCENT = ACCENTS[0];
const accentAt = (i: number) => ACCENTS[i % ACCENTS.length] ?? DEFAULT_ACCENT;
const shortOf = (name: string) => name.slice(0, 3).toUpperCase();

const ART_FIELDS = [
  "coverUrl",
  "coverImageId",
  "logoUrl",
  "logoImageId",
  "artworkUrl",
  "artworkImageId",
  "artworks",
  "screenshotUrl",
  "screenshotImageId",
  "screenshots",
  "visualOverrides",
  "genres",
  "summary",
  "platforms",
  "releaseYear",
] as const;

function fillFrom(game: HubGame, entry: GameLibraryEntry | undefined): HubGame {
  if (!entry) return game;
  const g = game as unknown as Record<string, unknown>;
  const e = entry as unknown as Record<string, unknown>;
  for (const k of ART_FIELDS) if (g[k] === undefined && e[k] !== undefined) g[k] = structuredClone(e[k]);
  return game;
}

export function libraryView(entry: GameLibraryEntry, index: number): HubGame {
  const target = entry.launchTarget?.kind;
  const status: HubGameStatus =
    entry.libraryStatus === "running" ? "detected" : target === "executable" || target === "steam_uri" ? "launchable" : "added";
  const genres = (entry.genres ?? []).filter((g) => g.trim() !== "");
  const game: HubGame = {
    id: entry.id,
    name: entry.displayName,
    nameIsFallback: false,
    short: shortOf(entry.displayName),
    genre: genres.length > 0 ? genres.join(", ") : translate("hub.game.genre.library"),
    accent: accentAt(index),
    status,
    statusLabel: translate(
      status === "detected" ? "hub.game.status.detected_running" : status === "launchable" ? "hub.game.status.launchable" : "hub.game.status.added",
    ),
    runtime: translate(
      target === "steam_uri" ? "hub.game.runtime.steam_library" : target === "executable" ? "hub.game.runtime.linked_executable" : "hub.game.runtime.library_entry",
    ),
    last: entry.lastSeenRunningAt
      ? translate("hub.game.last.recently_played")
      : entry.releaseYear !== undefined
        ? String(entry.releaseYear)
        : translate("hub.game.last.added"),
    agent: translate("hub.game.agent.universal"),
    description: entry.summary?.trim() || translate("hub.game.description.library"),
    sessions: [],
    skills: [],
    sources: [],
  };
  return fillFrom(game, entry);
}

const candidateName = (c: GameCandidate) => c.game_name || c.guessed_name || c.process_name || "";

export function detectionView(c: GameCandidate, id: string, index: number): HubGame {
  const name = candidateName(c);
  const status: HubGameStatus = c.status === "running" ? "detected" : c.status === "launchable" ? "launchable" : "installed";
  const runtime =
    status === "detected"
      ? c.process_name || translate("hub.game.runtime.running_process")
      : c.launcher === "steam" && c.steam_app_id !== undefined
        ? translate("hub.game.runtime.steam_appid", { appId: c.steam_app_id })
        : c.install_path || translate("hub.game.runtime.installed");
  return {
    id,
    name,
    nameIsFallback: false,
    short: shortOf(name),
    genre: c.launcher ? translate("hub.game.genre.launcher_detection", { launcher: c.launcher }) : translate("hub.game.genre.detected"),
    accent: accentAt(index),
    status,
    statusLabel: translate(
      status === "detected" ? "hub.game.status.detected_running" : status === "launchable" ? "hub.game.status.launchable" : "hub.game.status.installed",
    ),
    runtime,
    last: translate(status === "detected" ? "hub.game.last.running_now" : status === "launchable" ? "hub.game.last.ready_to_launch" : "hub.game.last.installed"),
    agent: translate("hub.game.agent.universal"),
    description: translate(status === "detected" ? "hub.game.description.running_process" : "hub.game.description.install_scan"),
    sessions: [],
    skills: [],
    sources: [],
  };
}

const SHOWN_STATUSES = new Set(["running", "installed", "launchable"]);

/** The card id of a candidate: its game id, else its library entry's, else the slug of its name. */
function candidateId(c: GameCandidate, entries: readonly GameLibraryEntry[]): string | undefined {
  if (c.game_id) return c.game_id;
  const entry = c.game_name ? matchCandidateToEntry(entries, c) : undefined;
  if (entry) return entry.id;
  const name = candidateName(c);
  return name ? gameSlug(name) : undefined;
}

const lastSegments = (path: string) =>
  path
    .split(/[\\/]+/)
    .filter((s) => s !== "")
    .slice(-3)
    .join(" / ");

function overlaySnapshot(game: HubGame, candidates: readonly { c: GameCandidate; id: string }[]): HubGame {
  const mine = candidates.filter((x) => x.id === game.id).map((x) => x.c);
  const running = mine.find((c) => c.status === "running");
  if (running) {
    const pid = running.pid !== undefined ? ` - pid ${running.pid}` : "";
    return {
      ...game,
      status: "detected",
      statusLabel: translate("hub.game.status.detected_running"),
      runtime: `${running.process_name || "process"}${pid}`,
      last: translate("hub.game.last.running_now"),
    };
  }
  const present = mine.find((c) => c.status === "installed" || c.status === "launchable");
  if (!present) return game;
  const status: HubGameStatus = present.status === "launchable" ? "launchable" : "installed";
  const runtime =
    present.launcher === "steam" && present.steam_app_id !== undefined
      ? translate("hub.game.runtime.steam_appid", { appId: present.steam_app_id })
      : present.install_path
        ? lastSegments(present.install_path)
        : translate("hub.game.runtime.installed");
  return {
    ...game,
    status,
    statusLabel: translate(status === "launchable" ? "hub.game.status.launchable" : "hub.game.status.installed"),
    runtime,
  };
}

/** Every game of the hub: library entries, then detected games without an entry, with detection on top. */
export function buildHubGames(entries: readonly GameLibraryEntry[], snapshot: GameDetectionSnapshot | null): HubGame[] {
  const games: HubGame[] = [];
  for (const e of entries) if (isLibraryGame(e)) games.push(libraryView(e, games.length));
  const ids = new Set(games.map((g) => g.id));
  const candidates: Array<{ c: GameCandidate; id: string }> = [];
  for (const c of snapshot?.candidates ?? []) {
    const id = candidateId(c, entries);
    if (id !== undefined) candidates.push({ c, id });
  }
  for (const { c, id } of candidates) {
    if (!SHOWN_STATUSES.has(c.status) || ids.has(id) || !candidateName(c)) continue;
    ids.add(id);
    games.push(fillFrom(detectionView(c, id, games.length), entries.find((e) => e.id === id)));
  }
  return games.map((g) => overlaySnapshot(g, candidates));
}

export function sessionOnlyGame(session: SessionRecord, games: readonly HubGame[]): HubGame | undefined {
  if (!session.gameId || games.some((g) => g.id === session.gameId)) return undefined;
  const named = session.gameName.trim() !== "";
  const name = named ? session.gameName : translate("hub.game.name.fallback");
  return {
    id: session.gameId,
    name,
    nameIsFallback: !named,
    short: shortOf(name),
    genre: translate("hub.game.genre.session"),
    accent: session.gameAccent || DEFAULT_ACCENT,
    status: "added",
    statusLabel: translate("hub.game.status.session_only"),
    runtime: translate("hub.game.runtime.session_context"),
    last: translate("hub.game.last.session"),
    agent: session.agentName || "Kavo",
    description: translate("hub.game.description.session"),
    sessions: [],
    skills: [],
    sources: [],
  };
}

/** The game the profile and the workspace show. */
export function currentGame(selectedId: string | null, session: SessionRecord, games: readonly HubGame[]): HubGame | undefined {
  const selected = selectedId ? games.find((g) => g.id === selectedId) : undefined;
  if (selected) return selected;
  if (session.gameId) return games.find((g) => g.id === session.gameId) ?? sessionOnlyGame(session, games);
  return games[0];
}

const HOME_RANK: Record<HubGameStatus, number> = { detected: 1, launchable: 2, installed: 3, added: 4 };

/** The home screen's games: hidden ones left out, favourites first, then by readiness and name. */
export function homeGames(games: readonly HubGame[], entries: readonly GameLibraryEntry[], demo = false): HubGame[] {
  const entryOf = (id: string) => entries.find((e) => e.id === id);
  const shown = games.filter((g) => {
    const e = entryOf(g.id);
    if (e?.hidden) return false;
    if (demo || g.status !== "added") return true;
    return (
      e !== undefined &&
      (e.launchTarget !== null || e.processBindings.length > 0 || e.favorite === true || e.source === "igdb" || e.source === "manual")
    );
  });
  const rank = (g: HubGame) => (entryOf(g.id)?.favorite ? 0 : HOME_RANK[g.status]);
  return shown.slice().sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

export function hiddenGames(games: readonly HubGame[], entries: readonly GameLibraryEntry[]): HubGame[] {
  return games.filter((g) => entries.find((e) => e.id === g.id)?.hidden === true);
}
