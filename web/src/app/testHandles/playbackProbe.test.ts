import { describe, expect, it } from "vitest";
import type { StreamTimes } from "../../features/playback/ttsPlayer";
import { installPlaybackProbe } from "./playbackProbe";

const times: StreamTimes = { streamId: 3, begun: 10, firstChunk: 20, lastHeldChunk: 30, released: 31, sounding: 40 };

describe("the playback probe", () => {
  it("is absent from builds with the hosted sign-in", () => {
    expect(installPlaybackProbe(window, "hosted", () => ({ streamTimes: () => times }))).toBeUndefined();
    expect(window.__KAVO_PLAYBACK_PROBE__).toBeUndefined();
  });

  it("answers the player's stamps of its current stream and goes away with its disposer", () => {
    const dispose = installPlaybackProbe(window, "test", () => ({ streamTimes: () => times }));
    expect(window.__KAVO_PLAYBACK_PROBE__!()).toEqual(times);
    dispose!();
    expect(window.__KAVO_PLAYBACK_PROBE__).toBeUndefined();
  });
});
