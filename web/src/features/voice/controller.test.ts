import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  activePressId,
  backendStatusPhase,
  cancelInFlight,
  currentTurnId,
  partialTranscript,
  responseText,
  lastError,
  lastErrorMessage,
  questionText,
  setActivePressId,
  setCancelInFlight,
  setLastError,
  setQuestionText,
  setTurnPhase,
  setVoiceGuardMessage,
  turnPhase,
  voiceGuardMessage,
} from "../turn/turn.store";
import { listen } from "../../native/bridge";
import {
  cancelVoiceTurn,
  cycleBehaviorMode,
  installHotkeyHandlers,
  linkController,
  resetControllerState,
  runtimeBehaviorMode,
  setLocalModelState,
  setRuntimeBehaviorMode,
  setRuntimeSttMode,
} from "./controller";
import { isTurnCancelled, linkProtocol, resetProtocolState, startWsListener } from "./protocol";

type Frame = Record<string, unknown>;

let fake: FakeShell;
let sent: Frame[];
let calls: string[];
let startMicAnswers: Array<() => unknown>;
let gates: Array<() => void>;
let localAnswer: () => unknown;
let stopHandlers: () => void;

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

const press = (id: string, ts = 1000) => fake.emitFromNative("kavo://hotkey-pressed", { press_id: id, ts });
const release = (id: string) => fake.emitFromNative("kavo://hotkey-released", { press_id: id, ts: 2000 });
const types = () => sent.map((f) => f.type);

// Presses the key and lets the held microphone start.
async function pressAndStartMic(id: string): Promise<void> {
  await press(id);
  await settle();
  gates.shift()!();
  await settle();
}

// A whole hold: the key goes down, the microphone starts, the key comes up.
async function pressAndRelease(id: string): Promise<void> {
  await pressAndStartMic(id);
  await release(id);
  await settle();
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(1_000);
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  calls = [];
  gates = [];
  startMicAnswers = [];
  localAnswer = () => ({ text: "hello", segment_count: 1 });
  fake.handle("send_ws_control", (args) => (sent.push(JSON.parse(String(args.json))), null));
  for (const cmd of ["snapshot_pre_roll_on_press", "stop_mic", "reset_local_stt_cancel", "cancel_local_stt", "hotkey_apply_bindings"]) {
    fake.handle(cmd, () => (calls.push(cmd), null));
  }
  fake.handle("start_mic", () => {
    calls.push("start_mic");
    const answer = startMicAnswers.shift();
    if (answer) return answer();
    // Held until the test lets the microphone start.
    return new Promise<null>((resolve) => gates.push(() => resolve(null)));
  });
  fake.handle("commit_local_stt", (args) => (calls.push(`commit_local_stt:${JSON.stringify(args)}`), localAnswer()));
  resetProtocolState();
  resetControllerState();
  linkProtocol({ activeSessionId: () => "s1", player: () => null });
  linkController({
    activeSessionId: () => "s1",
    sendSessionStart: async () => void sent.push({ type: "session.start" }),
    hotkeyBindings: () => ({ ask_combo: "Ctrl+Space", stop_combo: "Ctrl+Escape", cycle_combo: "Ctrl+KeyM" }),
    comboFromKeyEvent: (e) => (e.ctrlKey ? `Ctrl+${e.code}` : e.code),
  });
  setTurnPhase("idle");
  setActivePressId(null);
  setCancelInFlight(false);
  setLastError(null);
  stopHandlers = await installHotkeyHandlers();
});

afterEach(() => {
  stopHandlers();
  resetControllerState();
  resetProtocolState();
  fake.uninstall();
  vi.useRealTimers();
});

describe("hotkey turn", () => {
  it("press then release: session.start, turn.start, microphone, then turn.commit", async () => {
    await press("press-1");
    expect(turnPhase()).toBe("starting");
    await settle();
    gates.shift()!();
    await settle();
    expect(turnPhase()).toBe("listening");
    await release("press-1");
    await settle();
    expect(types()).toEqual(["session.start", "turn.start", "turn.commit"]);
    expect(sent[1]).toEqual({ type: "turn.start", press_id: "press-1", ts: 1000 });
    expect(calls).toEqual(["hotkey_apply_bindings", "snapshot_pre_roll_on_press", "start_mic", "stop_mic"]);
    expect(turnPhase()).toBe("sending_query");
  });

  it("a turn's steps are all asked for at once, in order, before any has answered", async () => {
    const order: string[] = [];
    const answers: Array<() => void> = [];
    const held = (step: string) =>
      new Promise<null>((resolve) => answers.push(() => (order.push(`${step} done`), resolve(null))));
    fake.handle("snapshot_pre_roll_on_press", () => (order.push("snapshot asked"), held("snapshot")));
    fake.handle("send_ws_control", (args) => {
      const frame = JSON.parse(String(args.json)) as { type: string };
      order.push(`${frame.type} asked`);
      return held(frame.type);
    });
    fake.handle("start_mic", () => (order.push("start_mic asked"), held("start_mic")));
    linkController({ sendSessionStart: () => (order.push("session.start asked"), held("session.start").then(() => {})) });
    await press("press-1");
    await settle();
    expect(order).toEqual(["session.start asked", "snapshot asked", "turn.start asked", "start_mic asked"]);
    expect(turnPhase()).toBe("starting");
    for (const answer of answers.splice(0)) answer();
    await settle();
    expect(turnPhase()).toBe("listening");
  });

  it("a refused turn.start ends the turn in its error and closes the microphone once its start has answered", async () => {
    fake.handle("send_ws_control", (args) => {
      const frame = JSON.parse(String(args.json)) as { type: string };
      if (frame.type === "turn.start") throw "ws connect failed: connect failed: refused";
      sent.push(frame);
      return null;
    });
    await press("press-1");
    await settle();
    // The refusal has come, the microphone's start not yet: nothing to close so far.
    expect(turnPhase()).toBe("starting");
    expect(calls).not.toContain("stop_mic");
    gates.shift()!();
    await settle();
    expect(turnPhase()).toBe("error");
    expect(lastError()).toContain("ws connect failed: connect failed: refused");
    expect(calls.slice(calls.indexOf("start_mic"))).toEqual(["start_mic", "stop_mic"]);
    expect(types()).toEqual(["session.start", "turn.cancel"]);
  });

  it("the previous turn's question leaves the card as a new press starts, also as a barge-in", async () => {
    setQuestionText("what was asked before");
    await press("press-1");
    expect(questionText()).toBe("");
    setQuestionText("the second question");
    setActivePressId(null);
    setTurnPhase("speaking");
    await press("press-2");
    expect(turnPhase()).toBe("starting");
    expect(questionText()).toBe("");
  });

  it("in Screenshot mode a failed capture shows its cause and the turn is still committed", async () => {
    linkController({
      captureScreenshot: async () => {
        throw new Error("no X display");
      },
    });
    setRuntimeBehaviorMode("Screenshot");
    await pressAndRelease("press-1");
    expect(lastError()).toBe("Couldn't take a screenshot (no X display). Sending without it.");
    expect(types()).toContain("turn.commit");
    linkController({ captureScreenshot: null });
  });

  it("a release during starting is queued and committed as soon as the microphone runs", async () => {
    await press("press-1");
    await release("press-1");
    await settle();
    expect(types()).not.toContain("turn.commit");
    gates.shift()!();
    await settle();
    expect(types()).toEqual(["session.start", "turn.start", "turn.commit"]);
  });

  it("a start that never completes after the release is cancelled after 10 s", async () => {
    await press("press-1");
    await release("press-1");
    await settle();
    vi.advanceTimersByTime(10000);
    await settle();
    expect(types()).toContain("turn.cancel");
    expect(cancelInFlight()).toBe(true);
    vi.advanceTimersByTime(3000);
    expect(turnPhase()).toBe("idle");
  });

  it.each<[string, Array<() => unknown>, string, number]>([
    [
      "already running: one stop and one more start",
      [
        () => {
          throw "pipeline already running";
        },
        () => null,
      ],
      "listening",
      2,
    ],
    [
      "already running twice ends in error",
      [
        () => {
          throw "pipeline already running";
        },
        () => {
          throw "pipeline already running";
        },
      ],
      "error",
      2,
    ],
    [
      "another failure ends in error without a retry",
      [
        () => {
          throw "ws connect failed: refused";
        },
      ],
      "error",
      1,
    ],
  ])("%s", async (_name, answers, phase, starts) => {
    startMicAnswers = answers;
    await press("press-1");
    await settle();
    expect(turnPhase()).toBe(phase);
    expect(calls.filter((c) => c === "start_mic")).toHaveLength(starts);
    if (phase === "error") {
      expect(types()).toContain("turn.cancel");
      await release("press-1");
      vi.advanceTimersByTime(1500);
      expect(turnPhase()).toBe("idle");
    }
  });

  it("a press while the answer is spoken cancels that turn and starts a new one at once", async () => {
    setTurnPhase("speaking");
    await press("press-2");
    await settle();
    expect(sent[0]).toEqual({ type: "turn.cancel" });
    expect(types().slice(1)).toEqual(["session.start", "turn.start"]);
    expect(activePressId()).toBe("press-2");
    expect(turnPhase()).toBe("starting");
  });

  // The backend's acknowledgement of a cancel, as backends send it: echoing the cancel's
  // members, or naming the cancelled turn's press itself.
  const echoedAck = (cancel: Frame) => ({ type: "turn.cancelled", ...(cancel.press_id ? { press_id: cancel.press_id } : {}) });
  const unnamedAck = () => ({ type: "turn.cancelled" });
  const namedAck = () => ({ type: "turn.cancelled", turn_id: "t-1", press_id: "press-1" });
  const backend = (f: Frame) => fake.emitFromNative("kavo://ws-control", JSON.stringify(f));

  it.each<[string, (cancel: Frame) => Frame, "before" | "after"]>([
    ["an unnamed acknowledgement before the microphone runs", unnamedAck, "before"],
    ["an unnamed acknowledgement after the microphone runs", unnamedAck, "after"],
    ["an echoed acknowledgement", echoedAck, "before"],
    ["an acknowledgement naming the answered press", namedAck, "after"],
  ])("a question asked over the previous answer is committed, with %s", async (_name, ack, when) => {
    await startWsListener({ playAudio: false });
    await pressAndRelease("press-1");
    await backend({ type: "turn.phase", phase: "speaking", press_id: "press-1" });
    expect(turnPhase()).toBe("speaking");
    sent.length = 0;
    await press("press-2");
    await settle();
    expect(sent[0]).toEqual({ type: "turn.cancel", press_id: "press-1" });
    expect(types()).toEqual(["turn.cancel", "session.start", "turn.start"]);
    if (when === "before") await backend(ack(sent[0]!));
    gates.shift()!();
    await settle();
    if (when === "after") await backend(ack(sent[0]!));
    // The old turn's late frames, and the new connection's idle answer to the session start.
    await backend({ type: "turn.phase", phase: "idle", press_id: "press-1" });
    await backend({ type: "turn.phase", phase: "idle" });
    await settle();
    expect(activePressId()).toBe("press-2");
    expect(turnPhase()).toBe("listening");
    await release("press-2");
    await settle();
    expect(types()).toEqual(["turn.cancel", "session.start", "turn.start", "turn.commit"]);
    expect(turnPhase()).toBe("sending_query");
    // Acknowledged after the new key is up, the old cancel still leaves the new turn alone.
    await backend(ack({ type: "turn.cancel", press_id: "press-1" }));
    await backend({ type: "turn.phase", phase: "idle", press_id: "press-1" });
    expect(turnPhase()).toBe("sending_query");
    await backend({ type: "turn.phase", phase: "processing", press_id: "press-2" });
    expect(turnPhase()).toBe("processing");
  });

  it("a new press takes down the previous turn's question, answer and status", async () => {
    await startWsListener({ playAudio: false });
    await pressAndRelease("press-1");
    await backend({ type: "turn.lifecycle", turn_id: "t-1", phase: "generating" });
    await backend({ type: "user.query", text: "the old question" });
    await backend({ type: "response_text", text: "the old answer", turn_id: "t-1" });
    await backend({ type: "status", phase: "tts" });
    await fake.emitFromNative("kavo://partial-transcript", { text: "the old partial" });
    await backend({ type: "turn.phase", phase: "idle", press_id: "press-1" });
    await press("press-2");
    expect([questionText(), partialTranscript(), responseText(), currentTurnId(), backendStatusPhase()]).toEqual(["", "", "", null, null]);
  });

  it("a cancel after the key is up names the press and its unnamed acknowledgement ends the turn", async () => {
    await startWsListener({ playAudio: false });
    await pressAndRelease("press-1");
    await fake.emitFromNative("kavo://hotkey-stop", { ts: 3 });
    await settle();
    expect(sent.at(-1)).toEqual({ type: "turn.cancel", press_id: "press-1" });
    await backend(unnamedAck());
    expect(turnPhase()).toBe("idle");
    expect(cancelInFlight()).toBe(false);
  });

  it("a late listening phase after a short tap leaves the turn to end, and the next press is taken", async () => {
    await startWsListener({ playAudio: false });
    await press("press-1");
    await release("press-1");
    gates.shift()!();
    await settle();
    expect(types()).toEqual(["session.start", "turn.start", "turn.commit"]);
    await backend({ type: "error", code: "turn_no_speech" });
    // The backend's answer to the start, 300 ms late.
    vi.advanceTimersByTime(300);
    await backend({ type: "turn.phase", phase: "listening", press_id: "press-1" });
    expect(turnPhase()).toBe("idle");
    await press("press-2");
    await settle();
    expect(activePressId()).toBe("press-2");
    expect(types().slice(3)).toEqual(["session.start", "turn.start"]);
  });

  it("a second press while one is active is ignored, and so is its release", async () => {
    await pressAndStartMic("press-1");
    await press("dom-0");
    await release("dom-0");
    await settle();
    expect(turnPhase()).toBe("listening");
    expect(types()).toEqual(["session.start", "turn.start"]);
  });

  it("a release of another press while listening cancels; in idle it is only logged", async () => {
    await release("press-9");
    expect(types()).toEqual([]);
    await pressAndStartMic("press-1");
    await release("press-7");
    await settle();
    expect(turnPhase()).toBe("idle");
    expect(activePressId()).toBeNull();
    expect(types()).toContain("turn.cancel");
  });

  it("the stop key in idle does nothing; during a turn it cancels with the press id", async () => {
    await fake.emitFromNative("kavo://hotkey-stop", { ts: 1 });
    expect(types()).toEqual([]);
    await pressAndStartMic("press-1");
    await fake.emitFromNative("kavo://hotkey-stop", { ts: 1 });
    await settle();
    expect(sent[sent.length - 1]).toEqual({ type: "turn.cancel", press_id: "press-1" });
    expect(isTurnCancelled(null, "press-1")).toBe(true);
  });
});

describe("a microphone that cannot be had", () => {
  const DEVICE_GONE = { code: "device_error", message: "device not found for given id" };
  let mirrored: Array<Record<string, unknown>>;
  beforeEach(async () => {
    mirrored = [];
    setVoiceGuardMessage(null);
    await listen("kavo://local-turn-phase", (e) => void mirrored.push(e.payload as Record<string, unknown>));
  });
  const phases = () => mirrored.map((m) => `${String(m.phase)}:${String(m.reason)}`);

  it.each<[string, () => Promise<void>]>([
    [
      "a start whose device cannot be opened",
      async () => {
        startMicAnswers = [
          () => {
            void fake.emitFromNative("kavo://audio-error", DEVICE_GONE);
            throw "audio error: device not found for given id";
          },
        ];
        await press("press-1");
        await settle();
      },
    ],
    [
      "a device that goes away while listening",
      async () => {
        await pressAndStartMic("press-1");
        expect(turnPhase()).toBe("listening");
        await fake.emitFromNative("kavo://audio-error", DEVICE_GONE);
        await settle();
      },
    ],
  ])("%s: the hub shows the error, the overlay its phase, and the next press starts afresh", async (_name, fail) => {
    await fail();
    const m = "audio error: device not found for given id";
    expect(turnPhase()).toBe("error");
    expect(lastError()).toBe(m);
    expect(voiceGuardMessage()).toBe(m);
    expect(mirrored.at(-1)).toMatchObject({ phase: "error", message: m });
    expect(types().filter((t) => t === "turn.cancel")).toHaveLength(1);
    expect(calls.filter((c) => c === "stop_mic")).toHaveLength(1);

    await release("press-1");
    await settle();
    expect(types()).not.toContain("turn.commit");
    vi.advanceTimersByTime(1500);
    await settle();
    expect(turnPhase()).toBe("idle");
    // Both windows keep showing it until the next turn.
    expect(phases().at(-1)).toBe(`error:${mirrored.at(-1)!.reason}`);
    expect(voiceGuardMessage()).toBe(m);

    startMicAnswers = [() => null];
    await press("press-2");
    await settle();
    expect(voiceGuardMessage()).toBeNull();
    expect(turnPhase()).toBe("listening");
    expect(phases().at(-1)).toBe("listening:hotkey.ready");
  });

  it("an audio error outside a turn (the microphone test) leaves the phase alone", async () => {
    await fake.emitFromNative("kavo://audio-error", DEVICE_GONE);
    await settle();
    expect(turnPhase()).toBe("idle");
    expect(mirrored).toEqual([]);
  });

  it("the pre-roll is copied with the time the key went down", async () => {
    await press("press-1", 4242);
    await settle();
    expect(fake.invokes.find((i) => i.cmd === "snapshot_pre_roll_on_press")?.args).toEqual({ pressTs: 4242 });
  });
});

describe("local speech", () => {
  async function localTurn(pressTs: number, releaseAt: number) {
    setRuntimeSttMode("Local");
    setLocalModelState("ready");
    await press("press-1", pressTs);
    await settle();
    gates.shift()!();
    await settle();
    vi.setSystemTime(releaseAt);
    await release("press-1");
    await settle();
  }

  it.each<[string, number, string, string, string | null]>([
    ["a 180 ms tap without audio ends quietly", 180, "no_local_audio_captured", "idle", null],
    ["a 600 ms silent hold ends quietly", 600, "no_local_audio_captured", "idle", null],
    ["a short tap reported natively ends quietly", 600, "no_audio_short_tap", "idle", null],
    ["another failure shows its text", 600, "local whisper feature is disabled in this build", "error", "local whisper feature is disabled in this build"],
  ])("%s", async (_name, held, failure, phase, error) => {
    localAnswer = () => {
      throw failure;
    };
    await localTurn(10_000, 10_000 + held);
    expect(turnPhase()).toBe(phase);
    expect(lastError()).toBe(error);
    expect(types()).toContain("turn.cancel");
  });

  it("a transcript the backend never acknowledges fails after 15 s", async () => {
    await localTurn(10_000, 11_000);
    expect(turnPhase()).toBe("sending_query");
    const commit = calls.find((c) => c.startsWith("commit_local_stt"))!;
    expect(JSON.parse(commit.slice("commit_local_stt:".length))).toMatchObject({
      pressId: "press-1",
      hotkeyPressTs: 10_000,
      hotkeyReleaseTs: 11_000,
      clientStartTs: 11_000,
    });
    vi.advanceTimersByTime(15000);
    expect(turnPhase()).toBe("error");
  });

  it("an empty transcript is an error with its own message", async () => {
    localAnswer = () => ({ text: "", segment_count: 0 });
    await localTurn(10_000, 11_000);
    expect(turnPhase()).toBe("error");
    expect(lastError()).toBe("whisper_no_speech");
    expect(lastErrorMessage()).not.toBeNull();
  });

  it("with the model still loading, a press starts nothing and the notice clears after 3 s", async () => {
    setRuntimeSttMode("Local");
    setLocalModelState("loading");
    await press("press-1");
    await settle();
    expect(types()).toEqual([]);
    expect(lastError()).not.toBeNull();
    vi.advanceTimersByTime(3000);
    expect(lastError()).toBeNull();
  });
});

describe("cancel and modes", () => {
  it("without an acknowledgement the cancel safety forces idle after 3 s", async () => {
    setTurnPhase("speaking");
    await cancelVoiceTurn();
    expect(turnPhase()).toBe("stopping");
    vi.advanceTimersByTime(2999);
    expect(turnPhase()).toBe("stopping");
    vi.advanceTimersByTime(1);
    expect(turnPhase()).toBe("idle");
    expect(cancelInFlight()).toBe(false);
  });

  it("cycles Hotkey → Screenshot → Always on → Hotkey", () => {
    setRuntimeBehaviorMode("Always on");
    expect(cycleBehaviorMode()).toBe("Hotkey");
    expect([cycleBehaviorMode(), cycleBehaviorMode(), cycleBehaviorMode()]).toEqual(["Screenshot", "Always on", "Hotkey"]);
    expect(runtimeBehaviorMode()).toBe("Hotkey");
  });
});

describe("keyboard fallback", () => {
  const key = (type: "keydown" | "keyup", code: string, ctrlKey: boolean, target: EventTarget = window) => {
    const e = new KeyboardEvent(type, { code, ctrlKey, bubbles: true, cancelable: true });
    target.dispatchEvent(e);
    return e;
  };

  it("the ask combination starts and ends a dom press; the native press of the same keys does not double it", async () => {
    const down = key("keydown", "Space", true);
    expect(down.defaultPrevented).toBe(true);
    await settle();
    expect(activePressId()).toBe("dom-0");
    await press("press-5");
    gates.shift()!();
    await settle();
    key("keyup", "Space", true);
    await release("press-5");
    await settle();
    expect(types()).toEqual(["session.start", "turn.start", "turn.commit"]);
    expect(sent[1]!.press_id).toBe("dom-0");
  });

  it("a plain key typed into a text field reaches the field", async () => {
    linkController({ hotkeyBindings: () => ({ ask_combo: "Space", stop_combo: "Escape", cycle_combo: "KeyM" }) });
    const input = document.createElement("input");
    document.body.append(input);
    const down = key("keydown", "Space", false, input);
    await settle();
    expect(down.defaultPrevented).toBe(false);
    expect(activePressId()).toBeNull();
    input.remove();
  });
});

describe("a turn held while the backend connection is lost", () => {
  const LOST = "ws error: send failed: turn audio lost";
  let mirrored: Array<Record<string, unknown>>;
  beforeEach(async () => {
    mirrored = [];
    await listen("kavo://local-turn-phase", (e) => void mirrored.push(e.payload as Record<string, unknown>));
    await startWsListener({ playAudio: false });
    fake.handle("send_ws_control", (args) => {
      const frame = JSON.parse(String(args.json)) as Frame;
      if (frame.type === "turn.commit") throw LOST;
      sent.push(frame);
      return null;
    });
    await pressAndStartMic("press-1");
    expect(turnPhase()).toBe("listening");
  });
  const status = (s: string) => fake.emitFromNative("kavo://ws-status", s);
  // The backend's idle phase: unnamed, as a new connection answers the session start, or
  // naming the press it ends.
  const backendIdle = (pressId?: string) =>
    fake.emitFromNative("kavo://ws-control", JSON.stringify({ type: "turn.phase", phase: "idle", ...(pressId ? { press_id: pressId } : {}) }));

  it.each<[string, () => Promise<void>]>([
    ["released during the outage", () => status("disconnected")],
    [
      "released after the new connection's idle phase",
      async () => {
        await status("disconnected");
        await status("connected");
        await backendIdle("press-1");
        await settle();
        expect(turnPhase()).toBe("idle");
      },
    ],
    [
      "released after the new connection's unnamed idle phase, which leaves the held turn alone",
      async () => {
        await status("disconnected");
        await status("connected");
        await backendIdle();
        await settle();
        expect(turnPhase()).toBe("listening");
      },
    ],
  ])("%s: the microphone stops and the refused commit ends the turn in its error, in both windows", async (_name, outage) => {
    await outage();
    await release("press-1");
    await settle();
    expect(calls.filter((c) => c === "stop_mic")).toHaveLength(1);
    expect(turnPhase()).toBe("error");
    expect(lastError()).toBe(LOST);
    expect(mirrored.at(-1)).toMatchObject({ phase: "error", message: LOST });
  });

  it("an idle phase naming the held press without a lost connection stops the microphone and commits nothing", async () => {
    await backendIdle("press-1");
    await settle();
    await release("press-1");
    await settle();
    expect(calls.filter((c) => c === "stop_mic")).toHaveLength(1);
    expect(turnPhase()).toBe("idle");
    expect(lastError()).toBeNull();
  });

  it("a connection lost and back before the press leaves the next turn alone", async () => {
    await release("press-1");
    await settle();
    await status("disconnected");
    await status("connected");
    setTurnPhase("idle");
    setLastError(null);
    await pressAndStartMic("press-2");
    await backendIdle("press-2");
    await settle();
    await release("press-2");
    await settle();
    expect(lastError()).toBeNull();
    expect(turnPhase()).toBe("idle");
  });
});
