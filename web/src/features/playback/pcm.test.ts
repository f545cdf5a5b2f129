import { describe, expect, it } from "vitest";
import { decodePcm16, fadeOutTail, JitterBuffer, resampleBuffer, SampleQueue, StreamResampler } from "./pcm";

const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => Math.sin(i * 0.37) * 0.8);

function interp(src: Float32Array, x: number): number {
  const i = Math.floor(x);
  const f = x - i;
  const left = src[Math.min(i, src.length - 1)]!;
  const right = src[Math.min(i + 1, src.length - 1)]!;
  return left * (1 - f) + right * f;
}

describe("stream resampler", () => {
  it.each([
    [22050, 48000, [1000]],
    [22050, 48000, [1, 2, 3, 500, 7, 487]],
    [24000, 48000, [333, 333, 334]],
    [48000, 44100, [17, 400, 583]],
    [16000, 48000, [1, 1, 1, 997]],
  ])("%i → %i over chunks %j reads k × step of the whole stream", (from, to, sizes) => {
    const src = ramp(sizes.reduce((a, b) => a + b, 0));
    const r = new StreamResampler();
    const out: number[] = [];
    let at = 0;
    const ends: number[] = [];
    for (const n of sizes) {
      out.push(...r.push(src.subarray(at, at + n), from, to));
      at += n;
      ends.push(at);
    }
    const step = from / to;
    expect(Math.abs(out.length - src.length / step)).toBeLessThanOrEqual(sizes.length);
    out.forEach((v, k) => {
      const x = k * step;
      const exact = interp(src, x);
      // An output between two chunks that is made with the earlier one holds its last sample.
      const held = src[Math.floor(x)]!;
      const ok = Math.abs(v - exact) < 1e-5 || (ends.includes(Math.floor(x) + 1) && Math.abs(v - held) < 1e-5);
      if (!ok) throw new Error(`output ${k} at ${x}: ${v}, expected ${exact}`);
    });
  });

  it("equal rates pass samples through; an empty chunk changes nothing", () => {
    const r = new StreamResampler();
    const src = ramp(10);
    expect([...r.push(src, 48000, 48000)]).toEqual([...src]);
    expect(r.push(new Float32Array(0), 22050, 48000).length).toBe(0);
  });

  it("one-shot resampling interpolates and keeps length × ratio samples", () => {
    const src = Float32Array.from([0, 1, 0, -1]);
    expect([...resampleBuffer(src, 1, 2)]).toEqual([0, 0.5, 1, 0.5, 0, -0.5, -1, -1]);
    expect(resampleBuffer(new Float32Array(0), 1, 2).length).toBe(0);
  });
});

describe("sample helpers", () => {
  it("decodes little-endian signed samples and leaves a trailing odd byte", () => {
    expect([...decodePcm16(Uint8Array.from([0x00, 0x80, 0xff, 0x7f, 0x01, 0x00, 0x09]))]).toEqual([
      -1,
      32767 / 32768,
      1 / 32768,
    ]);
  });

  it("fades the tail so the last sample is silent", () => {
    const s = Float32Array.from([1, 1, 1, 1, 1, 1]);
    fadeOutTail(s, 6, 4);
    expect([...s]).toEqual([1, 1, 0.75, 0.5, 0.25, 0]);
  });

  it("the pre-roll holds chunks until it has enough, then passes the rest through", () => {
    const j = new JitterBuffer(5);
    expect(j.push(Float32Array.from([1, 2]))).toBeNull();
    expect([...j.push(Float32Array.from([3, 4, 5]))!]).toEqual([1, 2, 3, 4, 5]);
    expect([...j.push(Float32Array.from([6]))!]).toEqual([6]);
    const short = new JitterBuffer(5);
    expect(short.forceRelease()).toBeNull();
    short.push(Float32Array.from([7]));
    expect([...short.forceRelease()!]).toEqual([7]);
  });

  it("the backlog splits at the front and fades its tail across chunks in place", () => {
    const q = new SampleQueue();
    q.enqueue(Float32Array.from([1, 1, 1]));
    q.enqueue(Float32Array.from([1, 1]));
    expect([...q.dequeue(2)]).toEqual([1, 1]);
    q.fadeOutTail(4);
    expect(q.count).toBe(3);
    expect([...q.dequeue(10)]).toEqual([...Float32Array.from([2 / 3, 1 / 3, 0])]);
    expect(q.dequeue(1).length).toBe(0);
  });
});
