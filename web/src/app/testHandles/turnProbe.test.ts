import { afterEach, describe, expect, it } from "vitest";
import { logVoiceEvent, setResponseText, setTurnPhase, VOICE_EVENT_LOG_SIZE } from "../../features/turn/turn.store";
import { installTurnProbe, PROBE_KEEP } from "./turnProbe";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  setTurnPhase("idle");
  setResponseText("");
});

describe("the turn probe", () => {
  it("is absent from builds with the hosted sign-in", () => {
    expect(installTurnProbe(window, "hosted")).toBeUndefined();
    expect(window.__KAVO_TURN_PROBE__).toBeUndefined();
  });

  it("keeps every phase and logged event, beyond the log's own window", () => {
    dispose = installTurnProbe(window, "test");
    for (const phase of ["starting", "listening", "processing", "speaking", "idle"] as const) setTurnPhase(phase);
    setResponseText("an answer");
    const logged = Array.from({ length: VOICE_EVENT_LOG_SIZE + 5 }, (_, i) => `event ${i}`);
    for (const e of logged) logVoiceEvent(e);
    const view = window.__KAVO_TURN_PROBE__!();
    expect(view.phases).toEqual(["idle", "starting", "listening", "processing", "speaking", "idle"]);
    expect(view).toMatchObject({ phase: "idle", answer: "an answer" });
    expect(view.events).toEqual(logged);
  });

  it("is bounded and goes away with its disposer", () => {
    dispose = installTurnProbe(window, "test");
    for (let i = 0; i < PROBE_KEEP + 3; i++) logVoiceEvent(`e${i}`);
    const events = window.__KAVO_TURN_PROBE__!().events;
    expect(events).toHaveLength(PROBE_KEEP);
    expect(events.at(-1)).toBe(`e${PROBE_KEEP + 2}`);
    dispose!();
    dispose = undefined;
    expect(window.__KAVO_TURN_PROBE__).toBeUndefined();
  });
});
