import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import { activeSession, knownSessions, loadSessionStore, registerSessionRemoteSync, renameSession, universalSessions, updateActiveSession } from "../sessions/sessions.store";
import { WorkspaceLeftPanel } from "../workspace/WorkspaceLeftPanel";
import { HubApp, type HubNavigation } from "./HubApp";
import { HUB_UI_PREFS_KEY, hubUiPrefsSyncAdapter, initialHubState, mergeHubUiPrefs, readHubUiPrefs, SIDEBAR_WIDTH_KEY, type HubUiPrefs } from "./hubPrefs";
import { hubNotices, NOTICE_LIFETIME_MS, postNotice } from "./notices";

describe("initialHubState", () => {
  const none: HubUiPrefs = {};
  const cases: Array<[string, Parameters<typeof initialHubState>[0], ReturnType<typeof initialHubState>]> = [
    ["demo opens the workspace", { demo: true, queryScreen: "home", stored: none, active: null }, { screen: "workspace", selectedGameId: null, behaviorMode: "Hotkey" }],
    ["the query screen first", { demo: false, queryScreen: "agents", stored: { screen: "home" }, active: null }, { screen: "agents", selectedGameId: null, behaviorMode: "Hotkey" }],
    ["an unknown query screen falls back to the stored one", { demo: false, queryScreen: "nope", stored: { screen: "skills" }, active: null }, { screen: "skills", selectedGameId: null, behaviorMode: "Hotkey" }],
    ["no screen: workspace for a game session", { demo: false, queryScreen: null, stored: { screen: 3 }, active: { gameId: "wow", behaviorMode: "Screenshot" } }, { screen: "workspace", selectedGameId: "wow", behaviorMode: "Screenshot" }],
    ["no screen: home for a universal session", { demo: false, queryScreen: null, stored: { selectedGameId: "lol", behaviorMode: "Always on" }, active: { gameId: null, behaviorMode: "x" as never } }, { screen: "home", selectedGameId: "lol", behaviorMode: "Always on" }],
    ["a stored mode outside the three is ignored", { demo: false, queryScreen: null, stored: { behaviorMode: "Turbo", selectedGameId: 5 }, active: null }, { screen: "home", selectedGameId: null, behaviorMode: "Hotkey" }],
  ];
  for (const [name, input, expected] of cases) it(name, () => expect(initialHubState(input)).toEqual(expected));
});

describe("HubUiPrefs storage", () => {
  afterEach(() => localStorage.clear());

  const unreadable: Array<[string, string]> = [
    ["not JSON", "{"],
    ["null", "null"],
    ["a list", "[1]"],
    ["a number", "7"],
  ];
  for (const [name, text] of unreadable) {
    it(`${name} reads as empty`, () => {
      localStorage.setItem(HUB_UI_PREFS_KEY, text);
      expect(readHubUiPrefs()).toEqual({});
    });
  }

  it("a merge keeps the other fields and announces the key", () => {
    localStorage.setItem(HUB_UI_PREFS_KEY, JSON.stringify({ captureTarget: { kind: "auto" }, screen: "home" }));
    const announced: string[] = [];
    mergeHubUiPrefs({ screen: "agents" }, (key) => announced.push(key));
    expect(readHubUiPrefs()).toEqual({ captureTarget: { kind: "auto" }, screen: "agents" });
    expect(announced).toEqual([HUB_UI_PREFS_KEY]);
  });

  it("the sync adapter replaces and removes the whole object", () => {
    hubUiPrefsSyncAdapter.set({ screen: "skills" });
    expect(hubUiPrefsSyncAdapter.get()).toEqual({ screen: "skills" });
    hubUiPrefsSyncAdapter.remove();
    expect(localStorage.getItem(HUB_UI_PREFS_KEY)).toBeNull();
  });
});

describe("notices", () => {
  afterEach(() => vi.useRealTimers());
  it("each notice leaves 5000 ms after it was posted", () => {
    vi.useFakeTimers();
    const a = postNotice("hub.session.toast.pinned");
    vi.advanceTimersByTime(2000);
    const b = postNotice({ text: "Saved", tone: "success" }, { n: 1 });
    expect(hubNotices().map((n) => n.id)).toEqual([a, b]);
    vi.advanceTimersByTime(NOTICE_LIFETIME_MS - 2000);
    expect(hubNotices().map((n) => n.id)).toEqual([b]);
    vi.advanceTimersByTime(2000);
    expect(hubNotices()).toEqual([]);
  });
});

describe("HubApp", { timeout: 30_000 }, () => {
  let fake: FakeShell;

  function universal(id: string, updatedAt: number, patch: Partial<SessionRecord> = {}): SessionRecord {
    return { ...createSessionRecord({ gameId: null, gameName: "Universal" }, [], updatedAt), sessionId: id, renamedTitle: `Chat ${id}`, updatedAt, ...patch };
  }

  function seed(list: SessionRecord[], active = list[0]!): void {
    fake.storage.setItem("kavo.known_sessions.v1", JSON.stringify(list));
    fake.storage.setItem("kavo.active_session.v1", JSON.stringify(active));
    loadSessionStore();
  }

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
    fake.handle("send_ws_control", () => null);
    fake.handle("session_history_get", () => "[]");
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1200 });
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 800 });
  });
  afterEach(() => {
    cleanup();
    registerSessionRemoteSync({ setArchived: () => {}, remove: () => {} });
    fake.uninstall();
  });

  const rows = () => [...document.querySelectorAll('[data-testid="universal-sessions"] .concept-tree-session-row')].map((r) => r.getAttribute("data-session-id"));

  it("shows five universal sessions and a more toggle; expanding shows all six and a less toggle", () => {
    seed(Array.from({ length: 6 }, (_, i) => universal(`u${i}`, 100 - i)));
    render(() => <HubApp queryScreen="home" />);
    expect(rows()).toEqual(["u0", "u1", "u2", "u3", "u4"]);
    fireEvent.click(screen.getByText("1 more"));
    expect(rows()).toHaveLength(6);
    fireEvent.click(screen.getByText("Show less"));
    expect(rows()).toHaveLength(5);
  });

  it("a press of the push-to-talk key brings the workspace into view", async () => {
    seed([universal("u0", 10)]);
    const view = render(() => <HubApp queryScreen="agents" />);
    await vi.waitFor(() => expect(fake.listenerCount("main", "kavo://hotkey-pressed")).toBeGreaterThan(0));
    await fake.emitFromNative("kavo://hotkey-pressed", { press_id: "press-1", ts: 1 });
    expect(view.container.querySelector(".kavo-hub-app")!.getAttribute("data-screen")).toBe("workspace");
  });

  it("the context menu opens on a row, Escape closes it and the row has the focus again", () => {
    seed([universal("u0", 10), universal("u1", 9)]);
    render(() => <HubApp queryScreen="home" />);
    const row = document.querySelector<HTMLElement>('[data-session-id="u1"]')!;
    row.focus();
    fireEvent.contextMenu(row, { clientX: 50, clientY: 60 });
    expect(document.activeElement?.textContent).toBe("Pin chat");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(row);
  });

  it("in the workspace, Escape gives the focus to the row even when the list drew it anew meanwhile", () => {
    seed([universal("u0", 10), universal("u1", 9)]);
    const workspace = (nav: HubNavigation) => (
      <WorkspaceLeftPanel
        width={232}
        session={activeSession()}
        sessions={universalSessions()}
        onBack={() => {}}
        openSession={() => {}}
        newWorkspaceSession={() => {}}
        onSessionMenu={nav.openSessionMenu}
      />
    );
    render(() => <HubApp queryScreen="workspace" screens={{ workspace }} />);
    const row = () => document.querySelector<HTMLElement>('.kavo-ws-left [data-session-id="u1"]')!;
    const before = row();
    fireEvent.contextMenu(before, { clientX: 50, clientY: 60 });
    expect(document.activeElement?.textContent).toBe("Pin chat");
    // Renamed meanwhile (from another machine, say): the row is a new element.
    renameSession("u1", "Raid night");
    expect(before.isConnected).toBe(false);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(row());
  });

  it("pin from the menu pins the session and posts its notice", () => {
    seed([universal("u0", 10), universal("u1", 9)]);
    render(() => <HubApp queryScreen="home" />);
    fireEvent.contextMenu(document.querySelector('[data-session-id="u1"]')!);
    fireEvent.click(screen.getByText("Pin chat"));
    expect(knownSessions().find((s) => s.sessionId === "u1")?.pinned).toBe(true);
    expect(document.querySelector(".kavo-hub-notices")!.textContent).toContain("Chat pinned");
  });

  it("archiving the only active universal session goes home", () => {
    seed([universal("u0", 10)]);
    const view = render(() => <HubApp queryScreen="agents" />);
    fireEvent.contextMenu(document.querySelector('[data-session-id="u0"]')!);
    fireEvent.click(screen.getByText("Archive chat"));
    expect(view.container.querySelector(".kavo-hub-app")!.getAttribute("data-screen")).toBe("home");
    expect(screen.getByText("Archived")).toBeTruthy();
  });

  it("rename from the menu opens the popover under the row and saves", () => {
    seed([universal("u0", 10)]);
    render(() => <HubApp queryScreen="home" />);
    fireEvent.contextMenu(document.querySelector('[data-session-id="u0"]')!);
    fireEvent.click(screen.getByText("Rename chat"));
    const input = document.querySelector<HTMLInputElement>(".concept-rename-popover input")!;
    expect(document.activeElement).toBe(input);
    input.value = "Loot council";
    fireEvent.keyDown(input, { key: "Enter" });
    expect(activeSession().renamedTitle).toBe("Loot council");
    expect(document.querySelector(".concept-rename-popover")).toBeNull();
  });

  it("stores the screen model and the sidebar width", () => {
    seed([universal("u0", 10)]);
    render(() => <HubApp queryScreen="home" />);
    fireEvent.click(screen.getByText("Agents"));
    expect(JSON.parse(fake.storage.getItem(HUB_UI_PREFS_KEY)!)).toMatchObject({ screen: "agents", activeSessionId: "u0", behaviorMode: "Hotkey" });
    fireEvent.keyDown(screen.getByRole("separator", { name: "Resize sidebar" }), { key: "ArrowRight" });
    expect(fake.storage.getItem(SIDEBAR_WIDTH_KEY)).toBe("280");
  });

  it("demo mode writes no preferences", () => {
    seed([universal("u0", 10)]);
    render(() => <HubApp demo />);
    expect(fake.storage.getItem(HUB_UI_PREFS_KEY)).toBeNull();
  });
});

describe("HubApp with an expired sign-in", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
    loadSessionStore();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    fake.uninstall();
  });

  it("posts the expired notice once and signs out 2000 ms later, even when the error repeats", async () => {
    vi.useFakeTimers();
    const { createSignal } = await import("solid-js");
    const [expired, setExpired] = createSignal<{ kind: string } | null>(null);
    const signOut = vi.fn();
    render(() => <HubApp queryScreen="home" authExpired={() => expired() !== null} signOut={signOut} />);
    setExpired({ kind: "auth_expired" });
    vi.advanceTimersByTime(1000);
    setExpired({ kind: "unauthenticated" });
    expect(hubNotices().filter((n) => n.key === "auth.session_expired")).toHaveLength(1);
    expect(document.querySelector(".kavo-hub-notices")!.textContent).toContain("Your sign-in expired. Please sign in again.");
    expect(signOut).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(signOut).toHaveBeenCalledOnce();
  });
});

describe("HubApp screens and focus requests", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
    fake.handle("send_ws_control", () => null);
    fake.handle("session_history_get", () => "[]");
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    fake.uninstall();
  });

  function withActive(gameId: string | null): void {
    const record = { ...createSessionRecord({ gameId, gameName: gameId ?? "Universal" }, [], 10), sessionId: "s" };
    fake.storage.setItem("kavo.active_session.v1", JSON.stringify(record));
    loadSessionStore();
  }

  const focusCases: Array<[string, string | null, unknown, string]> = [
    ["session with a game opens the workspace", "wow", "session", "workspace"],
    ["session without a game stays", null, "session", "agents"],
    ["error with a game opens the workspace", "wow", "error", "workspace"],
    ["error without a game goes home", null, "error", "home"],
    ["another target changes nothing", "wow", "chat", "agents"],
  ];
  for (const [name, game, target, expected] of focusCases) {
    it(`hub focus: ${name}`, async () => {
      withActive(game);
      const view = render(() => <HubApp queryScreen="agents" />);
      await vi.waitFor(() => expect(fake.listenerCount("main", "kavo://hub-focus")).toBeGreaterThan(0));
      await fake.emitFromNative("kavo://hub-focus", { target });
      expect(view.container.querySelector(".kavo-hub-app")!.getAttribute("data-screen")).toBe(expected);
    });
  }

  it("the profile screen without a game shows home", () => {
    withActive(null);
    const view = render(() => <HubApp queryScreen="profile" />);
    expect(view.container.querySelector(".kavo-hub-app")!.getAttribute("data-screen")).toBe("home");
  });

  it("a screen is built once while what the frame reads changes, and again when the screen changes", () => {
    withActive("wow");
    const [games, setGames] = createSignal([{ id: "wow", name: "World", accent: "#123456" }]);
    const built: string[] = [];
    const screens = {
      profile: () => (built.push("profile"), <p>profile</p>),
      home: () => (built.push("home"), <p>home</p>),
    };
    render(() => <HubApp queryScreen="profile" games={games} screens={screens} />);
    setGames([{ id: "wow", name: "World of it", accent: "#123456" }, { id: "poe", name: "Exile", accent: "#654321" }]);
    updateActiveSession({ title: "renamed" });
    expect(built).toEqual(["profile"]);
    fireEvent.click(screen.getByText("Home"));
    expect(built).toEqual(["profile", "home"]);
  });

  it("a failing screen stays inside its zone while the sidebar keeps working", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    withActive(null);
    const Broken = () => {
      throw new Error("boom");
    };
    const view = render(() => <HubApp queryScreen="agents" screens={{ agents: () => <Broken />, home: () => <p>home screen</p> }} />);
    expect(view.getByRole("alert").getAttribute("data-error-zone")).toBe("agents");
    fireEvent.click(screen.getByText("Home"));
    expect(view.getByText("home screen")).toBeTruthy();
  });
});
