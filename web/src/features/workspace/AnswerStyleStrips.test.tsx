import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RESPONSE_STYLE_PRESETS } from "../sessions/sessionConfig";
import type { SessionRecord } from "../sessions/sessionRecord";
import { PersonaModeStrip, ResponseModeStrip, VoiceCoverageStrip } from "./AnswerStyleStrips";
import { FULL_DEEP_WARNED_KEY, FULL_DEEP_WARNING_MS, fullDeepWarned, isFullDeepCombination, resetAnswerStyleState, setVoiceAnswersFromMenu, updateVoiceCoverage } from "./answerStyle";

type Style = Pick<SessionRecord, "personaMode" | "responseMode" | "voiceCoverage">;

/** A session of the three fields and a voice-answer preference, as the strips and the menu see them. */
function harness(start: Partial<Record<keyof Style, unknown>>) {
  const [session, setSession] = createSignal({ ...start } as Style);
  const [voice, setVoice] = createSignal(true);
  const patches: Array<Partial<SessionRecord>> = [];
  const update = (patch: Partial<SessionRecord>) => {
    patches.push(patch);
    setSession((s) => ({ ...s, ...patch }));
  };
  const links = { session, update, voiceAnswers: voice, setVoiceAnswers: setVoice };
  return { session, update, patches, voice, links };
}

const pressed = (root: HTMLElement) => [...root.querySelectorAll('[aria-pressed="true"]')].map((b) => b.textContent);
const button = (root: HTMLElement, label: string) => [...root.querySelectorAll("button")].find((b) => b.textContent === label)!;

beforeEach(() => {
  localStorage.clear();
  resetAnswerStyleState();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the strips", () => {
  it("shows the default when the session holds no valid value, and a click on it does nothing", () => {
    const h = harness({ responseMode: undefined, personaMode: "Loud", voiceCoverage: 3 });
    const view = render(() => (
      <>
        <ResponseModeStrip session={h.session} update={h.update} />
        <PersonaModeStrip session={h.session} update={h.update} />
        <VoiceCoverageStrip session={h.session} update={h.update} setCoverage={(t) => h.update({ voiceCoverage: t })} />
      </>
    ));
    expect(pressed(view.container)).toEqual(["Short", "Tactical", "Full"]);
    fireEvent.click(button(view.container, "Short"));
    expect(h.patches).toEqual([]);
    fireEvent.click(button(view.container, "Guided"));
    expect(h.patches).toEqual([{ responseMode: "Guided", agentResponseStyleMd: RESPONSE_STYLE_PRESETS.Guided }]);
    expect(pressed(view.container)[0]).toBe("Guided");
  });

  it("names each group by its title and each button's hint as tooltip", () => {
    const h = harness({});
    const view = render(() => <PersonaModeStrip session={h.session} update={h.update} />);
    const group = view.getByRole("group");
    expect(group.getAttribute("aria-label")).toBe("Agent style");
    expect(button(view.container, "Concise").title).toBe("Minimum words, maximum facts.");
    fireEvent.click(button(view.container, "Custom"));
    expect(h.patches).toEqual([{ personaMode: "Custom" }]);
  });
});

describe("the full voice with deep answers warning", () => {
  it("shows once per installation when Deep is chosen with the tier Full", () => {
    vi.useFakeTimers();
    const h = harness({ voiceCoverage: "Full", responseMode: "Short" });
    const view = render(() => <ResponseModeStrip session={h.session} update={h.update} />);
    fireEvent.click(button(view.container, "Deep"));
    expect(view.getByTestId("response-mode-full-deep-warning").textContent).toContain("drains Vuvura");
    expect(localStorage.getItem(FULL_DEEP_WARNED_KEY)).toBe("1");
    vi.advanceTimersByTime(FULL_DEEP_WARNING_MS);
    expect(view.queryByTestId("response-mode-full-deep-warning")).toBeNull();
    fireEvent.click(button(view.container, "Short"));
    fireEvent.click(button(view.container, "Deep"));
    expect(view.queryByTestId("response-mode-full-deep-warning")).toBeNull();
  });

  it("warns on Full with the mode Deep, not on Lead; the dismiss button hides it", () => {
    const h = harness({ voiceCoverage: "Off", responseMode: "Deep" });
    const view = render(() => <VoiceCoverageStrip session={h.session} update={h.update} setCoverage={(t) => updateVoiceCoverage(t, h.links)} />);
    fireEvent.click(button(view.container, "Lead"));
    expect(view.queryByTestId("voice-coverage-full-deep-warning")).toBeNull();
    fireEvent.click(button(view.container, "Full"));
    const warning = view.getByTestId("voice-coverage-full-deep-warning");
    expect(warning.getAttribute("role")).toBe("status");
    fireEvent.click(view.getByLabelText("Dismiss warning"));
    expect(view.queryByTestId("voice-coverage-full-deep-warning")).toBeNull();
  });

  it("reads a storage error as not warned", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(fullDeepWarned()).toBe(false);
    expect(isFullDeepCombination("Full", "Deep", fullDeepWarned())).toBe(true);
  });

  it("after the menu's switch, waits until the popover has closed and the strip shows", () => {
    const h = harness({ voiceCoverage: "Off", responseMode: "Deep" });
    const [suppressed, setSuppressed] = createSignal(true);
    const [shown, setShown] = createSignal(false);
    const view = render(() => (
      <Show when={shown()}>
        <VoiceCoverageStrip session={h.session} update={h.update} suppressed={suppressed} />
      </Show>
    ));
    setVoiceAnswersFromMenu(true, h.links);
    expect(h.session().voiceCoverage).toBe("Full");
    setShown(true);
    expect(view.queryByTestId("voice-coverage-full-deep-warning")).toBeNull();
    setSuppressed(false);
    expect(view.getByTestId("voice-coverage-full-deep-warning")).toBeTruthy();
  });
});

describe("voice coverage and the voice-answer switch", () => {
  it("switches voice answers off with the tier Off and on again with Lead", () => {
    const h = harness({ voiceCoverage: "Full" });
    updateVoiceCoverage("Off", h.links);
    expect(h.voice()).toBe(false);
    updateVoiceCoverage("Lead", h.links);
    expect(h.voice()).toBe(true);
    expect(h.session().voiceCoverage).toBe("Lead");
  });

  it("brings back the last spoken tier when the menu switches voice answers on", () => {
    const h = harness({ voiceCoverage: "Full" });
    updateVoiceCoverage("Brief", h.links);
    setVoiceAnswersFromMenu(false, h.links);
    expect(h.session().voiceCoverage).toBe("Off");
    expect(h.voice()).toBe(false);
    h.patches.length = 0;
    setVoiceAnswersFromMenu(true, h.links);
    expect(h.voice()).toBe(true);
    expect(h.session().voiceCoverage).toBe("Brief");
    setVoiceAnswersFromMenu(true, h.links);
    expect(h.patches).toEqual([{ voiceCoverage: "Brief" }]);
  });
});
