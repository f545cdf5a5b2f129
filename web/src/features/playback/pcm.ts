// Sample handling of the answer audio on the page: decoding, resampling,
// pre-roll, backlog and the stream generation counter.

/** Little-endian signed 16-bit mono to floats in [-1, 1); a trailing odd byte is not decoded. */
export function decodePcm16(bytes: Uint8Array): Float32Array {
  const n = Math.floor(bytes.length / 2);
  const out = new Float32Array(n);
  const view = new DataView(bytes.buffer, bytes.byteOffset, n * 2);
  for (let i = 0; i < n; i++) out[i] = view.getInt16(i * 2, true) / 32768;
  return out;
}

/** Linear resampler that keeps its read position across chunks. */
export class StreamResampler {
  private _lastSample = 0;
  private _pos = 0;

  push(input: Float32Array, fromRate: number, toRate: number): Float32Array {
    if (fromRate === toRate) {
      if (input.length > 0) this._lastSample = input[input.length - 1]!;
      this._pos = 0;
      return input.slice();
    }
    const len = input.length;
    if (len === 0) return new Float32Array(0);
    const step = fromRate / toRate;
    const count = Math.max(0, Math.round((len - this._pos) / step));
    const out = new Float32Array(count);
    const last = input[len - 1]!;
    for (let k = 0; k < count; k++) {
      const x = this._pos + k * step;
      const i = Math.floor(x);
      const f = x - i;
      const left = i < 0 ? this._lastSample : i < len ? input[i]! : last;
      const right = i + 1 >= 0 && i + 1 < len ? input[i + 1]! : last;
      out[k] = left * (1 - f) + right * f;
    }
    this._lastSample = last;
    this._pos = this._pos + count * step - len;
    return out;
  }

  reset(): void {
    this._lastSample = 0;
    this._pos = 0;
  }
}

/** Stateless linear resampling of one whole buffer. */
export function resampleBuffer(input: Float32Array, fromRate: number, toRate: number): Float32Array {
  if (fromRate === toRate) return input.slice();
  const len = input.length;
  if (len === 0) return new Float32Array(0);
  const count = Math.round((len * toRate) / fromRate);
  const out = new Float32Array(count);
  for (let k = 0; k < count; k++) {
    const x = (k * fromRate) / toRate;
    const i = Math.min(Math.floor(x), len - 1);
    const f = x - Math.floor(x);
    const right = Math.min(i + 1, len - 1);
    out[k] = input[i]! * (1 - f) + input[right]! * f;
  }
  return out;
}

/** Fades the last min(fade, length) samples down so the final one is 0. */
export function fadeOutTail(samples: Float32Array, length: number, fade: number): void {
  if (length <= 0 || fade <= 0) return;
  const m = Math.min(fade, length);
  for (let i = 0; i < m; i++) samples[length - m + i]! *= (m - 1 - i) / m;
}

function joinChunks(chunks: readonly Float32Array[]): Float32Array {
  let total = 0;
  for (const c of chunks) total += c.length;
  const out = new Float32Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** Holds the start of a stream until enough audio arrived to ride out network jitter. */
export class JitterBuffer {
  private chunks: Float32Array[] = [];
  private accumulated = 0;
  private released = false;
  constructor(readonly preRollSamples: number) {}

  get isReady(): boolean {
    return this.released;
  }
  get buffered(): number {
    return this.accumulated;
  }

  push(chunk: Float32Array): Float32Array | null {
    if (this.released) return chunk;
    this.chunks.push(chunk);
    this.accumulated += chunk.length;
    if (this.accumulated < this.preRollSamples) return null;
    return this.release();
  }

  forceRelease(): Float32Array | null {
    if (this.accumulated === 0) return null;
    return this.release();
  }

  flush(): void {
    this.chunks = [];
    this.accumulated = 0;
    this.released = false;
  }

  private release(): Float32Array {
    this.released = true;
    const out = joinChunks(this.chunks);
    this.chunks = [];
    return out;
  }
}

/** FIFO of float chunks that splits only at the front. */
export class SampleQueue {
  private _chunks: Float32Array[] = [];
  private _totalSamples = 0;
  private _frontOffset = 0;

  get count(): number {
    return this._totalSamples;
  }

  enqueue(chunk: Float32Array): void {
    if (chunk.length === 0) return;
    this._chunks.push(chunk);
    this._totalSamples += chunk.length;
  }

  dequeue(n: number): Float32Array {
    const take = Math.min(Math.max(0, n), this._totalSamples);
    const out = new Float32Array(take);
    let at = 0;
    while (at < take) {
      const front = this._chunks[0]!;
      const avail = front.length - this._frontOffset;
      const k = Math.min(avail, take - at);
      out.set(front.subarray(this._frontOffset, this._frontOffset + k), at);
      at += k;
      this._frontOffset += k;
      if (this._frontOffset === front.length) {
        this._chunks.shift();
        this._frontOffset = 0;
      }
    }
    this._totalSamples -= take;
    return out;
  }

  /** Fades the last samples of the queue in place, across chunk borders. */
  fadeOutTail(fade: number): void {
    const m = Math.min(fade, this._totalSamples);
    let fromEnd = 0;
    for (let c = this._chunks.length - 1; c >= 0 && fromEnd < m; c--) {
      const chunk = this._chunks[c]!;
      const start = c === 0 ? this._frontOffset : 0;
      for (let j = chunk.length - 1; j >= start && fromEnd < m; j--) {
        chunk[j]! *= fromEnd / m;
        fromEnd++;
      }
    }
  }

  flush(): void {
    this._chunks = [];
    this._totalSamples = 0;
    this._frontOffset = 0;
  }
}

export class StreamGate {
  private generation = 0;
  open(): number {
    return ++this.generation;
  }
  isCurrent(id: number): boolean {
    return id === this.generation;
  }
  get current(): number {
    return this.generation;
  }
}
