// The browser's add-this-page action against the loopback fake backend.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { SOURCE_LIMIT, type KnowledgeStore } from "../../../test-backend/knowledge.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { hubNotices } from "../hub/notices";
import { loadSessionStore, startOrResumeSession } from "../sessions/sessions.store";
import { addUsedPageSource, isUsedPageSaved } from "./usedPageSource";
import { resetUserGameSourcesForSignOut, userSourcesForGame } from "./userSources.store";

let backend: FakeBackend;
let fake: KnowledgeStore;
const realFetch = globalThis.fetch;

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
  resetUserGameSourcesForSignOut();
});
afterEach(async () => {
  vi.unstubAllGlobals();
  await backend.close();
});

const lastNotice = () => hubNotices()[hubNotices().length - 1];

describe("addUsedPageSource", { timeout: 30_000 }, () => {
  it("needs a game and an https page", async () => {
    expect(await addUsedPageSource({ url: "https://a.example" })).toEqual({
      ok: false,
      failure: "game_not_found",
      message: "Kavo does not know this game yet.",
    });
    startOrResumeSession({ gameId: "elden-ring", gameName: "Elden Ring" }, { sync: false });
    expect(await addUsedPageSource({ url: "http://a.example" })).toEqual({
      ok: false,
      failure: "invalid_url",
      message: "Not added - only https links.",
    });
    expect(lastNotice()).toMatchObject({ key: "hub.profile.knowledge.add.error.invalid_url", vars: { reason: "only https links" } });
    expect(fake.log.filter((e) => e.route === "sources.add")).toEqual([]);
  });

  it("saves the page as used, with a title only when it says more than the address", async () => {
    startOrResumeSession({ gameId: "elden-ring", gameName: "Elden Ring" }, { sync: false });
    expect(isUsedPageSaved("https://wiki.example/boss")).toBe(false);
    expect(await addUsedPageSource({ url: "https://wiki.example/boss", title: "wiki.example", uninformative: ["wiki"] })).toEqual({ ok: true });
    expect(await addUsedPageSource({ url: "https://wiki.example/map", title: "Limgrave map", uninformative: [] })).toEqual({ ok: true });
    expect(fake.sourcesOf("user_test_1", "elden-ring").map((s) => [s.url, s.title, s.origin])).toEqual([
      ["https://wiki.example/map", "Limgrave map", "used_page"],
      ["https://wiki.example/boss", undefined, "used_page"],
    ]);
    expect(isUsedPageSaved("https://www.wiki.example/boss/")).toBe(true);
    expect(userSourcesForGame("elden-ring")).toHaveLength(2);
  });

  it("posts the limit notice with the backend's limit", async () => {
    startOrResumeSession({ gameId: "elden-ring", gameName: "Elden Ring" }, { sync: false });
    fake.force("sources.add", 409, { body: { error: "source_limit_reached", limit: SOURCE_LIMIT } });
    const result = await addUsedPageSource({ url: "https://a.example" });
    expect(result).toEqual({ ok: false, failure: "source_limit_reached", message: "You have 20 sources for this game. Remove one first." });
    expect(lastNotice()).toMatchObject({ key: "hub.profile.knowledge.add.error.limit", vars: { limit: 20 } });
  });
});
