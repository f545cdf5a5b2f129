import { render } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { setActivePressId, setTurnPhase, turnPhase, voiceEventLog } from "../turn/turn.store";
import { linkController, resetControllerState } from "./controller";
import { KavoRuntimeBridge, PRE_ROLL_RETRY_MS, resetRuntimeBridge } from "./KavoRuntimeBridge";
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

  it("asks again for a pre-roll that could not start until it runs, and no more once the hub is gone", async () => {
    vi.useFakeTimers();
    try {
      // No microphone for the first two starts (the native side answers null and tells the
      // error by event), then one is there; a later start failure follows the unmount.
      let microphone = false;
      const starts = () => fake.invokes.filter((i) => i.cmd === "start_pre_roll").length;
      fake.handle("start_pre_roll", async () => {
        if (!microphone)
          await fake.emitFromNative("kavo://pre-roll-error", { code: "pre_roll_start_failed", message: "no input device available" });
        return null;
      });
      const [shown, setShown] = createSignal(true);
      render(() => (
        <Show when={shown()}>
          <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />
        </Show>
      ));
      await vi.advanceTimersByTimeAsync(0);
      expect(starts()).toBe(1);
      await vi.advanceTimersByTimeAsync(PRE_ROLL_RETRY_MS - 1);
      expect(starts()).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(starts()).toBe(2);
      microphone = true;
      await vi.advanceTimersByTimeAsync(PRE_ROLL_RETRY_MS);
      expect(starts()).toBe(3);
      // Running: no more starts.
      await vi.advanceTimersByTimeAsync(5 * PRE_ROLL_RETRY_MS);
      expect(starts()).toBe(3);
      // A failure heard by an unmounted hub starts nothing.
      microphone = false;
      await fake.emitFromNative("kavo://pre-roll-error", { code: "pre_roll_start_failed", message: "x" });
      setShown(false);
      await vi.advanceTimersByTimeAsync(5 * PRE_ROLL_RETRY_MS);
      expect(starts()).toBe(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a pre-roll start that fails outright is asked for again", async () => {
    vi.useFakeTimers();
    try {
      let fails = 1;
      fake.handle("start_pre_roll", () => {
        if (fails-- > 0) throw new Error("blocking pool gone");
        return null;
      });
      render(() => <KavoRuntimeBridge hotkeyOwner={true} audioOwner={true} />);
      await vi.advanceTimersByTimeAsync(PRE_ROLL_RETRY_MS);
      expect(fake.invokes.filter((i) => i.cmd === "start_pre_roll")).toHaveLength(2);
      expect(hotkeyListeners()).toBe(1);
    } finally {
      vi.useRealTimers();
    }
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
