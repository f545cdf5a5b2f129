import { describe, expect, it } from "vitest";
import { SampleRing, TtsProcessorCore, type PageMessage } from "./ttsProcessorCore";

const BLOCK = 128;

function processor() {
  const posted: PageMessage[] = [];
  const core = new TtsProcessorCore((m) => posted.push(m));
  const render = (channels = 1) => {
    const out = Array.from({ length: channels }, () => new Float32Array(BLOCK));
    core.process([out]);
    return out;
  };
  return { core, posted, render };
}

const ones = (n: number) => new Float32Array(n).fill(1);

describe("processor", () => {
  it.each([
    ["empty ring asks for the full target", 0, 96000],
    ["below the low-water mark asks for the rest", 47999, 48001],
    ["at the low-water mark asks nothing", 48000, null],
  ])("%s", (_name, filled, needed) => {
    const { core, posted, render } = processor();
    if (filled > 0) core.onMessage({ type: "push", buffer: ones(filled) });
    render();
    expect(posted.filter((m) => m.type === "needData")).toEqual(needed === null ? [] : [{ type: "needData", needed }]);
  });

  it("asks once until the next push, and again after a flush", () => {
    const { core, posted, render } = processor();
    const asked = () => posted.filter((m) => m.type === "needData");
    render();
    render();
    expect(asked()).toHaveLength(1);
    core.onMessage({ type: "flush" });
    render();
    expect(asked()).toHaveLength(2);
    core.onMessage({ type: "push", buffer: ones(10) });
    render();
    expect(asked()).toHaveLength(3);
  });

  it("tells when the first samples since a flush sound, once, at its own clock", () => {
    const posted: PageMessage[] = [];
    let clock = 1000;
    const core = new TtsProcessorCore((m) => posted.push(m), () => clock);
    const render = () => core.process([[new Float32Array(BLOCK)]]);
    const sounding = () => posted.filter((m) => m.type === "sounding");
    render();
    expect(sounding()).toEqual([]);
    core.onMessage({ type: "push", buffer: ones(BLOCK * 3) });
    clock = 1005;
    render();
    clock = 1010;
    render();
    expect(sounding()).toEqual([{ type: "sounding", at: 1005 }]);
    core.onMessage({ type: "flush" });
    core.onMessage({ type: "push", buffer: ones(BLOCK) });
    clock = 2000;
    render();
    expect(sounding()).toEqual([
      { type: "sounding", at: 1005 },
      { type: "sounding", at: 2000 },
    ]);
  });

  it("fades in after silence, fades out into an underrun, and copies channel 0 everywhere", () => {
    const { core, render } = processor();
    core.onMessage({ type: "push", buffer: ones(BLOCK + 50) });
    const [first, second] = render(2);
    expect(first![0]).toBe(0);
    expect(first![48]).toBeCloseTo(0.5);
    expect(first![96]).toBe(1);
    expect([...second!]).toEqual([...first!]);
    const [tail] = render();
    expect(tail![0]).toBeCloseTo(49 / 50);
    expect(tail![49]).toBe(0);
    expect(tail![50]).toBe(0);
    // The next audio after the silent tail fades in again.
    render();
    core.onMessage({ type: "push", buffer: ones(BLOCK) });
    expect(render()[0]![0]).toBe(0);
  });

  it("reports drained once, after end, when the ring has emptied", () => {
    const { core, posted, render } = processor();
    core.onMessage({ type: "push", buffer: ones(200) });
    core.onMessage({ type: "end" });
    render();
    expect(posted.some((m) => m.type === "drained")).toBe(false);
    render();
    render();
    expect(posted.filter((m) => m.type === "drained")).toHaveLength(1);
  });
});

describe("ring", () => {
  it("an overflowing push drops the oldest samples; a push longer than the ring keeps its start", () => {
    const ring = new SampleRing(4);
    ring.push(Float32Array.from([1, 2, 3]));
    ring.push(Float32Array.from([4, 5]));
    const block = new Float32Array(6);
    expect(ring.pull(block)).toBe(4);
    expect([...block]).toEqual([2, 3, 4, 5, 0, 0]);
    ring.push(Float32Array.from([6, 7, 8, 9, 10, 11]));
    ring.pull(block);
    expect([...block]).toEqual([6, 7, 8, 9, 0, 0]);
  });
});
