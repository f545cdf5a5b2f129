import { describe, expect, it } from "vitest";
import {
  detectorLine,
  featuredGame,
  formatAgo,
  formatUptime,
  labelText,
  lastPlayedLabel,
  matchCandidateToEntry,
  nativeErrorText,
  nudgeGame,
  readRunningActivity,
  runningLabel,
  runtimeGameForTurn,
  topRunningCandidate,
  unknownRunningCandidates,
  updateRunningActivity,
  type GameCandidate,
  type GameDetectionSnapshot,
} from "./detection";
import type { GameLibraryEntry } from "./library";

const MIN = 60_000;
const HOUR = 60 * MIN;

const candidate = (fields: Partial<GameCandidate>): GameCandidate => ({ status: "running", confidence: 0.9, source: "process", ...fields });
const snap = (candidates: GameCandidate[], errors: string[] = []): GameDetectionSnapshot => ({ scanned_at: 5, platform: "linux", candidates, errors });
const entry = (id: string, fields: Partial<GameLibraryEntry> = {}): GameLibraryEntry => ({
  id,
  igdbId: null,
  slug: id,
  displayName: id,
  source: "manual",
  supportStatus: "universal",
  libraryStatus: "added",
  processBindings: [],
  installPaths: [],
  launchTarget: null,
  addedAt: 1,
  updatedAt: 1,
  ...fields,
});

describe("candidates", () => {
  const s = snap([
    candidate({ game_id: "a", confidence: 0.7 }),
    candidate({ status: "unknown_running", process_name: "x", confidence: 0.4 }),
    candidate({ game_id: "b", confidence: 0.95 }),
    candidate({ status: "unknown_running", process_name: "y", confidence: 0.6 }),
    candidate({ game_id: "c", status: "installed", confidence: 0.99 }),
  ]);
  it("the top running one is the most confident running one", () => {
    expect(topRunningCandidate(s)?.game_id).toBe("b");
    expect(topRunningCandidate(snap([candidate({ status: "installed" })]))).toBeUndefined();
  });
  it("unknown processes come most confident first", () => {
    expect(unknownRunningCandidates(s).map((c) => c.process_name)).toEqual(["y", "x"]);
  });
  it("a candidate matches an entry by Steam app or by name in another case", () => {
    const entries = [entry("dota", { launchTarget: { kind: "steam_uri", steamAppId: 570, uri: "" } }), entry("eldenring", { displayName: " Elden Ring " })];
    expect(matchCandidateToEntry(entries, candidate({ steam_app_id: 570, game_name: "Other" }))?.id).toBe("dota");
    expect(matchCandidateToEntry(entries, candidate({ game_name: "ELDEN RING" }))?.id).toBe("eldenring");
    expect(matchCandidateToEntry(entries, candidate({ game_name: "Portal" }))).toBeUndefined();
  });
});

describe("updateRunningActivity", () => {
  const now = 10 * HOUR;
  const cases: Array<[string, { since: number; lastConfirmedAt: number; real?: true } | undefined, number | undefined, object]> = [
    ["a known start time", undefined, now - HOUR, { since: now - HOUR, lastConfirmedAt: now, real: true }],
    ["a start time in the future", undefined, now + 1, { since: now, lastConfirmedAt: now }],
    ["seen again 59 s after its confirmation", { since: now - HOUR, lastConfirmedAt: now - 59_000 }, undefined, { since: now - HOUR, lastConfirmedAt: now }],
    ["seen again 61 s after it", { since: now - HOUR, lastConfirmedAt: now - 61_000 }, undefined, { since: now, lastConfirmedAt: now }],
    ["a previous since in the future", { since: now + 5, lastConfirmedAt: now - 1000 }, undefined, { since: now, lastConfirmedAt: now }],
    ["a real record seen without a start time", { since: now - HOUR, lastConfirmedAt: now - 1000, real: true }, undefined, { since: now - HOUR, lastConfirmedAt: now }],
  ];
  it.each(cases)("%s", (_n, prev, startedAt, expected) => {
    const next = updateRunningActivity(prev ? { g: prev } : {}, [startedAt === undefined ? { id: "g" } : { id: "g", startedAt }], now);
    expect(next).toEqual({ g: expected });
  });

  it("keeps only the games running now", () => {
    expect(updateRunningActivity({ old: { since: 1, lastConfirmedAt: 2 } }, [], 5)).toEqual({});
  });

  it("reads stored records tolerantly", () => {
    expect(
      readRunningActivity({ a: { since: 1, lastConfirmedAt: 2, real: true }, b: { since: 1, lastConfirmedAt: 2, real: "yes" }, c: { since: "1", lastConfirmedAt: 2 }, d: null }),
    ).toEqual({ a: { since: 1, lastConfirmedAt: 2, real: true }, b: { since: 1, lastConfirmedAt: 2 } });
    expect(readRunningActivity([1])).toEqual({});
  });
});

describe("texts", () => {
  it.each([
    [30_000, "<1m"],
    [45 * MIN, "45m"],
    [120 * MIN, "2h"],
    [125 * MIN, "2h 5m"],
  ])("an uptime of %i ms reads %j", (ms, text) => {
    expect(formatUptime(ms)).toBe(text);
  });

  it.each([
    ["no record", undefined, "Detected now"],
    ["a fresh guess", { since: 1000 - 30_000, lastConfirmedAt: 1000 }, "Detected just now"],
    ["an older guess", { since: 1000 - 5 * MIN, lastConfirmedAt: 1000 }, "Detected for 5m"],
    ["a real start", { since: 1000 - 10_000, lastConfirmedAt: 1000, real: true as const }, "Running for <1m"],
  ])("running label of %s", (_n, record, text) => {
    expect(labelText(runningLabel(record, 1000))).toBe(text);
  });

  it.each([
    [undefined, "never"],
    [0, "never"],
    [-30_000, "just now"],
    [-59 * MIN, "59m ago"],
    [-23 * HOUR, "23h ago"],
    [-25 * HOUR, "1 day ago"],
    [-49 * HOUR, "2 days ago"],
  ])("%s ms from now was %j", (offset, text) => {
    const now = 100 * HOUR;
    expect(formatAgo(offset === undefined || offset === 0 ? offset : now + offset, now)).toBe(text);
  });

  it("last played takes the later of launch and running", () => {
    const now = 100 * HOUR;
    expect(labelText(lastPlayedLabel(entry("g", { lastLaunchedAt: now - 3 * HOUR, lastSeenRunningAt: now - 2 * MIN }), now))).toBe("Last played 2m ago");
    expect(labelText(lastPlayedLabel(entry("g"), now))).toBe("Never played");
  });

  it.each([
    ["not_an_exe", "only .exe files can be linked"],
    ["executable_not_bound", "it was linked on another computer: use Set executable to link it on this one"],
    ["validation:denylisted:steam.exe", "steam.exe is a system tool, not a game"],
    ["validation:in_system_directory", "files inside Windows system folders can't be used"],
    ["invalid_uri:ftp://x", "the launch link is malformed (ftp://x)"],
    ["spawn_failed:shellexecute_failed:2", "Windows refused to start it (shellexecute_failed:2)"],
    ["denylisted:", "denylisted:"],
    ["something else", "something else"],
  ])("the native error %j reads %j", (error, text) => {
    expect(nativeErrorText(error)).toBe(text);
  });

  it("the detector line follows the shell, the first snapshot and its errors", () => {
    expect(detectorLine(false, null).state).toBe("unavailable");
    expect(detectorLine(true, null).state).toBe("checking");
    const ready = detectorLine(true, snap([candidate({}), candidate({ status: "launchable" }), candidate({ status: "installed" })]));
    expect([ready.state, labelText(ready.label), labelText(ready.detail)]).toEqual(["ready", "1 running", "2 installed"]);
    const unknown = detectorLine(true, snap([candidate({ status: "unknown_running" })], ["steam: unreadable"]));
    expect([unknown.state, labelText(unknown.label), labelText(unknown.detail)]).toEqual(["unavailable", "No game running", "1 unknown processes"]);
  });
});

describe("nudge", () => {
  const base = {
    activeSessionGameId: null,
    entries: [entry("a"), entry("b"), entry("h", { hidden: true })],
    isSuppressed: (id: string) => id === "s",
    answeredId: null,
  };
  const sure = (id: string, confidence = 0.9) => candidate({ game_id: id, confidence });
  it.each([
    ["one sure running game", [sure("a")], {}, "a"],
    ["two running at 0.9", [sure("a"), sure("b")], {}, undefined],
    ["one below 0.85", [sure("a", 0.84)], {}, undefined],
    ["one sure and one unsure", [sure("a"), sure("b", 0.5)], {}, "a"],
    ["a suppressed game", [sure("s")], { entries: [entry("s")] }, undefined],
    ["a hidden game", [sure("h")], {}, undefined],
    ["a game without an entry", [sure("zz")], {}, undefined],
    ["the game already answered", [sure("a")], { answeredId: "a" }, undefined],
    ["a session with a game", [sure("a")], { activeSessionGameId: "b" }, undefined],
  ])("%s", (_n, candidates, extra, id) => {
    expect(nudgeGame({ ...base, snapshot: snap(candidates), ...extra })?.id).toBe(id);
  });
});

describe("featured game and the voice turn's game", () => {
  const entries = [
    entry("hidden", { hidden: true }),
    entry("old", { lastLaunchedAt: 50 }),
    entry("recent", { lastSeenRunningAt: 90 }),
    entry("tie", { lastSeenRunningAt: 90 }),
  ];
  it("the newest running game not hidden, else the last played one", () => {
    expect(featuredGame({ hidden: { since: 30, lastConfirmedAt: 30 }, old: { since: 10, lastConfirmedAt: 30 } }, entries)).toEqual({ id: "old", kind: "running" });
    expect(featuredGame({}, entries)).toEqual({ id: "recent", kind: "last_played" });
    expect(featuredGame({}, [entry("x")])).toBeUndefined();
  });

  const activity = { new: { since: 500, lastConfirmedAt: 600 }, older: { since: 300, lastConfirmedAt: 600 }, nosession: { since: 700, lastConfirmedAt: 700 } };
  const turn = (activeGameId: string | null, lastExplicitNavAt = 0) =>
    runtimeGameForTurn({ activeGameId, activity, entries: [], hasLiveSession: (id) => id !== "nosession", lastExplicitNavAt });
  it.each([
    ["a session without a game is kept", null, 0, undefined],
    ["a session whose game runs is kept", "older", 0, undefined],
    ["otherwise the newest running game with a session", "elsewhere", 0, "new"],
    ["not one that started before the last navigation", "elsewhere", 550, undefined],
  ])("%s", (_n, active, nav, id) => {
    expect(turn(active, nav)).toBe(id);
  });
});
