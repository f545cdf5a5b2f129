// The rendering side of the answer audio, kept free of the worklet globals so
// it runs anywhere: a ring of samples pulled once per render block.
export const RING_CAPACITY = 192_000;
export const LOW_WATER = 48_000;
export const REFILL_TARGET = 96_000;
export const PROCESSOR_FADE = 96;

export class SampleRing {
  private readonly data: Float32Array;
  private writeIdx = 0;
  private readIdx = 0;
  private _count = 0;
  constructor(readonly capacity: number) {
    this.data = new Float32Array(capacity);
  }

  get count(): number {
    return this._count;
  }

  push(input: Float32Array): void {
    const t = Math.min(input.length, this.capacity);
    const free = this.capacity - this._count;
    if (t > free) {
      const excess = t - free;
      this.readIdx = (this.readIdx + excess) % this.capacity;
      this._count -= excess;
    }
    const first = Math.min(t, this.capacity - this.writeIdx);
    this.data.set(input.subarray(0, first), this.writeIdx);
    if (t > first) this.data.set(input.subarray(first, t), 0);
    this.writeIdx = (this.writeIdx + t) % this.capacity;
    this._count += t;
  }

  pull(block: Float32Array): number {
    const n = Math.min(block.length, this._count);
    const first = Math.min(n, this.capacity - this.readIdx);
    block.set(this.data.subarray(this.readIdx, this.readIdx + first), 0);
    if (n > first) block.set(this.data.subarray(0, n - first), first);
    block.fill(0, n);
    this.readIdx = (this.readIdx + n) % this.capacity;
    this._count -= n;
    return n;
  }

  flush(): void {
    this.writeIdx = 0;
    this.readIdx = 0;
    this._count = 0;
  }
}

export type ProcessorMessage = { type: "push"; buffer: Float32Array } | { type: "flush" } | { type: "end" };
/** `sounding`: the first block since the last flush that carried samples, at `at` (ms, the processor's clock). */
export type PageMessage = { type: "needData"; needed: number } | { type: "drained" } | { type: "sounding"; at: number };

export class TtsProcessorCore {
  readonly ring = new SampleRing(RING_CAPACITY);
  private _prevBlockHadSignal = false;
  private _needDataPending = false;
  private _streamEnded = false;
  private _drainedSent = false;
  private _soundingSent = false;
  constructor(
    private readonly post: (message: PageMessage) => void,
    private readonly now: () => number = Date.now,
  ) {}

  onMessage(message: unknown): void {
    if (typeof message !== "object" || message === null) return;
    const m = message as { type?: unknown; buffer?: unknown };
    if (m.type === "push" && m.buffer instanceof Float32Array) {
      this.ring.push(m.buffer);
      this._needDataPending = false;
    } else if (m.type === "flush") {
      this.ring.flush();
      this._prevBlockHadSignal = false;
      this._needDataPending = false;
      this._streamEnded = false;
      this._drainedSent = false;
      this._soundingSent = false;
    } else if (m.type === "end") {
      this._streamEnded = true;
      this._drainedSent = false;
    }
  }

  /** One render block; `outputs[0]` holds the channels to fill. */
  process(outputs: readonly (readonly Float32Array[])[]): boolean {
    const out = outputs[0];
    const ch0 = out?.[0];
    if (!out || !ch0) return true;
    const count = this.ring.count;
    const underrun = count < ch0.length;
    if (!this._needDataPending && count < LOW_WATER) {
      this._needDataPending = true;
      this.post({ type: "needData", needed: REFILL_TARGET - count });
    }
    const a = this.ring.pull(ch0);
    if (underrun && a > 0) {
      const s = Math.min(a, PROCESSOR_FADE);
      for (let i = 0; i < s; i++) ch0[a - s + i]! *= (s - 1 - i) / s;
    } else if (!underrun && !this._prevBlockHadSignal) {
      const s = Math.min(a, PROCESSOR_FADE);
      for (let i = 0; i < s; i++) ch0[i]! *= i / s;
    }
    this._prevBlockHadSignal = a > 0;
    if (a > 0 && !this._soundingSent) {
      this._soundingSent = true;
      this.post({ type: "sounding", at: this.now() });
    }
    if (this._streamEnded && !this._drainedSent && this.ring.count === 0) {
      this._drainedSent = true;
      this.post({ type: "drained" });
    }
    for (let c = 1; c < out.length; c++) out[c]!.set(ch0);
    return true;
  }
}
