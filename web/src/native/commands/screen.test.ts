import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "../fakeShell";
import { hotkeySetCapturing, listenHotkeyCapture } from "./hotkeys";
import { captureScreenSnapshot, enumerateMonitors } from "./screen";

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
});
afterEach(() => fake.uninstall());

const monitor = { index: 0, label: "Monitor 1", x: -1920, y: 0, width: 1920, height: 1080, is_primary: false, is_kavo: true };

describe("enumerateMonitors", () => {
  it("answers the list in order", async () => {
    fake.handle("enumerate_monitors_cmd", () => ({ monitors: [monitor, { ...monitor, index: 1, x: 0, is_primary: true }] }));
    expect((await enumerateMonitors()).map((m) => [m.index, m.x, m.is_primary])).toEqual([
      [0, -1920, false],
      [1, 0, true],
    ]);
  });

  it.each([
    ["no list", {}],
    ["a list that is not one", { monitors: "none" }],
    ["an entry without a label", { monitors: [{ ...monitor, label: 3 }] }],
    ["a negative width", { monitors: [{ ...monitor, width: -1 }] }],
    ["a flag that is not boolean", { monitors: [{ ...monitor, is_kavo: 1 }] }],
  ])("refuses %s", async (_n, answer) => {
    fake.handle("enumerate_monitors_cmd", () => answer);
    expect(await rejection(enumerateMonitors())).toBe("unexpected answer from enumerate_monitors_cmd");
  });
});

describe("captureScreenSnapshot", () => {
  const answer = {
    ok: true,
    width: 1,
    height: 1,
    rgba_b64: "AAAA/w==",
    byte_len: 4,
    captured_at: 5,
    source: "primary",
    monitor_label: "Monitor 1 · 1×1",
    monitor_index: 0,
  };

  it("sends the auto target by default; absent optional keys stay absent", async () => {
    fake.handle("capture_screen_snapshot", () => answer);
    const shot = await captureScreenSnapshot();
    expect(fake.invokes.at(-1)!.args).toEqual({ target: { kind: "auto" } });
    const { ok: _ok, ...fields } = answer;
    expect(shot).toEqual(fields);
    expect("warning" in shot).toBe(false);
  });

  it.each([
    ["a warning that is not a text", { ...answer, warning: 3 }],
    ["a missing source", { ...answer, source: undefined }],
    ["a fractional width", { ...answer, width: 1.5 }],
  ])("refuses %s", async (_n, bad) => {
    fake.handle("capture_screen_snapshot", () => bad);
    expect(await rejection(captureScreenSnapshot({ kind: "monitor", monitor_index: 1 }))).toBe(
      "unexpected answer from capture_screen_snapshot",
    );
  });
});

describe("hotkey hook", () => {
  it("capture mode is set by its flag; captured payloads without a combination are dropped", async () => {
    fake.handle("hotkey_set_capturing", () => null);
    await hotkeySetCapturing(true);
    expect(fake.invokes.at(-1)).toMatchObject({ cmd: "hotkey_set_capturing", args: { capturing: true } });
    const seen: string[] = [];
    const stop = await listenHotkeyCapture((combo) => seen.push(combo));
    await fake.emitFromNative("kavo://hotkey-capture", { combo: "Alt+KeyQ" });
    await fake.emitFromNative("kavo://hotkey-capture", { combo: 4 });
    await fake.emitFromNative("kavo://hotkey-capture", "Escape");
    stop();
    await fake.emitFromNative("kavo://hotkey-capture", { combo: "Escape" });
    expect(seen).toEqual(["Alt+KeyQ"]);
  });
});
