// The memory tab against the loopback fake backend, with the undo timer under test control.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import type { KnowledgeStore } from "../../../test-backend/knowledge.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { linkMemoryUser, PENDING_FORGETS_KEY } from "./memory";
import { confidenceDots, confidenceTone, rememberedKey } from "./memoryItems";
import { FORGET_UNDO_MS, MemoryTab } from "./MemoryTab";

const USER = "user_test_1";
const GAME = { id: "elden-ring", name: "Elden Ring" };
let backend: FakeBackend;
let fake: KnowledgeStore;
const realFetch = globalThis.fetch;
const realTimeout = globalThis.setTimeout;

async function until(check: () => boolean, what: string, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => realTimeout(r, 10));
  }
}

beforeEach(async () => {
  backend = await startFakeBackend();
  fake = (backend.state as unknown as { knowledge: KnowledgeStore }).knowledge;
  backend.state.tickets.set("ticket-k", USER);
  const signIn = await realFetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-k" }) });
  const token = ((await signIn.json()) as { token: string }).token;
  setKavoTokenSource(() => token);
  linkMemoryUser(() => USER);
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => realFetch(backend.url + url.slice(getApiBaseUrl().length), init));
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  localStorage.clear();
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await backend.close();
});

const deletes = () => fake.log.filter((e) => e.route === "memory.remove").map((e) => `${e.scope}/${e.id}`);
const lists = () => fake.log.filter((e) => e.route === "memory.list").length;

async function mount() {
  const onAgent = vi.fn();
  const view = render(() => <MemoryTab game={GAME} onOpenAgentTab={onAgent} />);
  const q = (id: string) => view.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`);
  await until(() => q("memory-note-row").length > 0 || q("empty-no-memory").length > 0 || q("memory-error").length > 0, "the list");
  return { view, q, onAgent };
}

describe("MemoryTab", { timeout: 30_000 }, () => {
  it("lists the game's notes and the facts with their confidence and age", async () => {
    const { q } = await mount();
    expect(fake.log.find((e) => e.route === "memory.list")?.gameId).toBe("elden-ring");
    const notes = [...q("memory-note-row")].map((r) => r.textContent);
    expect(notes).toHaveLength(2);
    expect(notes[0]).toContain("Runs a bleed build with twin katanas.");
    expect(notes[0]).toContain("Confidence 90%");
    expect(notes[0]).toContain("remembered yesterday");
    expect(notes[1]).toContain("remembered today");
    const [fact] = [...q("memory-fact-row")];
    expect(fact!.textContent).toContain("From Elden Ring");
    expect(fact!.textContent).toContain("remembered 5 days ago");
  });

  it("undo within 5 s keeps the item and sends nothing", async () => {
    const { q } = await mount();
    fireEvent.click(q("memory-forget-fact")[0]!);
    expect(q("memory-fact-row")).toHaveLength(0);
    expect(q("memory-undo-strip")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(PENDING_FORGETS_KEY)!)).toEqual([{ userId: USER, scope: "l1", id: "fact-1" }]);
    await vi.advanceTimersByTimeAsync(FORGET_UNDO_MS - 1);
    fireEvent.click(q("memory-undo")[0]!);
    expect(q("memory-fact-row")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(FORGET_UNDO_MS * 2);
    expect(deletes()).toEqual([]);
    expect(localStorage.getItem(PENDING_FORGETS_KEY)).toBeNull();
  });

  it("after 5 s the item is deleted and the list fetched again", async () => {
    const { q } = await mount();
    fireEvent.click(q("memory-forget-note")[0]!);
    await vi.advanceTimersByTimeAsync(FORGET_UNDO_MS);
    await until(() => lists() === 2, "the refetch");
    expect(deletes()).toEqual(["l2/note-1"]);
    await until(() => q("memory-undo-strip").length === 0, "the strip to go");
    expect(q("memory-note-row")).toHaveLength(1);
    expect(fake.memoryOf(USER).notes.map((n) => n.id)).toEqual(["note-2"]);
    expect(localStorage.getItem(PENDING_FORGETS_KEY)).toBeNull();
  });

  it("the refetch after one delete leaves another forget in its undo time alone", async () => {
    const { q } = await mount();
    fireEvent.click(q("memory-forget-note")[0]!);
    await vi.advanceTimersByTimeAsync(3000);
    fireEvent.click(q("memory-forget-fact")[0]!);
    await vi.advanceTimersByTimeAsync(2000);
    await until(() => lists() === 2 && q("memory-note-row").length === 1, "the refetch");
    expect(deletes()).toEqual(["l2/note-1"]);
    fireEvent.click(q("memory-undo")[0]!);
    await vi.advanceTimersByTimeAsync(FORGET_UNDO_MS);
    expect(deletes()).toEqual(["l2/note-1"]);
    expect(q("memory-fact-row")).toHaveLength(1);
  });

  it("a failed delete brings the item back with a warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { q } = await mount();
    fake.force("memory.remove", 500, { id: "note-1" });
    fireEvent.click(q("memory-forget-note")[0]!);
    await vi.advanceTimersByTimeAsync(FORGET_UNDO_MS);
    await until(() => lists() === 2 && q("memory-note-row").length === 2, "the item back");
    expect(warn).toHaveBeenCalledWith("[memory-tab] forget failed (item restored):", expect.any(Error));
  });

  it("leaving the tab sends pending forgets at once", async () => {
    const { q, view } = await mount();
    fireEvent.click(q("memory-forget-note")[0]!);
    fireEvent.click(q("memory-forget-fact")[0]!);
    view.unmount();
    await until(() => deletes().length === 2, "the deletes");
    expect(deletes().sort()).toEqual(["l1/fact-1", "l2/note-1"]);
    await vi.advanceTimersByTimeAsync(FORGET_UNDO_MS);
    expect(deletes()).toHaveLength(2);
    await until(() => localStorage.getItem(PENDING_FORGETS_KEY) === null, "the stored forgets to settle");
  });

  it("a forget left by a closed window is sent before the list loads; another user's stays", async () => {
    const left = [
      { userId: USER, scope: "l2", id: "note-1" },
      { userId: "someone_else", scope: "l2", id: "note-2" },
    ];
    localStorage.setItem(PENDING_FORGETS_KEY, JSON.stringify(left));
    const { q } = await mount();
    expect(deletes()).toEqual(["l2/note-1"]);
    expect([...q("memory-note-row")].map((r) => r.dataset.memoryId)).toEqual(["note-2"]);
    expect(JSON.parse(localStorage.getItem(PENDING_FORGETS_KEY)!)).toEqual([left[1]]);
  });

  it("shows the empty state with its way to the agent tab, and an error with retry", async () => {
    fake.force("memory.list", 200, { body: { notes: [], facts: "x" } });
    const first = await mount();
    expect(first.q("empty-no-memory")).toHaveLength(1);
    fireEvent.click(first.q("empty-no-memory")[0]!.querySelector("button")!);
    expect(first.onAgent).toHaveBeenCalledOnce();
    cleanup();
    fake.force("memory.list", 500);
    const second = await mount();
    expect(second.q("memory-error")).toHaveLength(1);
    fireEvent.click(second.view.getByText("Try again"));
    await until(() => second.q("memory-note-row").length === 2, "the retry");
  });
});

describe("memory rows", () => {
  it.each([
    [0.9, 5, "lime"],
    [0.85, 4, "lime"],
    [0.6, 3, "blue"],
    [0.59, 3, "amber"],
    [1.7, 5, "lime"],
    [-1, 0, "amber"],
  ])("confidence %f has %i dots in %s", (c, dots, tone) => {
    expect(confidenceDots(c)).toBe(dots);
    expect(confidenceTone(c)).toBe(tone);
  });

  it.each([
    [36, "hub.memory.remembered.yesterday"],
    [1, "hub.memory.remembered.today"],
    [-5, "hub.memory.remembered.today"],
    [24 * 3 + 1, "hub.memory.remembered.days_ago"],
  ])("%i hours ago reads %s", (hours, key) => {
    const now = Date.parse("2026-05-01T12:00:00Z");
    expect(rememberedKey(new Date(now - hours * 3_600_000).toISOString(), now)?.key).toBe(key);
  });

  it("an unparsable time reads nothing", () => expect(rememberedKey("soon")).toBeUndefined());
});
