// The appearance controls and the companion import as the user sees them.
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { defaultOverlayPrefs, type OverlayPrefs } from "../overlay/overlayPrefs.store";
import { CompanionPicker, CompanionStatesPreview, OverlaySizeControl } from "./CompanionPicker";
import {
  AGENT_COMPANION_PREFS_KEY,
  AGENT_VISUAL_PREFS_KEY,
  agentCompanionId,
  agentOverlaySize,
  companionCatalog,
  findCompanion,
  OVERLAY_SIZE_EVENT,
  resetCompanionCatalog,
} from "./companions.store";
import { COMPANION_FILE_MAX_BYTES } from "./companionFiles";
import { ImportCompanionDialog } from "./ImportCompanionDialog";
import { OverlaySettingsPanel } from "./OverlaySettingsPanel";
import { SkinPicker } from "./SkinPicker";
import { loadSkin, SKIN_KEY, type Skin } from "./skin.store";

const sync = vi.hoisted(() => ({ adapters: new Map<string, { set(v: unknown): void }>() }));
vi.mock("../sync/clientState.store", () => ({
  notifyLocalChange: () => {},
  registerSyncedKey: (key: string, adapter: never) => void sync.adapters.set(key, adapter),
}));

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  resetCompanionCatalog();
  sync.adapters.get(AGENT_COMPANION_PREFS_KEY)!.set(null);
  sync.adapters.get(AGENT_VISUAL_PREFS_KEY)!.set(null);
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

function pick(input: Element, ...files: File[]) {
  Object.defineProperty(input, "files", { configurable: true, value: files });
  fireEvent.change(input);
}

const png = (name = "idle.png", size?: number) => {
  const file = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], name, { type: name.endsWith(".png") ? "image/png" : "" });
  if (size !== undefined) Object.defineProperty(file, "size", { value: size });
  return file;
};

describe("skin picker", () => {
  it("shows an unknown stored skin as the old design, and picks", () => {
    fake.storage.setItem(SKIN_KEY, "light");
    const [skin, setSkin] = createSignal<Skin>(loadSkin());
    render(() => <SkinPicker skin={skin} setSkin={setSkin} />);
    const old = screen.getByRole("radio", { name: "Old Design — The current design." });
    expect(old.getAttribute("aria-checked")).toBe("true");
    expect(old.classList.contains("is-active")).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: "Kavo — The new Kavo Violet design." }));
    expect(skin()).toBe("kavo");
    expect(old.getAttribute("aria-checked")).toBe("false");
  });
});

describe("overlay settings panel", () => {
  function mount(initial: Partial<OverlayPrefs>) {
    const [prefs, setPrefs] = createSignal<OverlayPrefs>({ ...defaultOverlayPrefs(), ...initial });
    const calls: unknown[][] = [];
    const rec = (name: string) => (v: unknown) => void calls.push([name, v]);
    render(() => (
      <OverlaySettingsPanel
        settings={prefs}
        setVisible={rec("visible")}
        setVoiceAnswers={rec("voice")}
        setVoiceOnly={rec("voice_only")}
        setPosition={rec("position")}
        setAutoCollapseSeconds={(s) => {
          calls.push(["collapse", s]);
          setPrefs({ ...prefs(), auto_collapse_seconds: s });
        }}
        setTextVolume={rec("volume")}
        speed={() => 1}
        setSpeed={rec("speed")}
      />
    ));
    return { calls, select: document.querySelector<HTMLSelectElement>('[data-overlay-setting="collapse"]')! };
  }

  it("writes each control through its setter", () => {
    const { calls, select } = mount({ position: "bottom-right" });
    fireEvent.click(document.querySelector('[data-overlay-setting="voice"]')!);
    fireEvent.click(screen.getByRole("button", { name: "Top left" }));
    fireEvent.click(screen.getByRole("button", { name: "Brief — First 1–2 sentences (~200 chars)." }));
    const slider = document.querySelector<HTMLInputElement>('[data-overlay-setting="transition_speed"]')!;
    fireEvent.input(slider, { target: { value: "2.5" } });
    select.value = "0";
    fireEvent.change(select);
    expect(calls).toEqual([
      ["voice", false],
      ["position", "top-left"],
      ["volume", "Brief"],
      ["speed", 2.5],
      ["collapse", 0],
    ]);
    expect(screen.getByRole("button", { name: "Bottom right" }).getAttribute("aria-pressed")).toBe("true");
    expect(select.value).toBe("0");
    expect(select.selectedOptions[0]!.textContent).toBe("Never");
  });

  it("shows no option for a stored value outside the six, and nothing when hidden", () => {
    const { select } = mount({ auto_collapse_seconds: 7 });
    expect(select.selectedIndex).toBe(-1);
    cleanup();
    render(() => <OverlaySettingsPanel hidden />);
    expect(document.querySelector("section")).toBeNull();
  });
});

describe("companion import", () => {
  function open(entry?: Parameters<typeof ImportCompanionDialog>[0]["entry"]) {
    const done = vi.fn();
    const close = vi.fn();
    render(() => <ImportCompanionDialog entry={entry} onClose={close} onDone={done} />);
    const name = document.querySelector<HTMLInputElement>('input[name="companion-name"]')!;
    const slot = (state: string) => document.querySelector(`[data-state-slot="${state}"] input[type=file]`)!;
    const save = () => fireEvent.click(document.querySelector("[data-import-save]")!);
    return { done, close, name, slot, save };
  }

  it("adds images per state: a muted image shows in the muted state only", async () => {
    const d = open();
    expect(document.activeElement).toBe(d.name);
    d.save();
    expect(screen.getByRole("alert").textContent).toBe("Enter a companion name");
    fireEvent.input(d.name, { target: { value: "  Fox " } });
    d.save();
    expect(await screen.findByText("Select at least one file")).toBeTruthy();
    await vi.waitFor(() => expect(document.querySelector("[data-import-save]")!.textContent).toBe("Add"));
    pick(d.slot("muted"), png("muted.png"));
    d.save();
    await vi.waitFor(() => expect(d.done).toHaveBeenCalledTimes(1));
    const id = d.done.mock.calls[0]![0] as string;
    const entry = findCompanion(id)!;
    expect(entry).toMatchObject({ name: "Fox", kind: "imported-images" });
    expect(Object.keys(entry.overlayVisuals!)).toEqual(["muted"]);
    expect(entry.overlayVisuals!.muted).toEqual({ kind: "png", ref: "data:image/png;base64,iVBORw==" });
  });

  it.each([
    ["a text file", () => new File(["x"], "notes.txt", { type: "text/plain" }), "Unsupported file format"],
    ["a file too large", () => png("big.png", COMPANION_FILE_MAX_BYTES + 1), "File is too large (max 2 MB)"],
  ])("refuses %s for an image slot", (_n, file, text) => {
    const d = open();
    pick(d.slot("idle"), file());
    expect(screen.getByRole("alert").textContent).toBe(text);
  });

  it("takes a .json file as a Lottie character and refuses a .txt", async () => {
    const d = open();
    fireEvent.input(d.name, { target: { value: "Hero" } });
    fireEvent.click(document.querySelector('[data-import-type="b"]')!);
    const input = document.querySelector("[data-character-file]")!;
    pick(input, new File(["{}"], "hero.txt", { type: "text/plain" }));
    expect(screen.getByRole("alert").textContent).toBe("Unsupported file format");
    pick(input, new File(["{}"], "hero.json", { type: "" }));
    d.save();
    await vi.waitFor(() => expect(d.done).toHaveBeenCalledTimes(1));
    expect(findCompanion(d.done.mock.calls[0]![0])).toMatchObject({ kind: "imported-character", characterVisual: { kind: "lottie" } });
  });

  it("edits an import's name, keeping its images", async () => {
    const entry = { id: "imported-e", name: "Old", kind: "imported-images" as const, overlayVisuals: { idle: { kind: "png" as const, ref: "data:image/png;base64,AA==" } } };
    companionCatalog();
    const { addCompanion } = await import("./companions.store");
    addCompanion(entry);
    const d = open(entry);
    expect(document.querySelector("[data-import-type]")).toBeNull();
    fireEvent.input(d.name, { target: { value: "New" } });
    d.save();
    await vi.waitFor(() => expect(d.done).toHaveBeenCalledWith("imported-e"));
    expect(findCompanion("imported-e")).toMatchObject({ name: "New", overlayVisuals: entry.overlayVisuals });
    fireEvent.keyDown(document.querySelector('[role="dialog"]')!, { key: "Escape" });
    expect(d.close).toHaveBeenCalledTimes(1);
  });
});

describe("companion picker and overlay size", () => {
  it("selects the orb again when the selected import is deleted", async () => {
    const { addCompanion, setAgentCompanion } = await import("./companions.store");
    addCompanion({ id: "imported-d", name: "Doomed", kind: "imported-images", overlayVisuals: {} });
    setAgentCompanion("agent-1", "imported-d");
    const changed = vi.fn();
    render(() => <CompanionPicker agentId="agent-1" onChange={changed} />);
    const card = document.querySelector('[data-companion-id="imported-d"]')!;
    expect(card.getAttribute("aria-checked")).toBe("true");
    fireEvent.contextMenu(card, { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(findCompanion("imported-d")).toBeUndefined();
    expect(agentCompanionId("agent-1")).toBe("orb");
    expect(document.querySelector('[data-companion-id="orb"]')!.getAttribute("aria-checked")).toBe("true");
    expect(changed).toHaveBeenCalled();
  });

  it("clamps typed sizes, announces them and offers a reset", async () => {
    const heard: unknown[] = [];
    await fake.bridge("popup").listen(OVERLAY_SIZE_EVENT, (e) => void heard.push(e.payload));
    render(() => <OverlaySizeControl agentId="agent-1" />);
    const field = document.querySelector<HTMLInputElement>("[data-size-field]")!;
    expect(document.querySelector('[data-size-preset="56"]')!.getAttribute("aria-checked")).toBe("true");
    expect(document.querySelector("[data-size-custom]")).toBeNull();
    for (const [typed, want] of [["500", 320], ["10", 24], ["", 24], ["60", 60]] as const) {
      fireEvent.change(field, { target: { value: typed } });
      expect(agentOverlaySize("agent-1")).toBe(want);
    }
    expect(screen.getByText("Custom: 60px")).toBeTruthy();
    fireEvent.click(screen.getByText("Reset to default"));
    expect(agentOverlaySize("agent-1")).toBe(56);
    await vi.waitFor(() => expect(heard).toHaveLength(5));
    expect(heard.map((p) => (p as { size: number }).size)).toEqual([320, 24, 24, 60, 56]);
  });

  it("previews an image companion with empty cells for the states it lacks", async () => {
    const { addCompanion, setAgentCompanion } = await import("./companions.store");
    addCompanion({ id: "imported-m", name: "Muted only", kind: "imported-images", overlayVisuals: { muted: { kind: "png", ref: "data:image/png;base64,AA==" } } });
    setAgentCompanion("agent-1", "imported-m");
    render(() => <CompanionStatesPreview agentId="agent-1" />);
    await vi.waitFor(() => expect(document.querySelector('[data-state-cell="muted"] img')).not.toBeNull());
    expect(document.querySelector('[data-state-cell="idle"] img')).toBeNull();
    expect(document.querySelector('[data-state-cell="idle"] .import-companion-preview')).not.toBeNull();
  });
});
