import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { setVoiceAnswerEnabled } from "../overlay/overlayPrefs.store";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import {
  activeSession,
  knownSessions,
  knownSessionsSyncAdapter,
  loadSessionStore,
  registerSessionRemoteSync,
  type SessionAgent,
} from "../sessions/sessions.store";
import { changeSessionTabs, dropSessionTabs } from "../browser/browser.store";
import { SESSION_BROWSER_KEY, type SessionTabs } from "../browser/tabs";
import { HubApp, type HubAppProps, type HubNavigation } from "./HubApp";
import { buildSessionSeed, gamesOfSessions, type SeedGame } from "./hubPrefs";

function session(id: string, gameId: string | null, updatedAt: number, patch: Partial<SessionRecord> = {}): SessionRecord {
  const base = createSessionRecord({ gameId, gameName: gameId === null ? "Universal" : gameId.toUpperCase() }, [], updatedAt);
  return { ...base, sessionId: id, renamedTitle: `Chat ${id}`, updatedAt, ...patch };
}

describe("buildSessionSeed", () => {
  const game: SeedGame = { id: "wow", name: "World of Warcraft", accent: "#2e6b9c", skills: ["raid-timers"] };
  const context = { recent: undefined, modelRouteUsedId: null, sttMode: "Cloud" as const };

  it("a game without sessions starts from the defaults", () => {
    expect(buildSessionSeed(game, "Screenshot", "sidebar", undefined, context)).toEqual({
      gameId: "wow",
      gameName: "World of Warcraft",
      gameAccent: "#2e6b9c",
      agentId: "kavo",
      agentName: "Kavo",
      personaMode: "Tactical",
      responseMode: "Short",
      selectedSkills: ["raid-timers"],
      enabledKnowledgeSources: [],
      disabledKnowledgeSources: [],
      knowledgeSourceManifests: [],
      knowledgeEnabled: true,
      knowledgeProfileId: "wow:default",
      modelRouteId: "free-scout-route",
      sttMode: "Cloud",
      behaviorMode: "Screenshot",
      memoryEnabled: true,
      source: "sidebar",
    });
  });

  it("a stand-in name is not handed on", () => {
    expect(buildSessionSeed({ ...game, nameIsFallback: true }, "Hotkey", "home", undefined, context).gameName).toBe("");
  });

  it("the game's most recent session lends its choices; the model of the last answer and a given title win", () => {
    const recent = session("r", "wow", 50, {
      agentId: "raider",
      agentName: "Raider",
      personaMode: "Concise",
      responseMode: "Deep",
      selectedSkills: ["loot"],
      enabledKnowledgeSources: ["user:a"],
      disabledKnowledgeSources: ["wowhead"],
      knowledgeSourceManifests: [],
      knowledgeEnabled: false,
      knowledgeProfileId: "wow:raid",
      modelRouteId: "deep-route",
      behaviorMode: "Always on",
      memoryEnabled: false,
      title: "Old title",
    });
    const seed = buildSessionSeed(game, "Hotkey", "workspace", undefined, { ...context, recent });
    expect(seed).toMatchObject({
      agentId: "raider",
      agentName: "Raider",
      personaMode: "Concise",
      responseMode: "Deep",
      selectedSkills: ["loot"],
      enabledKnowledgeSources: [],
      disabledKnowledgeSources: ["wowhead"],
      knowledgeSourceManifests: [],
      knowledgeEnabled: false,
      knowledgeProfileId: "wow:raid",
      modelRouteId: "deep-route",
      behaviorMode: "Always on",
      memoryEnabled: false,
      title: "Old title",
    });
    const later = buildSessionSeed(game, "Hotkey", "workspace", "Raid night", { ...context, recent, modelRouteUsedId: "scout-2" });
    expect([later.modelRouteId, later.title]).toEqual(["scout-2", "Raid night"]);
  });
});

describe("gamesOfSessions", () => {
  it("names each game once, as its newest live session does; universal and archived sessions name none", () => {
    const list = [
      session("a", "wow", 10, { gameName: "WoW (old)" }),
      session("b", "wow", 20, { gameName: "World of Warcraft", gameAccent: "#123456" }),
      session("c", null, 30),
      session("d", "lol", 40, { archived: true }),
      session("e", "dota", 5, { gameName: "" }),
    ];
    expect(gamesOfSessions(list)).toEqual([
      { id: "wow", name: "World of Warcraft", nameIsFallback: false, accent: "#123456" },
      { id: "dota", name: "dota", nameIsFallback: true, accent: expect.any(String) },
    ]);
  });
});

describe("HubApp navigation", { timeout: 30_000 }, () => {
  let fake: FakeShell;
  let nav: HubNavigation | undefined;

  function seed(list: SessionRecord[], active = list[0]!): void {
    fake.storage.setItem("kavo.known_sessions.v1", JSON.stringify(list));
    fake.storage.setItem("kavo.active_session.v1", JSON.stringify(active));
    loadSessionStore();
  }

  const capture = (nav_: HubNavigation) => {
    nav = nav_;
    return <p>screen</p>;
  };
  const screens = { home: capture, profile: capture, agents: capture, skills: capture, workspace: capture };

  function mount(props: Partial<HubAppProps> = {}) {
    return render(() => <HubApp queryScreen="home" screens={screens} {...props} />);
  }
  const shown = () => document.querySelector(".kavo-hub-app")!.getAttribute("data-screen");
  const gameRows = () => [...document.querySelectorAll(".kavo-hub-sidebar__game")].map((g) => g.getAttribute("data-game-id"));
  const rowsOf = (gameId: string) =>
    [...document.querySelectorAll(`[data-game-id="${gameId}"] .concept-tree-session-row`)].map((r) => r.getAttribute("data-session-id"));

  beforeEach(() => {
    nav = undefined;
    fake = new FakeShell();
    fake.install("main");
    fake.handle("send_ws_control", () => null);
    fake.handle("session_history_get", () => "[]");
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1200 });
  });
  afterEach(() => {
    cleanup();
    registerSessionRemoteSync({ setArchived: () => {}, remove: () => {} });
    fake.uninstall();
  });

  const library = [
    session("u0", null, 100),
    session("w1", "wow", 50),
    session("w2", "wow", 40),
    session("l1", "lol", 90),
    session("l2", "lol", 80, { pinned: true }),
    session("l3", "lol", 70),
    session("l4", "lol", 60),
  ];

  it("lists the games that have sessions, newest first, three sessions each with a more toggle, pinned first", () => {
    seed(library);
    mount();
    expect(screen.getByText("Games")).toBeTruthy();
    expect(gameRows()).toEqual(["lol", "wow"]);
    expect(rowsOf("lol")).toEqual(["l2", "l1", "l3"]);
    expect(rowsOf("wow")).toEqual(["w1", "w2"]);
    fireEvent.click(screen.getByRole("button", { name: "Show 1 more LOL chats" }));
    expect(rowsOf("lol")).toEqual(["l2", "l1", "l3", "l4"]);
    fireEvent.click(screen.getByRole("button", { name: "Show fewer LOL chats" }));
    expect(rowsOf("lol")).toHaveLength(3);
  });

  it("no game sessions, no games heading", () => {
    seed([session("u0", null, 100), session("w1", "wow", 50, { archived: true })]);
    mount();
    expect(screen.queryByText("Games")).toBeNull();
  });

  it("a game row opens its profile and shows active there; a running game says so", () => {
    seed(library);
    mount({ isGameRunning: (id) => id === "wow" });
    const wow = document.querySelector<HTMLElement>('[data-game-id="wow"] .kavo-hub-sidebar__game-row')!;
    expect(wow.textContent).toContain("Live");
    expect(document.querySelector('[data-game-id="lol"] .kavo-hub-sidebar__game-status')!.textContent).toBe("*");
    fireEvent.click(wow);
    expect(shown()).toBe("profile");
    expect(nav!.selectedGameId()).toBe("wow");
    expect(wow.classList.contains("is-active")).toBe(true);
  });

  it("the plus of a game starts a new session of that game from the profile, and the back target is the profile", () => {
    seed(library);
    mount();
    nav!.openGameProfile("wow");
    const before = knownSessions().length;
    fireEvent.click(screen.getByRole("button", { name: "New chat for WOW" }));
    expect(shown()).toBe("workspace");
    expect(knownSessions()).toHaveLength(before + 1);
    expect(activeSession()).toMatchObject({ gameId: "wow", source: "sidebar" });
    expect(["w1", "w2"]).not.toContain(activeSession().sessionId);
    expect(nav!.returnScreen()).toBe("profile");
  });

  it("the menu button of a game opens the game's actions menu until it closes", () => {
    seed(library);
    mount({ gameMenu: (m) => <div data-testid="game-menu" onClick={m.close}>{m.gameId}</div> });
    const button = screen.getByRole("button", { name: "Actions for WOW" });
    fireEvent.click(button);
    expect(screen.getByTestId("game-menu").textContent).toBe("wow");
    expect(button.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(screen.getByTestId("game-menu"));
    expect(screen.queryByTestId("game-menu")).toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("false");
  });

  it("opening the workspace for a game: a known game starts its session with the title, an unknown one opens Kavo", () => {
    seed(library);
    mount();
    nav!.openWorkspaceForGame("profile", "wow", "Raid prep");
    expect(activeSession()).toMatchObject({ gameId: "wow", title: "Raid prep", source: "profile" });
    expect([shown(), nav!.returnScreen()]).toEqual(["workspace", "profile"]);
    nav!.openWorkspaceForGame("workspace", "nope");
    expect(activeSession().gameId).toBeNull();
    expect(activeSession().sessionId).toBe("u0");
  });

  it("a new workspace session: Kavo's keeps the back target, a game's stays with its game", () => {
    seed(library);
    mount({ queryScreen: "agents" });
    nav!.newWorkspaceSession();
    expect(activeSession()).toMatchObject({ gameId: null, source: "workspace" });
    expect(activeSession().sessionId).not.toBe("u0");
    expect([shown(), nav!.returnScreen()]).toEqual(["workspace", "agents"]);
    nav!.openSession("w1", "home");
    nav!.newWorkspaceSession();
    expect(activeSession()).toMatchObject({ gameId: "wow", source: "workspace" });
    expect(["w1", "w2"]).not.toContain(activeSession().sessionId);
    expect(nav!.selectedGameId()).toBe("wow");
  });

  it("the agents screen keeps its first agent only while it shows", () => {
    seed(library);
    mount();
    nav!.openAgents("agent-7");
    expect([shown(), nav!.agentsInitialAgentId()]).toEqual(["agents", "agent-7"]);
    nav!.setScreen("home");
    expect(nav!.agentsInitialAgentId()).toBeNull();
  });

  it("equipping an agent: a game nobody knows is blocked, a known game switches and is selected, and the agents reload", () => {
    seed(library);
    const reload = vi.fn();
    mount({ reloadWorkspaceAgents: reload });
    const agent = (gameId: string | null): SessionAgent => ({ id: "a1", name: "Coach", gameId, personaMode: "Beginner", responseMode: "Guided" });
    expect(nav!.onEquipAgent(agent("ghost"))).toEqual({ outcome: "blocked" });
    expect(nav!.onEquipAgent(agent("lol"))).toEqual({ outcome: "switched" });
    expect(activeSession()).toMatchObject({ gameId: "lol", agentId: "a1", agentName: "Coach" });
    expect(nav!.selectedGameId()).toBe("lol");
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("archiving the active session of a game with no other session opens a Kavo session", () => {
    seed([session("u0", null, 100), session("w1", "wow", 50)], session("w1", "wow", 50));
    mount();
    fireEvent.contextMenu(document.querySelector('[data-session-id="w1"]')!);
    fireEvent.click(screen.getByText("Archive chat"));
    expect(activeSession().sessionId).toBe("u0");
    expect(shown()).toBe("workspace");
  });

  it("deleting a session drops its browser tabs and their history from the synced store, then the session", () => {
    seed(library);
    const page = (url: string) => (entry: SessionTabs) => ({
      ...entry,
      tabs: [{ ...entry.tabs[0]!, url, history: [url], historyIndex: 0 }],
    });
    changeSessionTabs("w2", page("https://wiki.example.org/boss"));
    changeSessionTabs("u0", page("https://kept.example.org/"));
    const stored = () => fake.storage.getItem(SESSION_BROWSER_KEY) ?? "";
    expect(stored()).toContain("wiki.example.org");
    mount({ dropSessionTabs });
    fireEvent.contextMenu(document.querySelector('[data-session-id="w2"]')!);
    fireEvent.click(screen.getByText("Delete chat"));
    fireEvent.click(screen.getByText("Delete"));
    expect(knownSessions().some((s) => s.sessionId === "w2")).toBe(false);
    expect(Object.keys(JSON.parse(stored()))).toEqual(["u0"]);
    expect(stored()).not.toContain("wiki.example.org");
  });

  it("a session deleted here that an older synced copy of the list names again is deleted again", async () => {
    seed(library);
    mount();
    const stale = knownSessions();
    fireEvent.contextMenu(document.querySelector('[data-session-id="w2"]')!);
    fireEvent.click(screen.getByText("Delete chat"));
    fireEvent.click(screen.getByText("Delete"));
    knownSessionsSyncAdapter.set(stale);
    await Promise.resolve();
    expect(knownSessions().map((s) => s.sessionId)).not.toContain("w2");
    expect(JSON.parse(fake.storage.getItem("kavo.known_sessions.v1")!).map((s: SessionRecord) => s.sessionId)).not.toContain("w2");
    expect(document.querySelector('[data-session-id="w2"]')).toBeNull();
  });

  it("closing the menu gives the focus to the session's row even when the list drew it anew meanwhile", () => {
    seed(library);
    mount();
    fireEvent.contextMenu(document.querySelector('[data-session-id="u0"]')!);
    expect(document.activeElement?.textContent).toBe("Pin chat");
    knownSessionsSyncAdapter.set(structuredClone(knownSessions()));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.activeElement?.getAttribute("data-session-id")).toBe("u0");
  });

  it("a push-to-talk press on the profile opens the workspace with the profile as the back target", async () => {
    seed(library, library[1]);
    mount({ queryScreen: "profile" });
    expect(shown()).toBe("profile");
    await vi.waitFor(() => expect(fake.listenerCount("main", "kavo://hotkey-pressed")).toBeGreaterThan(0));
    await fake.emitFromNative("kavo://hotkey-pressed", { press_id: "press-1", ts: 1 });
    expect([shown(), nav!.returnScreen()]).toEqual(["workspace", "profile"]);
  });

  it("in demo mode a game's plus resumes its session and stores nothing", () => {
    seed(library);
    mount({ demo: true });
    nav!.setScreen("home");
    fireEvent.click(screen.getByRole("button", { name: "New chat for WOW" }));
    expect(activeSession().sessionId).toBe("w1");
    expect(knownSessions()).toHaveLength(library.length);
    expect(JSON.parse(fake.storage.getItem("kavo.active_session.v1")!).sessionId).toBe("u0");
  });

  it("the sidebar holds the update button and the profile menu that their features give", () => {
    seed(library);
    mount({ updateButton: <button type="button">Update</button>, profileMenu: <div data-testid="profile-menu" /> });
    const bottom = document.querySelector(".kavo-hub-sidebar__bottom")!;
    expect(bottom.contains(screen.getByText("Update"))).toBe(true);
    expect(bottom.contains(screen.getByTestId("profile-menu"))).toBe(true);
  });

  it("start-up runs the splash step first and the other features' steps before the events are heard", () => {
    seed(library);
    const order: string[] = [];
    mount({
      onMounted: () => order.push(`mounted:${fake.listenerCount("main", "kavo://hotkey-pressed")}`),
      onStartup: () => order.push(`startup:${fake.listenerCount("main", "kavo://hotkey-pressed")}`),
    });
    expect(order).toEqual(["mounted:0", "startup:0"]);
  });

  it("voice answers switched off turn a full voice coverage off at start", () => {
    setVoiceAnswerEnabled(false);
    try {
      seed([session("u0", null, 100, { voiceCoverage: "Full" })]);
      mount();
      expect(activeSession().voiceCoverage).toBe("Off");
    } finally {
      setVoiceAnswerEnabled(true);
    }
  });
});
