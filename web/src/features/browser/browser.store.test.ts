import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSignal } from "solid-js";
import { FakeShell } from "../../native/fakeShell";
import type { SessionSeed } from "../sessions/sessionRecord";
import { activateSession, startOrResumeSession } from "../sessions/sessions.store";
import { traceRows } from "../turn/turn.store";
import {
  activeBrowserTab,
  browserAudit,
  changeSessionTabs,
  copyActiveTabUrl,
  linkBrowser,
  navigateActiveTab,
  openActiveTabExternal,
  openAnswerLink,
  reportBrowserBounds,
  resetBrowserStore,
  setAgentBrowserMode,
  sessionBrowserSyncAdapter,
  startBrowserHub,
  PANE_POLL_MS,
} from "./browser.store";
import { handleBrowserOpenRequest, resetAgentBrowser, startAgentBrowserHub } from "./agentBrowser";
import { makeSourceTab, SESSION_BROWSER_KEY } from "./tabs";
import { resetPaneState } from "./pane";

const PANE = "kavo-browser-pane";
let fake: FakeShell;
let navigated: string[];
let paneUrl: string;
let sessionId: string;
let stop: () => void;
const [shown, setShown] = createSignal(true);
const [suppressed, setSuppressed] = createSignal(false);

async function flush(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

const lastTrace = () => traceRows().at(-1)?.detail ?? "";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake = new FakeShell();
  fake.install("main");
  navigated = [];
  paneUrl = "";
  fake.handle("browser_pane_navigate", (args) => {
    navigated.push(String(args.url));
    paneUrl = String(args.url);
    return null;
  });
  fake.handle("browser_pane_current_url", () => paneUrl);
  resetPaneState();
  resetBrowserStore();
  sessionId = startOrResumeSession({ gameId: null, gameName: "Universal", source: "home" } as SessionSeed, { intent: "new" }).sessionId;
  setShown(true);
  setSuppressed(false);
  linkBrowser({ workspaceShown: shown, paneSuppressed: suppressed, showWorkspace: () => setShown(true) });
});

afterEach(() => {
  stop?.();
  fake.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the user's tabs in the pane", () => {
  it("typing an address opens it in the docked pane; leaving the workspace hides it, coming back shows it", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 10, y: 20, width: 400, height: 300 });
    navigateActiveTab("wiki.example.org/boss");
    await flush();
    expect(navigated).toEqual(["https://wiki.example.org/boss"]);
    expect(activeBrowserTab()).toMatchObject({ status: "embedded", tone: "App webview", host: "wiki.example.org" });
    const pane = fake.windows.get(PANE);
    expect(pane.visible).toBe(true);
    expect(pane.size).toEqual({ width: 400, height: 300 });
    expect(browserAudit()[0]).toMatchObject({ actor: "user", action: "open_source", status: "allowed", domain: "wiki.example.org" });
    setShown(false);
    await flush();
    expect(pane.visible).toBe(false);
    setShown(true);
    await flush();
    expect(pane.visible).toBe(true);
    expect(navigated).toHaveLength(1);
    setSuppressed(true);
    await flush();
    expect(pane.visible).toBe(false);
  });

  it("a session switch shows the other session's page, and switching back loads its own again", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    navigateActiveTab("https://wiki.example.org/first");
    await flush();
    const first = sessionId;
    const second = startOrResumeSession({ gameId: null, gameName: "Universal", source: "home" } as SessionSeed, { intent: "new" }).sessionId;
    await flush();
    expect(fake.windows.get(PANE).visible).toBe(false);
    navigateActiveTab("https://docs.example.org/second");
    await flush();
    activateSession(first);
    await flush();
    expect(activeBrowserTab()).toMatchObject({ url: "https://wiki.example.org/first" });
    expect(navigated).toEqual(["https://wiki.example.org/first", "https://docs.example.org/second", "https://wiki.example.org/first"]);
    expect(fake.windows.get(PANE).visible).toBe(true);
    expect(second).not.toBe(first);
  });

  it("the poll follows the page the pane shows", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    navigateActiveTab("https://wiki.example.org/a");
    await flush();
    paneUrl = "https://wiki.example.org/b?x=1";
    await flush(PANE_POLL_MS);
    expect(activeBrowserTab()).toMatchObject({ url: "https://wiki.example.org/b?x=1", path: "/b?x=1", status: "embedded" });
  });

  it("the pane's address is asked for only while the workspace shows an embedded page", async () => {
    let asked = 0;
    fake.handle("browser_pane_current_url", () => {
      asked += 1;
      return paneUrl;
    });
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    await flush(5 * PANE_POLL_MS);
    expect(asked).toBe(0);
    navigateActiveTab("https://wiki.example.org/a");
    await flush(3 * PANE_POLL_MS);
    expect(asked).toBe(3);
    setShown(false);
    await flush(5 * PANE_POLL_MS);
    expect(asked).toBe(3);
    paneUrl = "https://wiki.example.org/b";
    setShown(true);
    await flush(PANE_POLL_MS);
    expect(asked).toBe(4);
    expect(activeBrowserTab()).toMatchObject({ url: "https://wiki.example.org/b", status: "embedded" });
    stop();
    await flush(5 * PANE_POLL_MS);
    expect(asked).toBe(4);
  });

  it("an internal or blocked address opens nothing", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    navigateActiveTab("kavo://settings");
    await flush();
    expect(activeBrowserTab()).toMatchObject({ status: "blocked", title: "Internal resource" });
    expect(lastTrace()).toBe("internal: kavo://settings");
    expect(navigated).toEqual([]);
  });

  it("an answer link the strict guard refuses opens no tab", async () => {
    stop = startBrowserHub();
    const before = activeBrowserTab();
    openAnswerLink("http://192.168.0.1/");
    expect(lastTrace()).toBe("answer link blocked: private_host");
    expect(activeBrowserTab()).toEqual(before);
  });

  it("opening in the system browser goes through the opener; copying without a clipboard is refused", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    navigateActiveTab("https://wiki.example.org/a");
    await flush();
    await openActiveTabExternal();
    expect(fake.opener.opened).toEqual(["https://wiki.example.org/a"]);
    expect(activeBrowserTab()).toMatchObject({ status: "external", tone: "Opened external" });
    expect(browserAudit()[0]).toMatchObject({ action: "open_external", detail: activeBrowserTab()!.title });
    await copyActiveTabUrl();
    expect(lastTrace()).toBe("copy blocked: wiki.example.org / clipboard unavailable");
    expect(browserAudit()[0]).toMatchObject({ action: "copy_url", detail: "clipboard_unavailable" });
  });
});

describe("agent tabs and restored tabs", () => {
  it("an agent page that goes to a private address is hidden at the next poll and audited", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    const tab = makeSourceTab({ url: "https://news.example.org/a", name: "News", type: "agent" }, { id: "agent-r1", status: "idle", openedBy: "agent" });
    changeSessionTabs(sessionId, () => ({ tabs: [tab], activeId: tab.id }));
    await flush();
    expect(fake.windows.get(PANE).visible).toBe(true);
    paneUrl = "http://localhost:8080/private";
    await flush(PANE_POLL_MS);
    expect(fake.windows.get(PANE).visible).toBe(false);
    expect(activeBrowserTab()).toMatchObject({ status: "blocked", fallbackReason: "private_host", host: "localhost:8080" });
    expect(activeBrowserTab()!.url).toBeUndefined();
    expect(browserAudit()[0]).toMatchObject({ actor: "agent", status: "blocked", domain: "localhost", detail: "private_host" });
    expect(lastTrace()).toBe("agent navigation quarantined: private_host");
  });

  it("an agent page that lands on a private address counts as opened once and is quarantined at the first poll", async () => {
    const results: string[] = [];
    fake.handle("send_ws_control", (args) => {
      const frame = JSON.parse(String(args.json)) as Record<string, unknown>;
      if (frame.type === "browser.open_result") results.push(`${frame.status}/${frame.reason}`);
      return null;
    });
    // The page lands on a private address at once: the next pane poll quarantines it.
    fake.handle("browser_pane_navigate", (args) => {
      navigated.push(String(args.url));
      paneUrl = "http://localhost:8080/private";
      return null;
    });
    resetAgentBrowser();
    stop = startBrowserHub();
    const stopAgent = startAgentBrowserHub();
    setAgentBrowserMode("allow_readonly");
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    const now = Date.now();
    void handleBrowserOpenRequest({
      type: "browser.open_request",
      protocol_version: 1,
      request_id: "r1",
      session_id: sessionId,
      url: "https://news.example.org/a",
      title: "News",
      ts: now,
      expires_at: now + 30_000,
    });
    await flush(200);
    expect(results).toEqual(["opened/agent_readonly_allowed"]);
    expect(activeBrowserTab()).toMatchObject({ status: "embedded" });
    await flush(PANE_POLL_MS);
    stopAgent();
    expect(activeBrowserTab()).toMatchObject({ status: "blocked", fallbackReason: "private_host" });
    expect(results).toEqual(["opened/agent_readonly_allowed"]);
  });

  it("a restored tab on a private address is refused by the strict guard instead of opened", async () => {
    const restored = makeSourceTab({ url: "http://192.168.1.1/admin", name: "Router" }, { id: "router", status: "embedded" });
    fake.storage.setItem(SESSION_BROWSER_KEY, JSON.stringify({ [sessionId]: { tabs: [restored], activeId: "router" } }));
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    await flush();
    expect(navigated).toEqual([]);
    expect(activeBrowserTab()).toMatchObject({ id: "router", status: "blocked", fallbackReason: "private_host" });
  });

  it("a tab store from the server keeps known sessions only and opens through the strict guard", async () => {
    stop = startBrowserHub();
    reportBrowserBounds({ x: 0, y: 0, width: 100, height: 100 });
    const synced = makeSourceTab({ url: "https://docs.example.org/x", name: "Docs" }, { id: "docs" });
    sessionBrowserSyncAdapter.set({ [sessionId]: { tabs: [synced], activeId: "docs" }, other: { tabs: [synced], activeId: "docs" } });
    await flush();
    expect(Object.keys(JSON.parse(fake.storage.getItem(SESSION_BROWSER_KEY)!))).toEqual([sessionId]);
    expect(navigated).toEqual(["https://docs.example.org/x"]);
  });
});
