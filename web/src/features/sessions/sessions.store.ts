// The session store of this window: the active session and the known sessions,
// both kept in local storage, and their announcement to the other window and
// to the backend.
import { createSignal } from "solid-js";
import { emit, hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { buildSessionConfig, type SessionConfigExtras } from "./sessionConfig";
import {
  createSessionRecord,
  dropForeignSources,
  isSessionRecord,
  normaliseSessionRecord,
  readSessionList,
  sessionDisplayTitle,
  UNIVERSAL_GAME_NAME,
  type CharacterVisual,
  type PersonaMode,
  type ResponseMode,
  type SessionRecord,
  type SessionSeed,
} from "./sessionRecord";

export const ACTIVE_SESSION_KEY = "kavo.active_session.v1";
export const KNOWN_SESSIONS_KEY = "kavo.known_sessions.v1";
export const ACTIVE_SESSION_EVENT = "kavo://active-session-changed";
export const MAX_KNOWN_SESSIONS = 100;

// --- what the store needs from its neighbours -------------------------------

export interface SessionStoreLinks {
  /** A synced key was written locally. */
  notifyLocalChange(key: string): void;
  /** Sends one control frame text to the backend WebSocket. */
  sendControl(json: string): Promise<unknown>;
  /** The saved turns of a session that became active. */
  loadHistory(sessionId: string): void;
  /** A deleted session's saved turns go with it. */
  forgetHistory(sessionId: string): void;
  /** What the account adds to the session's configuration. */
  configExtras(): SessionConfigExtras;
}

let links: SessionStoreLinks = {
  notifyLocalChange: () => {},
  sendControl: () => Promise.reject(new Error("no control channel")),
  loadHistory: () => {},
  forgetHistory: () => {},
  configExtras: () => ({}),
};

export function linkSessionStore(next: Partial<SessionStoreLinks>): void {
  links = { ...links, ...next };
}

export interface SessionRemoteSync {
  setArchived(sessionId: string, archived: boolean): Promise<unknown> | void;
  remove(sessionId: string): Promise<unknown> | void;
}

let remote: SessionRemoteSync | undefined;

export function registerSessionRemoteSync(operations: SessionRemoteSync): void {
  remote = operations;
}

function callRemote(run: (r: SessionRemoteSync) => Promise<unknown> | void): void {
  if (!remote) return;
  try {
    void Promise.resolve(run(remote)).catch(() => {});
  } catch {
    // The change stays local.
  }
}

// --- storage -----------------------------------------------------------------

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text == null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // A failed write loses only this copy.
  }
}

function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to undo.
  }
}

function notify(key: string): void {
  try {
    links.notifyLocalChange(key);
  } catch {
    // The sync catches up at its next start.
  }
}

// --- state ---------------------------------------------------------------

const STARTING_SEED: SessionSeed = {
  gameId: null,
  gameName: UNIVERSAL_GAME_NAME,
  agentName: "Kavo",
  selectedSkills: [],
  source: "runtime",
  title: "Universal session",
};

function initialState(): { active: SessionRecord; known: SessionRecord[] } {
  const stored = readJson(ACTIVE_SESSION_KEY);
  const active = isSessionRecord(stored) ? normaliseSessionRecord(stored) : createSessionRecord(STARTING_SEED);
  const others = readSessionList(readJson(KNOWN_SESSIONS_KEY)).filter((s) => s.sessionId !== active.sessionId);
  return { active, known: [active, ...others].slice(0, MAX_KNOWN_SESSIONS) };
}

const initial = initialState();
const [active, setActive] = createSignal<SessionRecord>(initial.active);
const [known, setKnown] = createSignal<SessionRecord[]>(initial.known);
const [lastNav, setLastNav] = createSignal(0);
const [spokenCoverage] = createSignal<SessionRecord["voiceCoverage"]>("Full");

export const activeSession = active;
export const knownSessions = known;
export const lastExplicitNavAt = lastNav;
export const lastSpokenCoverage = spokenCoverage;

/** Reads the store from storage again, as a page start does; nothing is written. */
export function loadSessionStore(): void {
  const next = initialState();
  setActive(next.active);
  setKnown(next.known);
  setLastNav(0);
  inFlightStarts.clear();
}

// --- placing records -----------------------------------------------------

function writeKnown(list: readonly SessionRecord[]): void {
  writeJson(KNOWN_SESSIONS_KEY, list.slice(0, MAX_KNOWN_SESSIONS));
  notify(KNOWN_SESSIONS_KEY);
}

export function upsertKnownSession(record: SessionRecord, publish: boolean, moveToFront: boolean): void {
  const list = known();
  const at = list.findIndex((s) => s.sessionId === record.sessionId);
  let next: SessionRecord[];
  if (at < 0) next = [record, ...list];
  else if (moveToFront) next = [record, ...list.slice(0, at), ...list.slice(at + 1)];
  else next = list.map((s, i) => (i === at ? record : s));
  next = next.slice(0, MAX_KNOWN_SESSIONS);
  setKnown(next);
  if (publish) writeKnown(next);
}

export interface SetActiveOptions {
  publish?: boolean;
  moveToFront?: boolean;
  sync?: boolean;
}

export function setActiveSession(record: SessionRecord, options: SetActiveOptions = {}): SessionRecord {
  const { publish = true, moveToFront = false, sync = true } = options;
  const stored = dropForeignSources(record);
  setActive(stored);
  upsertKnownSession(stored, publish, moveToFront);
  if (publish) {
    writeJson(ACTIVE_SESSION_KEY, stored);
    void emit(ACTIVE_SESSION_EVENT, stored);
    notify(ACTIVE_SESSION_KEY);
  }
  if (sync) void sendSessionStart();
  return stored;
}

export interface StartOptions extends SetActiveOptions {
  intent?: "auto" | "new";
}

function newestLive(gameId: string | null): SessionRecord | undefined {
  return recentSessionsForGame(gameId)[0];
}

const nonEmpty = (v: string | undefined): v is string => typeof v === "string" && v !== "";

export function startOrResumeSession(seed: SessionSeed, options: StartOptions = {}): SessionRecord {
  const { intent = "auto", ...setOptions } = options;
  const candidate = seed.gameId != null ? newestLive(seed.gameId) : undefined;
  let record: SessionRecord;
  if (intent === "new" || !candidate) {
    record = createSessionRecord({ ...seed, source: seed.source || (intent === "new" ? "workspace" : "home") }, known());
  } else {
    record = { ...candidate };
    for (const k of [
      "gameName",
      "gameAccent",
      "agentId",
      "agentName",
      "knowledgeProfileId",
      "modelRouteId",
      "title",
    ] as const) {
      if (nonEmpty(seed[k])) record[k] = seed[k];
    }
    if (seed.personaMode) record.personaMode = seed.personaMode;
    if (seed.responseMode) record.responseMode = seed.responseMode;
    if (seed.sttMode) record.sttMode = seed.sttMode;
    if (seed.behaviorMode) record.behaviorMode = seed.behaviorMode;
    if (seed.selectedSkills !== undefined) record.selectedSkills = seed.selectedSkills;
    if (seed.enabledKnowledgeSources !== undefined) record.enabledKnowledgeSources = seed.enabledKnowledgeSources;
    if (seed.knowledgeSourceManifests !== undefined) record.knowledgeSourceManifests = seed.knowledgeSourceManifests;
    if (seed.knowledgeEnabled !== undefined) record.knowledgeEnabled = seed.knowledgeEnabled;
    if (seed.memoryEnabled !== undefined) record.memoryEnabled = seed.memoryEnabled;
    record.disabledKnowledgeSources = seed.disabledKnowledgeSources ?? candidate.disabledKnowledgeSources ?? [];
    record.source = seed.source || "resume";
    record.updatedAt = Date.now();
  }
  return setActiveSession(record, setOptions);
}

/** Makes a known session active and loads its saved turns; none for an unknown id. */
export function activateSession(sessionId: string, source = "resume", options: SetActiveOptions = {}): SessionRecord | undefined {
  const found = known().find((s) => s.sessionId === sessionId);
  if (!found) return undefined;
  const record = setActiveSession({ ...found, source }, options);
  try {
    links.loadHistory(sessionId);
  } catch {
    // The turns come with the next backend page.
  }
  return record;
}

export interface UpdateOptions extends SetActiveOptions {
  bumpActivity?: boolean;
}

export function updateActiveSession(patch: Partial<SessionRecord>, options: UpdateOptions = {}): SessionRecord {
  const { bumpActivity = false, ...setOptions } = options;
  const next: SessionRecord = { ...active(), ...patch };
  if (bumpActivity) next.updatedAt = Date.now();
  return setActiveSession(next, { ...setOptions, moveToFront: bumpActivity });
}

/** The members of an agent that a session takes. */
export interface SessionAgent {
  id: string;
  name: string;
  gameId: string | null;
  personaMode: PersonaMode;
  responseMode: ResponseMode;
  overlayVisuals?: Record<string, unknown>;
  characterVisual?: CharacterVisual | null;
  voiceProvider?: string;
  voiceId?: string;
  voiceSpeed?: number;
  promptMd?: string;
  responseStyleMd?: string;
  personaStyleMd?: string;
  personalityMd?: string;
}

function agentFields(agent: SessionAgent): Partial<SessionRecord> {
  const fields: Partial<SessionRecord> = {
    agentId: agent.id,
    agentName: agent.name,
    overlayVisuals: agent.overlayVisuals ?? {},
    characterVisual: agent.characterVisual ?? null,
    voiceProvider: agent.voiceProvider ?? "",
    voiceId: agent.voiceId ?? "",
    personaMode: agent.personaMode,
    responseMode: agent.responseMode,
    agentPromptMd: agent.promptMd ?? "",
    agentResponseStyleMd: agent.responseStyleMd ?? "",
    agentPersonaStyleMd: agent.personaStyleMd ?? "",
    agentPersonalityMd: agent.personalityMd ?? "",
  };
  if (agent.voiceSpeed !== undefined) fields.voiceSpeed = agent.voiceSpeed;
  return fields;
}

function withAgent(record: SessionRecord, agent: SessionAgent): SessionRecord {
  return { ...record, ...agentFields(agent), gameId: agent.gameId };
}

export type EquipResult = "patched" | "switched" | "blocked";

/** Puts the agent on the active session, or switches to a session of the agent's game. */
export function equipAgent(agent: SessionAgent, resolveGameSeed: (gameId: string) => SessionSeed | null | undefined): EquipResult {
  const current = active();
  if (agent.gameId === current.gameId) {
    setActiveSession(withAgent(current, agent));
    return "patched";
  }
  let seed: SessionSeed;
  if (agent.gameId === null) {
    seed = {
      gameId: null,
      gameName: UNIVERSAL_GAME_NAME,
      knowledgeProfileId: "universal:default",
      enabledKnowledgeSources: [],
      knowledgeSourceManifests: [],
      agentId: agent.id,
      agentName: agent.name,
      personaMode: agent.personaMode,
      responseMode: agent.responseMode,
      source: "agents",
    };
  } else {
    const resolved = resolveGameSeed(agent.gameId);
    if (!resolved) return "blocked";
    seed = resolved;
  }
  const record = startOrResumeSession(seed, { intent: "auto", sync: false, publish: false });
  setActiveSession(withAgent(record, agent));
  return "switched";
}

export function selectAgentForSession(agent: SessionAgent, options: UpdateOptions = {}): SessionRecord {
  return updateActiveSession(agentFields(agent), options);
}

/** The fields of an agent the editor changed. */
export type AgentEdit = Partial<
  Pick<
    SessionAgent,
    | "name"
    | "voiceProvider"
    | "voiceId"
    | "voiceSpeed"
    | "personaMode"
    | "responseMode"
    | "overlayVisuals"
    | "characterVisual"
    | "promptMd"
    | "responseStyleMd"
    | "personaStyleMd"
    | "personalityMd"
  >
>;

/** Carries an edit of the active session's agent into the session; none for another agent. */
export function applyAgentEdit(agentId: string, changed: AgentEdit, options: UpdateOptions = {}): SessionRecord | undefined {
  const current = active();
  if (current.agentId !== agentId) return undefined;
  const patch: Partial<SessionRecord> = {};
  if ("name" in changed && changed.name !== undefined) patch.agentName = changed.name;
  if ("voiceProvider" in changed) patch.voiceProvider = changed.voiceProvider ?? "";
  if ("voiceId" in changed) patch.voiceId = changed.voiceId ?? "";
  if ("voiceSpeed" in changed) patch.voiceSpeed = changed.voiceSpeed as number;
  if (changed.personaMode !== undefined) patch.personaMode = changed.personaMode;
  if (changed.responseMode !== undefined) patch.responseMode = changed.responseMode;
  if (changed.overlayVisuals !== undefined) patch.overlayVisuals = changed.overlayVisuals;
  if ("characterVisual" in changed) patch.characterVisual = changed.characterVisual ?? null;
  if ("promptMd" in changed) patch.agentPromptMd = changed.promptMd || "";
  if ("responseStyleMd" in changed) patch.agentResponseStyleMd = changed.responseStyleMd || "";
  if ("personaStyleMd" in changed) patch.agentPersonaStyleMd = changed.personaStyleMd || "";
  if ("personalityMd" in changed) patch.agentPersonalityMd = changed.personalityMd || "";
  if (Object.keys(patch).length === 0) return current;
  return updateActiveSession(patch, options);
}

/** Stamps a session as just used and moves it to the front of the known list. */
export function touchSession(sessionId: string): void {
  const found = known().find((s) => s.sessionId === sessionId);
  if (!found) return;
  const touched = { ...found, updatedAt: Date.now() };
  if (active().sessionId === sessionId) setActive(touched);
  upsertKnownSession(touched, true, true);
}

export function stampActivity(time = Date.now()): void {
  setLastNav(time);
}

// --- list operations -----------------------------------------------------

function changeListed(sessionId: string, change: (s: SessionRecord) => SessionRecord, alsoActive = true): boolean {
  const list = known();
  const at = list.findIndex((s) => s.sessionId === sessionId);
  if (at < 0) return false;
  const changed = change(list[at]!);
  const next = list.map((s, i) => (i === at ? changed : s));
  setKnown(next);
  writeKnown(next);
  if (alsoActive && active().sessionId === sessionId) setActive(change(active()));
  return true;
}

export function renameSession(sessionId: string, text: string): boolean {
  const name = text.trim();
  const found = known().find((s) => s.sessionId === sessionId);
  if (!found) return false;
  const { renamedTitle: _, ...unnamed } = found;
  const counts = name !== "" && name !== sessionDisplayTitle(unnamed, known());
  changeListed(sessionId, (s) => {
    const { renamedTitle: __, ...rest } = s;
    return counts ? { ...rest, renamedTitle: name } : rest;
  });
  return counts;
}

export function setSessionPinned(sessionId: string, pinned: boolean): void {
  changeListed(sessionId, (s) => ({ ...s, pinned }));
}

export function setSessionUnread(sessionId: string, unread: boolean): void {
  changeListed(sessionId, (s) => ({ ...s, unread }));
}

export function markSessionRead(sessionId: string): void {
  setSessionUnread(sessionId, false);
}

export function archiveSession(sessionId: string): void {
  changeListed(sessionId, (s) => ({ ...s, archived: true }));
  callRemote((r) => r.setArchived(sessionId, true));
}

export function unarchiveSession(sessionId: string): void {
  changeListed(sessionId, (s) => ({ ...s, archived: false }), false);
  callRemote((r) => r.setArchived(sessionId, false));
}

export function deleteSession(sessionId: string): void {
  const next = known().filter((s) => s.sessionId !== sessionId);
  setKnown(next);
  writeKnown(next);
  callRemote((r) => r.remove(sessionId));
  try {
    links.forgetHistory(sessionId);
  } catch {
    // The file stays; the list no longer shows the session.
  }
}

const byUpdated = (a: SessionRecord, b: SessionRecord) => b.updatedAt - a.updatedAt;

export function recentSessionsForGame(gameId: string | null): SessionRecord[] {
  return known()
    .filter((s) => !s.archived && s.gameId === gameId)
    .sort(byUpdated);
}

export function sessionsForGame(gameId: string | null): SessionRecord[] {
  const list = recentSessionsForGame(gameId);
  return [...list.filter((s) => s.pinned), ...list.filter((s) => !s.pinned)];
}

export function universalSessions(): SessionRecord[] {
  return sessionsForGame(null);
}

export function archivedSessions(): SessionRecord[] {
  return known()
    .filter((s) => s.archived === true)
    .sort(byUpdated);
}

/** A session of the backend's list. */
export interface SessionSummary {
  id: string;
  gameId: string | null;
  gameName?: string | null;
  agentId?: string | null;
  agentName?: string | null;
  archived?: boolean;
  createdAt?: number | null;
  updatedAt?: number | null;
}

/** Takes the backend's sessions into the known list; answers how many were added. */
export function mergeServerSessions(list: readonly SessionSummary[]): number {
  let added = 0;
  const ordered = [...list].sort((a, b) => (a.updatedAt ?? 0) - (b.updatedAt ?? 0));
  for (const entry of ordered) {
    const archived = entry.archived === true;
    const listed = known().find((s) => s.sessionId === entry.id);
    if (listed) {
      if ((listed.archived === true) !== archived) upsertKnownSession({ ...listed, archived }, true, false);
      continue;
    }
    if (archived) continue;
    const now = Date.now();
    const gameName = entry.gameName || UNIVERSAL_GAME_NAME;
    const seed: SessionSeed = { gameId: entry.gameId ?? null, gameName, source: "resume", title: `${gameName} session` };
    if (entry.agentId != null) seed.agentId = entry.agentId;
    if (entry.agentName != null) seed.agentName = entry.agentName;
    const record = createSessionRecord(seed, known(), now);
    record.sessionId = entry.id;
    record.createdAt = entry.createdAt ?? entry.updatedAt ?? now;
    record.updatedAt = entry.updatedAt ?? now;
    upsertKnownSession(record, true, true);
    added++;
  }
  return added;
}

// --- the other window and the backend ------------------------------------

let listeningToOtherWindow: Promise<Unlisten> | undefined;

/** Adopts the active session another window (or this one) published; once per page. */
export function listenActiveSessionChanges(): Promise<Unlisten> {
  if (listeningToOtherWindow) return listeningToOtherWindow;
  if (!hasNativeShell()) return (listeningToOtherWindow = Promise.resolve(() => {}));
  listeningToOtherWindow = listen(ACTIVE_SESSION_EVENT, (e) => adoptActiveSession(e.payload)).catch(() => () => {});
  return listeningToOtherWindow;
}

function adoptActiveSession(payload: unknown): void {
  if (!isSessionRecord(payload)) return;
  const record = normaliseSessionRecord(payload);
  const current = active();
  if (record.sessionId === current.sessionId && record.updatedAt <= current.updatedAt) return;
  setActiveSession(record, { sync: false, publish: false });
}

const inFlightStarts = new Map<string, Promise<void>>();

/** Announces the active session to the backend; an identical announcement in flight is shared. */
export function sendSessionStart(): Promise<void> {
  let text: string;
  try {
    const record = active();
    text = JSON.stringify({
      type: "session.start",
      session_id: record.sessionId,
      session_config: buildSessionConfig(record, links.configExtras()),
    });
  } catch (e) {
    console.warn("[session] sendSessionStart failed (non-fatal):", e);
    return Promise.resolve();
  }
  const running = inFlightStarts.get(text);
  if (running) return running;
  const send = (async () => {
    try {
      await links.sendControl(text);
    } catch (e) {
      console.warn("[session] sendSessionStart failed (non-fatal):", e);
    } finally {
      inFlightStarts.delete(text);
    }
  })();
  inFlightStarts.set(text, send);
  return send;
}

// --- client-state sync ---------------------------------------------------

export const knownSessionsSyncAdapter = {
  get: (): SessionRecord[] => known(),
  set: (value: unknown): void => {
    const list = readSessionList(value).slice(0, MAX_KNOWN_SESSIONS);
    setKnown(list);
    writeJson(KNOWN_SESSIONS_KEY, list);
  },
  remove: (): void => removeKey(KNOWN_SESSIONS_KEY),
  removeRequiresBaseline: true,
};

export const activeSessionSyncAdapter = {
  get: (): SessionRecord => active(),
  set: (value: unknown): void => {
    if (!isSessionRecord(value)) return;
    const record = normaliseSessionRecord(value);
    const current = active();
    if (record.sessionId !== current.sessionId && record.updatedAt <= current.updatedAt) return;
    setActiveSession(record, { sync: false, publish: true });
  },
  remove: (): void => removeKey(ACTIVE_SESSION_KEY),
};
