import { describe, expect, it } from "vitest";
import {
  agentForSession,
  descriptionSeedAction,
  groupAgentsByGame,
  mergeBasicAgent,
  orderAgentsForSwitcher,
  presetToCreateRequest,
  readAgentRecord,
  type AgentPreset,
  type AgentRecord,
} from "./agentModel";
import { PERSONA_STYLE_PRESETS, RESPONSE_STYLE_PRESETS } from "../sessions/sessionConfig";

const agent = (id: string, gameId: string | null, name = id): AgentRecord => ({
  id,
  name,
  description: null,
  aliases: [],
  voiceProvider: "",
  voiceId: "",
  personaMode: "Tactical",
  responseMode: "Short",
  overlayVisuals: {},
  characterVisual: null,
  gameId,
  promptMd: "",
  responseStyleMd: "",
  personaStyleMd: "",
  personalityMd: "",
});

describe("orderAgentsForSwitcher", () => {
  const all = [agent("u-elden", "elden"), agent("echo", null), agent("u-free", null), agent("kavo", null), agent("u-wow", "wow")];
  it.each([
    ["a game session", "elden", ["kavo", "echo", "u-free", "u-elden"]],
    ["a universal session", null, ["kavo", "echo", "u-free"]],
    ["a game without agents", "cs2", ["kavo", "echo", "u-free"]],
  ])("%s", (_name, game, ids) => {
    expect(orderAgentsForSwitcher(all, game).map((a) => a.id)).toEqual(ids);
  });
});

describe("groupAgentsByGame", () => {
  it("puts universal first, sorts groups and agents by name and labels an unknown game with its id", () => {
    const groups = groupAgentsByGame(
      [agent("b", "zelda", "Bee"), agent("a", "zelda", "ant"), agent("c", null, "Cat"), agent("d", "ark", "Dog"), agent("e", "missing", "Eel")],
      new Map([
        ["zelda", "Zelda"],
        ["ark", "ARK"],
      ]),
    );
    expect(groups.map((g) => [g.gameLabel, g.agents.map((a) => a.name)])).toEqual([
      ["Universal", ["Cat"]],
      ["ARK", ["Dog"]],
      ["missing", ["Eel"]],
      ["Zelda", ["ant", "Bee"]],
    ]);
  });
});

describe("built-in agents", () => {
  it.each([
    ["no override", undefined, { id: "kavo", gameId: null, aliases: ["kavo"] }],
    ["an override cannot move the id or bind a game", { id: "x", gameId: "wow", name: "Boss" }, { id: "kavo", gameId: null, name: "Boss" }],
    ["null aliases keep the built-in ones", { aliases: null, overlayVisuals: null }, { aliases: ["kavo"], overlayVisuals: {} }],
    ["an override's aliases win", { aliases: ["k", "boss"] }, { aliases: ["k", "boss"] }],
  ])("%s", (_name, override, expected) => {
    expect(mergeBasicAgent("kavo", override)).toMatchObject(expected);
  });

  it("carries the preset style texts of its modes", () => {
    expect(mergeBasicAgent("echo", undefined)).toMatchObject({
      name: "Zozo",
      personaStyleMd: PERSONA_STYLE_PRESETS.Concise,
      responseStyleMd: RESPONSE_STYLE_PRESETS.Short,
    });
  });
});

describe("presetToCreateRequest", () => {
  const preset: AgentPreset = {
    id: "p1",
    name: "Raid Caller",
    personaMode: "Beginner",
    responseMode: "Guided",
    aliases: ["caller"],
    voiceProvider: "acme",
    voiceId: "v1",
    personaStyleMd: "Own persona text",
  };

  it("a named game agent: trimmed texts, the game's title, own or preset style texts", () => {
    expect(presetToCreateRequest(preset, { name: "  Mine ", description: "  about ", gameId: "wow", gameTitle: "World of Warcraft" })).toEqual({
      name: "Mine",
      description: "about",
      aliases: ["caller"],
      voiceProvider: "acme",
      voiceId: "v1",
      personaMode: "Beginner",
      responseMode: "Guided",
      overlayVisuals: {},
      gameId: "wow",
      gameTitle: "World of Warcraft",
      promptMd: "",
      responseStyleMd: RESPONSE_STYLE_PRESETS.Guided,
      personaStyleMd: "Own persona text",
      personalityMd: "",
    });
  });

  it.each([
    ["a blank name takes the preset's; a universal agent has no title", { name: "  ", description: " ", gameId: null, gameTitle: "ignored" }, { name: "Raid Caller", description: null, gameTitle: null }],
    ["a game without a title falls back to its id", { name: "x", description: "", gameId: "cs2" }, { gameId: "cs2", gameTitle: "cs2" }],
  ])("%s", (_name, form, expected) => {
    expect(presetToCreateRequest(preset, form)).toMatchObject(expected);
  });
});

describe("descriptionSeedAction", () => {
  it.each([
    ["first agent", "a", null, "x", "x", false, "reset"],
    ["another agent", "b", "a", "x", "x", false, "reset"],
    ["the user edited it", "a", "a", "new", "mine", true, "keep"],
    ["same text", "a", "a", "x", "x", false, "keep"],
    ["the language changed", "a", "a", "Neu", "New", false, "relocalise"],
  ] as const)("%s", (_n, id, prev, incoming, buffer, edited, action) => {
    expect(descriptionSeedAction(id, prev, incoming, buffer, edited)).toBe(action);
  });
});

describe("readAgentRecord", () => {
  it("drops wrongly typed members to their defaults and refuses a record without an id", () => {
    expect(readAgentRecord({ id: 7 })).toBeUndefined();
    expect(readAgentRecord({ id: "a", name: 3, aliases: ["x", 1], personaMode: "Loud", voiceSpeed: "fast", gameId: "" })).toMatchObject({
      id: "a",
      name: "",
      aliases: ["x"],
      personaMode: "Tactical",
      gameId: null,
    });
  });
  it("an absent speed reaches the session as the default 1", () => {
    expect(agentForSession(agent("a", null)).voiceSpeed).toBe(1);
  });
});
