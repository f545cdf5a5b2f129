import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { lastError, lastErrorMessage, setLastError, setLastErrorMessage, setVoiceGuardMessage, voiceGuardMessage } from "../turn/turn.store";
import {
  audioErrorText,
  inputIsBack,
  MIC_RETURN_POLL_MS,
  setSelectedInputDeviceId,
  backendErrorText,
  inputDevices,
  loadAudioDevices,
  OUTPUT_MAPPING_WARNING,
  OUTPUT_UNSUPPORTED_WARNING,
  playOutputTestTone,
  registerAudioListeners,
  resetAudioDeviceState,
  selectedInputDeviceId,
  selectedOutputDeviceId,
  voiceDetected,
} from "./audioDevices.store";

let fake: FakeShell;

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  resetAudioDeviceState();
  setLastErrorMessage(null);
});
afterEach(() => {
  vi.useRealTimers();
  fake.uninstall();
});

const dev = (id: string, is_default = false) => ({ id, display_name: id.toUpperCase(), is_default });

describe("device lists", () => {
  it.each([
    ["defaults are chosen", [dev("a"), dev("b", true)], [dev("x", true)], "b", "x"],
    ["without a default the first input is chosen", [dev("a"), dev("b")], [], "a", null],
    ["no devices choose nothing", [], [], null, null],
  ])("%s", async (_name, inputs, outputs, input, output) => {
    fake.handle("list_audio_devices", () => ({ inputs, outputs }));
    await loadAudioDevices();
    expect(selectedInputDeviceId()).toBe(input);
    expect(selectedOutputDeviceId()).toBe(output);
  });

  it("a failing list with a working summary shows no error; both failing show one", async () => {
    fake.handle("list_audio_devices", () => {
      throw "no server";
    });
    fake.handle("get_audio_devices", () => ({ input_count: 0 }));
    await loadAudioDevices();
    expect(inputDevices()).toEqual([]);
    expect(audioErrorText()).toBeNull();
    fake.handle("get_audio_devices", () => {
      throw "no server";
    });
    await loadAudioDevices();
    expect(audioErrorText()).not.toBeNull();
  });
});

describe("audio events", () => {
  it("voice is detected above a peak of 0.01; errors become texts", async () => {
    await registerAudioListeners();
    await fake.emitFromNative("kavo://audio-level", { rms: 0.001, peak: 0.005 });
    expect(voiceDetected()).toBe(false);
    await fake.emitFromNative("kavo://audio-level", { rms: 0.01, peak: 0.02 });
    expect(voiceDetected()).toBe(true);
    await fake.emitFromNative("kavo://backend-error", { code: "ws_connect_failed", message: "refused" });
    expect(backendErrorText()).toBe("ws_connect_failed: refused");
    expect(lastErrorMessage()).toBe("refused");
  });
});

describe("a microphone that comes back", () => {
  it.each([
    ["the chosen device is listed again", [dev("mic0::0")], "mic0::0", true],
    ["another device is not the chosen one", [dev("usb::0")], "mic0::0", false],
    ["the default wants any input", [dev("usb::0")], "__default__", true],
    ["nothing chosen wants any input", [dev("usb::0")], null, true],
    ["no inputs", [], "__default__", false],
  ])("%s", (_name, inputs, selected, back) => {
    expect(inputIsBack(inputs, selected)).toBe(back);
  });

  it("takes the error texts down once the device list holds the microphone again", async () => {
    vi.useFakeTimers();
    let inputs: ReturnType<typeof dev>[] = [];
    const lists: number[] = [];
    fake.handle("list_audio_devices", () => (lists.push(Date.now()), { inputs, outputs: [] }));
    await registerAudioListeners();
    setSelectedInputDeviceId("mic0::0");
    await fake.emitFromNative("kavo://audio-error", { code: "device_error", message: "device not found for given id" });
    setVoiceGuardMessage("audio error: device not found for given id");
    setLastError("audio error: device not found for given id");
    await vi.advanceTimersByTimeAsync(MIC_RETURN_POLL_MS * 2);
    expect(lists.length).toBe(2);
    expect(audioErrorText()).not.toBeNull();
    inputs = [dev("mic0::0", true)];
    await vi.advanceTimersByTimeAsync(MIC_RETURN_POLL_MS);
    expect(audioErrorText()).toBeNull();
    expect(voiceGuardMessage()).toBeNull();
    expect(lastError()).toBeNull();
    expect(inputDevices().map((d) => d.id)).toEqual(["mic0::0"]);
    // Nothing to watch: the list is not read any more.
    await vi.advanceTimersByTimeAsync(MIC_RETURN_POLL_MS * 3);
    expect(lists.length).toBe(3);
  });

  it("leaves other errors alone and reads no list for them", async () => {
    vi.useFakeTimers();
    let lists = 0;
    fake.handle("list_audio_devices", () => (lists++, { inputs: [dev("mic0::0")], outputs: [] }));
    await registerAudioListeners();
    setVoiceGuardMessage("Local voice model is still loading. Wait a few seconds.");
    await fake.emitFromNative("kavo://audio-error", { code: "permission_denied", message: "audio host error: access denied" });
    await vi.advanceTimersByTimeAsync(MIC_RETURN_POLL_MS * 3);
    expect(lists).toBe(0);
    expect(audioErrorText()).toBe("permission_denied: audio host error: access denied");
    setVoiceGuardMessage(null);
  });
});

describe("output test tone", () => {
  function fakeContext(withSink: boolean, events: string[]): () => AudioContext {
    return () => {
      const node = () => ({ connect: () => events.push("connect"), frequency: { value: 0 }, gain: { value: 0 } });
      const ctx: Record<string, unknown> = {
        state: "suspended",
        resume: async () => void events.push("resume"),
        createOscillator: () => ({ ...node(), start: () => events.push("start"), stop: () => events.push("stop") }),
        createGain: node,
        destination: {},
        close: async () => void events.push("close"),
      };
      if (withSink) ctx.setSinkId = () => {};
      return ctx as unknown as AudioContext;
    };
  }

  it.each([
    [null, true, undefined],
    ["dev-1", true, OUTPUT_MAPPING_WARNING],
    ["dev-1", false, OUTPUT_UNSUPPORTED_WARNING],
  ])("device %s (sink selection %s) answers ok with warning %s", async (device, sink, warning) => {
    const events: string[] = [];
    const result = await playOutputTestTone(device, fakeContext(sink, events));
    expect(result).toEqual(warning ? { ok: true, warning } : { ok: true });
    expect(events.slice(0, 1)).toEqual(["resume"]);
    expect(events).toContain("stop");
  });

  it("a failure answers its text", async () => {
    const result = await playOutputTestTone(null, () => {
      throw new Error("no audio");
    });
    expect(result).toEqual({ ok: false, error: "no audio" });
  });
});
