// The editor's own saving paths with a recording persist: style texts, the prompt and the mode cards.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RESPONSE_STYLE_PRESETS } from "../sessions/sessionConfig";
import type { AgentPatch, AgentRecord } from "./agentModel";
import { AgentEditorPane } from "./AgentEditorPane";
import { placeOverflowMenu } from "./AgentOverflowMenu";
import { PROMPT_MAX_CHARS, PROMPT_SAVE_DELAY_MS, STYLE_SAVE_DELAY_MS } from "./editorRules";

const agent = (id: string, patch: Partial<AgentRecord> = {}): AgentRecord => ({
  id,
  name: id.toUpperCase(),
  description: null,
  aliases: [],
  voiceProvider: "",
  voiceId: "",
  personaMode: "Tactical",
  responseMode: "Short",
  overlayVisuals: {},
  characterVisual: null,
  gameId: null,
  promptMd: "",
  responseStyleMd: "",
  personaStyleMd: "",
  personalityMd: "",
  ...patch,
});

let saved: Array<[string, AgentPatch]>;

function mount(first: AgentRecord, fail = false) {
  const [shown, setShown] = createSignal(first);
  const view = render(() => (
    <AgentEditorPane
      agent={shown()}
      equipped={false}
      equipping={false}
      voices={{ loading: false, error: undefined, voices: [] }}
      onRetryVoices={() => {}}
      games={[]}
      allowGameEdit
      onEquip={() => {}}
      persist={async (id, patch) => {
        if (fail) throw new Error("offline");
        saved.push([id, patch]);
      }}
      changeGame={async () => {}}
      onSaved={() => {}}
    />
  ));
  const q = <T extends Element>(css: string) => view.container.querySelector<T>(css)!;
  const openStyleTab = () => fireEvent.click(q('[data-tab="style"]'));
  return { view, q, setShown, openStyleTab };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  saved = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("AgentEditorPane", () => {
  it("a pending style edit is saved as Custom for its own agent when another agent is shown", async () => {
    const { q, setShown, openStyleTab } = mount(agent("a"));
    openStyleTab();
    fireEvent.input(q('[data-style-kind="response"]'), { target: { value: "Two lines max." } });
    setShown(agent("b"));
    await flush();
    expect(saved).toEqual([["a", { responseMode: "Custom", responseStyleMd: "Two lines max." }]]);
    expect(q<HTMLTextAreaElement>('[data-style-kind="response"]').value).toBe(RESPONSE_STYLE_PRESETS.Short);
    await vi.advanceTimersByTimeAsync(STYLE_SAVE_DELAY_MS * 2);
    expect(saved).toHaveLength(1);
  });

  it("choosing the answer size Custom saves the empty text and drops a pending edit", async () => {
    const { q, openStyleTab } = mount(agent("a"));
    openStyleTab();
    fireEvent.input(q('[data-style-kind="response"]'), { target: { value: "typed" } });
    fireEvent.click(q('.agents-style-card[data-mode="Custom"]'));
    await vi.advanceTimersByTimeAsync(STYLE_SAVE_DELAY_MS * 2);
    expect(saved).toEqual([["a", { responseMode: "Custom", responseStyleMd: "" }]]);
    expect(q<HTMLTextAreaElement>('[data-style-kind="response"]').value).toBe("");
  });

  it("a prompt over the limit shows the too-long status and is not saved; one character less saves again", async () => {
    const { q, openStyleTab } = mount(agent("a"));
    openStyleTab();
    const area = q<HTMLTextAreaElement>(".agents-prompt-editor__input");
    fireEvent.input(area, { target: { value: "x".repeat(PROMPT_MAX_CHARS + 1) } });
    await vi.advanceTimersByTimeAsync(PROMPT_SAVE_DELAY_MS * 2);
    expect(saved).toEqual([]);
    expect(q(".agents-prompt-editor__status").textContent).toBe("Too long (max 10000)");
    expect(q(".agents-prompt-editor__count").classList.contains("is-error")).toBe(true);
    fireEvent.input(area, { target: { value: "x".repeat(PROMPT_MAX_CHARS) } });
    await vi.advanceTimersByTimeAsync(PROMPT_SAVE_DELAY_MS);
    expect(saved).toEqual([["a", { promptMd: "x".repeat(PROMPT_MAX_CHARS) }]]);
    expect(q(".agents-prompt-editor__status").textContent).toBe("Saved");
  });

  it("the preview shows an agent's markup as text", async () => {
    const { q, view, openStyleTab } = mount(agent("a", { promptMd: "# Hi\n<img src=x onerror=alert(1)>" }));
    openStyleTab();
    fireEvent.click(view.getByText("Preview"));
    const preview = q(".agents-prompt-editor__preview");
    expect(preview.querySelector("h1")!.textContent).toBe("Hi");
    expect(preview.querySelector("img")).toBeNull();
    expect(preview.textContent).toContain("<img src=x onerror=alert(1)>");
  });

  it("a failed identity save shows the pane's error", async () => {
    const { q } = mount(agent("a"), true);
    fireEvent.input(q("#agents-identity-name"), { target: { value: "New" } });
    await vi.advanceTimersByTimeAsync(600);
    expect(q(".agents-save-error").textContent).toBe("Couldn't save. Check connection.");
  });

  it("Save sends the pending identity at once and shows Saved ✓ for a moment", async () => {
    const { q } = mount(agent("a", { aliases: ["x"] }));
    fireEvent.input(q("#agents-identity-name"), { target: { value: "Now" } });
    const button = q<HTMLButtonElement>(".agents-save-btn");
    expect(button.classList.contains("concept-button--primary")).toBe(true);
    fireEvent.click(button);
    await flush();
    expect(saved).toEqual([["a", { aliases: ["x"], name: "Now" }]]);
    expect(button.textContent).toBe("Saved ✓");
    await vi.advanceTimersByTimeAsync(1500);
    expect(button.textContent).toBe("Save");
    expect(button.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(600);
    expect(saved).toHaveLength(1);
  });
});

describe("placeOverflowMenu", () => {
  const size = { width: 160, height: 80 };
  const viewport = { width: 800, height: 600 };
  it.each([
    ["below, right-aligned", { top: 100, bottom: 120, right: 300 }, { left: 140, top: 126 }],
    ["above near the bottom edge", { top: 560, bottom: 580, right: 300 }, { left: 140, top: 474 }],
    ["kept off the left edge", { top: 100, bottom: 120, right: 50 }, { left: 8, top: 126 }],
  ])("%s", (_n, anchor, placed) => {
    expect(placeOverflowMenu(anchor, size, viewport)).toEqual(placed);
  });
});
