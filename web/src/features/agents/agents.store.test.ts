import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { buildSessionConfig } from "../sessions/sessionConfig";
import { PERSONA_STYLE_PRESETS } from "../sessions/sessionConfig";
import { activeSession, linkSessionStore, loadSessionStore, startOrResumeSession } from "../sessions/sessions.store";
import { clientStateEngine } from "../sync/clientState.store";
import type { AgentRecord } from "./agentModel";
import {
  applySavedAgentChange,
  BASIC_AGENT_OVERRIDES_KEY,
  basicAgent,
  basicAgentOverridesSyncAdapter,
  basicAgents,
  equipAgentForSession,
  loadBasicAgentOverrides,
  updateBasicAgentOverride,
} from "./agents.store";

let fake: FakeShell;
let sent: Array<{ type: string; session_config: Record<string, unknown> }>;

const agent = (patch: Partial<AgentRecord> = {}): AgentRecord => ({
  id: "agent-1",
  name: "Healer",
  description: null,
  aliases: [],
  voiceProvider: "acme",
  voiceId: "v1",
  personaMode: "Beginner",
  responseMode: "Custom",
  overlayVisuals: {},
  characterVisual: null,
  gameId: null,
  promptMd: "# Role",
  responseStyleMd: "",
  personaStyleMd: "",
  personalityMd: "",
  ...patch,
});

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  linkSessionStore({
    sendControl: async (json) => void sent.push(JSON.parse(json)),
    notifyLocalChange: () => {},
    configExtras: () => ({}),
  });
  loadSessionStore();
  loadBasicAgentOverrides();
});
afterEach(() => fake.uninstall());

describe("built-in agent overrides", () => {
  it("a patch merges into the stored override and the sync hears the key", () => {
    const notified = vi.spyOn(clientStateEngine(), "notifyLocalChange");
    updateBasicAgentOverride("kavo", { name: "Boss" });
    updateBasicAgentOverride("kavo", { voiceSpeed: 1.5 });
    expect(JSON.parse(fake.storage.getItem(BASIC_AGENT_OVERRIDES_KEY)!)).toEqual({ kavo: { name: "Boss", voiceSpeed: 1.5 } });
    expect(basicAgents().map((a) => a.name)).toEqual(["Boss", "Zozo"]);
    expect(notified).toHaveBeenCalledWith(BASIC_AGENT_OVERRIDES_KEY);
    notified.mockRestore();
  });

  it("an id that is not built-in changes and tells nothing", () => {
    const notified = vi.spyOn(clientStateEngine(), "notifyLocalChange");
    updateBasicAgentOverride("agent-1", { name: "x" });
    expect(fake.storage.getItem(BASIC_AGENT_OVERRIDES_KEY)).toBeNull();
    expect(notified).not.toHaveBeenCalled();
    notified.mockRestore();
  });

  it.each([
    ["unparsable", "{"],
    ["a list", "[1]"],
    ["a text", '"x"'],
  ])("a stored value that is %s reads as no overrides", (_n, text) => {
    fake.storage.setItem(BASIC_AGENT_OVERRIDES_KEY, text);
    loadBasicAgentOverrides();
    expect(basicAgent("kavo")?.name).toBe("Kavo");
  });

  it("the sync sets a remote object, and anything else as no overrides", () => {
    basicAgentOverridesSyncAdapter.set({ echo: { name: "Remote" } });
    expect(basicAgent("echo")?.name).toBe("Remote");
    expect(JSON.parse(fake.storage.getItem(BASIC_AGENT_OVERRIDES_KEY)!)).toEqual({ echo: { name: "Remote" } });
    basicAgentOverridesSyncAdapter.set(["bad"]);
    expect(basicAgentOverridesSyncAdapter.get()).toEqual({});
    basicAgentOverridesSyncAdapter.remove();
    expect(fake.storage.getItem(BASIC_AGENT_OVERRIDES_KEY)).toBeNull();
  });
});

describe("an agent in the session's config", () => {
  const configAfterEquip = async (a: AgentRecord) => {
    startOrResumeSession({ gameId: "elden", gameName: "Elden Ring" }, { sync: false });
    const before = activeSession().sessionId;
    expect(equipAgentForSession(a, [])).toBe("switched");
    await Promise.resolve();
    expect(activeSession().sessionId).not.toBe(before);
    return sent.at(-1)!.session_config;
  };

  it("a universal agent on a game session starts a universal session carrying the agent", async () => {
    const config = await configAfterEquip(agent({ voiceSpeed: 0.5, personalityMd: "calm" }));
    expect(config).toMatchObject({
      game_id: null,
      game_title: null,
      agent_id: "agent-1",
      agent_name: "Healer",
      persona_mode: "Beginner",
      response_mode: "Custom",
      voice_provider: "acme",
      voice_id: "v1",
      voice_speed: 0.5,
      agent_prompt_md: "# Role",
      agent_persona_style_md: PERSONA_STYLE_PRESETS.Beginner,
      agent_personality_md: "calm",
      knowledge_profile_id: "universal:default",
      enabled_knowledge_sources: [],
    });
    expect(config).not.toHaveProperty("agent_response_style_md");
  });

  it.each([
    ["no provider sends no voice at all", { voiceProvider: "", voiceId: "v1" }, [], ["voice_provider", "voice_id"]],
    ["a provider without an id sends only the provider", { voiceProvider: "acme", voiceId: "" }, ["voice_provider"], ["voice_id"]],
    ["speed 1 is not sent", { voiceSpeed: 1 }, [], ["voice_speed"]],
    ["no speed is not sent", {}, [], ["voice_speed"]],
    ["empty prompt and personality are left out", { promptMd: "", personalityMd: "" }, [], ["agent_prompt_md", "agent_personality_md"]],
  ])("%s", async (_n, patch, present, absent) => {
    const config = await configAfterEquip(agent(patch));
    for (const k of present) expect(config).toHaveProperty(k);
    for (const k of absent) expect(config).not.toHaveProperty(k);
  });

  it("a game agent whose game is not in the library is blocked; one that is switches to that game", () => {
    const before = activeSession();
    expect(equipAgentForSession(agent({ gameId: "wow" }), [])).toBe("blocked");
    expect(activeSession()).toBe(before);
    expect(equipAgentForSession(agent({ gameId: "wow" }), [{ id: "wow", name: "World of Warcraft" }])).toBe("switched");
    expect(activeSession()).toMatchObject({ gameId: "wow", gameName: "World of Warcraft", agentId: "agent-1", knowledgeProfileId: "wow:default" });
  });

  it("an agent without a speed resumes a game session without the speed an earlier agent left there", async () => {
    const games = [{ id: "wow", name: "World of Warcraft" }];
    equipAgentForSession(agent({ id: "fast", gameId: "wow", voiceSpeed: 1.5 }), games);
    startOrResumeSession({ gameId: null }, { sync: false });
    expect(equipAgentForSession(agent({ id: "calm", gameId: "wow" }), games)).toBe("switched");
    await Promise.resolve();
    expect(activeSession()).toMatchObject({ gameId: "wow", agentId: "calm" });
    expect(sent.at(-1)!.session_config).not.toHaveProperty("voice_speed");
  });

  it("a saved change of the session's agent patches the session; another agent's does not", () => {
    equipAgentForSession(agent(), []);
    applySavedAgentChange("other", { name: "Nope" });
    applySavedAgentChange("agent-1", { name: "Medic", voiceSpeed: undefined, aliases: ["m"] });
    expect(activeSession()).toMatchObject({ agentName: "Medic" });
    expect(activeSession().voiceSpeed).toBeUndefined();
  });
});

describe("an agent of the session's own game", () => {
  it("patches the session in place; a blank style text sends the mode's preset", () => {
    startOrResumeSession({ gameId: null }, { sync: false });
    const id = activeSession().sessionId;
    expect(equipAgentForSession(agent({ responseMode: "Short", personaStyleMd: "  " }), [])).toBe("patched");
    expect(activeSession().sessionId).toBe(id);
    expect(buildSessionConfig(activeSession())).toMatchObject({ agent_persona_style_md: PERSONA_STYLE_PRESETS.Beginner });
  });
});
