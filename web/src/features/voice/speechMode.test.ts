import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { getComposerDraft, lastError, setLastError, setTurnPhase } from "../turn/turn.store";
import { translate } from "../../i18n/translate";
import { dictationState, localModelState, resetControllerState, runtimeSttMode, setRuntimeSttMode, sttLanguage } from "./controller";
import { dictationError, linkSpeechMode, loadRuntimeSettings, startMicDictation, stopMicDictation, sttFallbackMessage } from "./speechMode";

let fake: FakeShell;
let sessionMode: string;
let setModes: unknown[];

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  resetControllerState();
  setLastError(null);
  sessionMode = "Cloud";
  setModes = [];
  fake.handle("stt_set_mode", (args) => (setModes.push(args.mode), null));
  fake.handle("whisper_get_model_config", () => ({ selected: null }));
  fake.handle("whisper_recommend_model", () => "base");
  linkSpeechMode({ sessionSttMode: () => sessionMode as never, setSessionSttMode: (m) => void (sessionMode = m) });
});
afterEach(() => fake.uninstall());

const fail = (text: string) => () => {
  throw text;
};

describe("the local model loaded at start", () => {
  it.each<[string, unknown, string]>([
    ["a pinned English-only model goes by its short id", "base_en", "base.en"],
    ["a pinned multilingual model", "small_multilingual", "small"],
    ["no pinned model takes the recommendation", null, "base"],
    ["an unknown stored id takes the recommendation", "base.en", "base"],
  ])("%s", async (_name, selected, loaded) => {
    const asked: unknown[] = [];
    fake.handle("stt_get_mode", () => ({ mode: "local" }));
    fake.handle("whisper_has_model", () => true);
    fake.handle("whisper_get_model_config", () => ({ auto_recommend: selected === null, selected }));
    fake.handle("whisper_load_model", (args) => (asked.push(args.modelId), null));
    await loadRuntimeSettings();
    expect(asked).toEqual([loaded]);
    expect(localModelState()).toBe("ready");
  });
});

describe("speech mode at start", () => {
  it.each<[string, Record<string, () => unknown>, string, string, string | null, string[]]>([
    ["cloud stays cloud", { stt_get_mode: () => ({ mode: "cloud" }) }, "Cloud", "idle", null, []],
    ["a failing mode read is cloud", { stt_get_mode: fail("x") }, "Cloud", "idle", null, []],
    [
      "local without a model falls back",
      { stt_get_mode: () => ({ mode: "local" }), whisper_has_model: () => false },
      "Cloud",
      "idle",
      sttFallbackMessage("local_model_missing"),
      ["cloud"],
    ],
    [
      "local whose model does not load falls back",
      {
        stt_get_mode: () => ({ mode: "local" }),
        whisper_has_model: () => true,
        whisper_load_model: fail("local whisper feature is disabled in this build"),
      },
      "Cloud",
      "failed",
      sttFallbackMessage("local_model_load_failed"),
      ["cloud"],
    ],
    [
      "local with a loaded model stays local",
      { stt_get_mode: () => ({ mode: "local" }), whisper_has_model: () => true, whisper_load_model: () => null },
      "Local",
      "ready",
      null,
      [],
    ],
  ])("%s", async (_name, handlers, mode, modelState, error, set) => {
    for (const [cmd, h] of Object.entries(handlers)) fake.handle(cmd, h);
    await loadRuntimeSettings();
    expect(runtimeSttMode()).toBe(mode);
    expect(sessionMode).toBe(mode);
    expect(localModelState()).toBe(modelState);
    expect(lastError()).toBe(error);
    expect(setModes).toEqual(set);
  });

  it("keeps CloudOpenAI from the session when the native mode is cloud", async () => {
    sessionMode = "CloudOpenAI";
    fake.handle("stt_get_mode", () => ({ mode: "cloud" }));
    await loadRuntimeSettings();
    expect(runtimeSttMode()).toBe("CloudOpenAI");
  });

  it.each<[() => unknown, string]>([
    [() => ({ language: "en" }), "en"],
    [() => ({ language: "auto" }), "auto"],
    [() => ({ language: "de" }), "ru"],
    [fail("unreadable"), "ru"],
  ])("language answer %# gives %s", async (answer, language) => {
    fake.handle("stt_get_mode", () => ({ mode: "cloud" }));
    fake.handle("stt_get_language", answer);
    await loadRuntimeSettings();
    expect(sttLanguage()).toBe(language);
  });
});

describe("composer dictation", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    setTurnPhase("idle");
    fake.handle("start_mic", () => null);
    fake.handle("stop_mic", () => null);
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, "Cloud" | "Local", () => unknown, string | null, string | null]>([
    ["cloud mode cannot dictate", "Cloud", () => ({ text: "x" }), translate("state.dictation.error.cloud_mode"), null],
    ["a network failure is unreachable", "Local", fail("network down"), translate("state.dictation.error.unreachable"), null],
    ["no speech", "Local", fail("whisper_no_speech"), translate("state.dictation.error.no_speech"), null],
    ["an empty transcript is no speech", "Local", () => ({ text: "  " }), translate("state.dictation.error.no_speech"), null],
    ["a transcript goes into the draft", "Local", () => ({ text: " hello there " }), null, "hello there"],
  ])("%s", async (_name, mode, answer, error, draft) => {
    setRuntimeSttMode(mode);
    fake.handle("transcribe_local_only", answer);
    const heard: string[] = [];
    await startMicDictation();
    expect(dictationState()).toBe("recording");
    await stopMicDictation("draft-1", (t) => heard.push(t));
    expect(dictationError()).toBe(error);
    expect(getComposerDraft("draft-1")).toBe(draft ?? "");
    expect(heard).toEqual(draft ? [draft] : []);
    vi.advanceTimersByTime(5000);
    expect(dictationState()).toBe("idle");
  });

  it("does not start during a voice turn", async () => {
    setTurnPhase("listening");
    await startMicDictation();
    expect(dictationState()).toBe("idle");
  });
});
