// The hub's agents screen as the hub builds it, against the loopback fake backend: the
// editor's Shell tab tells the overlay each companion shown or chosen, and its choices
// are unsaved changes.
import { cleanup, fireEvent, render, waitFor } from "@solidjs/testing-library";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../test-backend/server.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../backend/api";
import { FakeShell } from "../native/fakeShell";
import { loadBasicAgentOverrides } from "../features/agents/agents.store";
import type { HubNavigation } from "../features/hub/HubApp";
import { linkSessionStore, loadSessionStore } from "../features/sessions/sessions.store";
import { createHubScreens } from "./hubScreens";

let backend: FakeBackend;
let fake: FakeShell;
let notices: Array<{ agentId: string; companionId: string }>;
const realFetch = globalThis.fetch;
const until = (check: () => unknown) => waitFor(check, { timeout: 10_000 });

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(async () => {
  const user = "user_shell";
  backend.state.users.set(user, { id: user, email: null, full_name: null, username: null, image_url: null, alpha: { status: 200, body: { has_access: true } } });
  backend.state.tickets.set(`ticket-${user}-${Date.now()}`, user);
  const ticket = [...backend.state.tickets.keys()].at(-1)!;
  const signIn = await realFetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket }) });
  const token = ((await signIn.json()) as { token: string }).token;
  setKavoTokenSource(() => token);
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => realFetch(backend.url + String(url).slice(getApiBaseUrl().length), init));
  fake = new FakeShell();
  fake.install("main");
  notices = [];
  await fake.bridge("popup").listen("kavo://overlay-companion", (e) => {
    const n = e.payload as { agentId: string; companionId: string };
    notices.push({ agentId: n.agentId, companionId: n.companionId });
  });
  linkSessionStore({ sendControl: async () => {}, notifyLocalChange: () => {}, configExtras: () => ({}) });
  loadSessionStore();
  loadBasicAgentOverrides();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  fake.uninstall();
});

function mountAgents() {
  const nav = { agentsInitialAgentId: () => null } as unknown as HubNavigation;
  const screens = createHubScreens(() => null);
  return render(() => screens.agents!(nav));
}

describe("the hub's agent editor", { timeout: 30_000 }, () => {
  it("tells the overlay the companion of each agent shown and chosen, and marks the choices unsaved", async () => {
    const view = mountAgents();
    const q = <T extends Element = HTMLElement>(sel: string) => view.container.querySelector<T & HTMLElement>(sel);
    const row = (id: string) => q(`.agents-rail-row[data-agent-id="${id}"] .agents-rail-row__select`);
    await until(() => expect(row("agent-scout")).not.toBeNull());
    fireEvent.click(row("agent-scout")!);
    await until(() => expect(notices.at(-1)).toEqual({ agentId: "agent-scout", companionId: "orb" }));
    fireEvent.click(view.getByText("Shell"));
    const save = () => q<HTMLButtonElement>(".agents-save-btn")!;
    expect(save().disabled).toBe(true);
    expect([...view.container.querySelectorAll(".agents-loadout-pane__body h3, .agents-loadout-pane__body h4")].map((h) => h.textContent)).toEqual([
      "Companion",
      "Overlay visuals",
      "Overlay size",
      "Companion states",
      "Companions",
    ]);
    // Each of the four sections says what it is for under its heading.
    const helper = (heading: string) =>
      [...view.container.querySelectorAll(".agents-loadout-pane__body h3, .agents-loadout-pane__body h4")].find((h) => h.textContent === heading)
        ?.nextElementSibling?.textContent;
    expect(["Companion", "Overlay visuals", "Companion states", "Companions"].map(helper)).toEqual([
      "Pick the orb, the zone check or a companion you imported.",
      "The orb the overlay shows in each state.",
      "How the companion looks in each state.",
      "What the overlay shows for this agent.",
    ]);

    fireEvent.click(q('[data-companion-id="check-zone"]')!);
    await until(() => expect(notices.at(-1)).toEqual({ agentId: "agent-scout", companionId: "check-zone" }));
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    await until(() => expect(save().textContent).toBe("Save"));
    expect(save().disabled).toBe(true);

    fireEvent.click(q('.agents-orb-size-preset-btn[aria-label="96px"]')!);
    expect(save().disabled).toBe(false);

    // Another agent: the overlay hears that one's companion.
    fireEvent.click(row("kavo")!);
    await until(() => expect(notices.at(-1)).toEqual({ agentId: "kavo", companionId: "orb" }));
  });
});
