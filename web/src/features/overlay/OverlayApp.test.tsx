import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { AGENT_COMPANION_PREFS_KEY, AGENT_VISUAL_PREFS_KEY } from "../appearance/companions.store";
import { TRANSITION_PREFS_KEY } from "../appearance/transitionPrefs.store";
import { activeSession, setActiveSession, updateActiveSession } from "../sessions/sessions.store";
import { createSessionRecord } from "../sessions/sessionRecord";
import {
  setLastError,
  setResponseText,
  setTurnPhase,
  setWsStatus,
  type TurnPhase,
} from "../turn/turn.store";
import { OverlayApp } from "./OverlayApp";
import { replaceOverlayPrefs, setOverlayVisible, setAutoCollapseSeconds, setVoiceOnlyMode } from "./overlayPrefs.store";
import { POPUP_WINDOW_POS_KEY } from "./overlayWindow";

let fake: FakeShell;
let rects: Array<Record<string, unknown>>;

const CORNER_BOX = { left: 300, top: 380, width: 92.4, height: 102.6 };

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeShell();
  fake.install("popup");
  rects = [];
  fake.handle("set_overlay_interactive_rect", (args) => {
    rects.push(args);
    return null;
  });
  fake.handle("clamp_overlay_position_to_screens", (args) => ({ x: Math.min(Number(args.x), 1400), y: Number(args.y) }));
  fake.handle("overlay_assets_list", () => []);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const box = this.classList.contains("concept-overlay-corner") ? CORNER_BOX : { left: 0, top: 0, width: 0, height: 0 };
    return { ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height } as DOMRect;
  });
  replaceOverlayPrefs({});
  setTurnPhase("idle");
  setWsStatus("connected");
  setLastError(null);
  setResponseText("");
  setActiveSession(createSessionRecord({ gameId: "g1", gameName: "Elden Ring", agentName: "Zozo" }, [], Date.now()), {
    publish: false,
    sync: false,
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  fake.uninstall();
});

async function flush(ms = 20): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

function card(): Element | null {
  return document.querySelector(".kavo-overlay-compact");
}

function phase(p: TurnPhase): void {
  setTurnPhase(p);
}

describe("OverlayApp", () => {
  it("reports the corner at mount, an empty rect when hidden, and null without viewport at unmount", async () => {
    const view = render(() => <OverlayApp />);
    await flush();
    expect(rects.at(-1)).toEqual({
      x: 300,
      y: 380,
      w: 92,
      h: 103,
      viewportW: window.innerWidth,
      viewportH: window.innerHeight,
      devBounds: false,
    });
    setOverlayVisible(false);
    await flush();
    expect(rects.at(-1)).toMatchObject({ x: 0, y: 0, w: 0, h: 0, viewportW: window.innerWidth });
    expect(document.querySelector(".concept-overlay-corner")).toBeNull();
    view.unmount();
    await flush();
    expect(rects.at(-1)).toMatchObject({ w: 0, h: 0, viewportW: null, viewportH: null });
    expect(document.documentElement.classList.contains("kavo-overlay-html")).toBe(false);
  });

  it("a turn opens the card, which closes 12 s after the turn ended; a new turn cancels the timer", async () => {
    render(() => <OverlayApp />);
    await flush();
    expect(card()).toBeNull();
    phase("listening");
    await flush();
    expect(card()).not.toBeNull();
    expect(card()!.textContent).toContain("Release");
    phase("processing");
    await flush(30_000);
    expect(card()!.textContent).toContain("Thinking…");
    phase("idle");
    await flush(11_000);
    phase("speaking");
    await flush(5000);
    phase("idle");
    await flush(11_900);
    expect(card()).not.toBeNull();
    await flush(200);
    expect(card()).toBeNull();
  });

  it("with 0 seconds the card never closes by itself; with 5 it closes after 5 s", async () => {
    setAutoCollapseSeconds(0);
    render(() => <OverlayApp />);
    phase("listening");
    await flush();
    phase("idle");
    await flush(120_000);
    expect(card()).not.toBeNull();
    setAutoCollapseSeconds(5);
    await flush(4900);
    expect(card()).not.toBeNull();
    await flush(200);
    expect(card()).toBeNull();
  });

  it("an automatic collapse leaves the stored expanded value alone; a click stores it", async () => {
    render(() => <OverlayApp />);
    const orb = document.querySelector(".concept-overlay-orb-button") as HTMLButtonElement;
    fireEvent.click(orb);
    await flush();
    expect(card()).not.toBeNull();
    const stored = () => JSON.parse(fake.storage.getItem("kavo.overlay_prefs.v4")!).expanded;
    expect(stored()).toBe(true);
    await flush(12_100);
    expect(card()).toBeNull();
    expect(stored()).toBe(true);
  });

  it("voice-only mode keeps a new answer from opening the card; a click still opens it", async () => {
    setVoiceOnlyMode(true);
    render(() => <OverlayApp />);
    await flush();
    setResponseText("The boss is weak to fire.");
    phase("speaking");
    await flush();
    expect(card()).toBeNull();
    fireEvent.click(document.querySelector(".concept-overlay-orb-button")!);
    await flush();
    expect(card()!.textContent).toContain("The boss is weak to fire.");
  });

  it("a new answer opens the card and shows the game and agent", async () => {
    render(() => <OverlayApp />);
    await flush();
    setResponseText("Use the left path.");
    await flush();
    expect(card()!.querySelector(".kavo-overlay-compact-answer")!.textContent).toBe("Use the left path.");
    expect(card()!.querySelector(".kavo-overlay-compact-game")!.textContent).toBe("Elden Ring");
    expect(card()!.querySelector(".kavo-overlay-compact-agent")!.textContent).toBe("Zozo");
  });

  it("the orb follows the live state; an error while disconnected shows offline", async () => {
    render(() => <OverlayApp />);
    const orbClass = () => document.querySelector(".concept-orb-companion svg")!.getAttribute("class");
    const cases: Array<[TurnPhase, string, string | null, string]> = [
      ["idle", "connected", null, "circle.ko-core"],
      ["listening", "connected", null, ".ko-mic-counter"],
      ["routing", "connected", null, ".ko-thinking-dots"],
      ["speaking", "connected", null, ".ko-emitter"],
      ["idle", "connected", "boom", ".ko-cine"],
      ["idle", "disconnected", "boom", ".ko-mic-slash"],
    ];
    for (const [p, ws, err, part] of cases) {
      phase(p);
      setWsStatus(ws as "connected");
      setLastError(err);
      await flush();
      expect(document.querySelector(`.concept-orb-companion ${part}`), `${p}/${ws}/${err}`).not.toBeNull();
    }
    expect(orbClass()).toBe("ko-orb ko-no-breath");
  });

  it("a press of the primary button on the orb or the card head starts a native drag", async () => {
    render(() => <OverlayApp />);
    const orb = document.querySelector(".concept-overlay-orb-button")!;
    fireEvent.pointerDown(orb, { button: 0 });
    fireEvent.pointerDown(orb, { button: 2 });
    fireEvent.pointerDown(orb, { button: 0, ctrlKey: true });
    fireEvent.click(orb);
    await flush();
    fireEvent.pointerDown(document.querySelector(".kavo-overlay-compact-head")!, { button: 0 });
    await flush();
    expect(fake.windows.get("popup").drags).toBe(2);
  });

  it("restores the stored position through the clamp and saves each move", async () => {
    fake.storage.setItem(POPUP_WINDOW_POS_KEY, JSON.stringify({ x: 9000, y: 300 }));
    render(() => <OverlayApp />);
    await flush();
    expect(fake.windows.get("popup").position).toEqual({ x: 1400, y: 300 });
    await fake.windows.move("popup", { x: 120, y: 80 });
    await flush();
    expect(JSON.parse(fake.storage.getItem(POPUP_WINDOW_POS_KEY)!)).toEqual({ x: 120, y: 80 });
  });

  it("a stored position of the wrong shape is not used", async () => {
    const before = { ...fake.windows.get("popup").position };
    fake.storage.setItem(POPUP_WINDOW_POS_KEY, '{"x":"10","y":4}');
    render(() => <OverlayApp />);
    await flush();
    expect(fake.windows.get("popup").position).toEqual(before);
  });

  it("an imported image that fails to load gives way to the classic orb", async () => {
    render(() => <OverlayApp />);
    await flush();
    await fake.emitFromNative("kavo://overlay-companion", {
      agentId: "zozo",
      companionId: "mine",
      kind: "imported-images",
      overlayVisuals: { idle: { kind: "png", ref: "data:image/png;base64,AAAA" } },
    });
    await flush();
    const img = document.querySelector(".concept-orb-companion img");
    expect(img).not.toBeNull();
    expect(document.querySelector(".concept-orb-companion svg.ko-orb")).toBeNull();
    fireEvent.error(img!);
    await flush();
    expect(document.querySelector(".concept-orb-companion img")).toBeNull();
    expect(document.querySelector(".concept-orb-companion svg.ko-orb")).not.toBeNull();
  });

  it.each<[string, string, string | null]>([
    ["an image at a web address shows", "https://cdn.example/agents/idle.gif", "https://cdn.example/agents/idle.gif"],
    ["an image from the file system is refused and the orb shows", "file:///etc/pixel.gif", null],
  ])("%s", async (_name, ref, shown) => {
    render(() => <OverlayApp />);
    await flush();
    await fake.emitFromNative("kavo://overlay-companion", {
      agentId: "zozo",
      companionId: "mine",
      kind: "imported-images",
      overlayVisuals: { idle: { kind: "gif", ref } },
    });
    await flush();
    expect(document.querySelector(".concept-orb-companion img")?.getAttribute("src") ?? null).toBe(shown);
    if (shown === null) expect(document.querySelector(".concept-orb-companion svg.ko-orb")).not.toBeNull();
  });
  it("the hint says why the hotkeys are off instead of advertising the combination, until they work", async () => {
    const off = { working: false, detail: "cannot open display (DISPLAY is not set)", wayland_session: false };
    fake.handle("hotkey_get_status", () => ({ ...off, reason: "no_display" }));
    render(() => <OverlayApp />);
    await flush();
    const tooltip = () => document.querySelector(".concept-orb-tooltip")!;
    expect(tooltip().textContent).toBe("Hotkeys off: no X display");
    expect(tooltip().querySelector("kbd")).toBeNull();
    await fake.emitFromNative("kavo://hotkey-status", { ...off, reason: "hook_failed", detail: "no XInput" });
    await flush();
    expect(tooltip().textContent).toBe("Hotkeys off: the keyboard hook failed");
    await fake.emitFromNative("kavo://hotkey-status", { working: true, reason: null, global_shortcuts: true });
    await flush();
    expect(tooltip().textContent).toContain("Ask Kavo");
    expect(tooltip().querySelector("kbd")!.textContent).toBe("Ctrl + Space");
  });
  it("the hint shows at start, goes at once when a turn starts, and comes back for a new session until 120 s", async () => {
    render(() => <OverlayApp />);
    const hint = () => document.querySelector(".concept-orb-tooltip")!.classList.contains("is-hidden") === false;
    await flush();
    expect(hint()).toBe(true);
    expect(document.querySelector(".concept-orb-tooltip")!.textContent).toContain("Ask Kavo");
    phase("listening");
    await flush();
    phase("idle");
    // The turn opened the card; collapsed again, the hint stays away.
    fireEvent.click(document.querySelector(".concept-overlay-orb-button")!);
    await flush();
    expect(card()).toBeNull();
    expect(hint()).toBe(false);
    setActiveSession(createSessionRecord({ gameId: null, agentName: "Zozo" }, [], Date.now()), { publish: false, sync: false });
    await flush();
    expect(hint()).toBe(true);
    await flush(119_000);
    expect(hint()).toBe(true);
    await flush(1100);
    expect(hint()).toBe(false);
  });

  describe("per-agent size and companion", () => {
    const disc = () => document.querySelector(".concept-orb") as HTMLElement;
    const sizes = () => JSON.parse(fake.storage.getItem(AGENT_VISUAL_PREFS_KEY)!).sizes;
    const asAgent = (agentId: string) =>
      setActiveSession(createSessionRecord({ gameId: "g1", agentId, agentName: agentId }, [], Date.now()), {
        publish: false,
        sync: false,
      });

    beforeEach(() => {
      fake.storage.setItem(AGENT_VISUAL_PREFS_KEY, JSON.stringify({ sizes: { zozo: 96, mira: 200 }, schema_version: 1 }));
      fake.storage.setItem(AGENT_COMPANION_PREFS_KEY, JSON.stringify({ companions: { zozo: "check-zone" }, schema_version: 1 }));
    });

    it("at load the orb takes the active agent's stored size and companion; another agent brings its own", async () => {
      render(() => <OverlayApp />);
      await flush();
      expect(disc().style.getPropertyValue("--orb-size")).toBe("96px");
      expect(disc().classList.contains("is-check-zone")).toBe(true);
      asAgent("mira");
      await flush();
      expect(disc().style.getPropertyValue("--orb-size")).toBe("200px");
      expect(disc().className).toBe("concept-orb");
      // Written by the hub while another agent was shown: read fresh on the way back.
      fake.storage.setItem(AGENT_VISUAL_PREFS_KEY, JSON.stringify({ sizes: { zozo: 36 }, schema_version: 1 }));
      asAgent("zozo");
      await flush();
      expect(disc().style.getPropertyValue("--orb-size")).toBe("36px");
      expect(disc().classList.contains("is-check-zone")).toBe(true);
    });

    it("an agent with nothing stored shows the 56 px orb", async () => {
      asAgent("nobody");
      render(() => <OverlayApp />);
      await flush();
      expect(disc().style.getPropertyValue("--orb-size")).toBe("56px");
      expect(disc().className).toBe("concept-orb");
    });

    it("a size notice for the current agent sets and stores the clamped size, keeping sizes written meanwhile", async () => {
      render(() => <OverlayApp />);
      await flush();
      fake.storage.setItem(AGENT_VISUAL_PREFS_KEY, JSON.stringify({ sizes: { zozo: 96, kiki: 128 }, schema_version: 1 }));
      await fake.emitFromNative("kavo://overlay-size", { agentId: "someone-else", size: 24 });
      await fake.emitFromNative("kavo://overlay-size", { agentId: "zozo", size: 999 });
      await flush();
      expect(disc().style.getPropertyValue("--orb-size")).toBe("320px");
      expect(sizes()).toEqual({ zozo: 320, kiki: 128 });
    });

    it("an edit of the same session keeps an imported companion and the dismissed hint", async () => {
      render(() => <OverlayApp />);
      await flush();
      await fake.emitFromNative("kavo://overlay-companion", {
        agentId: "zozo",
        companionId: "mine",
        kind: "imported-images",
        overlayVisuals: { idle: { kind: "png", ref: "data:image/png;base64,AAAA" } },
      });
      phase("listening");
      await flush();
      phase("idle");
      fireEvent.click(document.querySelector(".concept-overlay-orb-button")!);
      await flush();
      updateActiveSession({ voiceCoverage: "Brief" }, { publish: false, sync: false });
      await flush();
      expect(activeSession().voiceCoverage).toBe("Brief");
      expect(document.querySelector(".concept-orb-companion img")).not.toBeNull();
      expect(document.querySelector(".concept-orb-tooltip")!.classList.contains("is-hidden")).toBe(true);
    });
  });

  describe("orb cross-fade", () => {
    const opacity = (layer: "A" | "B") =>
      Number((document.querySelector(`.concept-orb-crossfade-layer[data-layer="${layer}"]`) as HTMLElement).style.opacity);
    const gif = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";

    beforeEach(() => {
      updateActiveSession({ overlayVisuals: { listening: { kind: "gif", ref: gif } } }, { publish: false, sync: false });
    });

    it("a new state's visual fades in on the other layer at the stored speed", async () => {
      fake.storage.setItem(TRANSITION_PREFS_KEY, JSON.stringify({ speed: 0.5, schema_version: 1 }));
      render(() => <OverlayApp />);
      await flush();
      expect([opacity("A"), opacity("B")]).toEqual([1, 0]);
      expect(document.querySelector('[data-layer="B"] img')).toBeNull();
      phase("listening");
      await flush(200);
      expect(document.querySelector('[data-layer="B"] img')?.getAttribute("src")).toBe(gif);
      expect(opacity("B")).toBeGreaterThan(0);
      expect(opacity("B")).toBeLessThan(1);
      await flush(300);
      expect([opacity("A"), opacity("B")]).toEqual([0, 1]);
    });

    it("follows a speed the hub stores while the overlay is open", async () => {
      render(() => <OverlayApp />);
      await flush();
      fake.storage.setItem(TRANSITION_PREFS_KEY, JSON.stringify({ speed: 0.25, schema_version: 1 }));
      window.dispatchEvent(new StorageEvent("storage", { key: TRANSITION_PREFS_KEY }));
      window.dispatchEvent(new StorageEvent("storage", { key: "kavo.unrelated" }));
      phase("listening");
      await flush(600);
      expect(opacity("B")).toBeLessThan(1);
      await flush(400);
      expect(opacity("B")).toBe(1);
    });
  });
});

