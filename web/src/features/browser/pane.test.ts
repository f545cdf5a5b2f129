import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  forgetPaneTab,
  openInPane,
  paneCurrentUrl,
  paneTabId,
  paneVisible,
  PANE_MISSING_REASON,
  resetPaneState,
  roundBounds,
  screenRect,
  syncPaneVisibility,
  updatePaneBounds,
} from "./pane";
import { makeSourceTab } from "./tabs";

let fake: FakeShell;
let navigated: string[];
const PANE = "kavo-browser-pane";

function setDpr(value: number) {
  Object.defineProperty(window, "devicePixelRatio", { configurable: true, value });
}

async function settle() {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  navigated = [];
  fake.handle("browser_pane_navigate", (args) => {
    navigated.push(String(args.url));
    return null;
  });
  resetPaneState();
  setDpr(1);
});

afterEach(() => {
  resetPaneState();
  fake.uninstall();
});

const tab = (url = "https://wiki.example.org/a", id = "t1") => makeSourceTab({ url, id, name: "A" });

describe("geometry", () => {
  it("rounds bounds on entry", () => {
    expect(roundBounds({ x: -3.4, y: 10.6, width: 0.2, height: 300.5 })).toEqual({ x: 0, y: 11, width: 1, height: 301 });
  });
  it("scales page pixels into the hub's client area", () => {
    expect(screenRect({ x: 10, y: 20, width: 400, height: 300 }, { x: 100, y: 50 }, 1.5)).toEqual({ x: 115, y: 80, width: 600, height: 450 });
  });
});

describe("openInPane", () => {
  it("without an openable address, outside the shell, or without bounds it does not embed", async () => {
    expect(await openInPane(tab("kavo://x"), { x: 0, y: 0, width: 10, height: 10 })).toEqual({ mode: "blocked", reason: "No openable HTTP URL" });
    expect((await openInPane(tab(), null)).reason).toBe("BrowserPane has not reported bounds yet; webview deferred");
    fake.uninstall();
    expect(await openInPane(tab(), { x: 0, y: 0, width: 10, height: 10 })).toMatchObject({ mode: "preview", reason: "Inline webview unavailable in design preview" });
    expect(navigated).toEqual([]);
  });

  it("navigates, then docks the pane over the area of the hub's client and shows it", async () => {
    const main = fake.windows.get("main");
    main.maximized = false;
    main.position = { x: 100, y: 50 };
    setDpr(1.5);
    const result = await openInPane(tab(), { x: 10, y: 20, width: 400, height: 300 });
    expect(result).toEqual({ mode: "embedded", label: PANE, url: "https://wiki.example.org/a" });
    expect(navigated).toEqual(["https://wiki.example.org/a"]);
    const pane = fake.windows.get(PANE);
    // The hub's client area starts below its 37 px title bar.
    expect(pane.position).toEqual({ x: 115, y: 50 + 37 + 30 });
    expect(pane.size).toEqual({ width: 600, height: 450 });
    expect(pane.visible).toBe(true);
    expect(paneVisible()).toBe(true);
  });

  it("corrects for a frame the pane window turns out to have", async () => {
    fake.windows.get(PANE).frame = { left: 2, top: 5, right: 2, bottom: 2 };
    await openInPane(tab(), { x: 10, y: 20, width: 400, height: 300 });
    const main = fake.windows.get("main");
    const pane = fake.windows.get(PANE);
    expect({ x: pane.position.x + 2, y: pane.position.y + 5 }).toEqual({ x: main.position.x + 10, y: main.position.y + 37 + 20 });
  });

  it("follows the hub when it moves", async () => {
    await openInPane(tab(), { x: 10, y: 20, width: 400, height: 300 });
    await fake.windows.move("main", { x: 300, y: 200 });
    await settle();
    expect(fake.windows.get(PANE).position).toEqual({ x: 310, y: 200 + 37 + 20 });
  });

  it("runs navigations one at a time, in call order", async () => {
    let release: () => void = () => {};
    const order: string[] = [];
    fake.handle("browser_pane_navigate", (args) => {
      order.push(`start ${String(args.url)}`);
      if (String(args.url).endsWith("/first")) return new Promise<null>((r) => (release = () => r(null)));
      return null;
    });
    const first = openInPane(tab("https://a.example.org/first", "a"), { x: 0, y: 0, width: 10, height: 10 });
    const second = openInPane(tab("https://a.example.org/second", "b"), { x: 0, y: 0, width: 10, height: 10 });
    await settle();
    expect(order).toEqual(["start https://a.example.org/first"]);
    release();
    await first;
    await second;
    expect(order).toEqual(["start https://a.example.org/first", "start https://a.example.org/second"]);
  });

  it("a native failure gives a blocked result with the error text and hides the pane", async () => {
    fake.handle("browser_pane_navigate", () => {
      throw "navigate failed: boom";
    });
    expect(await openInPane(tab(), { x: 0, y: 0, width: 10, height: 10 })).toEqual({
      mode: "blocked",
      url: "https://wiki.example.org/a",
      reason: "Inline browser failed: navigate failed: boom",
    });
    expect(fake.windows.get(PANE).visible).toBe(false);
  });

  it("a missing pane window is named in the result", async () => {
    fake.windows.windows.delete(PANE);
    const r = await openInPane(tab(), { x: 0, y: 0, width: 10, height: 10 });
    expect(r).toEqual({ mode: "blocked", url: "https://wiki.example.org/a", reason: PANE_MISSING_REASON });
    expect(paneTabId()).toBeNull();
  });
});

describe("visibility and the address", () => {
  it("new bounds re-dock a visible pane; another tab hides it; forgetting clears it", async () => {
    await openInPane(tab(), { x: 10, y: 20, width: 400, height: 300 });
    updatePaneBounds("t1", { x: 10, y: 20, width: 200, height: 100 });
    await settle();
    expect(fake.windows.get(PANE).size).toEqual({ width: 200, height: 100 });
    updatePaneBounds("other", { x: 0, y: 0, width: 50, height: 50 });
    await settle();
    expect(fake.windows.get(PANE).size).toEqual({ width: 200, height: 100 });
    syncPaneVisibility("other");
    await settle();
    expect(fake.windows.get(PANE).visible).toBe(false);
    syncPaneVisibility("t1");
    await settle();
    expect(fake.windows.get(PANE).visible).toBe(true);
    forgetPaneTab("t1");
    await settle();
    expect(paneTabId()).toBeNull();
    expect(fake.windows.get(PANE).visible).toBe(false);
  });

  it("reads the pane's address; an empty answer or an error is null", async () => {
    expect(await paneCurrentUrl()).toBeNull();
    await openInPane(tab(), { x: 0, y: 0, width: 10, height: 10 });
    fake.handle("browser_pane_current_url", () => "https://wiki.example.org/b");
    expect(await paneCurrentUrl()).toBe("https://wiki.example.org/b");
    fake.handle("browser_pane_current_url", () => "");
    expect(await paneCurrentUrl()).toBeNull();
    fake.handle("browser_pane_current_url", () => {
      throw "url read failed: gone";
    });
    expect(await paneCurrentUrl()).toBeNull();
  });
});
