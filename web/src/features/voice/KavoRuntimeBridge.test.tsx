import { render } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { setActivePressId, setTurnPhase, turnPhase, voiceEventLog } from "../turn/turn.store";
import { linkController, resetControllerState } from "./controller";
import { KavoRuntimeBridge, resetRuntimeBridge } from "./KavoRuntimeBridge";
import { linkProtocol, resetProtocolState } from "./protocol";
import type { AnswerPlayer } from "./player";

let fake: FakeShell;

async function settle(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

/** A player whose audio context cannot be made. */
function brokenPlayer(): AnswerPlayer {
  return {
    init: () => {
      throw new Error("no audio device");
    },
    unlock: async () => {},
    stop: () => {},
    beginStream: () => 1,
    pushPcm: () => {},
    endStream: () => {},
    playOneShot: () => {},
    isPlaying: () => false,
    currentStreamId: () => 1,
    onPlaybackComplete: null,
  };
}

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  for (const cmd of ["start_pre_roll", "hotkey_apply_bindings", "snapshot_pre_roll_on_press", "stop_mic", "start_mic"])
    fake.handle(cmd, () => null);
  fake.handle("send_ws_control", () => null);
  resetRuntimeBridge();
  resetProtocolState();
  resetControllerState();
  linkProtocol({ activeSessionId: () => "s1", player: () => null });
  linkController({
    activeSessionId: () => "s1",
    sendSessionStart: async () => {},
    hotkeyBindings: () => ({ ask_combo: "Ctrl+Space", stop_combo: "Ctrl+Escape", cycle_combo: "Ctrl+KeyM" }),
  });
  setTurnPhase("idle");
  setActivePressId(null);
});

afterEach(() => {
  fake.uninstall();
});

const hotkeyListeners = () => fake.listenerCount("main", "kavo://hotkey-pressed");

describe("the runtime bridge", () => {
  it("hears the hotkeys again when the hub is mounted anew, as after signing out and in", async () => {
    const [signedIn, setSignedIn] = createSignal(true);
    render(() => (
      <Show when={signedIn()}>
        <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
      </Show>
    ));
    await settle();
    expect(hotkeyListeners()).toBe(1);
    setSignedIn(false);
    await settle();
    expect(hotkeyListeners()).toBe(0);
    setSignedIn(true);
    await settle();
    expect(hotkeyListeners()).toBe(1);
    await fake.emitFromNative("kavo://hotkey-pressed", { press_id: "p2", ts: 5 });
    await settle();
    expect(turnPhase()).not.toBe("idle");
    // The window's own runtime started once: one frame listener.
    expect(fake.listenerCount("main", "kavo://ws-control")).toBe(1);
  });

  it("a mount removed before its start finished leaves no hotkey handlers behind", async () => {
    const [shown, setShown] = createSignal(true);
    render(() => (
      <Show when={shown()}>
        <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
      </Show>
    ));
    setShown(false);
    await settle();
    expect(hotkeyListeners()).toBe(0);
  });

  it("an audio context that cannot be made leaves the hotkeys and the devices starting", async () => {
    const AudioContextBefore = globalThis.AudioContext;
    (globalThis as { AudioContext?: unknown }).AudioContext = class {};
    linkProtocol({ player: brokenPlayer });
    try {
      render(() => <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />);
      await settle();
      expect(hotkeyListeners()).toBe(1);
      expect(fake.invokes.map((i) => i.cmd)).toContain("start_pre_roll");
      expect(voiceEventLog().map((e) => e.event)).toContain("universal-player init failed: no audio device");
    } finally {
      (globalThis as { AudioContext?: unknown }).AudioContext = AudioContextBefore;
    }
  });
});
