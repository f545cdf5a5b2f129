import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { convertFileSrc, emit, emitTo, hasNativeShell, invoke, listen, once, type ShellEvent } from "./bridge";
import { FakeShell } from "./fakeShell";
import type { WindowLabel } from "./shellBridge";

async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a rejection");
}

describe("bridge inside the shell", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => {
    fake.uninstall();
  });

  // Registers a listener in one window, as that window's page would.
  async function listenIn(label: WindowLabel, event: string, target?: string) {
    fake.install(label);
    const heard: ShellEvent[] = [];
    const stop = await listen(event, (e) => heard.push(e), target);
    fake.install("main");
    return { heard, stop };
  }

  it("resolves with the command's answer and records the call", async () => {
    fake.handle("get_settings", (args) => ({ echo: args.sessionId, nested: { ask_combo: "F8" } }));
    expect(hasNativeShell()).toBe(true);
    await expect(invoke("get_settings", { sessionId: "s-1" })).resolves.toEqual({
      echo: "s-1",
      nested: { ask_combo: "F8" },
    });
    expect(fake.invokes).toEqual([{ windowLabel: "main", cmd: "get_settings", args: { sessionId: "s-1" } }]);
  });

  it("resolves a command without a result with null and sends empty arguments by default", async () => {
    fake.handle("focus_main", () => undefined);
    await expect(invoke("focus_main")).resolves.toBeNull();
    expect(fake.invokes[0]!.args).toEqual({});
  });

  it("rejects with the command's error text, as it is", async () => {
    const cases: Array<{ thrown: unknown; text: string }> = [
      { thrown: "device_error", text: "device_error" },
      { thrown: "audio error: device not found for given id", text: "audio error: device not found for given id" },
      { thrown: new Error("disk full"), text: "disk full" },
    ];
    for (const c of cases) {
      fake.handle("start_mic", () => {
        throw c.thrown;
      });
      expect(await rejection(invoke("start_mic", { deviceId: "x" }))).toBe(c.text);
    }
    expect(await rejection(invoke("no_such_command"))).toBe("Command no_such_command not found");
  });

  it("emit reaches every window, the sender included, with the payload as JSON", async () => {
    const main = await listenIn("main", "kavo://skin");
    const popup = await listenIn("popup", "kavo://skin");
    const payload = { phase: "listening", when: new Date(0) };
    await emit("kavo://skin", payload);
    for (const w of [main, popup]) {
      expect(w.heard).toEqual([{ event: "kavo://skin", payload: { phase: "listening", when: "1970-01-01T00:00:00.000Z" } }]);
    }
    await emit("kavo://skin");
    expect(main.heard[1]!.payload).toBeNull();
    expect(popup.heard[1]!.payload).toBeNull();
  });

  it("emitTo reaches only the windows with that label", async () => {
    const main = await listenIn("main", "kavo://overlay-size");
    const popup = await listenIn("popup", "kavo://overlay-size");
    await emitTo("popup", "kavo://overlay-size", { size: 96 });
    expect(main.heard).toEqual([]);
    expect(popup.heard).toEqual([{ event: "kavo://overlay-size", payload: { size: 96 }, windowLabel: "popup" }]);
  });

  it("a listener with a target hears broadcasts and events for that target only", async () => {
    const forMain = await listenIn("popup", "kavo://x", "main");
    const forPopup = await listenIn("popup", "kavo://x", "popup");
    await emitTo("popup", "kavo://x", 1);
    await emit("kavo://x", 2);
    await fake.emitFromNative("kavo://x", 3, "popup");
    expect(forMain.heard.map((e) => e.payload)).toEqual([2]);
    expect(forPopup.heard.map((e) => e.payload)).toEqual([1, 2, 3]);
  });

  it("native events reach every window", async () => {
    const main = await listenIn("main", "kavo://deeplink");
    const popup = await listenIn("popup", "kavo://deeplink");
    await fake.emitFromNative("kavo://deeplink", "kavomate://auth/callback?ticket=t&state=s");
    expect(main.heard.map((e) => e.payload)).toEqual(["kavomate://auth/callback?ticket=t&state=s"]);
    expect(popup.heard.map((e) => e.payload)).toEqual(["kavomate://auth/callback?ticket=t&state=s"]);
  });

  it("unlisten stops delivery and may be called twice", async () => {
    const w = await listenIn("main", "kavo://ui-locale");
    await emit("kavo://ui-locale");
    w.stop();
    w.stop();
    await emit("kavo://ui-locale");
    expect(w.heard).toHaveLength(1);
    expect(fake.listenerCount("main", "kavo://ui-locale")).toBe(0);
  });

  it("once hears only the first event and removes its registration", async () => {
    const heard: unknown[] = [];
    await once("kavo://ws-credentials-needed", (e) => heard.push(e.payload));
    await emit("kavo://ws-credentials-needed", "a");
    await emit("kavo://ws-credentials-needed", "b");
    expect(heard).toEqual(["a"]);
    expect(fake.listenerCount("main", "kavo://ws-credentials-needed")).toBe(0);
  });

  it("a throwing handler does not stop the others", async () => {
    fake.install("main");
    await listen("kavo://y", () => {
      throw new Error("boom");
    });
    const w = await listenIn("main", "kavo://y");
    await emit("kavo://y", 1);
    expect(w.heard).toHaveLength(1);
  });

  it("the two windows share one local storage", () => {
    fake.install("main");
    window.localStorage.setItem("kavo.skin.v1", "kavo");
    fake.install("popup");
    expect(window.localStorage.getItem("kavo.skin.v1")).toBe("kavo");
    expect(fake.storage.getItem("kavo.skin.v1")).toBe("kavo");
    fake.uninstall();
    expect(window.localStorage).not.toBe(fake.storage);
    expect(window.localStorage.getItem("kavo.skin.v1")).toBeNull();
  });

  it("refuses what the shell cannot carry with the shell's texts", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const raw = fake.bridge("main");
    const cases: Array<{ call: () => Promise<unknown>; text: RegExp }> = [
      { call: () => invoke("save_x", { value: cyclic }), text: /^invalid args for command save_x: / },
      { call: () => raw.emit("kavo://z", cyclic), text: /^invalid args for command plugin:event\|emit: / },
      { call: () => raw.emitTo("popup", "kavo://z", cyclic), text: /^invalid args for command plugin:event\|emit_to: / },
      { call: () => raw.emit("kavo://bad name", 1), text: /^invalid event name kavo:\/\/bad name$/ },
      { call: () => listen("kavo.dotted", () => {}), text: /^invalid event name kavo\.dotted$/ },
    ];
    for (const c of cases) {
      const error = await rejection(c.call());
      expect(typeof error).toBe("string");
      expect(error).toMatch(c.text);
    }
    expect(fake.listenerCount("main", "kavo.dotted")).toBe(0);
  });

  it("rejects a call the native reader refuses with its text, before any command runs", async () => {
    const halfEmoji = "🎮".slice(0, 1); // what slice leaves of a surrogate pair
    // `n` arrays, one inside the other; the body adds two objects around them.
    const arrays = (n: number): unknown => (n === 1 ? [] : [arrays(n - 1)]);
    let ran = 0;
    fake.handle("save_note", () => {
      ran++;
      return null;
    });
    const raw = fake.bridge("main");
    // The same calls as the real shell's test (tests/integration/bridge_answers_test.cpp).
    const cases: Array<{ call: () => Promise<unknown>; text: string }> = [
      { call: () => invoke("save_note", { text: halfEmoji }), text: "unexpected end of hex escape at line 1 column 42" },
      {
        call: () => invoke("save_note", { text: "café " + halfEmoji }),
        text: "unexpected end of hex escape at line 1 column 48",
      },
      { call: () => invoke("save_note", { tree: arrays(126) }), text: "recursion limit exceeded at line 1 column 160" },
      { call: () => listen("kavo://" + halfEmoji, () => {}), text: "unexpected end of hex escape at line 1 column 60" },
      { call: () => raw.emit("kavo://note", halfEmoji), text: "unexpected end of hex escape at line 1 column 75" },
      {
        call: () => raw.emitTo("popup" + halfEmoji, "kavo://note", 1),
        text: "unexpected end of hex escape at line 1 column 59",
      },
    ];
    for (const c of cases) expect(await rejection(c.call())).toBe(c.text);
    expect(ran).toBe(0);
    expect(fake.invokes).toEqual([]);
    expect(fake.listenerCount("main", "kavo://" + halfEmoji)).toBe(0);
    // At the depth limit the call goes through.
    await expect(invoke("save_note", { tree: arrays(125) })).resolves.toBeNull();
    expect(ran).toBe(1);
  });

  it("a broadcast the native reader refuses reaches nobody", async () => {
    const w = await listenIn("popup", "kavo://note");
    await expect(emit("kavo://note", { text: "🎮".slice(1) })).resolves.toBeUndefined();
    await expect(emitTo("popup", "kavo://note", { text: "🎮".slice(1) })).resolves.toBeUndefined();
    await emit("kavo://note", "🎮");
    expect(w.heard.map((e) => e.payload)).toEqual(["🎮"]);
  });

  it("converts a local path to the file scheme's address, one component at a time", () => {
    const cases: Array<[string, string]> = [
      ["/data/game-visuals/cover.png", "kavo-file://localhost/data/game-visuals/cover.png"],
      ["/data/game-visuals/game 1/art #2?%.webp", "kavo-file://localhost/data/game-visuals/game%201/art%20%232%3F%25.webp"],
      ["/res/assets/overlay/cat/idle.gif", "kavo-file://localhost/res/assets/overlay/cat/idle.gif"],
    ];
    for (const [path, url] of cases) expect(convertFileSrc(path)).toBe(url);
  });

  it("a broadcast that cannot be sent is dropped, not thrown", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const w = await listenIn("popup", "kavo://z");
    await expect(emit("kavo://z", cyclic)).resolves.toBeUndefined();
    await expect(emitTo("popup", "kavo://z", cyclic)).resolves.toBeUndefined();
    await expect(emit("kavo://bad name")).resolves.toBeUndefined();
    await emit("kavo://z", "after");
    expect(w.heard.map((e) => e.payload)).toEqual(["after"]);
  });
});

describe("bridge outside the shell", () => {
  it("rejects commands with a clear text and makes events no-ops", async () => {
    delete window.__KAVO_SHELL__;
    expect(hasNativeShell()).toBe(false);
    expect(await rejection(invoke("get_settings"))).toBe("native shell unavailable: cannot invoke get_settings");
    const stop = await listen("kavo://skin", () => {
      throw new Error("never called");
    });
    stop();
    await expect(once("kavo://skin", () => {})).resolves.toBeTypeOf("function");
    await expect(emit("kavo://skin", {})).resolves.toBeUndefined();
    await expect(emitTo("popup", "kavo://skin", {})).resolves.toBeUndefined();
    expect(convertFileSrc("/data/game-visuals/cover.png")).toBeNull();
  });
});
