// The window's answer-audio player: decodes the stream, resamples it to the
// output rate, holds the pre-roll and answers the processor's requests.
import type { AnswerPlayer, StreamFormat } from "../voice/player";
import { DEFAULT_TTS_SAMPLE_RATE } from "../voice/player";
import { decodePcm16, fadeOutTail, JitterBuffer, resampleBuffer, SampleQueue, StreamGate, StreamResampler } from "./pcm";
import { REFILL_TARGET } from "./ttsProcessorCore";
import workletUrl from "./ttsWorklet.ts?worker&url";

export const TTS_PREROLL_MS = 250;
export const TTS_END_FADE_SAMPLES = 96;
/**
 * The most answer audio the page holds waiting for the processor. No real answer comes near
 * it; a stream that passes it ends there, so its middle is never lost.
 */
export const TTS_BACKLOG_LIMIT_MS = 4 * 60_000;
const FALLBACK_CONTEXT_RATE = 48000;
/** How often the player reads its context's clock. */
export const OUTPUT_CHECK_MS = 250;
/** A running context whose clock stood still this long lost its output (the sound server went away). */
export const OUTPUT_STALL_MS = 2000;
/** With nothing to play this long the context is suspended: an idle context still renders silence. */
export const IDLE_SUSPEND_MS = 5000;

/** When the current stream's first audio went where (ms of the player's clock; null: not yet). */
export interface StreamTimes {
  streamId: number;
  begun: number | null;
  firstChunk: number | null;
  /** The last chunk that came in before the pre-roll let go. */
  lastHeldChunk: number | null;
  /** The first post of the stream's audio to the processor. */
  released: number | null;
  /** The processor's first block that carried the stream's audio (its own clock). */
  sounding: number | null;
}

export interface PlayerPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
}

export interface PlayerAudio {
  sampleRate: number;
  state: string;
  /** Seconds the output has played; stands still when the output broke. */
  readonly currentTime?: number;
  resume(): Promise<void>;
  suspend?(): Promise<void>;
}

/** How the player reaches the platform's audio; replaced in tests. */
export interface AudioBackend {
  createContext(): PlayerAudio;
  loadProcessor(ctx: PlayerAudio, url: string): Promise<void>;
  createNode(ctx: PlayerAudio): { port: PlayerPort };
}

export const browserAudio: AudioBackend = {
  createContext: () => new AudioContext(),
  loadProcessor: (ctx, url) => (ctx as AudioContext).audioWorklet.addModule(url),
  createNode: (ctx) => {
    const node = new AudioWorkletNode(ctx as AudioContext, "tts-processor", { outputChannelCount: [2] });
    node.connect((ctx as AudioContext).destination);
    return node;
  },
};

export class TtsPlayer implements AnswerPlayer {
  private ctx: PlayerAudio | null = null;
  private port: PlayerPort | null = null;
  private workletReady: Promise<void> | null = null;
  private streamFormat: StreamFormat = { codec: "pcm16", sampleRate: DEFAULT_TTS_SAMPLE_RATE, channels: 1 };
  private readonly gate = new StreamGate();
  private jitter = new JitterBuffer(0);
  private activeStreamId = 0;
  private pendingByte: number | null = null;
  private readonly resampler = new StreamResampler();
  private readonly backlog = new SampleQueue();
  private streamStarted = false;
  private pendingNeeded = 0;
  private draining = false;
  private endSent = false;
  private drained = false;
  private dropped = 0;
  private overBound = false;
  private outputCheck: ReturnType<typeof setInterval> | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  /** The player suspended its context itself (not a missing user gesture). */
  private asleep = false;
  /** Begun and not yet ended: more audio may come. */
  private streamOpen = false;
  private lastClock = { time: 0, since: 0 };
  private times: StreamTimes = { streamId: 0, begun: null, firstChunk: null, lastHeldChunk: null, released: null, sounding: null };
  private outputLost = false;
  onPlaybackComplete: (() => void) | null = null;

  constructor(
    private readonly audio: AudioBackend = browserAudio,
    private readonly now: () => number = Date.now,
  ) {}

  init(): Promise<void> {
    if (this.ctx) return this.workletReady ?? Promise.resolve();
    let ctx: PlayerAudio;
    try {
      ctx = this.audio.createContext();
    } catch (e) {
      return Promise.reject(e);
    }
    this.ctx = ctx;
    this.lastClock = { time: ctx.currentTime ?? 0, since: Date.now() };
    this.outputCheck ??= setInterval(() => this.checkOutput(), OUTPUT_CHECK_MS);
    this.restLater();
    this.workletReady = this.audio.loadProcessor(ctx, workletUrl).then(
      () => {
        const node = this.audio.createNode(ctx);
        node.port.onmessage = (e) => this.onProcessorMessage(e.data);
        this.port = node.port;
      },
      (e) => console.error("[TtsPlayer] audioWorklet.addModule failed:", e),
    );
    return this.workletReady;
  }

  /**
   * A running context whose clock stands still has lost its output, as when the sound
   * server restarts under it: its processor never drains again. What waits to drain then
   * counts as played, and so does each later stream at its end, until the clock moves on.
   */
  private checkOutput(): void {
    const ctx = this.ctx;
    if (!ctx || typeof ctx.currentTime !== "number") return;
    const now = Date.now();
    if (ctx.state !== "running" || ctx.currentTime !== this.lastClock.time) {
      this.lastClock = { time: ctx.currentTime, since: now };
      if (this.outputLost && ctx.state === "running") {
        this.outputLost = false;
        console.info("[TtsPlayer] audio output is back");
      }
      return;
    }
    if (this.outputLost || now - this.lastClock.since < OUTPUT_STALL_MS) return;
    this.outputLost = true;
    console.warn(`[TtsPlayer] audio output lost: the clock stands at ${ctx.currentTime.toFixed(3)} s`);
    this.drainWithoutOutput();
  }

  private drainWithoutOutput(): void {
    if (!this.draining || this.drained) return;
    this.backlog.flush();
    this.endSent = true;
    this.drained = true;
    this.onPlaybackComplete?.();
    this.restLater();
  }

  async unlock(): Promise<void> {
    if (!this.ctx) await this.init();
    if (this.ctx && this.ctx.state !== "running") {
      this.asleep = false;
      await this.ctx.resume().catch(() => {});
      this.restLater();
    }
  }

  /** Plays again after a rest: called by everything that brings audio. */
  private wake(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
    if (!this.asleep || !this.ctx) return;
    this.asleep = false;
    void this.ctx.resume().catch(() => {});
    this.outputCheck ??= setInterval(() => this.checkOutput(), OUTPUT_CHECK_MS);
  }

  /** Suspends the context once nothing has played for a while. */
  private restLater(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      const ctx = this.ctx;
      if (!ctx?.suspend || ctx.state !== "running" || this.streamOpen || this.backlog.count > 0) return;
      if (this.draining && !this.drained) return;
      this.asleep = true;
      if (this.outputCheck !== null) clearInterval(this.outputCheck);
      this.outputCheck = null;
      void ctx.suspend().catch(() => {});
    }, IDLE_SUSPEND_MS);
  }

  resume(): Promise<void> {
    return this.unlock();
  }

  ctxSampleRate(): number | null {
    return this.ctx?.sampleRate ?? null;
  }

  currentStreamId(): number {
    return this.activeStreamId;
  }

  /** True from the end of a stream until its last samples have left the processor. */
  isPlaying(): boolean {
    return this.draining && this.port !== null && !this.drained;
  }

  /** Where the current stream's start went, for the start-lag diagnostics. */
  streamTimes(): StreamTimes {
    return { ...this.times };
  }

  /** Samples of the current stream dropped past the backlog bound (at the output rate). */
  droppedSamples(): number {
    return this.dropped;
  }

  beginStream(format: StreamFormat): number {
    this.wake();
    this.streamOpen = true;
    this.streamFormat = format;
    this.activeStreamId = this.gate.open();
    this.post({ type: "flush" });
    this.jitter = new JitterBuffer(Math.round((TTS_PREROLL_MS / 1000) * (this.ctx?.sampleRate ?? FALLBACK_CONTEXT_RATE)));
    this.resetStreamState();
    this.times = { ...this.times, streamId: this.activeStreamId, begun: this.now(), firstChunk: null, lastHeldChunk: null, released: null, sounding: null };
    return this.activeStreamId;
  }

  pushPcm(bytes: Uint8Array, streamId: number): void {
    if (!this.gate.isCurrent(streamId) || !this.port || !this.ctx) return;
    this.wake();
    if (!this.streamStarted) {
      const at = this.now();
      this.times.firstChunk ??= at;
      this.times.lastHeldChunk = at;
    }
    let data = bytes;
    if (this.pendingByte !== null) {
      data = new Uint8Array(bytes.length + 1);
      data[0] = this.pendingByte;
      data.set(bytes, 1);
    }
    if (data.length % 2 === 1) {
      this.pendingByte = data[data.length - 1]!;
      data = data.subarray(0, data.length - 1);
    } else {
      this.pendingByte = null;
    }
    data = this.withinBound(data, this.ctx.sampleRate);
    const samples = decodePcm16(data);
    if (samples.length === 0) return;
    const resampled = this.resampler.push(samples, this.streamFormat.sampleRate, this.ctx.sampleRate);
    const released = this.jitter.push(resampled);
    if (!released) return;
    if (!this.streamStarted) {
      this.streamStarted = true;
      this.times.released = this.now();
      // The pre-roll goes at once; an oversized first release waits in the backlog.
      this.send(released.subarray(0, REFILL_TARGET));
      if (released.length <= REFILL_TARGET) return;
      this.backlog.enqueue(released.subarray(REFILL_TARGET));
    } else {
      this.backlog.enqueue(released);
    }
    if (this.pendingNeeded > 0) {
      const taken = this.backlog.dequeue(this.pendingNeeded);
      if (taken.length > 0) {
        this.send(taken);
        this.pendingNeeded = 0;
      }
    }
  }

  endStream(): void {
    this.closeStream();
    if (this.outputLost) this.drainWithoutOutput();
  }

  private closeStream(): void {
    this.streamOpen = false;
    this.draining = true;
    this.endSent = false;
    this.drained = false;
    if (!this.jitter.isReady) {
      const rest = this.jitter.forceRelease();
      if (rest) {
        this.times.released = this.now();
        fadeOutTail(rest, rest.length, TTS_END_FADE_SAMPLES);
        this.send(rest);
      }
      this.sendEnd();
      return;
    }
    if (this.backlog.count > 0) {
      this.backlog.fadeOutTail(TTS_END_FADE_SAMPLES);
      return;
    }
    this.sendEnd();
  }

  stop(): void {
    this.streamOpen = false;
    this.activeStreamId = this.gate.open();
    this.jitter.flush();
    this.resetStreamState();
    this.onPlaybackComplete = null;
    this.post({ type: "flush" });
    if (this.ctx) this.restLater();
  }

  playOneShot(bytes: Uint8Array, format: StreamFormat): void {
    if (!this.port || !this.ctx) return;
    this.wake();
    const samples = decodePcm16(bytes);
    if (samples.length === 0) return;
    this.send(resampleBuffer(samples, format.sampleRate, this.ctx.sampleRate));
  }

  private resetStreamState(): void {
    this.pendingByte = null;
    this.resampler.reset();
    this.backlog.flush();
    this.streamStarted = false;
    this.pendingNeeded = 0;
    this.draining = false;
    this.endSent = false;
    this.drained = false;
    this.dropped = 0;
    this.overBound = false;
  }

  /**
   * The part of `data` (whole samples) that fits under the backlog bound. Once a stream
   * passes it, the rest of that stream is dropped and counted, and one line says so.
   */
  private withinBound(data: Uint8Array, outRate: number): Uint8Array {
    const ratio = this.streamFormat.sampleRate / outRate;
    if (this.overBound) {
      this.dropped += Math.round((data.length >> 1) / ratio);
      this.pendingByte = null;
      return data.subarray(0, 0);
    }
    const limit = Math.round((TTS_BACKLOG_LIMIT_MS / 1000) * outRate) + this.jitter.preRollSamples;
    const queued = this.backlog.count + (this.jitter.isReady ? 0 : this.jitter.buffered);
    const room = Math.max(0, Math.floor((limit - queued) * ratio));
    const samples = data.length >> 1;
    if (samples <= room) return data;
    this.overBound = true;
    this.dropped += Math.round((samples - room) / ratio);
    this.pendingByte = null;
    console.warn(
      `[TtsPlayer] answer audio ends here: the stream holds more than ${TTS_BACKLOG_LIMIT_MS / 1000} s waiting to play`,
    );
    return data.subarray(0, room * 2);
  }

  private onProcessorMessage(message: unknown): void {
    if (typeof message !== "object" || message === null) return;
    const m = message as { type?: unknown; needed?: unknown; at?: unknown };
    if (m.type === "sounding") {
      const t = this.times;
      if (t.released !== null && t.sounding === null && typeof m.at === "number" && m.at >= t.released) t.sounding = m.at;
      return;
    }
    if (m.type === "drained") {
      if (this.draining && this.endSent) this.drained = true;
      this.onPlaybackComplete?.();
      this.restLater();
      return;
    }
    if (m.type !== "needData") return;
    const needed = typeof m.needed === "number" ? m.needed : 0;
    if (needed <= 0) return;
    if (this.backlog.count > 0) {
      const taken = this.backlog.dequeue(needed);
      this.send(taken);
      this.pendingNeeded = needed - taken.length;
    } else {
      this.pendingNeeded = needed;
    }
    if (this.draining && !this.endSent && this.backlog.count === 0) this.sendEnd();
  }

  private sendEnd(): void {
    if (this.endSent) return;
    this.endSent = true;
    this.post({ type: "end" });
  }

  private post(message: unknown): void {
    this.port?.postMessage(message);
  }

  private send(samples: Float32Array): void {
    if (!this.port) return;
    const buffer = new Float32Array(samples);
    this.port.postMessage({ type: "push", buffer }, [buffer.buffer]);
  }
}

let shared: TtsPlayer | null = null;

/** The window's one player, created on first use. */
export function getTtsPlayer(): TtsPlayer {
  shared ??= new TtsPlayer();
  return shared;
}
