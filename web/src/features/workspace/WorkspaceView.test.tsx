import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "../../native/fakeShell";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import { CHAT_WIDTH_KEY, LEFT_WIDTH_KEY } from "./columns";
import { WorkspaceLeftPanel, type WorkspaceSourceRow, type WorkspaceSourcesLink } from "./WorkspaceLeftPanel";
import { WorkspaceView } from "./WorkspaceView";

const game = { id: "wow", name: "World of Warcraft", accent: "#f0a04b" };
const gameSession = { ...createSessionRecord({ gameId: "wow", gameName: "World of Warcraft", agentName: "Raid Lead" }), sessionId: "ws-s1" };

/** The game's sources as the knowledge store keeps them: favourites first, custom names, blank clears. */
function sourcesLink(count: number) {
  const rows: WorkspaceSourceRow[] = Array.from({ length: count }, (_, i) => ({
    id: `src-${i}`,
    name: `Source ${i}`,
    url: `https://site${i}.example/guide`,
    host: `site${i}.example/guide`,
    origin: i === 1 ? "mine" : undefined,
  }));
  const [favorites, setFavorites] = createSignal<string[]>([]);
  const [names, setNames] = createSignal<Record<string, string>>({});
  const calls: string[] = [];
  const link: WorkspaceSourcesLink = {
    rows: () => [...rows.filter((r) => favorites().includes(r.id)), ...rows.filter((r) => !favorites().includes(r.id))],
    load: (id) => void calls.push(`load ${id}`),
    isFavorite: (_g, id) => favorites().includes(id),
    toggleFavorite: (_g, id) => setFavorites((f) => (f.includes(id) ? f.filter((x) => x !== id) : [...f, id])),
    customName: (_g, id) => names()[id],
    setCustomName: (_g, id, text) => {
      calls.push(`name ${id} ${JSON.stringify(text)}`);
      setNames((n) => {
        const next = { ...n };
        if (text.trim() === "") delete next[id];
        else next[id] = text.trim();
        return next;
      });
    },
  };
  return { link, calls };
}

function sessions(n: number): SessionRecord[] {
  return Array.from({ length: n }, (_, i) => ({ ...gameSession, sessionId: `s${i}`, renamedTitle: `Session ${i}` }));
}

function panel(overrides: Partial<Parameters<typeof WorkspaceLeftPanel>[0]> = {}) {
  return render(() => (
    <WorkspaceLeftPanel
      width={232}
      game={game}
      session={gameSession}
      sessions={sessions(2)}
      onBack={() => {}}
      openSession={() => {}}
      newWorkspaceSession={() => {}}
      {...overrides}
    />
  ));
}

const sourceNames = () => screen.queryAllByTestId("ws-source-row").map((r) => r.querySelector(".kavo-ws-source__name")?.textContent);

beforeEach(() => {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1400 });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 800 });
});
afterEach(cleanup);

describe("the sources of the left panel", () => {
  it("shows five of seven with a toggle for the other two; a pinned one moves to the top", () => {
    const { link, calls } = sourcesLink(7);
    panel({ sources: link });
    expect(calls).toEqual(["load wow"]);
    expect(sourceNames()).toEqual(["Source 0", "Source 1", "Source 2", "Source 3", "Source 4"]);
    const toggle = screen.getByTestId("ws-sources-toggle");
    expect(toggle.textContent).toBe("2 more");
    fireEvent.click(toggle);
    expect(sourceNames()).toHaveLength(7);
    expect(toggle.textContent).toBe("Show less");
    fireEvent.click(screen.getByLabelText("Pin Source 6"));
    expect(sourceNames()[0]).toBe("Source 6");
    expect(screen.getByLabelText("Unpin Source 6").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getAllByTestId("ws-source-mine")).toHaveLength(1);
  });

  it("opens a source as a card with its accent and url", () => {
    const { link } = sourcesLink(1);
    const opened: unknown[] = [];
    panel({ sources: link, openSourceCard: (card) => opened.push(card) });
    fireEvent.click(screen.getByLabelText("Open Source 0"));
    expect(opened).toEqual([
      { id: "src-0", name: "Source 0", host: "site0.example/guide", url: "https://site0.example/guide", color: "#8a7bff", type: "sidebar-source" },
    ]);
  });

  it("renames through the row's menu; blanks restore the default name", async () => {
    const { link, calls } = sourcesLink(2);
    panel({ sources: link });
    fireEvent.contextMenu(screen.getAllByTestId("ws-source-row")[0]!, { clientX: 1390, clientY: 795 });
    const menu = screen.getByTestId("ws-source-menu");
    expect([menu.style.left, menu.style.top]).toEqual(["1236px", "736px"]);
    fireEvent.click(screen.getByRole("menuitem"));
    expect(screen.queryByTestId("ws-source-menu")).toBeNull();
    const field = (await waitFor(() => screen.getByLabelText("Source name"))) as HTMLInputElement;
    await waitFor(() => expect(document.activeElement).toBe(field));
    fireEvent.input(field, { target: { value: "My guide" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    expect(sourceNames()[0]).toBe("My guide");
    fireEvent.contextMenu(screen.getAllByTestId("ws-source-row")[0]!, { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem"));
    const again = (await waitFor(() => screen.getByLabelText("Source name"))) as HTMLInputElement;
    expect(again.value).toBe("My guide");
    fireEvent.input(again, { target: { value: "   " } });
    fireEvent.blur(again);
    expect(sourceNames()[0]).toBe("Source 0");
    expect(calls.filter((c) => c.startsWith("name"))).toEqual(['name src-0 "My guide"', 'name src-0 "   "']);
  });

  it("shows the empty state without rows and no sources at all without a game", () => {
    const { link } = sourcesLink(0);
    panel({ sources: link });
    expect(screen.getByTestId("empty-no-sources-sidebar")).toBeTruthy();
    cleanup();
    panel({ sources: link, game: null, session: { ...gameSession, gameId: null } });
    expect(screen.queryByTestId("ws-sources")).toBeNull();
  });
});

describe("the sessions and agents of the left panel", () => {
  it("shows five sessions with a toggle, and the empty state without any", () => {
    const opened: string[] = [];
    panel({ sessions: sessions(7), openSession: (id) => opened.push(id) });
    expect(screen.getByText("2 more").getAttribute("aria-label")).toBe("Show 2 more sessions");
    fireEvent.click(screen.getByText("Session 3"));
    expect(opened).toEqual(["s3"]);
    cleanup();
    panel({ sessions: [] });
    expect(screen.getByTestId("empty-no-sessions-sidebar")).toBeTruthy();
  });

  it("switches agents from a list that starts at the active one and wraps with the arrows", async () => {
    const agents = [
      { id: "a1", name: "Raid Lead", description: "Plans raids", aliases: ["lead", "rl"] },
      { id: "a2", name: "Trader" },
    ];
    const picked: string[] = [];
    panel({ agents, activeAgentId: "a1", onSelectAgent: (a) => picked.push(a.id) });
    const trigger = screen.getByTestId("ws-agent-trigger");
    expect(trigger.textContent).toBe("Raid Lead");
    fireEvent.click(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    const options = screen.getAllByRole("option");
    await waitFor(() => expect(document.activeElement).toBe(options[0]));
    expect(options[0]!.textContent).toContain("lead, rl");
    fireEvent.keyDown(options[0]!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(options[1]);
    fireEvent.keyDown(options[1]!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(options[0]);
    fireEvent.keyDown(options[0]!, { key: "Escape" });
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    fireEvent.click(trigger);
    fireEvent.click(screen.getAllByRole("option")[1]!);
    expect(picked).toEqual(["a2"]);
    expect(screen.queryAllByRole("option")).toHaveLength(0);
  });
});

describe("the workspace columns", () => {
  function workspace(storage: MemoryStorage) {
    return render(() => (
      <WorkspaceView
        game={game}
        session={gameSession}
        sessions={[gameSession]}
        behaviorMode="Hotkey"
        openSession={() => {}}
        onBack={() => {}}
        newWorkspaceSession={() => {}}
        storage={() => storage}
      />
    ));
  }

  it("steps and stores the widths from the handles' keys", () => {
    const storage = new MemoryStorage();
    storage.setItem(LEFT_WIDTH_KEY, "abc");
    storage.setItem(CHAT_WIDTH_KEY, "100");
    workspace(storage);
    const left = screen.getByTestId("ws-handle-left");
    const chat = screen.getByTestId("ws-handle-chat");
    expect([left.getAttribute("aria-valuenow"), chat.getAttribute("aria-valuenow")]).toEqual(["232", "320"]);
    fireEvent.keyDown(left, { key: "ArrowRight" });
    fireEvent.keyDown(chat, { key: "End" });
    expect([storage.getItem(LEFT_WIDTH_KEY), storage.getItem(CHAT_WIDTH_KEY)]).toEqual(["252", "640"]);
    expect(screen.getByTestId("ws-chat-column").style.flex).toBe("0 0 640px");
  });

  it("grows the chat while its handle is dragged left and stores it on release", () => {
    const storage = new MemoryStorage();
    workspace(storage);
    const chat = screen.getByTestId("ws-handle-chat");
    fireEvent.mouseDown(chat, { clientX: 900 });
    fireEvent.mouseMove(document, { clientX: 800 });
    expect(chat.getAttribute("aria-valuenow")).toBe("520");
    expect(storage.getItem(CHAT_WIDTH_KEY)).toBeNull();
    fireEvent.mouseMove(document, { clientX: 100 });
    // 1400 - 232 - 320 - 16: the middle keeps its minimum.
    expect(chat.getAttribute("aria-valuenow")).toBe("640");
    fireEvent.mouseUp(document);
    expect(storage.getItem(CHAT_WIDTH_KEY)).toBe("640");
    expect(document.body.style.userSelect).toBe("");
  });
});
