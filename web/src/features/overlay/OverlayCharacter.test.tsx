import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { TRANSITION_PREFS_KEY } from "../appearance/transitionPrefs.store";
import type { VisualHandle } from "../companion/players";
import { setActiveSession } from "../sessions/sessions.store";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import { setLastError, setTurnPhase, setWsStatus } from "../turn/turn.store";
import { OverlayApp } from "./OverlayApp";
import { replaceOverlayPrefs } from "./overlayPrefs.store";

// The players stand in for the Rive and Lottie runtimes and keep what they are told.
const calls = vi.hoisted(() => ({ log: [] as Array<[string, string, number | string]> }));
vi.mock("../companion/players", async (original) => {
  const real = await original<typeof import("../companion/players")>();
  const player = (tag: string) => (): { dispose(): void; ready: Promise<VisualHandle> } => ({
    dispose: () => {},
    ready: Promise.resolve({
      setSpeed: (f: number) => void calls.log.push([tag, "speed", f]),
      setPaused: () => {},
      setState: (s: number | string) => void calls.log.push([tag, "state", s]),
    }),
  });
  return { ...real, startRivePlayer: player("rive"), startLottiePlayer: player("lottie") };
});

let fake: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  calls.log.length = 0;
  fake = new FakeShell();
  fake.install("popup");
  fake.handle("set_overlay_interactive_rect", () => null);
  fake.handle("overlay_assets_list", () => []);
  replaceOverlayPrefs({});
  setTurnPhase("idle");
  setWsStatus("connected");
  setLastError(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  fake.uninstall();
});

function withCharacter(character: { kind: "rive" | "lottie"; ref: string; speed?: number }): void {
  const record: SessionRecord = {
    ...createSessionRecord({ gameId: "g1", agentName: "Zozo" }, [], Date.now()),
    characterVisual: character as SessionRecord["characterVisual"],
  };
  setActiveSession(record, { publish: false, sync: false });
}

const last = (tag: string, what: string) => calls.log.filter(([t, w]) => t === tag && w === what).at(-1)?.[2];

describe("OverlayApp characters", () => {
  const cases: Array<{ kind: "rive" | "lottie"; speed?: number; stored: number; want: number; listening: number | string }> = [
    { kind: "rive", speed: 2, stored: 0.5, want: 1, listening: 1 },
    { kind: "lottie", stored: 1.5, want: 1.5, listening: "listening" },
  ];
  for (const c of cases) {
    it(`a ${c.kind} character plays at its own speed times the transition speed`, async () => {
      fake.storage.setItem(TRANSITION_PREFS_KEY, JSON.stringify({ speed: c.stored, schema_version: 1 }));
      withCharacter({ kind: c.kind, ref: "/characters/zozo.bin", speed: c.speed });
      render(() => <OverlayApp />);
      await vi.advanceTimersByTimeAsync(20);
      expect(last(c.kind, "speed")).toBeCloseTo(c.want);
      setTurnPhase("listening");
      await vi.advanceTimersByTimeAsync(20);
      expect(last(c.kind, "state")).toBe(c.listening);
    });
  }

  it("a speed stored by the hub later reaches the running character", async () => {
    withCharacter({ kind: "rive", ref: "/characters/zozo.riv", speed: 2 });
    render(() => <OverlayApp />);
    await vi.advanceTimersByTimeAsync(20);
    expect(last("rive", "speed")).toBe(2);
    fake.storage.setItem(TRANSITION_PREFS_KEY, JSON.stringify({ speed: 3, schema_version: 1 }));
    window.dispatchEvent(new StorageEvent("storage", { key: TRANSITION_PREFS_KEY }));
    await vi.advanceTimersByTimeAsync(20);
    expect(last("rive", "speed")).toBe(6);
  });
});
