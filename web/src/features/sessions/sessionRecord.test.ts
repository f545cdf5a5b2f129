// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  agentIdFromName,
  cleanDisabledSources,
  createSessionRecord,
  dropForeignSources,
  isSessionRecord,
  normaliseSessionRecord,
  sessionDisplayTitle,
  type SessionRecord,
} from "./sessionRecord";
import { buildSessionConfig } from "./sessionConfig";

// A record as an older version of the page stored it: only the members it had.
const older = {
  sessionId: "s-old",
  title: "Elden Ring live session",
  gameId: "elden-ring",
  gameName: "Elden Ring",
  agentId: "kavo",
  agentName: "Kavo",
  knowledgeProfileId: "elden-ring:default",
  modelRouteId: "free-scout-route",
  selectedSkills: [],
  sttMode: "Cloud",
  behaviorMode: "Hotkey",
  createdAt: 1,
  updatedAt: 2,
};

describe("isSessionRecord", () => {
  const cases: Array<{ name: string; patch: Record<string, unknown>; valid: boolean }> = [
    { name: "an older shape", patch: {}, valid: true },
    { name: "universal", patch: { gameId: null }, valid: true },
    { name: "no game member", patch: { gameId: undefined }, valid: false },
    { name: "an unknown speech mode", patch: { sttMode: "cloud" }, valid: false },
    { name: "an unknown behaviour", patch: { behaviorMode: "Always On" }, valid: false },
    { name: "a time as text", patch: { updatedAt: "2" }, valid: false },
    { name: "skills not a list", patch: { selectedSkills: {} }, valid: false },
    { name: "an unknown persona", patch: { personaMode: "Chatty" }, valid: false },
    { name: "sources not a list", patch: { enabledKnowledgeSources: "sc-1" }, valid: false },
    { name: "memory as text", patch: { memoryEnabled: "yes" }, valid: false },
    { name: "an unknown coverage", patch: { voiceCoverage: "Most" }, valid: false },
  ];
  for (const c of cases) it(c.name, () => expect(isSessionRecord({ ...older, ...c.patch })).toBe(c.valid));
  it("not an object", () => {
    for (const v of [null, [], "x", 1]) expect(isSessionRecord(v)).toBe(false);
  });
});

describe("normaliseSessionRecord", () => {
  it("gives an older shape the newer defaults and keeps every member", () => {
    const r = normaliseSessionRecord({ ...older, extra: "kept" } as unknown as SessionRecord);
    expect(r).toEqual({
      ...older,
      extra: "kept",
      personaMode: "Tactical",
      responseMode: "Short",
      enabledKnowledgeSources: [],
      knowledgeSourceManifests: [],
      disabledKnowledgeSources: [],
      knowledgeEnabled: true,
      memoryEnabled: true,
      overlayVisuals: {},
      characterVisual: null,
      voiceProvider: "",
      voiceId: "",
      voiceCoverage: "Full",
    });
  });

  const cases: Array<{ name: string; patch: Record<string, unknown>; expect: Record<string, unknown>; gone?: string[] }> = [
    { name: "a speed in range stays", patch: { voiceSpeed: 1.5 }, expect: { voiceSpeed: 1.5 } },
    { name: "a speed out of range goes", patch: { voiceSpeed: 3 }, expect: {}, gone: ["voiceSpeed"] },
    { name: "a speed as text goes", patch: { voiceSpeed: "1" }, expect: {}, gone: ["voiceSpeed"] },
    { name: "a character of a known kind", patch: { characterVisual: { kind: "rive", ref: "r" } }, expect: { characterVisual: { kind: "rive", ref: "r" } } },
    { name: "a character of another kind", patch: { characterVisual: { kind: "gif", ref: "r" } }, expect: { characterVisual: null } },
    { name: "visuals that are a list", patch: { overlayVisuals: [] }, expect: { overlayVisuals: {} } },
    { name: "a voice id that is not text", patch: { voiceId: 7, voiceProvider: "openai" }, expect: { voiceId: "", voiceProvider: "openai" } },
    { name: "explicit off switches stay off", patch: { knowledgeEnabled: false, memoryEnabled: false }, expect: { knowledgeEnabled: false, memoryEnabled: false } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const r = normaliseSessionRecord({ ...older, ...c.patch } as unknown as SessionRecord);
      expect(r).toMatchObject(c.expect);
      for (const k of c.gone ?? []) expect(k in r).toBe(false);
    });
  }

  it("cleans the excluded source URLs", () => {
    const long = "https://a.example/" + "x".repeat(500);
    const many = Array.from({ length: 40 }, (_, i) => `https://s${i}.example`);
    expect(cleanDisabledSources([" https://a.example/1 ", "HTTP://b.example", "ftp://c", "", 3, "https://a.example/1", long])).toEqual([
      "https://a.example/1",
      "HTTP://b.example",
    ]);
    expect(cleanDisabledSources(many)).toEqual(many.slice(0, 30));
    expect(cleanDisabledSources("https://a.example")).toEqual([]);
  });
});

describe("foreign knowledge sources", () => {
  const base = createSessionRecord({ gameId: "star-citizen", gameName: "Star Citizen" });
  const withSources = (gameId: string | null): SessionRecord => ({
    ...base,
    gameId,
    enabledKnowledgeSources: ["sc-1", "er-2", "plain", 4 as unknown as string],
    knowledgeSourceManifests: [{ id: "sc-m" }, { id: "wow-m" }, { noId: true } as never, { id: "mine" }],
  });

  it("keeps the game's own and the unprefixed ones", () => {
    const r = dropForeignSources(withSources("star-citizen"));
    expect(r.enabledKnowledgeSources).toEqual(["sc-1", "plain"]);
    expect(r.knowledgeSourceManifests).toEqual([{ id: "sc-m" }, { id: "mine" }]);
  });

  it("a universal session keeps only the unprefixed ones", () => {
    const r = dropForeignSources(withSources(null));
    expect(r.enabledKnowledgeSources).toEqual(["plain"]);
    expect(r.knowledgeSourceManifests).toEqual([{ id: "mine" }]);
  });

  it("a record that loses nothing is the same record", () => {
    const r = { ...base, enabledKnowledgeSources: ["sc-1"] };
    expect(dropForeignSources(r)).toBe(r);
  });
});

describe("new records", () => {
  it("fill the defaults and number the live sessions of a game", () => {
    const first = createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [], 5000);
    expect(first).toMatchObject({
      title: "FFXIV live session",
      gameAccent: "#8a7bff",
      agentId: "kavo",
      agentName: "Kavo",
      personaMode: "Tactical",
      responseMode: "Short",
      voiceCoverage: "Full",
      knowledgeProfileId: "ffxiv:default",
      modelRouteId: "free-scout-route",
      sttMode: "Cloud",
      behaviorMode: "Hotkey",
      knowledgeEnabled: true,
      memoryEnabled: true,
      createdAt: 5000,
      updatedAt: 5000,
      source: "runtime",
      characterVisual: null,
      voiceProvider: "",
      voiceId: "",
    });
    expect(first.sessionId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const archived = { ...first, sessionId: "x", archived: true };
    expect(createSessionRecord({ gameId: "ffxiv", gameName: "FFXIV" }, [first, archived]).title).toBe("FFXIV live session #2");
    expect(createSessionRecord({}, []).knowledgeProfileId).toBe("universal:default");
  });

  it("make the agent id from the name", () => {
    const cases: Array<[string, string]> = [
      ["Kavo", "kavo"],
      ["  Zozo the Wing-Man! ", "zozo-the-wing-man"],
      ["Ёж", "kavo"],
      ["R2 D2", "r2-d2"],
    ];
    for (const [name, id] of cases) expect(agentIdFromName(name)).toBe(id);
  });
});

describe("sessionDisplayTitle", () => {
  it("two universal sessions of 3 March: Kavo, the separator, 3 Mar, and #2 for the second", () => {
    const at = (h: number) => new Date(2026, 2, 3, h).getTime();
    const a = createSessionRecord({}, [], at(9));
    const b = createSessionRecord({}, [], at(18));
    const game = createSessionRecord({ gameId: "wow", gameName: "WoW" }, [], at(10));
    const known = [b, game, a];
    expect(sessionDisplayTitle(a, known)).toBe("Kavo — 3 Mar");
    expect(sessionDisplayTitle(b, known)).toBe("Kavo — 3 Mar #2");
    expect(sessionDisplayTitle(game, known)).toBe("WoW — 3 Mar");
    expect(sessionDisplayTitle({ ...b, renamedTitle: "Raid night" }, known)).toBe("Raid night");
  });
});

describe("buildSessionConfig", () => {
  it("maps the record and leaves out the optional members whose condition does not hold", () => {
    const r = createSessionRecord({ gameId: "elden-ring", gameName: "Elden Ring", agentName: "Zozo", personaMode: "Custom" }, [], 7);
    r.sessionId = "s-1";
    expect(buildSessionConfig(r)).toEqual({
      session_id: "s-1",
      game_id: "elden-ring",
      game_title: "Elden Ring",
      agent_id: "zozo",
      agent_name: "Zozo",
      persona_mode: "Custom",
      response_mode: "Short",
      selected_skills: [],
      enabled_knowledge_sources: [],
      knowledge_sources: [],
      knowledge_enabled: true,
      knowledge_profile_id: "elden-ring:default",
      model_route_id: "free-scout-route",
      stt_mode: "Cloud",
      behavior_mode: "Hotkey",
      memory_enabled: true,
      source: "runtime",
      updated_at: 7,
      agent_response_style_md:
        "Keep answers compact: lead with one direct recommendation and add at most one short caveat. No preamble, no recap — aim for 1-2 sentences.",
    });
  });

  it("adds the optional members when they hold", () => {
    const r: SessionRecord = {
      ...createSessionRecord({}),
      disabledKnowledgeSources: ["https://x.example", "nope"],
      voiceProvider: "openai",
      voiceId: "alloy",
      voiceCoverage: "Brief",
      voiceSpeed: 1.5,
      agentPromptMd: "# Role",
      agentResponseStyleMd: "  mine  ",
      agentPersonalityMd: "dry",
    };
    const c = buildSessionConfig(r, { languagePreference: "de", userAlias: "Ace", browserPolicy: { open: "ask" } });
    expect(c).toMatchObject({
      game_title: null,
      disabled_knowledge_sources: ["https://x.example"],
      language_preference: "de",
      voice_provider: "openai",
      voice_id: "alloy",
      voice_coverage: "Brief",
      voice_speed: 1.5,
      agent_prompt_md: "# Role",
      agent_response_style_md: "mine",
      agent_personality_md: "dry",
      user_alias: "Ace",
      browser_policy: { open: "ask" },
    });
    expect(c.agent_persona_style_md).toMatch(/^Speak like an in-game co-pilot/);
    expect(buildSessionConfig(r, { languagePreference: "pt" }).language_preference).toBeUndefined();
    expect(buildSessionConfig({ ...r, voiceProvider: "", voiceSpeed: 1 })).not.toHaveProperty("voice_id");
  });
});
