import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { linkTurnSessions, recordAnswer, sessionTurns, setSessionTurns, type SessionHistoryTurn } from "../turn/turn.store";
import {
  applyHistoryPage,
  forgetSessionHistory,
  heldSessionTurns,
  historyHasMore,
  loadSessionHistory,
  NO_TURN_INDEX,
  registerHistoryPersistence,
  renderedSessionTurns,
  requestHistoryPage,
  resetSessionHistory,
  turnsFromPage,
  type HistoryPageItem,
} from "./sessionHistory.store";

const S = "session-abcdef123";
let fake: FakeShell;
let files: Map<string, string>;
let frames: Array<Record<string, unknown>>;
let warnings: unknown[][];

const turn = (id: string, ts: number, extra: Partial<SessionHistoryTurn> = {}): SessionHistoryTurn => ({
  turnId: id,
  sessionId: S,
  question: `q ${id}`,
  answer: `a ${id}`,
  sources: [],
  ts,
  ...extra,
});
const saves = () => fake.invokes.filter((i) => i.cmd === "session_history_save");
const pageRequests = () => frames.filter((f) => f.type === "session.history.request");

beforeEach(() => {
  vi.useFakeTimers({ now: 10_000_000 });
  fake = new FakeShell();
  fake.install("main");
  files = new Map();
  frames = [];
  warnings = [];
  fake.handle("session_history_get", (a) => files.get(String(a.sessionId)) ?? "[]");
  fake.handle("session_history_save", (a) => {
    files.set(String(a.sessionId), String(a.turnsJson));
    return null;
  });
  fake.handle("send_ws_control", (a) => {
    frames.push(JSON.parse(String(a.json)));
    return null;
  });
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args));
  resetSessionHistory();
  setSessionTurns([]);
  linkTurnSessions({ activeSessionId: () => S, markSessionUsed: () => {}, persistSession: () => {} });
});
afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("saving", () => {
  it("ten recorded turns within 800 ms cause one save of all of them", async () => {
    registerHistoryPersistence();
    for (let i = 0; i < 10; i++) {
      recordAnswer(`answer ${i}`, null, `t${i}`);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(800);
    expect(saves()).toHaveLength(1);
    const saved = JSON.parse(files.get(S)!) as SessionHistoryTurn[];
    expect(saved.map((t) => t.turnId)).toEqual(["t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"]);
  });

  it("a window that never registered (the overlay) saves nothing", async () => {
    recordAnswer("x", null, "t1");
    applyHistoryPage(S, [{ turnIndex: 1, role: "assistant", content: "y" }], false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves()).toHaveLength(0);
  });

  it("a failed save is a non-fatal warning", async () => {
    registerHistoryPersistence();
    fake.handle("session_history_save", () => {
      throw "disk full";
    });
    recordAnswer("x", null, "t1");
    await vi.advanceTimersByTimeAsync(800);
    expect(warnings).toEqual([["[session-history] persist failed (non-fatal):", "disk full"]]);
  });

  it("a deleted session's file is emptied and its turns leave memory", async () => {
    registerHistoryPersistence();
    recordAnswer("x", null, "t1");
    await forgetSessionHistory(S);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves().map((s) => s.args)).toEqual([{ sessionId: S, turnsJson: "[]" }]);
    expect(heldSessionTurns(S)).toEqual([]);
  });
});

describe("loading", () => {
  it("keeps the valid saved turns and asks the backend for nothing", async () => {
    files.set(S, JSON.stringify([turn("a", 1), { turnId: 5, sessionId: S, ts: 1 }, "x", turn("b", 2)]));
    await loadSessionHistory(S);
    expect(sessionTurns().map((t) => t.turnId)).toEqual(["a", "b"]);
    expect(pageRequests()).toHaveLength(0);
  });

  it.each([
    ["an empty file", "[]"],
    ["no valid turn", JSON.stringify([{ turnId: "x" }])],
    ["not an array", JSON.stringify({ turns: [] })],
  ])("%s asks for one page; a second call before the answer sends nothing", async (_n, text) => {
    files.set(S, text);
    await loadSessionHistory(S);
    await loadSessionHistory(S);
    expect(pageRequests()).toEqual([
      { type: "session.history.request", session_id: S, before_turn_index: NO_TURN_INDEX, limit: 25 },
    ]);
  });

  it("an unreadable file is a non-fatal warning and changes nothing", async () => {
    files.set(S, "{not json");
    setSessionTurns([turn("kept", 1)]);
    await loadSessionHistory(S);
    expect(warnings[0]![0]).toBe("[session-history] hydrate failed (non-fatal):");
    expect(sessionTurns().map((t) => t.turnId)).toEqual(["kept"]);
  });

  it("a known turn without an index gains the incoming index and keeps its fields", async () => {
    setSessionTurns([turn("a", 5, { question: "mine" })]);
    files.set(S, JSON.stringify([turn("a", 9, { question: "theirs", turnIndex: 4 })]));
    await loadSessionHistory(S);
    expect(sessionTurns()).toEqual([turn("a", 5, { question: "mine", turnIndex: 4 })]);
  });

  it("outside the desktop shell nothing is read, saved or requested", async () => {
    fake.uninstall();
    registerHistoryPersistence();
    await loadSessionHistory(S);
    await requestHistoryPage(S);
    recordAnswer("x", null, "t1");
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.invokes).toEqual([]);
  });
});

describe("pages", () => {
  it.each<[string, HistoryPageItem[], Array<Partial<SessionHistoryTurn>>]>([
    [
      "user, assistant, assistant, user: question with answer, answer only, question only",
      [
        { turnIndex: 5, role: "user", content: "q5" },
        { turnIndex: 2, role: "assistant", content: "a2", turnId: "T1", ts: 20 },
        { turnIndex: 1, role: "user", content: "q1", ts: 10 },
        { turnIndex: 4, role: "assistant", content: "a4" },
      ],
      [
        { turnId: "T1", question: "q1", answer: "a2", ts: 20, turnIndex: 1 },
        { turnId: "pg-session--4", question: "", answer: "a4", ts: 0, turnIndex: 4 },
        { turnId: "pg-session--5", question: "q5", answer: "", ts: 0, turnIndex: 5 },
      ],
    ],
    [
      "a user item's id and time when the answer has none",
      [
        { turnIndex: 7, role: "user", content: "q", turnId: "U", ts: 3 },
        { turnIndex: 8, role: "assistant", content: "a" },
      ],
      [{ turnId: "U", question: "q", answer: "a", ts: 3, turnIndex: 7 }],
    ],
    ["a system item is an answer without question", [{ turnIndex: 0, role: "system", content: "s" }], [{ question: "", answer: "s" }]],
  ])("%s", (_n, items, want) => {
    const got = turnsFromPage(S, items);
    expect(got).toHaveLength(want.length);
    want.forEach((w, i) => expect(got[i]).toMatchObject({ sessionId: S, sources: [], origin: "pg", ...w }));
  });

  it("a page answer frees the request, and has_more false ends paging", async () => {
    await requestHistoryPage(S);
    applyHistoryPage(S, [], true);
    await requestHistoryPage(S);
    expect(pageRequests()).toHaveLength(2);
    applyHistoryPage(S, [], false);
    expect(historyHasMore(S)).toBe(false);
    await requestHistoryPage(S);
    expect(pageRequests()).toHaveLength(2);
  });

  it("a failing request is a warning and the next scroll asks again", async () => {
    fake.handle("send_ws_control", () => {
      throw "socket closed";
    });
    await requestHistoryPage(S);
    expect(warnings[0]).toEqual(["[session-history] history request failed (non-fatal):", "socket closed"]);
    fake.handle("send_ws_control", (a) => {
      frames.push(JSON.parse(String(a.json)));
      return null;
    });
    await requestHistoryPage(S);
    expect(pageRequests()).toHaveLength(1);
  });

  it("with 200 turns in memory, a paged-in page stays and the next request goes below it", async () => {
    registerHistoryPersistence();
    setSessionTurns(Array.from({ length: 200 }, (_, i) => turn(`live-${i}`, 1_000 + i, { turnIndex: 100 + i })));
    await requestHistoryPage(S);
    expect(pageRequests()[0]!.before_turn_index).toBe(100);
    const page = Array.from({ length: 25 }, (_, i) => ({ turnIndex: 75 + i, role: "assistant", content: `old ${i}`, ts: 500 + i }));
    applyHistoryPage(S, page, true);

    expect(sessionTurns().filter((t) => t.sessionId === S)).toHaveLength(200);
    expect(heldSessionTurns(S)).toHaveLength(225);
    expect(renderedSessionTurns(S)).toHaveLength(225);
    expect(renderedSessionTurns(S)[0]!.answer).toBe("old 0");

    await requestHistoryPage(S);
    expect(pageRequests().map((f) => f.before_turn_index)).toEqual([100, 75]);
    await vi.advanceTimersByTimeAsync(800);
    expect((JSON.parse(files.get(S)!) as unknown[]).length).toBe(225);
  });

  it("the same page twice adds nothing the second time", () => {
    const page = [{ turnIndex: 3, role: "assistant", content: "x", turnId: "X" }];
    applyHistoryPage(S, page, true);
    applyHistoryPage(S, page, true);
    expect(heldSessionTurns(S)).toHaveLength(1);
  });
});
