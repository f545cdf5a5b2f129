import { describe, expect, it, vi } from "vitest";
import { startLottiePlayer, startRivePlayer, type LottieFactory, type RiveRuntime } from "./players";

// A runtime that records what the player does; frames run when the test says so.
function fakeRive(options: { machines?: string[] } = {}) {
  const log: string[] = [];
  const frames: Array<(t: number) => void> = [];
  const input = { name: "state", value: -1 };
  const numberInput = {
    name: "state",
    asNumber: () => ({
      set value(v: number) {
        input.value = v;
      },
    }),
  };
  const artboard = {
    bounds: { minX: 0, minY: 0, maxX: 10, maxY: 10 },
    advance: (s: number) => log.push(`artboard ${s.toFixed(3)}`),
    draw: () => log.push("draw"),
    stateMachineByName: (name: string) => (options.machines?.includes(name) ? { name } : null),
    delete: () => log.push("delete artboard"),
  };
  const runtime: RiveRuntime = {
    makeRenderer: () => ({
      clear: () => {},
      save: () => {},
      restore: () => {},
      align: () => {},
      delete: () => log.push("delete renderer"),
    }),
    load: async (_bytes, _loader, cdn) => {
      log.push(`load cdn=${String(cdn)}`);
      return { defaultArtboard: () => artboard, delete: () => log.push("delete file") };
    },
    StateMachineInstance: class {
      constructor(machine: { name: string }) {
        log.push(`machine ${machine.name}`);
      }
      advance(s: number) {
        log.push(`machine ${s.toFixed(3)}`);
      }
      inputCount() {
        return 1;
      }
      input() {
        return numberInput;
      }
      delete() {
        log.push("delete machine");
      }
    } as unknown as RiveRuntime["StateMachineInstance"],
    Fit: { contain: "contain" },
    Alignment: { center: "center" },
    requestAnimationFrame: (cb) => frames.push(cb),
    cancelAnimationFrame: () => log.push("cancel frame"),
  };
  const runFrame = (t: number) => frames.shift()?.(t);
  return { runtime, log, runFrame, input };
}

const ok = (async () => new Response(new Uint8Array([1, 2, 3]))) as unknown as typeof fetch;

describe("startRivePlayer", () => {
  it("plays the named machine, scales time by the speed and sets the state input", async () => {
    const r = fakeRive({ machines: ["Kavo"] });
    const canvas = document.createElement("canvas");
    const started = startRivePlayer(canvas, "/a.riv", { loadRuntime: async () => r.runtime, fetchImpl: ok, speed: 2 });
    const handle = (await started.ready)!;
    expect(r.log).toContain("load cdn=false");
    expect(r.log).toContain("machine Kavo");
    expect(canvas.width).toBe(128);
    r.runFrame(1000);
    r.runFrame(1500);
    expect(r.log).toContain("artboard 1.000");
    handle.setState(3);
    expect(r.input.value).toBe(3);
    handle.setPaused(true);
    r.runFrame(5000);
    handle.setPaused(false);
    r.runFrame(6000);
    r.runFrame(6100);
    // Resuming restarts the clock: no jump over the paused time.
    expect(r.log.filter((l) => l.startsWith("artboard")).at(-1)).toBe("artboard 0.200");
    started.dispose();
    started.dispose();
    expect(r.log.filter((l) => l.startsWith("delete"))).toEqual([
      "delete machine",
      "delete artboard",
      "delete file",
      "delete renderer",
    ]);
  });

  it("without the named machine the artboard still plays and the state is ignored", async () => {
    const r = fakeRive();
    const started = startRivePlayer(document.createElement("canvas"), "/a.riv", {
      loadRuntime: async () => r.runtime,
      fetchImpl: ok,
    });
    const handle = (await started.ready)!;
    r.runFrame(0);
    r.runFrame(16);
    expect(r.log).toContain("draw");
    handle.setState(2);
    expect(r.input.value).toBe(-1);
    handle.setSpeed(-5);
    started.dispose();
  });

  it("a failed fetch reports the status and frees what was made", async () => {
    const r = fakeRive();
    const onError = vi.fn();
    const missing = (async () => new Response("no", { status: 404 })) as unknown as typeof fetch;
    const started = startRivePlayer(document.createElement("canvas"), "/gone.riv", {
      loadRuntime: async () => r.runtime,
      fetchImpl: missing,
      onError,
    });
    expect(await started.ready).toBeNull();
    expect(String(onError.mock.calls[0]![0])).toContain("Rive fetch failed: 404 for /gone.riv");
    expect(r.log).toContain("delete renderer");
  });

  it("disposed while loading gives no handle and no error", async () => {
    const r = fakeRive();
    const onError = vi.fn();
    const started = startRivePlayer(document.createElement("canvas"), "/a.riv", {
      loadRuntime: async () => r.runtime,
      fetchImpl: ok,
      onError,
    });
    started.dispose();
    expect(await started.ready).toBeNull();
    expect(onError).not.toHaveBeenCalled();
  });
});

describe("startLottiePlayer", () => {
  function fakeLottie() {
    const calls: string[] = [];
    const listeners = new Map<string, (e: { error?: unknown }) => void>();
    const factory: LottieFactory = (config) => {
      calls.push(`create ${config.src} autoplay=${config.autoplay} loop=${config.loop}`);
      return {
        addEventListener: (type, fn) => listeners.set(type, fn),
        setSpeed: (s) => calls.push(`speed ${s}`),
        pause: () => calls.push("pause"),
        play: () => calls.push("play"),
        loadAnimation: (id) => calls.push(`animation ${id}`),
        destroy: () => calls.push("destroy"),
      };
    };
    return { calls, listeners, factory };
  }

  it("plays looping, applies the speed and passes the state as the animation name", async () => {
    const l = fakeLottie();
    const started = startLottiePlayer(document.createElement("canvas"), "/a.lottie", {
      speed: 1.5,
      loadPlayer: async () => l.factory,
    });
    const handle = (await started.ready)!;
    handle.setState("speaking");
    handle.setSpeed(0);
    handle.setPaused(true);
    started.dispose();
    started.dispose();
    expect(l.calls).toEqual([
      "create /a.lottie autoplay=true loop=true",
      "speed 1.5",
      "animation speaking",
      "speed 0.01",
      "pause",
      "destroy",
    ]);
  });

  it("a load error is reported and destroys the player once", async () => {
    const l = fakeLottie();
    const onError = vi.fn();
    const started = startLottiePlayer(document.createElement("canvas"), "/bad.lottie", {
      loadPlayer: async () => l.factory,
      onError,
    });
    await started.ready;
    l.listeners.get("loadError")!({});
    expect(onError).toHaveBeenCalledWith("DotLottie loadError");
    started.dispose();
    expect(l.calls.filter((c) => c === "destroy")).toHaveLength(1);
  });
});
