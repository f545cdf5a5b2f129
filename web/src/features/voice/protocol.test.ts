import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  activePressId,
  backendStatusPhase,
  cancelInFlight,
  currentTurnId,
  inputLimitNotice,
  lastError,
  lastErrorMessage,
  partialTranscript,
  questionText,
  responseText,
  setActivePressId,
  setCancelInFlight,
  setCurrentTurnId,
  setInputLimitNotice,
  setLastError,
  setLifecyclePhase,
  setQuestionText,
  setResponseText,
  setTurnPhase,
  turnPhase,
  wsStatus,
  setWsStatus,
} from "../turn/turn.store";
import type { AnswerPlayer, StreamFormat } from "./player";
import {
  currentWsPrimeGeneration,
  isTurnCancelled,
  linkProtocol,
  markTurnCancelled,
  normaliseSettingsPatch,
  primeWsSession,
  resetProtocolState,
  resetWsSessionPrime,
  sendControl,
  sendStartupSettingsPatch,
  sendWs,
  startWsListener,
} from "./protocol";

type Frame = Record<string, unknown>;

class FakePlayer implements AnswerPlayer {
  streamId = 0;
  playing = false;
  chunks: Array<{ bytes: number[]; sid: number }> = [];
  formats: StreamFormat[] = [];
  stops = 0;
  ended = 0;
  onPlaybackComplete: (() => void) | null = null;
  init = async () => {};
  unlock = async () => {};
  stop() {
    this.stops++;
    this.streamId++;
    this.playing = false;
  }
  beginStream(format: StreamFormat) {
    this.formats.push(format);
    return ++this.streamId;
  }
  pushPcm(bytes: Uint8Array, sid: number) {
    this.chunks.push({ bytes: [...bytes], sid });
  }
  endStream() {
    this.ended++;
    this.playing = true;
  }
  playOneShot() {}
  isPlaying() {
    return this.playing;
  }
  currentStreamId() {
    return this.streamId;
  }
  drain() {
    this.playing = false;
    this.onPlaybackComplete?.();
  }
}

let fake: FakeShell;
let sent: Frame[];
let player: FakePlayer;
let voiceAnswer: boolean;
let sessionStarts: number;
let pendingAsk: { request_id: string; host: string } | null;
let rode: string[];
let mirrored: Frame[];

async function frame(f: Frame | string): Promise<void> {
  await fake.emitFromNative("kavo://ws-control", typeof f === "string" ? f : JSON.stringify(f));
}

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(1_000_000);
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  mirrored = [];
  fake.handle("send_ws_control", (args) => {
    sent.push(JSON.parse(String(args.json)));
    return null;
  });
  player = new FakePlayer();
  voiceAnswer = true;
  sessionStarts = 0;
  pendingAsk = null;
  rode = [];
  resetProtocolState();
  linkProtocol({
    activeSessionId: () => "s1",
    sendSessionStart: async () => {
      sessionStarts++;
    },
    pendingAskForFrames: () => pendingAsk,
    askRodeOnTurn: (_s, id) => rode.push(id),
    voiceAnswerEnabled: () => voiceAnswer,
    player: () => player,
  });
  setTurnPhase("idle");
  setCurrentTurnId(null);
  setActivePressId(null);
  setCancelInFlight(false);
  setLastError(null);
  setResponseText("");
  setQuestionText("");
  setLifecyclePhase("idle");
  setInputLimitNotice(null);
  setWsStatus("connecting");
  await startWsListener({ playAudio: true });
  await fake.bridge("popup").listen("kavo://local-turn-phase", (e) => mirrored.push(e.payload as Frame));
});

afterEach(() => {
  resetProtocolState();
  fake.uninstall();
  vi.useRealTimers();
});

describe("sending", () => {
  it("adds the pending browser ask to answer-carrying frames only, and reports the ride after the send", async () => {
    pendingAsk = { request_id: "ask-1", host: "wiki.example" };
    await sendControl({ type: "turn.commit" });
    await sendControl({ type: "user.query.text", text: "hi", pending_browser_ask: { request_id: "own", host: "h" } });
    await sendControl({ type: "turn.start", press_id: "press-1", ts: 1 });
    expect(sent).toEqual([
      { type: "turn.commit", pending_browser_ask: { request_id: "ask-1", host: "wiki.example" } },
      { type: "user.query.text", text: "hi", pending_browser_ask: { request_id: "own", host: "h" } },
      { type: "turn.start", press_id: "press-1", ts: 1 },
    ]);
    expect(rode).toEqual(["ask-1"]);
  });

  it("a failed send rejects with the native text and reports no ride", async () => {
    pendingAsk = { request_id: "ask-1", host: "h" };
    fake.handle("send_ws_control", () => {
      throw "ws error: no ws credentials set";
    });
    await expect(sendControl({ type: "turn.commit" })).rejects.toBe("ws error: no ws credentials set");
    expect(rode).toEqual([]);
  });

  it.each([
    ["feedback for another turn is dropped", "t-2", "t-1", false],
    ["feedback for the current turn is sent", "t-1", "t-1", true],
    ["feedback with no current turn is sent", null, "t-1", true],
  ])("%s", async (_name, current, clicked, expected) => {
    setCurrentTurnId(current);
    sendWs({ type: "feedback", turn_id: clicked, sentiment: "good" });
    await settle();
    expect(sent.length === 1).toBe(expected);
  });

  it.each([
    ["empty record gives the defaults", {}, [false, true, 2, 0.02, 800]],
    [
      "values of the right type are kept",
      {
        auto_escalation_enabled: true,
        budget_caps_enabled: false,
        max_deep_research_per_session: 5,
        max_estimated_turn_cost_usd: 0.5,
        max_tts_chars_per_turn: 100,
      },
      [true, false, 5, 0.5, 100],
    ],
    [
      "wrong types fall back",
      {
        auto_escalation_enabled: "yes",
        budget_caps_enabled: 0,
        max_deep_research_per_session: "5",
        max_estimated_turn_cost_usd: null,
        max_tts_chars_per_turn: Infinity,
      },
      [false, true, 2, 0.02, 800],
    ],
  ])("settings patch: %s", (_name, config, expected) => {
    expect(Object.values(normaliseSettingsPatch(config))).toEqual(expected);
  });

  it("the start-up settings patch reads the local settings and swallows failures", async () => {
    fake.handle("local_config_get", () => ({ max_tts_chars_per_turn: 50 }));
    await sendStartupSettingsPatch();
    expect(sent[0]).toMatchObject({ type: "settings_patch", patch: { max_tts_chars_per_turn: 50 } });
    fake.handle("local_config_get", () => {
      throw "no config";
    });
    await expect(sendStartupSettingsPatch()).resolves.toBeUndefined();
    expect(sent).toHaveLength(1);
  });
});

describe("stale-turn guard", () => {
  it("drops late frames of a cancelled press and turn, but a trace event is judged by its turn id only", async () => {
    setCurrentTurnId("T");
    markTurnCancelled("P");
    expect(currentTurnId()).toBeNull();
    await frame({ type: "response_text", text: "late", turn_id: "T" });
    await frame({ type: "status", phase: "rag", press_id: "P" });
    await frame({ type: "answer.text", text: "late too", final: true, turn_id: "T" });
    expect(responseText()).toBe("");
    await frame({ type: "trace.event", trace_id: "x", stage: "rag", status: "ok", label: "RAG", ts: 1, press_id: "P" });
    await frame({ type: "trace.event", trace_id: "y", stage: "rag", status: "ok", label: "RAG", ts: 1, turn_id: "T" });
    const { traceRows } = await import("../turn/turn.store");
    const ids = traceRows().map((r) => r.id);
    expect(ids).toContain("backend.x");
    expect(ids).not.toContain("backend.y");
  });

  it("keeps the newest 32 presses: the 33rd cancel forgets the first", () => {
    for (let i = 1; i <= 33; i++) markTurnCancelled(`press-${i}`);
    expect(isTurnCancelled(null, "press-1")).toBe(false);
    expect(isTurnCancelled(null, "press-2")).toBe(true);
    expect(isTurnCancelled(null, "press-33")).toBe(true);
    expect(isTurnCancelled(null, null)).toBe(false);
  });
});

describe("incoming frames", () => {
  it.each<[string, Frame | string, () => void]>([
    ["unparsable payload", "{not json", () => expect(wsStatus()).toBe("connecting")],
    ["unknown type", { type: "mystery", text: "x" }, () => expect(responseText()).toBe("")],
    ["frame without a text type", { type: 7, text: "x" }, () => expect(responseText()).toBe("")],
    ["answer.text not final", { type: "answer.text", text: "x", final: false }, () => expect(responseText()).toBe("")],
    ["answer.text empty", { type: "answer.text", text: "", final: true }, () => expect(responseText()).toBe("")],
    ["response_text whose text is a number", { type: "response_text", text: 5 }, () => expect(responseText()).toBe("")],
    ["turn.phase starting counts as idle", { type: "turn.phase", phase: "starting" }, () => expect(turnPhase()).toBe("idle")],
    ["turn.phase without a phase is idle", { type: "turn.phase" }, () => expect(turnPhase()).toBe("idle")],
    [
      "error defaults",
      { type: "error", code: 42 },
      () => {
        expect(lastError()).toBe("unknown_error");
        expect(lastErrorMessage()).toBe("unknown_error");
        expect(turnPhase()).toBe("processing");
      },
    ],
    ["turn_no_speech ends the turn", { type: "error", code: "turn_no_speech" }, () => expect(turnPhase()).toBe("idle")],
    [
      "input limit with an unknown kind is ignored",
      { type: "input.limit_exceeded", limit_kind: "pixels", limit: 3 },
      () => expect(inputLimitNotice()).toBeNull(),
    ],
    [
      "input limit keeps typed members only",
      { type: "input.limit_exceeded", limit_kind: "text_chars", limit: "4", actual: 9, truncated_text: 1 },
      () => expect(inputLimitNotice()).toEqual({ limit_kind: "text_chars", limit: 0, actual: 9 }),
    ],
  ])("%s", async (_name, f, check) => {
    setTurnPhase("processing");
    await frame(f);
    check();
  });

  it("a response_text of another turn is late; one without a turn id is taken and clears the current turn", async () => {
    setCurrentTurnId("t-1");
    await frame({ type: "response_text", text: "other", turn_id: "t-2" });
    expect(responseText()).toBe("");
    await frame({ type: "response_text", text: "mine", turn_id: 17 });
    expect(responseText()).toBe("mine");
    expect(currentTurnId()).toBeNull();
  });

  it("a turn.cancelled for another press while no cancel is in flight keeps the turn", async () => {
    setTurnPhase("listening");
    setActivePressId("press-2");
    markTurnCancelled("press-2");
    setCancelInFlight(true);
    await frame({ type: "turn.cancelled", press_id: "press-1" });
    expect(turnPhase()).toBe("idle");
    setTurnPhase("listening");
    setActivePressId("press-3");
    await frame({ type: "turn.cancelled", press_id: "press-1" });
    expect(cancelInFlight()).toBe(false);
    expect(turnPhase()).toBe("listening");
    expect(activePressId()).toBe("press-3");
  });

  it("the answer watchdog idles a turn the backend never closed, unless audio plays", async () => {
    setTurnPhase("processing");
    setActivePressId("press-1");
    await frame({ type: "answer.text", text: "answer", final: true });
    vi.advanceTimersByTime(3999);
    expect(turnPhase()).toBe("processing");
    vi.advanceTimersByTime(1);
    expect(turnPhase()).toBe("idle");
    expect(activePressId()).toBeNull();

    setTurnPhase("processing");
    await frame({ type: "answer.text", text: "again", final: true });
    player.playing = true;
    vi.advanceTimersByTime(4000);
    expect(turnPhase()).toBe("processing");
  });
});

describe("tool requests", () => {
  it.each<[string, Frame, () => unknown, Frame]>([
    [
      "a true answer acks ok",
      { type: "tool.dispatch", action: "open", params: { a: 1 }, request_id: "r1" },
      () => true,
      { type: "tool_ack", request_id: "r1", ok: true },
    ],
    [
      "a false answer names the action",
      { type: "tool.dispatch", action: "volume", request_id: "r2" },
      () => false,
      { type: "tool_ack", request_id: "r2", ok: false, error: "dispatch_tool returned false for action=volume" },
    ],
    [
      "a failure carries its text",
      { type: "tool.dispatch", action: "x", request_id: "r3" },
      () => {
        throw "no such tool";
      },
      { type: "tool_ack", request_id: "r3", ok: false, error: "no such tool" },
    ],
  ])("%s", async (_name, f, answer, ack) => {
    const calls: Frame[] = [];
    fake.handle("dispatch_tool", (args) => {
      calls.push(args);
      return answer();
    });
    await frame(f);
    await settle();
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ action: f.action, requestId: f.request_id });
    expect(sent).toEqual([{ ...ack, ts: 1_000_000 }]);
  });

  it("a request without an id is answered with a fresh one; wrong-typed params become an empty object", async () => {
    const calls: Frame[] = [];
    fake.handle("dispatch_tool", (args) => (calls.push(args), true));
    await frame({ type: "tool.dispatch", action: "a", params: [1], request_id: 5 });
    await settle();
    expect(calls[0]!.params).toEqual({});
    expect(String(sent[0]!.request_id)).toMatch(/^[0-9a-f-]{36}$/);
    expect(sent[0]!.request_id).toBe(calls[0]!.requestId);
  });

  it("the overlay window does not run tool requests", async () => {
    resetProtocolState();
    const overlay = new FakeShell();
    overlay.install("popup");
    let ran = 0;
    overlay.handle("dispatch_tool", () => (ran++, true));
    await startWsListener({ playAudio: false });
    await overlay.emitFromNative("kavo://ws-control", JSON.stringify({ type: "tool.dispatch", action: "a" }));
    await settle();
    expect(ran).toBe(0);
    overlay.uninstall();
  });
});

describe("the hub's phase in the overlay", () => {
  it("a mirrored error brings its text, and the next phase takes it down", async () => {
    resetProtocolState();
    const overlay = new FakeShell();
    overlay.install("popup");
    await startWsListener({ playAudio: false });
    const echo = (payload: Record<string, unknown>) => overlay.emitFromNative("kavo://local-turn-phase", payload);
    await echo({ phase: "error", reason: "mic.lost", ts: 1, message: "audio error: device not found for given id" });
    expect(turnPhase()).toBe("error");
    expect(lastError()).toBe("audio error: device not found for given id");
    await echo({ phase: "idle", reason: "start-failed.released", ts: 2 });
    expect(turnPhase()).toBe("idle");
    expect(lastError()).toBeNull();
    // An error of the overlay's own stays.
    setLastError("own");
    await echo({ phase: "listening", reason: "hotkey.ready", ts: 3 });
    expect(lastError()).toBe("own");
    overlay.uninstall();
  });
});

describe("a new press shows only what belongs to it", () => {
  it.each([
    ["a hotkey turn's microphone running", { phase: "listening", reason: "hotkey.ready" }],
    ["a question asked over the answer", { phase: "idle", reason: "barge-in.reset" }],
    ["an on-screen start", { phase: "starting", reason: "startVoiceTurn" }],
  ])("in the overlay, the hub's %s takes down the previous turn's question and answer", async (_name, mirrored) => {
    resetProtocolState();
    const overlay = new FakeShell();
    overlay.install("popup");
    await startWsListener({ playAudio: false });
    const backend = (f: Frame) => overlay.emitFromNative("kavo://ws-control", JSON.stringify(f));
    await backend({ type: "user.query", text: "the old question" });
    await backend({ type: "response_text", text: "the old answer", turn_id: "t-old" });
    await backend({ type: "status", phase: "tts" });
    await overlay.emitFromNative("kavo://partial-transcript", { text: "the old partial" });
    expect(questionText()).toBe("the old question");
    // Already in the phase or not, the new turn starts clean.
    setTurnPhase(mirrored.phase as never);
    await overlay.emitFromNative("kavo://local-turn-phase", { ...mirrored, ts: 5 });
    expect([questionText(), partialTranscript(), responseText(), currentTurnId(), backendStatusPhase()]).toEqual(["", "", "", null, null]);
    // The turn's own frames still show.
    await backend({ type: "user.query", text: "the new question" });
    expect(questionText()).toBe("the new question");
    overlay.uninstall();
  });
});

describe("answer audio", () => {
  const chunk = (bytes: number[]) => fake.emitFromNative("kavo://tts-chunk", btoa(String.fromCharCode(...bytes)));

  it.each([
    [{}, 22050],
    [{ sample_rate: 0 }, 22050],
    [{ sample_rate: "16000" }, 22050],
    [{ sample_rate: 24000 }, 24000],
  ])("tts.start %j opens a %i Hz stream", async (members, rate) => {
    await frame({ type: "tts.start", ...members });
    expect(player.formats).toEqual([{ codec: "pcm16", sampleRate: rate, channels: 1 }]);
    expect(turnPhase()).toBe("speaking");
  });

  it("feeds chunks to the open stream and drops them after a cancel or when voice answers are off", async () => {
    await frame({ type: "tts.start" });
    await chunk([1, 2, 3]);
    await fake.emitFromNative("kavo://tts-chunk", "%%%not base64");
    setCancelInFlight(true);
    await chunk([4]);
    setCancelInFlight(false);
    setActivePressId("press-9");
    markTurnCancelled("press-9");
    await chunk([5]);
    expect(player.chunks).toEqual([{ bytes: [1, 2, 3], sid: 1 }]);

    voiceAnswer = false;
    setTurnPhase("processing");
    await frame({ type: "tts.start" });
    expect(turnPhase()).toBe("processing");
  });

  it("an idle phase while the answer plays is deferred, then the drain ends speaking and tells the overlay", async () => {
    setTurnPhase("processing");
    await frame({ type: "tts.start" });
    await frame({ type: "tts.done" });
    await frame({ type: "turn.phase", phase: "idle" });
    expect(turnPhase()).toBe("speaking");
    player.drain();
    expect(turnPhase()).toBe("idle");
    await settle();
    expect(mirrored.map((m) => [m.phase, m.reason])).toEqual([
      ["speaking", "deferred-idle-overlay-echo"],
      ["idle", "playback-complete-overlay-echo"],
    ]);
  });

  it("with voice answers off, the backend's idle is not held back by the muted stream", async () => {
    voiceAnswer = false;
    setTurnPhase("processing");
    await frame({ type: "tts.start" });
    await frame({ type: "tts.done" });
    expect(player.isPlaying()).toBe(true);
    await frame({ type: "turn.phase", phase: "idle" });
    expect(turnPhase()).toBe("idle");
  });

  it("with the backend still generating, the drain moves speaking to processing", async () => {
    await frame({ type: "turn.lifecycle", turn_id: "t1", phase: "generating" });
    await frame({ type: "tts.start" });
    await frame({ type: "tts.done" });
    player.drain();
    expect(turnPhase()).toBe("processing");
  });

  it("the backstop re-arms while the player claims to play and forces the next phase at the deadline", async () => {
    await frame({ type: "tts.start" });
    await frame({ type: "tts.done" });
    player.onPlaybackComplete = null;
    vi.advanceTimersByTime(10000);
    expect(turnPhase()).toBe("speaking");
    vi.advanceTimersByTime(110000);
    expect(turnPhase()).toBe("speaking");
    vi.advanceTimersByTime(5000);
    expect(turnPhase()).toBe("idle");
  });

  it("a second stream makes the first one's completion and backstop harmless", async () => {
    await frame({ type: "tts.start" });
    await frame({ type: "tts.done" });
    const firstComplete = player.onPlaybackComplete!;
    await frame({ type: "tts.start" });
    firstComplete();
    vi.advanceTimersByTime(10000);
    expect(turnPhase()).toBe("speaking");
  });
});

describe("ws prime", () => {
  it("sends one session start per generation; a wiring from an ended generation sends none", async () => {
    const g = currentWsPrimeGeneration();
    await primeWsSession(g);
    await primeWsSession(g);
    expect(sessionStarts).toBe(1);
    resetWsSessionPrime();
    await primeWsSession(g);
    expect(sessionStarts).toBe(1);
    await primeWsSession();
    expect(sessionStarts).toBe(2);
  });
});
