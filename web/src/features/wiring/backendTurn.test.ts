// A whole voice turn against the fake backend: credentials over HTTP, then a
// real WebSocket that stands in for the native client and relays frames.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { answerTone, openTestSocket, startFakeBackend, type FakeBackend, type TestSocket } from "../../../test-backend/server.mjs";
import { setKavoTokenSource } from "../../backend/api";
import { sendWsControl } from "../../native/commands/backendSocket";
import { FakeShell } from "../../native/fakeShell";
import { TtsProcessorCore } from "../playback/ttsProcessorCore";
import { TtsPlayer, type PlayerPort } from "../playback/ttsPlayer";
import { responseText, setActivePressId, setCurrentTurnId, setTurnPhase, turnPhase } from "../turn/turn.store";
import { installHotkeyHandlers, linkController, resetControllerState } from "../voice/controller";
import { linkProtocol, resetProtocolState, startWsListener } from "../voice/protocol";
import { linkWiring, wireSession } from "./wsSession";

let backend: FakeBackend;
let fake: FakeShell;
let socket: TestSocket | null;
let pushedSamples: number;
let stopHandlers: () => void;

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

function toBase64(bytes: Uint8Array): string {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

beforeEach(async () => {
  const signIn = await fetch(`${backend.url}/test-auth/tickets`, {
    method: "POST",
    body: JSON.stringify({ ticket: "ticket-ok" }),
  });
  backend.state.tickets.set("ticket-ok", "user_test_1");
  const { token } = (await signIn.json()) as { token: string };
  setKavoTokenSource(() => token);
  backend.state.controlFrames.length = 0;
  backend.state.audioFrames.length = 0;
  socket = null;
  pushedSamples = 0;

  fake = new FakeShell();
  fake.install("main");
  let opened: Promise<void> = Promise.resolve();
  // The native client: connects with the credentials it was given and relays both ways.
  fake.handle("set_ws_url", (args) => {
    const ws = openTestSocket(String(args.url), {
      onText: (text) => void fake.emitFromNative("kavo://ws-control", text),
      onBinary: (bytes) => void fake.emitFromNative("kavo://tts-chunk", toBase64(bytes.subarray(4))),
    });
    opened = ws.opened;
    socket = ws;
    return null;
  });
  fake.handle("send_ws_control", async (args) => {
    await opened;
    socket!.sendText(String(args.json));
    return null;
  });
  fake.handle("start_mic", async () => {
    await opened;
    const frame = new Uint8Array(4 + 3200);
    new DataView(frame.buffer).setUint32(0, 1);
    frame.set(answerTone(16000, 0.1), 4);
    socket!.sendBinary(frame);
    return null;
  });
  for (const cmd of ["snapshot_pre_roll_on_press", "stop_mic"]) fake.handle(cmd, () => null);

  // The player, wired to a processor core that drains one block per push.
  let core!: TtsProcessorCore;
  const port: PlayerPort = {
    onmessage: null,
    postMessage: (m) => {
      core.onMessage(m);
      const msg = m as { type: string; buffer?: Float32Array };
      if (msg.type === "push") pushedSamples += msg.buffer!.length;
      if (msg.type === "end") while (core.ring.count > 0 || pushedSamples === 0) core.process([[new Float32Array(128)]]);
      if (msg.type === "end") core.process([[new Float32Array(128)]]);
    },
  };
  core = new TtsProcessorCore((m) => queueMicrotask(() => port.onmessage?.({ data: m } as MessageEvent)));
  const player = new TtsPlayer({
    createContext: () => ({ sampleRate: 48000, state: "running", resume: async () => {} }),
    loadProcessor: async () => {},
    createNode: () => ({ port }),
  });
  await player.init();

  resetProtocolState();
  resetControllerState();
  setTurnPhase("idle");
  setActivePressId(null);
  setCurrentTurnId(null);
  linkWiring({ baseUrl: () => backend.url, readSessionId: async () => null, writeSessionId: async () => {} });
  linkProtocol({ activeSessionId: () => "s1", player: () => player });
  linkController({
    activeSessionId: () => "s1",
    sendSessionStart: () => sendWsControl(JSON.stringify({ type: "session.start", session_id: "s1", session_config: {} })),
  });
  await startWsListener({ playAudio: true });
  stopHandlers = await installHotkeyHandlers();
});

afterEach(() => {
  stopHandlers();
  socket?.close();
  resetProtocolState();
  resetControllerState();
  fake.uninstall();
  setKavoTokenSource(() => null);
});

describe("a push-to-talk turn against the fake backend", () => {
  it("reaches the answer, plays its audio and ends idle", async () => {
    expect(await wireSession()).toBe("wired");
    await fake.emitFromNative("kavo://hotkey-pressed", { press_id: "press-1", ts: Date.now() });
    await vi.waitFor(() => expect(turnPhase()).toBe("listening"));
    await fake.emitFromNative("kavo://hotkey-released", { press_id: "press-1", ts: Date.now() });
    await vi.waitFor(() => expect(responseText()).toBe("The fake backend heard you."));
    await vi.waitFor(() => expect(turnPhase()).toBe("idle"));

    const types = backend.state.controlFrames.map((f) => f.type);
    expect(types).toEqual(["session.start", "turn.start", "turn.commit"]);
    expect(backend.state.controlFrames[1]).toMatchObject({ type: "turn.start", press_id: "press-1" });
    expect(backend.state.audioFrames.map((f) => [f.type, f.bytes.length])).toEqual([[1, 3200]]);
    // 0.2 s at 22050 Hz resampled to 48000 Hz, odd-sized chunks and all.
    expect(Math.abs(pushedSamples - 9600)).toBeLessThanOrEqual(4);
  });
});
