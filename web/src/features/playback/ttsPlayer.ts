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
/**
 * With nothing to play this long the context is closed: an idle context still renders
 * silence, and only a closed one lets go of its connection to the sound server. The next
 * audio builds a fresh one.
 */
export const IDLE_CLOSE_MS = 2000;
/** After init() (the page's start, each press) an answer is on its way: the rest waits this much longer. */
export const ANSWER_WAIT_MS = 30_000;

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
  /** Releases the output and its sound-server connection for good. */
  close?(): Promise<void>;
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

/** One built output: its context and, once the processor has loaded, the processor's port. */
interface Output {
  ctx: PlayerAudio;
  port: PlayerPort | null;
  /** What was posted before the processor loaded, in order. */
  waiting: { message: unknown; transfer: Transferable[] | undefined }[];
  ready: Promise<void>;
  failed: boolean;
}

export class TtsPlayer implements AnswerPlayer {
  private out: Output | null = null;
  /** The window plays answers: init() was called. Until then no audio builds a context. */
  private wanted = false;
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
  /** Nothing has played for IDLE_CLOSE_MS: the context closes at the next clock read that allows it. */
  private restDue = false;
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
    this.wanted = true;
    let out = this.out;
    if (!out) {
      try {
        out = this.open();
      } catch (e) {
        return Promise.reject(e);
      }
    }
    this.restLater(ANSWER_WAIT_MS);
    return out.ready;
  }

  /**
   * Builds a context with its processor and node. What is posted meanwhile waits for the
   * node, so a stream can begin while the processor loads.
   */
  private open(): Output {
    const ctx = this.audio.createContext();
    const out: Output = { ctx, port: null, waiting: [], ready: Promise.resolve(), failed: false };
    this.out = out;
    this.outputLost = false;
    this.lastClock = { time: ctx.currentTime ?? 0, since: Date.now() };
    this.outputCheck ??= setInterval(() => this.checkOutput(), OUTPUT_CHECK_MS);
    out.ready = this.audio
      .loadProcessor(ctx, workletUrl)
      .then(() => {
        if (this.out !== out) return;
        const node = this.audio.createNode(ctx);
        node.port.onmessage = (e) => {
          if (this.out === out) this.onProcessorMessage(e.data);
        };
        out.port = node.port;
        for (const { message, transfer } of out.waiting.splice(0)) deliver(node.port, message, transfer);
      })
      .catch((e: unknown) => {
        out.failed = true;
        out.waiting = [];
        console.error("[TtsPlayer] the answer processor did not load:", e);
        if (this.out === out) this.drainWithoutOutput();
      });
    return out;
  }

  /**
   * Lets the context go, and with it the sound server's connection; the next audio builds
   * another. Nothing waits on the close, so one that fails or never ends holds nothing up.
   */
  private close(): void {
    const out = this.out;
    if (!out) return;
    this.out = null;
    out.waiting = [];
    if (out.port) out.port.onmessage = null;
    if (this.outputCheck !== null) clearInterval(this.outputCheck);
    this.outputCheck = null;
    this.restDue = false;
    try {
      out.ctx.close?.()?.catch(() => {});
    } catch {
      // closed already
    }
  }

  /** A context that can play: built, and its processor not failed. */
  private output(): Output | null {
    return this.out && !this.out.failed ? this.out : null;
  }

  /**
   * Reads the context's clock. A running context whose clock stands still has lost its
   * output, as when the sound server goes away under it: its processor never drains again.
   * What waits to drain then counts as played, and so does each later stream at its end,
   * until the clock moves on. Such a context is never closed: in WebKitGTK its sink then
   * waits for a state change, its render thread waits on the sink, and stopping the
   * context waits on that thread for ever, with the page. A context at rest closes only
   * while its clock still moves, so its output was alive a moment ago.
   */
  private checkOutput(): void {
    const ctx = this.out?.ctx;
    if (!ctx) return;
    const time = ctx.currentTime;
    const running = ctx.state === "running";
    const moved = typeof time !== "number" || time !== this.lastClock.time;
    if (this.restDue && this.idle() && (!running || moved)) {
      this.close();
      return;
    }
    if (typeof time !== "number") return;
    const now = Date.now();
    if (!running || moved) {
      this.lastClock = { time, since: now };
      if (this.outputLost && running) {
        this.outputLost = false;
        console.info("[TtsPlayer] audio output is back");
      }
      return;
    }
    if (this.outputLost || now - this.lastClock.since < OUTPUT_STALL_MS) return;
    this.outputLost = true;
    console.warn(`[TtsPlayer] audio output lost: the clock stands at ${time.toFixed(3)} s`);
    this.drainWithoutOutput();
  }

  /** No stream open and nothing waiting to play or drain. */
  private idle(): boolean {
    return !this.streamOpen && this.backlog.count === 0 && !(this.draining && !this.drained);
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
    if (!this.out) await this.init();
    const ctx = this.out?.ctx;
    if (ctx && ctx.state !== "running") {
      await ctx.resume().catch(() => {});
      this.restLater();
    }
  }

  /** Keeps the context from its rest: called by everything that brings audio. */
  private stayAwake(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
    this.restDue = false;
  }

  /** Builds a context again after a rest, for new audio. */
  private wake(): void {
    this.stayAwake();
    if (this.out || !this.wanted) return;
    try {
      this.open();
    } catch (e) {
      console.error("[TtsPlayer] no audio context:", e);
    }
  }

  /** Closes the context once nothing has played for a while (`ms` more, for audio still sounding). */
  private restLater(ms = 0): void {
    this.stayAwake();
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      this.restDue = true;
    }, IDLE_CLOSE_MS + ms);
  }

  resume(): Promise<void> {
    return this.unlock();
  }

  ctxSampleRate(): number | null {
    return this.out?.ctx.sampleRate ?? null;
  }

  currentStreamId(): number {
    return this.activeStreamId;
  }

  /** True from the end of a stream until its last samples have left the processor. */
  isPlaying(): boolean {
    return this.draining && !this.drained && this.output() !== null;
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
    this.jitter = new JitterBuffer(Math.round((TTS_PREROLL_MS / 1000) * (this.out?.ctx.sampleRate ?? FALLBACK_CONTEXT_RATE)));
    this.resetStreamState();
    this.times = { ...this.times, streamId: this.activeStreamId, begun: this.now(), firstChunk: null, lastHeldChunk: null, released: null, sounding: null };
    return this.activeStreamId;
  }

  pushPcm(bytes: Uint8Array, streamId: number): void {
    const out = this.output();
    if (!this.gate.isCurrent(streamId) || !out) return;
    this.stayAwake();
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
    data = this.withinBound(data, out.ctx.sampleRate);
    const samples = decodePcm16(data);
    if (samples.length === 0) return;
    const resampled = this.resampler.push(samples, this.streamFormat.sampleRate, out.ctx.sampleRate);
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
    if (this.outputLost || !this.output()) this.drainWithoutOutput();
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
    if (this.out) this.restLater();
  }

  playOneShot(bytes: Uint8Array, format: StreamFormat): void {
    const samples = decodePcm16(bytes);
    if (samples.length === 0) return;
    this.wake();
    const out = this.output();
    if (!out) return;
    this.send(resampleBuffer(samples, format.sampleRate, out.ctx.sampleRate));
    if (!this.streamOpen && !this.isPlaying()) this.restLater((samples.length / format.sampleRate) * 1000);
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

  private post(message: unknown, transfer?: Transferable[]): void {
    const out = this.output();
    if (!out) return;
    if (out.port) deliver(out.port, message, transfer);
    else out.waiting.push({ message, transfer });
  }

  private send(samples: Float32Array): void {
    const buffer = new Float32Array(samples);
    this.post({ type: "push", buffer }, [buffer.buffer]);
  }
}

function deliver(port: PlayerPort, message: unknown, transfer: Transferable[] | undefined): void {
  if (transfer) port.postMessage(message, transfer);
  else port.postMessage(message);
}

let shared: TtsPlayer | null = null;

/** The window's one player, created on first use. */
export function getTtsPlayer(): TtsPlayer {
  shared ??= new TtsPlayer();
  return shared;
}
