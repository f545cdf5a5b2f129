import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { createSessionRecord, type SessionRecord } from "./sessionRecord";
import {
  activeSession,
  applyAgentEdit,
  activeSessionSyncAdapter,
  archiveSession,
  deleteSession,
  registerSessionRemoteSync,
  equipAgent,
  knownSessions,
  knownSessionsSyncAdapter,
  linkSessionStore,
  listenActiveSessionChanges,
  loadSessionStore,
  mergeServerSessions,
  renameSession,
  sendSessionStart,
  sessionsForGame,
  setActiveSession,
  setSessionPinned,
  startOrResumeSession,
  touchSession,
  type SessionAgent,
} from "./sessions.store";

const ACTIVE = "kavo.active_session.v1";
const KNOWN = "kavo.known_sessions.v1";

let fake: FakeShell;
let sent: string[];
let notified: string[];
let releases: Array<() => void>;

function stored(key: string): unknown {
  const text = fake.storage.getItem(key);
  return text == null ? null : JSON.parse(text);
}

function record(id: string, patch: Partial<SessionRecord> = {}): SessionRecord {
  return { ...createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 1000), sessionId: id, ...patch };
}

const agent = (patch: Partial<SessionAgent> = {}): SessionAgent => ({
  id: "echo",
  name: "Zozo",
  gameId: null,
  personaMode: "Concise",
  responseMode: "Short",
  ...patch,
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(50_000);
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  notified = [];
  releases = [];
  linkSessionStore({
    notifyLocalChange: (key) => notified.push(key),
    sendControl: (json) => {
      sent.push(json);
      return new Promise<void>((r) => releases.push(r));
    },
    loadHistory: () => {},
    configExtras: () => ({}),
  });
  loadSessionStore();
});
afterEach(() => {
  for (const r of releases) r();
  fake.uninstall();
  vi.useRealTimers();
});

describe("store start", () => {
  it("without stored sessions: a universal session, nothing written", () => {
    expect(activeSession()).toMatchObject({ gameId: null, gameName: "Universal", agentName: "Kavo", source: "runtime", title: "Universal session" });
    expect(knownSessions()).toEqual([activeSession()]);
    expect(fake.storage.length).toBe(0);
  });

  it("150 stored known records: the active one, then the first 99 others", () => {
    const others = Array.from({ length: 150 }, (_, i) => record(`k${i}`));
    fake.storage.setItem(ACTIVE, JSON.stringify(others[10]));
    fake.storage.setItem(KNOWN, JSON.stringify(others));
    loadSessionStore();
    const ids = knownSessions().map((s) => s.sessionId);
    expect(ids).toHaveLength(100);
    expect(ids[0]).toBe("k10");
    expect(ids.slice(1)).toEqual(others.map((s) => s.sessionId).filter((id) => id !== "k10").slice(0, 99));
  });

  it("stored records of an older shape, junk and unreadable text: the valid ones normalised, storage untouched", () => {
    const { personaMode: _p, responseMode: _r, voiceCoverage: _v, overlayVisuals: _o, ...old } = record("old");
    const knownText = JSON.stringify([old, { sessionId: 3 }, "junk", record("ok")]);
    fake.storage.setItem(ACTIVE, "{not json");
    fake.storage.setItem(KNOWN, knownText);
    loadSessionStore();
    expect(activeSession().title).toBe("Universal session");
    expect(knownSessions().map((s) => s.sessionId).slice(1)).toEqual(["old", "ok"]);
    expect(knownSessions()[1]).toMatchObject({ personaMode: "Tactical", responseMode: "Short", voiceCoverage: "Full", overlayVisuals: {} });
    expect(fake.storage.getItem(ACTIVE)).toBe("{not json");
    expect(fake.storage.getItem(KNOWN)).toBe(knownText);
  });
});

describe("starting and switching", () => {
  const seed = { gameId: "elden-ring", gameName: "Elden Ring", source: "home" };

  it("auto resumes the game's session; new makes another titled #2", () => {
    const a = startOrResumeSession(seed);
    vi.setSystemTime(60_000);
    const b = startOrResumeSession(seed);
    expect(b.sessionId).toBe(a.sessionId);
    expect(b.updatedAt).toBe(60_000);
    const c = startOrResumeSession(seed, { intent: "new" });
    expect(c.sessionId).not.toBe(a.sessionId);
    expect(c.title).toBe("Elden Ring live session #2");
    expect(activeSession().sessionId).toBe(c.sessionId);
  });

  it("a universal seed always creates a new session", () => {
    const a = startOrResumeSession({ gameId: null });
    const b = startOrResumeSession({ gameId: null });
    expect(a.sessionId).not.toBe(b.sessionId);
    expect(a.source).toBe("home");
  });

  it("publishing writes both keys, tells the sync and the other window", async () => {
    const heard: unknown[] = [];
    fake.install("popup");
    const { listen } = await import("../../native/bridge");
    await listen("kavo://active-session-changed", (e) => heard.push(e.payload));
    fake.install("main");
    const r = setActiveSession(record("p1"));
    await vi.waitFor(() => expect(heard).toHaveLength(1));
    expect(heard[0]).toEqual(r);
    expect(stored(ACTIVE)).toEqual(r);
    expect((stored(KNOWN) as SessionRecord[])[0]!.sessionId).toBe("p1");
    expect(notified).toEqual([KNOWN, ACTIVE]);
    expect(sent).toHaveLength(1);
  });

  it("without publishing, only memory changes", () => {
    setActiveSession(record("quiet"), { publish: false, sync: false });
    expect(activeSession().sessionId).toBe("quiet");
    expect(fake.storage.length).toBe(0);
    expect(sent).toEqual([]);
  });

  it("the known list holds at most 100, newest placed first", () => {
    for (let i = 0; i < 105; i++) setActiveSession(record(`n${i}`), { sync: false });
    expect(knownSessions()).toHaveLength(100);
    expect(knownSessions()[0]!.sessionId).toBe("n104");
    expect(stored(KNOWN) as unknown[]).toHaveLength(100);
  });
});

describe("equipAgent", () => {
  it("a universal agent on a game session switches to a new universal session", () => {
    startOrResumeSession({ gameId: "ffxiv", gameName: "FFXIV" });
    const game = activeSession();
    expect(equipAgent(agent({ promptMd: "# Role", voiceSpeed: 1.5 }), () => null)).toBe("switched");
    const now = activeSession();
    expect(now.sessionId).not.toBe(game.sessionId);
    expect(now).toMatchObject({ gameId: null, gameName: "Universal", agentId: "echo", agentName: "Zozo", personaMode: "Concise", source: "agents", agentPromptMd: "# Role", agentPersonalityMd: "", voiceSpeed: 1.5 });
    expect(stored(ACTIVE)).toEqual(now);
  });

  it("a game agent whose game is not in the library is blocked and changes nothing", () => {
    const before = activeSession();
    const writes = fake.storage.length;
    expect(equipAgent(agent({ gameId: "wow" }), () => undefined)).toBe("blocked");
    expect(activeSession()).toBe(before);
    expect(fake.storage.length).toBe(writes);
  });

  it("an agent of the session's game is patched in place", () => {
    startOrResumeSession({ gameId: "wow", gameName: "WoW" });
    const id = activeSession().sessionId;
    expect(equipAgent(agent({ gameId: "wow", name: "Raider", id: "r" }), () => null)).toBe("patched");
    expect(activeSession()).toMatchObject({ sessionId: id, agentId: "r", agentName: "Raider" });
  });

  it("a game agent with a library game resumes that game's session", () => {
    const wow = startOrResumeSession({ gameId: "wow", gameName: "WoW" });
    startOrResumeSession({ gameId: null });
    expect(equipAgent(agent({ gameId: "wow" }), (g) => ({ gameId: g, gameName: "WoW" }))).toBe("switched");
    expect(activeSession()).toMatchObject({ sessionId: wow.sessionId, agentId: "echo" });
  });
});

describe("applyAgentEdit", () => {
  it("changes the active session only for its own agent, the empty speed included", () => {
    setActiveSession(record("e1", { agentId: "echo", voiceSpeed: 1.5 }), { sync: false });
    expect(applyAgentEdit("kavo", { name: "Other" })).toBeUndefined();
    const same = activeSession();
    expect(applyAgentEdit("echo", {})).toBe(same);
    const edited = applyAgentEdit("echo", { name: "Zozo II", promptMd: "", voiceSpeed: undefined, personaMode: "Beginner" })!;
    expect(edited).toMatchObject({ agentName: "Zozo II", agentPromptMd: "", personaMode: "Beginner" });
    expect(edited.voiceSpeed).toBeUndefined();
    expect(stored(ACTIVE)).toMatchObject({ agentName: "Zozo II" });
  });
});

describe("sendSessionStart", () => {
  it("an identical announcement in flight is sent once; a changed session is sent again", async () => {
    setActiveSession(record("s1"), { sync: false });
    const first = sendSessionStart();
    const second = sendSessionStart();
    expect(sent).toHaveLength(1);
    const frame = JSON.parse(sent[0]!);
    expect(frame).toMatchObject({ type: "session.start", session_id: "s1", session_config: { session_id: "s1", game_id: "ffxiv" } });
    setActiveSession(record("s2"), { sync: false });
    const third = sendSessionStart();
    expect(sent).toHaveLength(2);
    releases[0]!();
    await Promise.all([first, second]);
    void sendSessionStart();
    expect(sent).toHaveLength(2);
    releases[1]!();
    await third;
    void sendSessionStart();
    expect(sent).toHaveLength(3);
  });

  it("a failed send is a warning, and the next call sends again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    linkSessionStore({ sendControl: async () => Promise.reject("ws error: no ws credentials set") });
    await sendSessionStart();
    await sendSessionStart();
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls[0]).toEqual(["[session] sendSessionStart failed (non-fatal):", "ws error: no ws credentials set"]);
    warn.mockRestore();
  });
});

describe("adopting the other window's session", () => {
  it("adopts a newer or different record, ignores an older one and junk, and never echoes", async () => {
    await listenActiveSessionChanges();
    await listenActiveSessionChanges();
    expect(fake.listenerCount("main", "kavo://active-session-changed")).toBe(1);
    const popup = fake.bridge("popup");
    const other = record("from-popup", { updatedAt: 10 });
    await popup.emit("kavo://active-session-changed", other);
    await vi.waitFor(() => expect(activeSession().sessionId).toBe("from-popup"));
    await popup.emit("kavo://active-session-changed", { ...other, title: "older", updatedAt: 5 });
    await popup.emit("kavo://active-session-changed", { junk: true });
    await popup.emit("kavo://active-session-changed", { ...other, title: "newer", updatedAt: 11 });
    await vi.waitFor(() => expect(activeSession().title).toBe("newer"));
    expect(fake.storage.getItem(ACTIVE)).toBeNull();
    expect(sent).toEqual([]);
    // This window's own publication comes back and is ignored by the same rule.
    setActiveSession(record("mine", { updatedAt: 20 }), { sync: false });
    await Promise.resolve();
    await Promise.resolve();
    expect(activeSession().sessionId).toBe("mine");
  });
});

describe("list operations and the backend's list", () => {
  it("renaming to the generated title or to spaces removes the rename and answers false", () => {
    const r = startOrResumeSession({ gameId: "ffxiv", gameName: "FFXIV" });
    expect(renameSession(r.sessionId, "  Raid night ")).toBe(true);
    expect(activeSession().renamedTitle).toBe("Raid night");
    const generated = `FFXIV — ${new Date(50_000).getDate()} Jan`;
    expect(renameSession(r.sessionId, generated)).toBe(false);
    expect("renamedTitle" in activeSession()).toBe(false);
    expect(renameSession(r.sessionId, "   ")).toBe(false);
    expect(fake.storage.getItem(ACTIVE)).not.toContain("Raid night");
  });

  it("pins first, archives remotely, and touch moves to the front", () => {
    const remote = { setArchived: vi.fn(), remove: vi.fn() };
    registerSessionRemoteSync(remote);
    const a = startOrResumeSession({ gameId: "wow", gameName: "WoW" });
    vi.setSystemTime(60_000);
    const b = startOrResumeSession({ gameId: "wow", gameName: "WoW" }, { intent: "new" });
    setSessionPinned(a.sessionId, true);
    expect(sessionsForGame("wow").map((s) => s.sessionId)).toEqual([a.sessionId, b.sessionId]);
    archiveSession(b.sessionId);
    expect(sessionsForGame("wow").map((s) => s.sessionId)).toEqual([a.sessionId]);
    expect(remote.setArchived).toHaveBeenCalledWith(b.sessionId, true);
    const forgotten: string[] = [];
    linkSessionStore({ forgetHistory: (id) => void forgotten.push(id) });
    deleteSession(b.sessionId);
    expect(remote.remove).toHaveBeenCalledWith(b.sessionId);
    expect(forgotten).toEqual([b.sessionId]);
    expect(knownSessions().some((s) => s.sessionId === b.sessionId)).toBe(false);
    vi.setSystemTime(70_000);
    touchSession(a.sessionId);
    expect(knownSessions()[0]).toMatchObject({ sessionId: a.sessionId, updatedAt: 70_000 });
  });

  it("merging: an unknown archived session adds nothing, an unknown live one is added and counted", () => {
    expect(mergeServerSessions([{ id: "srv-a", gameId: null, archived: true, updatedAt: 5 }])).toBe(0);
    expect(mergeServerSessions([{ id: "srv-b", gameId: "wow", gameName: "WoW", agentId: null, updatedAt: 9 }])).toBe(1);
    expect(knownSessions()[0]).toMatchObject({ sessionId: "srv-b", title: "WoW session", source: "resume", createdAt: 9, updatedAt: 9, agentName: "Kavo" });
    expect(mergeServerSessions([{ id: "srv-b", gameId: "wow", archived: true }])).toBe(0);
    expect(knownSessions()[0]!.archived).toBe(true);
  });
});

describe("sync adapters", () => {
  it("the known list takes the valid records of a list; anything else empties it", () => {
    knownSessionsSyncAdapter.set([record("x"), { bad: 1 }]);
    expect(knownSessions().map((s) => s.sessionId)).toEqual(["x"]);
    expect(stored(KNOWN)).toHaveLength(1);
    knownSessionsSyncAdapter.set("junk");
    expect(knownSessions()).toEqual([]);
  });

  it("the active session ignores another, not newer session", () => {
    setActiveSession(record("cur", { updatedAt: 100 }), { sync: false });
    activeSessionSyncAdapter.set(record("other", { updatedAt: 100 }));
    expect(activeSession().sessionId).toBe("cur");
    activeSessionSyncAdapter.set(record("other", { updatedAt: 101 }));
    expect(activeSession().sessionId).toBe("other");
    expect(sent).toEqual([]);
    activeSessionSyncAdapter.remove();
    expect(fake.storage.getItem(ACTIVE)).toBeNull();
  });
});
