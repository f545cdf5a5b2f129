import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { loadSessionStore } from "../sessions/sessions.store";
import { resetEnrichmentQueue } from "./gameHub";
import { loadGameLibrary } from "./gameLibrary.store";
import { mountGameHub } from "./mountGameHub";

let fake: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadSessionStore();
  resetEnrichmentQueue();
});
afterEach(() => {
  vi.useRealTimers();
  fake.uninstall();
});

describe("mountGameHub", () => {
  it("refreshes at mount and every 20 s until unmounted, and lists what it found", async () => {
    fake.handle("detect_games_snapshot", () => ({
      scanned_at: 1,
      platform: "windows",
      candidates: [{ status: "unknown_running", confidence: 0.6, source: "unknown_process", process_name: "x.exe" }],
      errors: [],
    }));
    let selected: string | null = null;
    const passes = () => fake.invokes.filter((i) => i.cmd === "detect_games_snapshot").length;
    const { hub, dispose } = createRoot((dispose) => ({
      dispose,
      hub: mountGameHub({
        screen: () => "home",
        setScreen: () => {},
        selectedGameId: () => selected,
        setSelectedGameId: (id) => {
          selected = id;
        },
        openWorkspaceForGame: () => {},
        notify: () => {},
      }, { search: async () => ({ provider: "igdb", items: [] }) }),
    }));
    await vi.advanceTimersByTimeAsync(0);
    expect(passes()).toBe(1);
    expect(hub.unknownProcesses().map((c) => c.process_name)).toEqual(["x.exe"]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(passes()).toBe(2);
    dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(passes()).toBe(2);
  });
});
