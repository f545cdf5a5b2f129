import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { UPDATE_PROGRESS_EVENT } from "../../native/commands/updater";
import {
  armUpdateCheck,
  checkForUpdate,
  FIRST_CHECK_DELAY_MS,
  installUpdate,
  NEXT_CHECK_DELAY_MS,
  resetUpdates,
  updateStatus,
} from "./updates.store";

let fake: FakeShell;
let checkAnswer: () => unknown;
const OFFER = { rid: 1, version: "0.1.0", currentVersion: "0.0.8", body: "Faster answers", date: null };

const checks = () => fake.invokes.filter((i) => i.cmd === "plugin:updater|check");
const installs = () => fake.invokes.filter((i) => i.cmd === "plugin:updater|download_and_install");
const settle = () => vi.advanceTimersByTimeAsync(0);

// Lets the download run until `release` is called, reporting `steps` first.
function holdDownload(steps: unknown[]) {
  let release!: (error?: string) => void;
  const done = new Promise<void>((resolve, reject) => {
    release = (error) => (error ? reject(error) : resolve());
  });
  fake.handle("plugin:updater|download_and_install", async () => {
    for (const step of steps) await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 1, ...(step as object) }, "main");
    await done;
    return null;
  });
  return (error?: string) => release(error);
}

async function offerAvailable() {
  checkAnswer = () => OFFER;
  await checkForUpdate();
  expect(updateStatus()).toEqual({ phase: "available", version: "0.1.0", notes: "Faster answers" });
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeShell();
  fake.install("main");
  checkAnswer = () => null;
  fake.handle("plugin:updater|check", () => checkAnswer());
  fake.handle("plugin:resources|close", () => null);
  resetUpdates();
});
afterEach(() => {
  resetUpdates();
  fake.uninstall();
  vi.useRealTimers();
});

describe("the update check", () => {
  it("runs once 20 s after arming, however often it is armed", async () => {
    armUpdateCheck();
    armUpdateCheck();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(checks()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toHaveLength(1);
    expect(checks()[0]!.args).toEqual({ timeout: 30000 });
  });

  it("never runs outside the shell", async () => {
    fake.uninstall();
    armUpdateCheck();
    await vi.advanceTimersByTimeAsync(NEXT_CHECK_DELAY_MS * 2);
    expect(fake.invokes).toHaveLength(0);
    expect(updateStatus()).toEqual({ phase: "idle" });
  });

  it("without an update goes back to idle and asks again exactly 4 h later", async () => {
    armUpdateCheck();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(updateStatus()).toEqual({ phase: "idle" });
    await vi.advanceTimersByTimeAsync(NEXT_CHECK_DELAY_MS - 1);
    expect(checks()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toHaveLength(2);
  });

  it("after a failure is silent, shows error and asks again in 4 h", async () => {
    checkAnswer = () => {
      throw "update check failed: request failed";
    };
    armUpdateCheck();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(updateStatus()).toEqual({ phase: "error" });
    checkAnswer = () => OFFER;
    await vi.advanceTimersByTimeAsync(NEXT_CHECK_DELAY_MS);
    expect(checks()).toHaveLength(2);
    expect(updateStatus().phase).toBe("available");
  });

  it("keeps an available update without further checks; notes are null when there are none", async () => {
    checkAnswer = () => ({ ...OFFER, body: null });
    armUpdateCheck();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(updateStatus()).toEqual({ phase: "available", version: "0.1.0", notes: null });
    await vi.advanceTimersByTimeAsync(NEXT_CHECK_DELAY_MS * 3);
    expect(checks()).toHaveLength(1);
    await checkForUpdate();  // not from idle or error
    expect(checks()).toHaveLength(1);
  });
});

describe("installUpdate", () => {
  it("reports 33, 67 and 100 per cent, installs and restarts", async () => {
    await offerAvailable();
    const release = holdDownload([
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 333 } },
    ]);
    const seen: unknown[] = [];
    const done = installUpdate();
    seen.push(updateStatus());
    await settle();
    seen.push(updateStatus());
    await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 1, event: "Progress", data: { chunkLength: 333 } }, "main");
    seen.push(updateStatus());
    await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 1, event: "Progress", data: { chunkLength: 334 } }, "main");
    seen.push(updateStatus());
    await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 1, event: "Finished" }, "main");
    seen.push(updateStatus());
    expect(fake.process.restarts).toBe(0);
    release();
    await done;
    expect(seen).toEqual([
      { phase: "downloading", version: "0.1.0", progress: null },
      { phase: "downloading", version: "0.1.0", progress: 33 },
      { phase: "downloading", version: "0.1.0", progress: 67 },
      { phase: "downloading", version: "0.1.0", progress: 100 },
      { phase: "installing", version: "0.1.0" },
    ]);
    expect(updateStatus()).toEqual({ phase: "installing", version: "0.1.0" });
    expect(fake.process.restarts).toBe(1);
    expect(installs()).toEqual([{ windowLabel: "main", cmd: "plugin:updater|download_and_install", args: { rid: 1 } }]);
  });

  it("has no percentage without a content length", async () => {
    await offerAvailable();
    const release = holdDownload([
      { event: "Started", data: {} },
      { event: "Progress", data: { chunkLength: 500 } },
    ]);
    const done = installUpdate();
    await settle();
    expect(updateStatus()).toEqual({ phase: "downloading", version: "0.1.0", progress: null });
    release();
    await done;
  });

  it("ignores clicks while downloading", async () => {
    await offerAvailable();
    const release = holdDownload([]);
    const first = installUpdate();
    await settle();
    await installUpdate();
    await installUpdate();
    release();
    await first;
    expect(installs()).toHaveLength(1);
  });

  it("does nothing without an available update", async () => {
    await installUpdate();
    expect(installs()).toHaveLength(0);
    expect(updateStatus()).toEqual({ phase: "idle" });
  });

  it("after a failed restart closes the update, shows error and checks again in 4 h", async () => {
    await offerAvailable();
    holdDownload([])();
    fake.handle("plugin:process|restart", () => {
      throw "restart failed";
    });
    await installUpdate();
    expect(updateStatus()).toEqual({ phase: "error" });
    expect(fake.invokes.filter((i) => i.cmd === "plugin:resources|close")).toEqual([
      { windowLabel: "main", cmd: "plugin:resources|close", args: { rid: 1 } },
    ]);
    // The failed update is forgotten: a click does nothing.
    await installUpdate();
    expect(installs()).toHaveLength(1);
    checkAnswer = () => null;
    await vi.advanceTimersByTimeAsync(NEXT_CHECK_DELAY_MS - 1);
    expect(checks()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toHaveLength(2);
  });

  it("after a refused download goes to error even when the close fails", async () => {
    await offerAvailable();
    holdDownload([])("update refused: signature does not match the update");
    fake.handle("plugin:resources|close", () => {
      throw "update 1 is unknown or was closed";
    });
    await installUpdate();
    expect(updateStatus()).toEqual({ phase: "error" });
    expect(fake.process.restarts).toBe(0);
  });
});
