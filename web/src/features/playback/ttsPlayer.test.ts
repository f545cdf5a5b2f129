import { describe, expect, it, vi } from "vitest";
import { TtsProcessorCore } from "./ttsProcessorCore";
import {
  IDLE_SUSPEND_MS,
  OUTPUT_CHECK_MS,
  OUTPUT_STALL_MS,
  TtsPlayer,
  TTS_BACKLOG_LIMIT_MS,
  type AudioBackend,
  type PlayerPort,
} from "./ttsPlayer";

const PCM = { codec: "pcm16", channels: 1 } as const;

/** A player wired to a real processor core through a synchronous fake port. */
async function rig(rate = 48000, now: () => number = Date.now) {
  const toProcessor: unknown[] = [];
  let core!: TtsProcessorCore;
  const port: PlayerPort = {
    onmessage: null,
    postMessage: (m) => {
      toProcessor.push(m);
      core.onMessage(m);
    },
  };
  core = new TtsProcessorCore((m) => port.onmessage?.({ data: m } as MessageEvent), now);
  const backend: AudioBackend = {
    createContext: () => ({ sampleRate: rate, state: "running", resume: async () => {} }),
    loadProcessor: async () => {},
    createNode: () => ({ port }),
  };
  const player = new TtsPlayer(backend, now);
  await player.init();
  const pushed = () =>
    toProcessor.filter((m): m is { type: "push"; buffer: Float32Array } => (m as { type: string }).type === "push");
  const types = () => toProcessor.map((m) => (m as { type: string }).type);
  return { player, core, toProcessor, pushed, types };
}

const pcm = (samples: number, value = 0x4000) => {
  const b = new Uint8Array(samples * 2);
  for (let i = 0; i < samples; i++) {
    b[2 * i] = value & 0xff;
    b[2 * i + 1] = (value >> 8) & 0xff;
  }
  return b;
};

describe("answer-audio player", () => {
  it("stamps a stream's start: chunks held, release to the processor, first sounding block", async () => {
    let clock = 100;
    const { player, core } = await rig(48000, () => clock);
    const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
    clock = 110;
    player.pushPcm(pcm(6000), sid);
    clock = 120;
    player.pushPcm(pcm(6000), sid); // 250 ms at 48 kHz: released
    clock = 130;
    player.pushPcm(pcm(100), sid);
    clock = 135;
    core.process([[new Float32Array(128)]]);
    expect(player.streamTimes()).toEqual({
      streamId: sid,
      begun: 100,
      firstChunk: 110,
      lastHeldChunk: 120,
      released: 120,
      sounding: 135,
    });
    // A short stream lets go at its end; a new stream starts its stamps afresh.
    clock = 200;
    const next = player.beginStream({ ...PCM, sampleRate: 48000 });
    expect(player.streamTimes()).toMatchObject({ streamId: next, begun: 200, released: null, sounding: null });
    clock = 210;
    player.pushPcm(pcm(500), next);
    clock = 230;
    player.endStream();
    core.process([[new Float32Array(128)]]);
    expect(player.streamTimes()).toMatchObject({ firstChunk: 210, lastHeldChunk: 210, released: 230, sounding: 230 });
  });

  it("carries an odd byte into the next chunk: 3 bytes give 1 sample, then 5 bytes the other 3", async () => {
    const { player, core, pushed } = await rig(22050);
    player.pushPcm(Uint8Array.from([0, 0x40, 0]), 0);
    core.process([[new Float32Array(128)]]); // the processor asks for more
    player.pushPcm(Uint8Array.from([0x40, 0, 0x40, 0, 0x40]), 0);
    expect(pushed().map((p) => [...p.buffer])).toEqual([[0.5], [0.5, 0.5, 0.5]]);
  });

  it("a stream shorter than the pre-roll is released at its end with a faded tail, then end, and plays until drained", async () => {
    const { player, core, pushed, types } = await rig();
    const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
    player.pushPcm(pcm(1000), sid);
    expect(pushed()).toHaveLength(0);
    player.endStream();
    const buf = pushed()[0]!.buffer;
    expect(buf.length).toBe(1000);
    expect(buf[999]).toBe(0);
    expect(buf[903]).toBe(0.5);
    expect(types().slice(-2)).toEqual(["push", "end"]);
    // The processor still holds its samples: they are sounding.
    expect(player.isPlaying()).toBe(true);
    for (let n = 0; n < 7; n++) core.process([[new Float32Array(128)]]);
    expect(player.isPlaying()).toBe(true);
    core.process([[new Float32Array(128)]]);
    expect(player.isPlaying()).toBe(false);
  });

  it("with a backlog, keeps playing until the processor took it all; only the last 96 samples fade", async () => {
    const { player, core, pushed, types } = await rig();
    let completed = 0;
    const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
    player.onPlaybackComplete = () => completed++;
    player.pushPcm(pcm(12000), sid); // the pre-roll: posted at once
    player.pushPcm(pcm(200_000), sid); // more than one request's worth waits in the backlog
    player.endStream();
    expect(player.isPlaying()).toBe(true);
    const block = () => core.process([[new Float32Array(128)]]);
    block(); // asks, gets 96,000 - 12,000
    expect(player.isPlaying()).toBe(true);
    while (!types().includes("end")) block();
    expect(player.isPlaying()).toBe(true); // the ring still plays out
    while (core.ring.count > 0) block();
    expect(player.isPlaying()).toBe(false);
    const all = pushed().flatMap((p) => [...p.buffer]);
    expect(all.length).toBe(212_000);
    expect(all.slice(0, 211_904).every((v) => v === 0.5)).toBe(true);
    expect(all[211_999]).toBe(0);
    expect(completed).toBe(1);
  });

  it("plays a 30 s answer that arrives three times faster than real time whole", async () => {
    let clock = 0;
    const { player, core } = await rig(48000, () => clock);
    const sid = player.beginStream({ ...PCM, sampleRate: 22050 });
    let completed = false;
    const chunkSamples = 2205; // 100 ms at 22050 Hz, one every 33 ms
    const chunks = 300;
    let sent = 0;
    let heard = 0;
    const block = new Float32Array(128);
    let rendered = 0; // blocks of 128 samples at 48 kHz
    for (clock = 0; !completed && clock < 60_000; clock++) {
      while (sent < chunks && sent * 100 <= clock * 3) {
        player.pushPcm(pcm(chunkSamples), sid);
        if (++sent === chunks) {
          player.onPlaybackComplete = () => (completed = true);
          player.endStream();
        }
      }
      while (rendered * 128 < clock * 48) {
        core.process([[block]]);
        heard += block.reduce((n, v) => n + (v !== 0 ? 1 : 0), 0);
        rendered++;
      }
    }
    expect(completed).toBe(true);
    expect(player.droppedSamples()).toBe(0);
    // 30 s at 48 kHz, less the silent first sample of the fade-in and the last of the fade-out.
    expect(heard).toBeGreaterThanOrEqual(30 * 48000 - 2);
  });

  it("past the backlog bound a stream ends: the rest is dropped even once there is room again, with one line", async () => {
    const { player, core, pushed } = await rig();
    const warned: unknown[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation((...a: unknown[]) => void warned.push(a.join(" ")));
    const limit = (TTS_BACKLOG_LIMIT_MS / 1000) * 48000;
    const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
    player.pushPcm(pcm(12000), sid); // the pre-roll
    player.pushPcm(pcm(limit + 12000 + 500), sid); // 500 samples past the bound
    expect(player.droppedSamples()).toBe(500);
    // The processor takes some, and a later chunk would fit: it is still dropped.
    core.process([[new Float32Array(128)]]);
    player.pushPcm(pcm(1000), sid);
    expect(player.droppedSamples()).toBe(1500);
    expect(warned).toHaveLength(1);
    expect(warned[0]).toMatch(/^\[TtsPlayer\] answer audio ends here/);
    player.endStream();
    while (core.ring.count > 0 || player.isPlaying()) core.process([[new Float32Array(4096)]]);
    expect(pushed().reduce((n, p) => n + p.buffer.length, 0)).toBe(12000 + limit + 12000);
    // The next stream starts with the whole bound again.
    const next = player.beginStream({ ...PCM, sampleRate: 24000 });
    expect(player.droppedSamples()).toBe(0);
    player.pushPcm(pcm(24000), next);
    expect(player.droppedSamples()).toBe(0);
    expect(pushed().at(-1)!.buffer.length).toBeLessThanOrEqual(96_000);
    warn.mockRestore();
  }, 60_000); // minutes of samples pass through the processor: seconds of work on a busy machine

  it("an audio context that cannot be made fails init instead of throwing", async () => {
    const player = new TtsPlayer({
      createContext: () => {
        throw new Error("no audio device");
      },
      loadProcessor: async () => {},
      createNode: () => ({ port: { onmessage: null, postMessage: () => {} } }),
    });
    let thrown: unknown = null;
    let failed: unknown = null;
    try {
      await player.init().catch((e: unknown) => (failed = e));
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeNull();
    expect(String(failed)).toBe("Error: no audio device");
    expect(player.ctxSampleRate()).toBeNull();
  });

  it("drops chunks of a stopped stream; the next stream gets a larger id", async () => {
    const { player, pushed } = await rig();
    const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
    player.stop();
    player.pushPcm(pcm(20000), sid);
    expect(pushed()).toHaveLength(0);
    expect(player.beginStream({ ...PCM, sampleRate: 48000 })).toBeGreaterThan(sid);
  });

  it("without a loaded processor nothing is posted and the end bookkeeping still completes", async () => {
    const player = new TtsPlayer({
      createContext: () => ({ sampleRate: 48000, state: "running", resume: async () => {} }),
      loadProcessor: async () => {
        throw new Error("no worklet");
      },
      createNode: () => {
        throw new Error("unreachable");
      },
    });
    const errors = console.error;
    console.error = () => {};
    await player.init();
    console.error = errors;
    const sid = player.beginStream({ ...PCM, sampleRate: 22050 });
    player.pushPcm(pcm(100), sid);
    player.endStream();
    expect(player.isPlaying()).toBe(false);
  });

  describe("when the output goes away (the sound server restarts)", () => {
    /** A context with a clock the test moves. */
    function clockRig(state = "running") {
      const ctx = { sampleRate: 48000, state, currentTime: 0, resume: async () => {} };
      let core!: TtsProcessorCore;
      const port: PlayerPort = { onmessage: null, postMessage: (m) => core.onMessage(m) };
      core = new TtsProcessorCore((m) => port.onmessage?.({ data: m } as MessageEvent));
      const backend: AudioBackend = { createContext: () => ctx, loadProcessor: async () => {}, createNode: () => ({ port }) };
      return { player: new TtsPlayer(backend), ctx, core };
    }
    // The clock moves on for `ms`, as a working output's does.
    const play = async (ctx: { currentTime: number }, ms: number) => {
      for (let t = 0; t < ms; t += OUTPUT_CHECK_MS) {
        ctx.currentTime += OUTPUT_CHECK_MS / 1000;
        await vi.advanceTimersByTimeAsync(OUTPUT_CHECK_MS);
      }
    };
    const stream = (player: TtsPlayer, onComplete: () => void) => {
      const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
      player.onPlaybackComplete = onComplete;
      player.pushPcm(pcm(1000), sid);
      player.endStream();
    };

    it("what waits to drain counts as played, and so does each later stream at its end, until the clock moves again", async () => {
      vi.useFakeTimers();
      try {
        const { player, ctx, core } = clockRig();
        await player.init();
        let completed = 0;
        stream(player, () => completed++);
        await play(ctx, 3 * OUTPUT_STALL_MS); // a clock that moves is no fault
        expect(player.isPlaying()).toBe(true);
        // The output is gone: the clock stands still and the processor never drains.
        await vi.advanceTimersByTimeAsync(OUTPUT_STALL_MS - OUTPUT_CHECK_MS);
        expect(player.isPlaying()).toBe(true);
        await vi.advanceTimersByTimeAsync(2 * OUTPUT_CHECK_MS);
        expect(player.isPlaying()).toBe(false);
        expect(completed).toBe(1);
        // Still gone: the next stream is played out at its end.
        stream(player, () => completed++);
        expect(player.isPlaying()).toBe(false);
        expect(completed).toBe(2);
        // Back: a stream plays until its processor drained it.
        await play(ctx, OUTPUT_CHECK_MS);
        stream(player, () => completed++);
        expect(player.isPlaying()).toBe(true);
        for (let n = 0; n < 8; n++) core.process([[new Float32Array(128)]]);
        expect(player.isPlaying()).toBe(false);
        expect(completed).toBe(3);
      } finally {
        vi.useRealTimers();
      }
    });

    it("a context that is not running (suspended until a gesture) is no lost output", async () => {
      vi.useFakeTimers();
      try {
        const { player } = clockRig("suspended");
        await player.init();
        let completed = 0;
        stream(player, () => completed++);
        await vi.advanceTimersByTimeAsync(10 * OUTPUT_STALL_MS);
        expect(player.isPlaying()).toBe(true);
        expect(completed).toBe(0);
      } finally {
        vi.useRealTimers();
      }
    });
  });
});

describe("an idle player", () => {
  it("suspends its context after a while without audio and resumes it for the next audio", async () => {
    vi.useFakeTimers();
    try {
      const calls: string[] = [];
      const ctx = {
        sampleRate: 48000,
        state: "running",
        get currentTime() {
          return Date.now() / 1000; // a working output's clock
        },
        resume: async () => void (calls.push("resume"), (ctx.state = "running")),
        suspend: async () => void (calls.push("suspend"), (ctx.state = "suspended")),
      };
      let core!: TtsProcessorCore;
      const port: PlayerPort = { onmessage: null, postMessage: (m) => core.onMessage(m) };
      core = new TtsProcessorCore((m) => port.onmessage?.({ data: m } as MessageEvent));
      const player = new TtsPlayer({ createContext: () => ctx, loadProcessor: async () => {}, createNode: () => ({ port }) });
      await player.init();
      await vi.advanceTimersByTimeAsync(IDLE_SUSPEND_MS);
      expect(calls).toEqual(["suspend"]);
      expect(vi.getTimerCount()).toBe(0); // no clock reads while it rests

      // A stream wakes it and keeps it awake until its end has played out.
      const sid = player.beginStream({ ...PCM, sampleRate: 48000 });
      expect(calls).toEqual(["suspend", "resume"]);
      player.pushPcm(pcm(24000), sid);
      await vi.advanceTimersByTimeAsync(3 * IDLE_SUSPEND_MS);
      player.endStream();
      await vi.advanceTimersByTimeAsync(3 * IDLE_SUSPEND_MS);
      expect(calls).toEqual(["suspend", "resume"]);
      for (let n = 0; n < 400 && player.isPlaying(); n++) core.process([[new Float32Array(128)]]);
      expect(player.isPlaying()).toBe(false);
      await vi.advanceTimersByTimeAsync(IDLE_SUSPEND_MS);
      expect(calls).toEqual(["suspend", "resume", "suspend"]);

      // A cached phrase wakes it too.
      player.playOneShot(pcm(100), { ...PCM, sampleRate: 48000 });
      expect(calls.at(-1)).toBe("resume");
    } finally {
      vi.useRealTimers();
    }
  });
});
