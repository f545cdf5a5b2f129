// The knowledge tab against the loopback fake backend and the real sessions store.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import type { KnowledgeStore } from "../../../test-backend/knowledge.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { hubNotices } from "../hub/notices";
import { activeSession, linkSessionStore, loadSessionStore } from "../sessions/sessions.store";
import { resetCuratedResources } from "./curated.store";
import { patchGameSession } from "./excludedSources";
import { KnowledgeTab } from "./KnowledgeTab";
import { resetUserGameSourcesForSignOut } from "./userSources.store";

const GAME = { id: "elden-ring", name: "Elden Ring" };
const pageUrl = (n: number) => `https://elden-ring.wiki.example/page-${n}`;
let backend: FakeBackend;
let fake: KnowledgeStore;
let frames: Array<Record<string, unknown>>;
const realFetch = globalThis.fetch;

async function until(check: () => boolean, what: string, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

beforeEach(async () => {
  backend = await startFakeBackend();
  fake = (backend.state as unknown as { knowledge: KnowledgeStore }).knowledge;
  backend.state.tickets.set("ticket-k", "user_test_1");
  const signIn = await realFetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-k" }) });
  const token = ((await signIn.json()) as { token: string }).token;
  setKavoTokenSource(() => token);
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => realFetch(backend.url + url.slice(getApiBaseUrl().length), init));
  localStorage.clear();
  loadSessionStore();
  frames = [];
  linkSessionStore({
    sendControl: (json) => {
      frames.push(JSON.parse(json) as Record<string, unknown>);
      return Promise.resolve();
    },
  });
  resetCuratedResources();
  resetUserGameSourcesForSignOut();
});
afterEach(async () => {
  cleanup();
  vi.unstubAllGlobals();
  await backend.close();
});

async function mount() {
  const view = render(() => <KnowledgeTab game={GAME} behaviorMode="Hotkey" />);
  const q = (id: string) => [...view.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
  const one = (id: string) => q(id)[0]!;
  await until(() => q("registry-source-row").length === 50 && one("user-sources-empty")?.textContent !== "Loading your sources…", "the lists");
  return { view, q, one };
}

const lastDisabled = () => {
  const starts = frames.filter((f) => f.type === "session.start");
  const config = starts[starts.length - 1]?.session_config as Record<string, unknown> | undefined;
  return config?.disabled_knowledge_sources;
};

describe("KnowledgeTab: my sources", { timeout: 30_000 }, () => {
  it("adds an https source, notes a duplicate and refuses an http one", async () => {
    const { q, one } = await mount();
    const input = one("user-source-input") as HTMLInputElement;
    expect((one("user-source-add") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.input(input, { target: { value: " https://fextralife.example/Malenia " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await until(() => q("user-source-row").length === 1, "the row");
    expect(input.value).toBe("");
    expect(q("user-source-note")).toHaveLength(0);

    fireEvent.input(input, { target: { value: "https://www.fextralife.example/Malenia/" } });
    fireEvent.click(one("user-source-add"));
    await until(() => q("user-source-note").length === 1, "the duplicate note");
    expect(one("user-source-note").textContent).toBe("That page is already one of your sources.");
    expect(input.value).toBe("");
    expect(q("user-source-row")).toHaveLength(1);

    fireEvent.input(input, { target: { value: "http://plain.example/guide" } });
    expect(q("user-source-note")).toHaveLength(0);
    fireEvent.click(one("user-source-add"));
    await until(() => one("user-source-note")?.dataset.tone === "error", "the error note");
    expect(one("user-source-note").textContent).toBe("Not added - only https links.");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.value).toBe("http://plain.example/guide");
  });

  it("a removal the backend refuses puts the row back and posts a notice", async () => {
    const { q, one } = await mount();
    fireEvent.input(one("user-source-input"), { target: { value: "https://a.example/x" } });
    fireEvent.click(one("user-source-add"));
    await until(() => q("user-source-row").length === 1, "the row");
    fake.force("sources.remove", 500);
    fireEvent.click(one("user-source-remove"));
    await until(() => hubNotices().some((n) => n.key === "hub.profile.knowledge.mine.remove_failed"), "the notice");
    expect(q("user-source-row")).toHaveLength(1);
    fireEvent.click(one("user-source-remove"));
    await until(() => q("user-source-row").length === 0, "the removal");
    expect(one("user-sources-empty").textContent).toBe("You have not added sources for this game yet.");
  });
});

describe("KnowledgeTab: registry", { timeout: 30_000 }, () => {
  it("pages the registry and shows counts and health", async () => {
    const { q, one, view } = await mount();
    expect(view.getByText("50 of 60 sources")).toBeTruthy();
    expect(one("registry-source-row").textContent).toContain("Healthy");
    expect(q("registry-source-row")[1]!.textContent).toContain("Needs review");
    expect(q("registry-reverify")[1]!.dataset.state).toBe("queued");
    fireEvent.click(one("registry-load-more"));
    await until(() => q("registry-source-row").length === 60, "the second page");
    expect(q("registry-load-more")).toHaveLength(0);
    expect(view.getByText("60 of 60 sources")).toBeTruthy();
  });

  it("asks for a re-check and shows the answer", async () => {
    const { q, one } = await mount();
    fireEvent.click(one("registry-reverify"));
    await until(() => one("registry-reverify").dataset.state === "queued", "queued");
    expect(one("registry-reverify-note").textContent).toBe("Elden Ring page 1 is queued for a re-check.");
    fake.force("reverify", 429, { body: { error: "rate_limited", window: "day" } });
    fireEvent.click(q("registry-reverify")[2]!);
    await until(() => q("registry-reverify")[2]!.dataset.state === "error", "the error");
    expect(one("registry-reverify-note").getAttribute("role")).toBe("alert");
    expect(one("registry-reverify-note").textContent).toBe(
      "Elden Ring page 3: You have used today's re-checks. Try again tomorrow.",
    );
    expect(q("registry-reverify")[2]!.title).toBe("You have used today's re-checks. Try again tomorrow.");
  });

  it("keeps a source out of answers through the game's session, up to 30", async () => {
    const { q, one, view } = await mount();
    fireEvent.click(one("registry-source-toggle"));
    expect(activeSession().gameId).toBe("elden-ring");
    expect(activeSession().disabledKnowledgeSources).toEqual([pageUrl(1)]);
    expect(lastDisabled()).toEqual([pageUrl(1)]);
    expect(one("registry-source-toggle").dataset.used).toBe("false");
    expect(view.getByText("1 excluded from answers")).toBeTruthy();
    fireEvent.click(one("registry-source-toggle"));
    expect(activeSession().disabledKnowledgeSources).toEqual([]);

    const thirty = Array.from({ length: 30 }, (_, i) => pageUrl(i + 20));
    patchGameSession(GAME, { disabledKnowledgeSources: thirty }, "Hotkey");
    fireEvent.click(one("registry-source-toggle"));
    expect(one("registry-exclusion-error").textContent).toBe("You can keep at most 30 sources out of answers.");
    expect(activeSession().disabledKnowledgeSources).toEqual(thirty);
    fireEvent.click(q("registry-source-toggle")[19]!); // page-20 back on
    expect(q("registry-exclusion-error")).toHaveLength(0);
    fireEvent.click(one("registry-source-toggle"));
    expect(activeSession().disabledKnowledgeSources).toEqual([...thirty.slice(1), pageUrl(1)]);
  });

  it("shows the empty state for a game without curated pages", async () => {
    const view = render(() => <KnowledgeTab game={{ id: "hollow-knight", name: "Hollow Knight" }} behaviorMode="Hotkey" />);
    await until(() => view.container.querySelector('[data-testid="empty-no-sources"]') !== null, "the empty state");
    expect(view.container.querySelector('[data-testid="knowledge-graph"]')!.textContent).toContain("Hollow Knight knowledge map");
  });
});

describe("KnowledgeTab: the game refreshed", { timeout: 30_000 }, () => {
  it("keeps a typed link, the loaded pages and the registry through a new record of the same game; another game starts over", async () => {
    const [game, setGame] = createSignal<{ id: string; name: string; skills?: string[] }>({ ...GAME, skills: [] });
    const view = render(() => <KnowledgeTab game={game()} behaviorMode="Hotkey" />);
    const q = (id: string) => [...view.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
    await until(() => q("registry-source-row").length === 50, "the first page");
    fireEvent.click(q("registry-load-more")[0]!);
    await until(() => q("registry-source-row").length === 60, "the second page");
    const input = q("user-source-input")[0] as HTMLInputElement;
    fireEvent.input(input, { target: { value: "https://fextralife.example/Mal" } });
    const fetched = () => fake.log.filter((r) => r.route === "resources").length;
    const before = fetched();
    // What the library's periodic refresh hands down: an equal game in a new record.
    setGame({ ...GAME, skills: [] });
    setGame({ ...GAME, name: "ELDEN RING", skills: ["Trading"] });
    await new Promise((r) => setTimeout(r, 100));
    expect(fetched()).toBe(before);
    expect(q("registry-source-row")).toHaveLength(60);
    expect((q("user-source-input")[0] as HTMLInputElement).value).toBe("https://fextralife.example/Mal");
    setGame({ id: "ffxiv", name: "FFXIV" });
    await until(() => (q("user-source-input")[0] as HTMLInputElement).value === "", "the field emptied");
    await until(() => q("registry-source-row").length !== 60, "the other game's registry");
  });
});
