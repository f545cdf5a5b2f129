// The profile screen over the real session store: the tab it opens on, the runtime rows of a
// game without a bound session, and the Agent and Skills tabs landing on the game's session.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import type { HubGame } from "../games/hubGames";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import { activeSession, knownSessions, linkSessionStore, loadSessionStore, sessionsForGame, setActiveSession } from "../sessions/sessions.store";
import { applyGameAgentPatch } from "../gameArt/gameAgentPatch";
import { GameProfileScreen, type GameProfileScreenProps } from "./GameProfileScreen";
import { basicAgent } from "../agents/agents.store";
import { profileSeed, selectAgentForGame } from "./HubGameProfile";
import { initialProfileTab } from "./profileModel";

let fake: FakeShell;
let sent: Array<Record<string, unknown>>;

const game = (over: Partial<HubGame> = {}): HubGame => ({
  id: "elden-ring",
  name: "Elden Ring",
  nameIsFallback: false,
  short: "ELD",
  genre: "Library game",
  accent: "#c79042",
  status: "launchable",
  statusLabel: "Ready to launch",
  runtime: "Steam library",
  last: "Added",
  agent: "Kavo",
  description: "A library game.",
  sessions: [],
  skills: [],
  sources: [],
  ...over,
});

const starts = () => sent.filter((f) => f.type === "session.start");
const lastConfig = () => starts().at(-1)!.session_config as Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  linkSessionStore({
    notifyLocalChange: () => {},
    sendControl: async (json) => void sent.push(JSON.parse(json) as Record<string, unknown>),
    loadHistory: () => {},
    configExtras: () => ({}),
  });
  loadSessionStore();
  setActiveSession(createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 1000), { sync: false });
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

function mount(over: Partial<GameProfileScreenProps> & { game?: HubGame } = {}) {
  const shown = over.game ?? game();
  const props: GameProfileScreenProps = {
    game: shown,
    session: activeSession(),
    sessions: [],
    behaviorMode: "Hotkey",
    setBehaviorMode: vi.fn(),
    agents: [],
    onSelectAgent: vi.fn(),
    openWorkspaceForGame: vi.fn(),
    openSession: vi.fn(),
    openAgents: vi.fn(),
    launchLibraryGame: vi.fn(),
    canLaunch: () => true,
    setExecutable: vi.fn(),
    hasLinkedExecutable: () => false,
    canManageGame: () => true,
    refreshMetadata: vi.fn(),
    openVisuals: vi.fn(),
    applyGameAgentPatch: (_g, patch, mode) => applyGameAgentPatch(shown, patch, mode, profileSeed),
    query: "",
    ...over,
  };
  // The screen follows the store as the hub hands it over.
  const view = render(() => <GameProfileScreen {...props} session={activeSession()} sessions={over.sessions ?? sessionsForGame(shown.id)} />);
  const one = (css: string) => view.container.querySelector<HTMLElement>(css);
  const tab = (name: string) => fireEvent.click(one(`.kavo-profile-tab[data-tab="${name}"]`)!);
  return { view, one, tab, props };
}

describe("the tab a profile opens on", () => {
  it.each([
    ["?tab=Memory", "Memory"],
    ["?tab=Agent&x=1", "Agent"],
    ["?tab=memory", "Session"],
    ["?tab=Nope", "Session"],
    ["?tab=", "Session"],
    ["", "Session"],
  ])("%j starts on %s", (query, tab) => {
    expect(initialProfileTab(query)).toBe(tab);
  });

  it("starts on the query's tab at every opening, whatever tab was left open", () => {
    const first = mount({ query: "?tab=Memory" });
    expect(first.one('[role="tabpanel"]')!.dataset.tab).toBe("Memory");
    expect(first.one('.kavo-profile-tab[data-tab="Memory"]')!.getAttribute("aria-selected")).toBe("true");
    first.tab("Tools");
    expect(first.one('[data-testid="empty-game-tools"]')).not.toBeNull();
    first.view.unmount();
    const again = mount({ query: "?tab=Memory" });
    expect(again.one('[role="tabpanel"]')!.dataset.tab).toBe("Memory");
    again.view.unmount();
    expect(mount({ query: "?tab=Knowledgebase" }).one('[role="tabpanel"]')!.dataset.tab).toBe("Session");
  });

  it("keeps the chosen tab when the open profile is drawn anew, and starts afresh at the next opening", () => {
    let open = true;
    const first = mount({ query: "?tab=Memory", stillOpen: () => open });
    first.tab("Skills");
    first.view.unmount();
    const redrawn = mount({ query: "?tab=Memory", stillOpen: () => open });
    expect(redrawn.one('[role="tabpanel"]')!.dataset.tab).toBe("Skills");
    open = false;
    redrawn.view.unmount();
    expect(mount({ query: "?tab=Memory" }).one('[role="tabpanel"]')!.dataset.tab).toBe("Memory");
  });
});

describe("the hero", () => {
  const chips = (one: (css: string) => HTMLElement | null) =>
    [...one('[data-testid="profile-chips"]')!.children].map((c) => c.textContent);

  it("of a running game shows its running time, readiness and genres, and no play button", () => {
    const { one, view } = mount({
      game: game({ status: "detected", genres: ["Action", "RPG"], agent: "Kavo", skills: ["a", "b"] }),
      runningText: "Running for 2h",
    });
    expect(chips(one)).toEqual(["Running for 2h", "Running", "Action, RPG", "Kavo", "2 skills"]);
    const buttons = [...view.container.querySelectorAll<HTMLButtonElement>(".kavo-profile-hero__actions button")];
    expect(buttons.find((b) => b.textContent === "Game running")!.disabled).toBe(true);
    expect(one('[data-testid="profile-play"]')).toBeNull();
  });

  it.each<[string, Partial<GameProfileScreenProps>, boolean, string, boolean]>([
    ["launchable and managed", { canLaunch: () => true, canManageGame: () => true }, false, "Set executable", true],
    ["not launchable, with a linked executable", { canLaunch: () => false, hasLinkedExecutable: () => true }, true, "Change executable", true],
    ["not managed", { canManageGame: () => false }, false, "Set executable", false],
  ])("of a library game that is %s", (_name, over, playDisabled, exeText, refresh) => {
    const { one, view, props } = mount({ ...over, game: game({ summary: "  A summary.  ", genre: "Library game" }) });
    expect(chips(one)).toEqual(["Last opened", "Ready to launch", "Kavo", "0 skills"]);
    expect(one(".kavo-profile-hero__description")!.textContent).toBe("A summary.");
    expect((one('[data-testid="profile-play"]') as HTMLButtonElement).disabled).toBe(playDisabled);
    expect([...view.container.querySelectorAll(".kavo-profile-hero__actions button")].some((b) => b.textContent === exeText)).toBe(true);
    expect(one('[data-testid="profile-metadata"]') !== null).toBe(refresh);
    fireEvent.click(one('[data-testid="profile-visuals"]')!);
    expect(props.openVisuals).toHaveBeenCalledWith("elden-ring");
    fireEvent.click(one('[data-testid="profile-start-session"]')!);
    expect(props.openWorkspaceForGame).toHaveBeenCalledWith("profile", "elden-ring");
  });
});

describe("the Session tab", () => {
  it("without a bound session shows a dash for the id and the waiting overlay text", () => {
    const { one } = mount();
    expect(one('[data-testid="profile-info-session-id"]')!.textContent).toBe("-");
    expect(one('[data-testid="profile-info-overlay"]')!.textContent).toBe("Waiting for a session");
    expect(one('[data-testid="profile-info-active-session"]')!.textContent).toBe("Not bound");
    expect(one('[data-testid="empty-no-sessions"]')).not.toBeNull();
  });

  it("with the game's session active shows its short id, and its rows open it", () => {
    const mine = { ...createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring" }, [], 2000), sessionId: "0123456789abcdef" };
    setActiveSession(mine, { sync: false });
    const { one, props } = mount();
    expect(one('[data-testid="profile-info-session-id"]')!.textContent).toBe("01234567");
    expect(one('[data-testid="profile-info-overlay"]')!.textContent).toBe("Bound to this game");
    const row = one('[data-session-id="0123456789abcdef"]') ?? one(".concept-tree-session-row");
    expect(row).not.toBeNull();
    fireEvent.click(row!);
    expect(props.openSession).toHaveBeenCalledWith("0123456789abcdef", "profile");
  });
});

describe("the Agent tab", () => {
  const choose = (one: (css: string) => HTMLElement | null, control: string) => fireEvent.click(one(control)!);

  it.each<[string, string, Partial<SessionRecord>]>([
    ["Deep", '[data-testid="profile-response"] [data-mode="Deep"]', { responseMode: "Deep" }],
    ["Concise", '[data-testid="profile-persona"] [data-mode="Concise"]', { personaMode: "Concise" }],
    ["memory off", '[data-testid="profile-memory-toggle"]', { memoryEnabled: false }],
  ])("choosing %s with another game's session active creates the game's session and stores it there", (_name, control, patch) => {
    const other = activeSession().sessionId;
    const { one, tab } = mount({ behaviorMode: "Screenshot" });
    tab("Agent");
    choose(one, control);
    expect(activeSession().sessionId).not.toBe(other);
    expect(activeSession()).toMatchObject({ gameId: "elden-ring", source: "profile", behaviorMode: "Screenshot", ...patch });
    expect(lastConfig()).toMatchObject({ game_id: "elden-ring", session_id: activeSession().sessionId });
  });

  it("choosing Deep resumes the game's existing session, sends it, and shows the new mode", () => {
    const mine = { ...createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring", responseMode: "Short" }, [], 2000), sessionId: "elden-1" };
    setActiveSession(mine, { sync: false });
    setActiveSession(createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 3000), { sync: false });
    const count = knownSessions().length;
    const { one, tab } = mount();
    tab("Agent");
    expect(one('[data-testid="profile-response"] [aria-pressed="true"]')!.dataset.mode).toBe("Short");
    fireEvent.click(one('[data-testid="profile-response"] [data-mode="Deep"]')!);
    expect(activeSession()).toMatchObject({ sessionId: "elden-1", responseMode: "Deep" });
    expect(knownSessions()).toHaveLength(count);
    expect(lastConfig()).toMatchObject({ session_id: "elden-1", response_mode: "Deep" });
    expect(one('[data-testid="profile-response"] [aria-pressed="true"]')!.dataset.mode).toBe("Deep");
  });
});

describe("picking an agent on a game's profile", () => {
  it("puts it on the game's session, not on the other game's active one", () => {
    const other = activeSession().sessionId;
    const agent = { ...basicAgent("kavo")!, id: "agent-raid", name: "Raid caller", personaMode: "Concise" as const };
    selectAgentForGame(game(), agent, "Hotkey");
    expect(activeSession()).toMatchObject({ gameId: "elden-ring", agentId: "agent-raid", agentName: "Raid caller", personaMode: "Concise" });
    expect(knownSessions().find((s) => s.sessionId === other)).toMatchObject({ gameId: "ffxiv", agentId: "kavo" });
    expect(lastConfig()).toMatchObject({ game_id: "elden-ring", agent_id: "agent-raid" });
  });
});

describe("the Skills tab", () => {
  it("disables and enables the game's skills on its session", () => {
    const { view, tab } = mount({ game: game({ skills: ["Trading", "Mining"] }) });
    tab("Skills");
    const row = (skill: string) => view.container.querySelector<HTMLElement>(`[data-testid="profile-skill-row"][data-skill="${skill}"]`)!;
    expect(row("Trading").textContent).toContain("Enabled");
    fireEvent.click(row("Trading").querySelector("button")!);
    expect(activeSession()).toMatchObject({ gameId: "elden-ring", selectedSkills: ["Mining"] });
    expect(row("Trading").textContent).toContain("Disabled");
    expect(row("Trading").querySelector("button")!.textContent).toBe("Enable");
    fireEvent.click(row("Trading").querySelector("button")!);
    expect(activeSession().selectedSkills).toEqual(["Mining", "Trading"]);
  });
});
