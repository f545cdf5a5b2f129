// Agent settings for a game over the real session store and the hub's session seed: the game's
// session becomes active first, and the next session.start carries the change.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { buildSessionSeed, type SeedGame } from "../hub/hubPrefs";
import { createSessionRecord } from "../sessions/sessionRecord";
import { activeSession, knownSessions, linkSessionStore, loadSessionStore, recentSessionsForGame, setActiveSession } from "../sessions/sessions.store";
import { applyGameAgentPatch, gameAgentPatcher } from "./gameAgentPatch";

let fake: FakeShell;
let sent: Array<Record<string, unknown>>;
const elden: SeedGame = { id: "elden-ring", name: "Elden Ring", accent: "#c79042" };
const seedFor = (game: SeedGame, mode: Parameters<typeof buildSessionSeed>[1], source: string) =>
  buildSessionSeed(game, mode, source, undefined, { recent: recentSessionsForGame(game.id)[0], modelRouteUsedId: null, sttMode: "Cloud" });
const starts = () => sent.filter((f) => f.type === "session.start");
const lastConfig = () => starts().at(-1)!.session_config as Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  linkSessionStore({
    notifyLocalChange: () => {},
    sendControl: async (json) => void sent.push(JSON.parse(json) as Record<string, unknown>),
    loadHistory: () => {},
    configExtras: () => ({}),
  });
  loadSessionStore();
  setActiveSession(createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 1000), { sync: false });
});
afterEach(() => fake.uninstall());

describe("applyGameAgentPatch", () => {
  it("creates the game's session when it has none, then stores the change on it", () => {
    const other = activeSession().sessionId;
    const result = applyGameAgentPatch(elden, { responseMode: "Deep" }, "Screenshot", seedFor);
    expect(result).toBe(activeSession());
    expect(activeSession()).toMatchObject({ gameId: "elden-ring", gameName: "Elden Ring", responseMode: "Deep", behaviorMode: "Screenshot", source: "profile" });
    expect(activeSession().sessionId).not.toBe(other);
    expect(lastConfig()).toMatchObject({ game_id: "elden-ring", response_mode: "Deep" });
  });

  it("resumes the game's newest session instead of starting another", () => {
    const mine = { ...createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring", personaMode: "Beginner" }, [], 2000), sessionId: "elden-1" };
    setActiveSession(mine, { sync: false });
    setActiveSession(createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 3000), { sync: false });
    const before = knownSessions().length;
    gameAgentPatcher(seedFor)(elden, { responseMode: "Deep" }, "Hotkey");
    expect(activeSession()).toMatchObject({ sessionId: "elden-1", personaMode: "Beginner", responseMode: "Deep" });
    expect(knownSessions()).toHaveLength(before);
    expect(lastConfig()).toMatchObject({ session_id: "elden-1", response_mode: "Deep" });
  });

  it("patches the active session in place when it is the game's already", () => {
    applyGameAgentPatch(elden, { personaMode: "Concise" }, "Hotkey", seedFor);
    const id = activeSession().sessionId;
    const count = knownSessions().length;
    let seeded = 0;
    applyGameAgentPatch(elden, { responseMode: "Guided" }, "Always on", (g, m, s) => (seeded++, seedFor(g, m, s)));
    expect(seeded).toBe(0);
    expect(activeSession()).toMatchObject({ sessionId: id, personaMode: "Concise", responseMode: "Guided", behaviorMode: "Hotkey" });
    expect(knownSessions()).toHaveLength(count);
  });
});
