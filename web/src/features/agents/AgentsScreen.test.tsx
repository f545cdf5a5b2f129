// The agents screen in the page against the loopback fake backend: the rail, the
// identity autosave under the agent it was typed for, create, delete and equip.
import { cleanup, fireEvent, render, waitFor } from "@solidjs/testing-library";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { FakeShell } from "../../native/fakeShell";
import { activeSession, linkSessionStore, loadSessionStore, startOrResumeSession } from "../sessions/sessions.store";
import type { AgentRecord } from "./agentModel";
import { equipAgentForSession, loadBasicAgentOverrides } from "./agents.store";
import { AgentsScreen } from "./AgentsScreen";

let backend: FakeBackend;
let token = "";
let fake: FakeShell;
let users = 0;
const realFetch = globalThis.fetch;
// The page and the backend share a loaded machine with other suites.
const until = (check: () => unknown) => waitFor(check, { timeout: 10_000 });

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(async () => {
  // A fresh user per test: each starts from the seeded agents.
  const user = `user_agents_${++users}`;
  backend.state.users.set(user, { id: user, email: null, full_name: null, username: null, image_url: null, alpha: { status: 200, body: { has_access: true } } });
  const ticket = `ticket-${user}`;
  backend.state.tickets.set(ticket, user);
  const signIn = await realFetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket }) });
  token = ((await signIn.json()) as { token: string }).token;
  setKavoTokenSource(() => token);
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => realFetch(backend.url + String(url).slice(getApiBaseUrl().length), init));
  fake = new FakeShell();
  fake.install("main");
  linkSessionStore({ sendControl: async () => {}, notifyLocalChange: () => {}, configExtras: () => ({}) });
  loadSessionStore();
  loadBasicAgentOverrides();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  fake.uninstall();
});

type LogEntry = { method: string; id?: string; body?: Record<string, unknown> };
const agentsLog = async (): Promise<LogEntry[]> => (await (await realFetch(`${backend.url}/__control/agents`)).json()) as LogEntry[];

async function mount(equip = (agent: AgentRecord) => equipAgentForSession(agent, [])) {
  const view = render(() => <AgentsScreen games={[]} equip={equip} />);
  await until(() => expect(view.container.querySelector('.agents-rail-row[data-agent-id="agent-scout"]')).not.toBeNull());
  const row = (id: string) => view.container.querySelector<HTMLElement>(`.agents-rail-row[data-agent-id="${id}"] .agents-rail-row__select`)!;
  const nameInput = () => view.container.querySelector<HTMLInputElement>("#agents-identity-name")!;
  return { view, row, nameInput, logStart: (await agentsLog()).length };
}

describe("AgentsScreen", () => {
  it("lists the built-in agents, then the user's by game, each row named with its group", async () => {
    const { view } = await mount();
    const rail = view.container.querySelector(".agents-rail")!;
    expect([...rail.querySelectorAll(".agents-rail__group, .agents-rail-row__name")].map((el) => el.textContent)).toEqual(
      expect.arrayContaining(["Basic", "Kavo", "Zozo", "Universal", "Scout", "elden-ring", "Raid Lead"]),
    );
    expect(rail.querySelector('[data-agent-id="kavo"] .agents-rail-row-menu')).toBeNull();
    expect(rail.querySelector('[data-agent-id="agent-raid"] .agents-rail-row__select')!.getAttribute("aria-label")).toBe("Raid Lead, elden-ring");
    expect(view.container.querySelector(".agents-empty h2")!.textContent).toBe("Select an agent");
  });

  it("a name and an alias typed within the delay give one change with both", async () => {
    const { view, row, nameInput, logStart } = await mount();
    fireEvent.click(row("agent-scout"));
    fireEvent.input(nameInput(), { target: { value: "Scout Prime" } });
    fireEvent.click(view.getByText("Add alias"));
    const alias = view.container.querySelector<HTMLInputElement>(".agents-alias-editor__input")!;
    fireEvent.input(alias, { target: { value: "Prime" } });
    fireEvent.keyDown(alias, { key: "Enter" });
    await until(async () => expect((await agentsLog()).slice(logStart).filter((e) => e.method === "PATCH")).toHaveLength(1));
    const patches = (await agentsLog()).slice(logStart).filter((e) => e.method === "PATCH");
    expect(patches[0]).toMatchObject({ id: "agent-scout", body: { name: "Scout Prime", aliases: ["scout", "prime"] } });
    expect(view.container.querySelector(".agents-rail-row.is-selected .agents-rail-row__name")!.textContent).toBe("Scout Prime");
  });

  it("switching agents while typing saves what was typed for the first one only", async () => {
    const { row, nameInput, logStart } = await mount();
    fireEvent.click(row("agent-scout"));
    fireEvent.input(nameInput(), { target: { value: "Pathfinder" } });
    fireEvent.click(row("agent-raid"));
    expect(nameInput().value).toBe("Raid Lead");
    // What is typed on the second agent afterwards is saved later than anything left pending.
    fireEvent.input(nameInput(), { target: { value: "Raid Boss" } });
    await until(async () => expect((await agentsLog()).slice(logStart).some((e) => e.method === "PATCH" && e.id === "agent-raid")).toBe(true));
    const patches = (await agentsLog()).slice(logStart).filter((e) => e.method === "PATCH");
    expect(patches).toEqual([
      expect.objectContaining({ id: "agent-scout", body: { name: "Pathfinder" } }),
      expect.objectContaining({ id: "agent-raid", body: { name: "Raid Boss" } }),
    ]);
  });

  it("a blank name shows the error and is left out of the next save", async () => {
    const { view, row, nameInput, logStart } = await mount();
    fireEvent.click(row("agent-scout"));
    fireEvent.input(nameInput(), { target: { value: "   " } });
    expect(view.container.querySelector(".agents-field-error")!.textContent).toBe("Name can't be empty.");
    fireEvent.click(view.getByLabelText("Remove alias scout"));
    await until(async () => expect((await agentsLog()).slice(logStart).some((e) => e.method === "PATCH")).toBe(true));
    expect((await agentsLog()).slice(logStart).filter((e) => e.method === "PATCH")).toEqual([
      expect.objectContaining({ id: "agent-scout", body: { aliases: [] } }),
    ]);
  });

  it("a built-in agent's change goes to its stored override, not the backend", async () => {
    const { row, nameInput, logStart } = await mount();
    fireEvent.click(row("echo"));
    fireEvent.input(nameInput(), { target: { value: "Zozo Two" } });
    await until(() => expect(JSON.parse(fake.storage.getItem("kavo.basic_agent_overrides.v1") ?? "{}")).toEqual({ echo: { name: "Zozo Two" } }));
    expect((await agentsLog()).slice(logStart).filter((e) => e.method === "PATCH")).toEqual([]);
  });

  it("creates from a template: the new agent is first in its group and selected", async () => {
    const { view } = await mount();
    fireEvent.click(view.container.querySelector(".agents-create-btn")!);
    await until(() => expect(view.baseElement.querySelector('[data-preset-id="preset-coach"]')).not.toBeNull());
    const dialog = view.baseElement.querySelector(".agents-create-dialog")!;
    expect(dialog.querySelector('[data-preset-id="preset-kavo"] .agents-preset-card__desc')!.textContent).toBe("Base Kavo assistant: neutral tone, all-purpose answers.");
    expect(dialog.querySelector('[data-preset-id="preset-coach"] .agents-preset-card__desc')!.textContent).toBe("Beginner style · Guided answers.");
    const create = dialog.querySelector<HTMLButtonElement>(".agents-create-submit")!;
    expect(create.disabled).toBe(true);
    fireEvent.click(dialog.querySelector('[data-preset-id="preset-coach"]')!);
    expect(dialog.querySelector<HTMLInputElement>("#agents-create-name")!.value).toBe("Raid Coach");
    fireEvent.input(dialog.querySelector("#agents-create-name")!, { target: { value: "  Aardvark " } });
    fireEvent.click(create);
    await until(() => expect(view.baseElement.querySelector(".agents-create-dialog")).toBeNull());
    const selected = view.container.querySelector(".agents-rail-row.is-selected")!;
    expect(selected.querySelector(".agents-rail-row__name")!.textContent).toBe("Aardvark");
    expect(view.container.querySelector("#agents-identity-name")!.getAttribute("value") ?? (view.container.querySelector("#agents-identity-name") as HTMLInputElement).value).toBe("Aardvark");
    const created = (await agentsLog()).filter((e) => e.method === "POST").at(-1)!;
    expect(created.body).toMatchObject({ name: "Aardvark", aliases: ["coach"], voiceId: "amber-v1", gameId: null, gameTitle: null, personalityMd: "Patient and upbeat." });
  });

  it("deleting the selected agent returns the pane to its prompt", async () => {
    const { view, row } = await mount();
    fireEvent.click(row("agent-raid"));
    fireEvent.click(view.container.querySelector('[data-agent-id="agent-raid"] .agents-rail-row-menu')!);
    const menu = view.baseElement.querySelector(".agents-overflow-menu")!;
    expect(document.activeElement?.textContent).toBe("Duplicate");
    fireEvent.click([...menu.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "Delete")!);
    const dialog = view.baseElement.querySelector(".agents-delete-dialog")!;
    expect(dialog.querySelector("h2")!.textContent).toBe("Delete Raid Lead?");
    expect(document.activeElement).toBe(dialog.querySelector(".agents-delete-cancel"));
    // Shift+Tab as WebKitGTK reports it wraps to the last button.
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", keyCode: 9, shiftKey: true });
    expect(document.activeElement).toBe(dialog.querySelector(".agents-delete-confirm"));
    fireEvent.click(dialog.querySelector(".agents-delete-confirm")!);
    await until(() => expect(view.baseElement.querySelector(".agents-delete-dialog")).toBeNull());
    expect(view.container.querySelector('[data-agent-id="agent-raid"]')).toBeNull();
    expect(view.container.querySelector(".agents-empty h2")!.textContent).toBe("Select an agent");
  });

  it("equipping a game agent outside the library shows the blocked notice and changes no badge", async () => {
    startOrResumeSession({ gameId: null }, { sync: false });
    const { view, row } = await mount();
    const before = activeSession();
    fireEvent.click(row("agent-raid"));
    fireEvent.click(view.container.querySelector(".agents-equip-btn")!);
    await until(() => expect(view.container.querySelector(".agents-equip-blocked")).not.toBeNull());
    expect(activeSession()).toBe(before);
    expect(view.container.querySelector('[data-agent-id="agent-raid"] .agents-rail-row__badge')).toBeNull();
  });

  it("equipping a universal agent announces it and marks it equipped", async () => {
    const { view, row } = await mount();
    fireEvent.click(row("agent-scout"));
    fireEvent.click(view.container.querySelector(".agents-equip-btn")!);
    await until(() => expect(view.container.querySelector(".agents-live")!.textContent).toBe("Scout is now your active agent."));
    expect(activeSession()).toMatchObject({ agentId: "agent-scout", agentName: "Scout" });
    expect(view.container.querySelector('[data-agent-id="agent-scout"] .agents-rail-row__badge')).not.toBeNull();
    expect(view.container.querySelector(".agents-equipped-badge")).not.toBeNull();
  });
});
