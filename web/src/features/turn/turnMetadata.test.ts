// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseTurnMetadata } from "./turnMetadata";

const cost = {
  currency: "USD",
  stt_cost_usd: 0.001,
  llm_cost_usd: 0.002,
  tts_cost_usd_estimate: 0.0005,
  total_cost_usd_estimate: 0.0035,
  stt_seconds: 3,
  input_tokens: 100,
  output_tokens: 20,
  cached_input_tokens: 0,
  tts_chars: 120,
};

describe("parseTurnMetadata", () => {
  it("gives no metadata for a value that is not an object", () => {
    for (const v of [null, undefined, "x", 3, [], [{}], true]) expect(parseTurnMetadata(v)).toBeUndefined();
    expect(parseTurnMetadata({})).toEqual({});
  });

  const cases: Array<{ name: string; input: Record<string, unknown>; out: unknown }> = [
    {
      name: "flat members of the right type",
      input: { attribution: "wiki", source_type: "guide", source_url: "https://w.example/a", trust_score: 0.8, result_count: 4 },
      out: { attribution: "wiki", source_type: "guide", source_url: "https://w.example/a", trust_score: 0.8, result_count: 4 },
    },
    {
      name: "flat members of the wrong type count as absent",
      input: { attribution: 1, source_type: null, source_url: {}, trust_score: "0.8", result_count: [] },
      out: {},
    },
    { name: "cited ids keep their texts", input: { cited_resource_ids: ["a", 2, null, "b"] }, out: { cited_resource_ids: ["a", "b"] } },
    { name: "cited ids of no texts", input: { cited_resource_ids: [1] }, out: { cited_resource_ids: [] } },
    { name: "an accepted retrieval path", input: { retrieval_path: "fast_only" }, out: { retrieval_path: "fast_only" } },
    { name: "a retrieval path outside the accepted ones", input: { retrieval_path: "live_t4" }, out: {} },
    {
      name: "context objects and nulls",
      input: { session_context: { a: 1 }, source_freshness: null, entity_resolution: { resolved: [] } },
      out: { session_context: { a: 1 }, source_freshness: null, entity_resolution: { resolved: [] } },
    },
    { name: "a context that is an array or null", input: { session_context: [], source_freshness: [1] }, out: {} },
    {
      name: "a resolved game",
      input: { resolved_game: { game_id: "ffxiv", game_title: "FFXIV", confidence: "high", resolution_source: "router", x: 1 } },
      out: { resolved_game: { game_id: "ffxiv", game_title: "FFXIV", confidence: "high", resolution_source: "router" } },
    },
    {
      name: "a resolved game without a game or a title",
      input: { resolved_game: { game_id: null, game_title: 3, confidence: "unknown", resolution_source: null } },
      out: { resolved_game: { game_id: null, game_title: null, confidence: "unknown", resolution_source: null } },
    },
    { name: "resolved game null is kept", input: { resolved_game: null }, out: { resolved_game: null } },
    {
      name: "a resolved game of an unknown game, confidence or source",
      input: { resolved_game: { game_id: "wow", confidence: "high", resolution_source: null } },
      out: {},
    },
    { name: "a resolved game without its source", input: { resolved_game: { game_id: null, confidence: "low" } }, out: {} },
    {
      name: "a knowledge graph gets its lists",
      input: {
        knowledge_graph: { status: "stored", entity_count: 2, claim_count: 3, edge_count: 1, topic_page_count: 1, topic_pages: [{ slug: "s" }], edges: "x", game_id: null },
      },
      out: {
        knowledge_graph: {
          status: "stored",
          entity_count: 2,
          claim_count: 3,
          edge_count: 1,
          topic_page_count: 1,
          entities: [],
          claims: [],
          edges: [],
          topic_pages: [{ slug: "s" }],
          game_id: null,
        },
      },
    },
    { name: "a knowledge graph lacking a count", input: { knowledge_graph: { status: "empty", entity_count: 0, claim_count: 0, edge_count: 0 } }, out: {} },
    { name: "a cost trace with its model", input: { cost_trace: { ...cost, model_id: "m1" } }, out: { cost_trace: { ...cost, model_id: "m1" } } },
    { name: "a cost trace without a model", input: { cost_trace: { ...cost, model_id: 5 } }, out: { cost_trace: { ...cost, model_id: null } } },
    { name: "a cost trace in another currency", input: { cost_trace: { ...cost, currency: "EUR" } }, out: {} },
    { name: "a cost trace with a missing number", input: { cost_trace: { ...cost, tts_chars: undefined } }, out: {} },
    {
      name: "a budget trace keeps its valid entries",
      input: {
        budget_trace: [
          { currency: "USD", scope: "turn", cap_name: "max_estimated_turn_cost_usd", action: "prevented", cap_value: 0.02, reason: "cap", prevented_cost_usd: 0.05, junk: 1 },
          { currency: "USD", scope: "planet", cap_name: "max_estimated_turn_cost_usd", action: "allowed", cap_value: 1, reason: "" },
        ],
      },
      out: {
        budget_trace: [
          { currency: "USD", scope: "turn", cap_name: "max_estimated_turn_cost_usd", action: "prevented", cap_value: 0.02, reason: "cap", prevented_cost_usd: 0.05 },
        ],
      },
    },
    { name: "a budget trace without a valid entry", input: { budget_trace: [{ currency: "USD" }] }, out: {} },
    {
      name: "a structured answer keeps what is valid inside it",
      input: {
        structured_answer: {
          overlay_text: "o",
          spoken_text: "s",
          hub_text: "h",
          sources: [{ title: "T", url: "https://a.example", trust_score: 0.5, x: 1 }, { trust_score: "no" }, 3],
          route: { mode: "rag", model_id: "m", fallback_used: "no" },
          warnings: [{ kind: "no_sources", message: "none" }, { kind: "no_sources", message: "" }, { kind: "other", message: "m" }],
          cost_trace: { currency: "USD" },
        },
      },
      out: {
        structured_answer: {
          overlay_text: "o",
          spoken_text: "s",
          hub_text: "h",
          sources: [{ title: "T", url: "https://a.example", trust_score: 0.5 }],
          route: { mode: "rag", model_id: "m" },
          warnings: [{ kind: "no_sources", message: "none" }],
        },
      },
    },
    { name: "a structured answer lacking one of its texts", input: { structured_answer: { overlay_text: "o", hub_text: "h" } }, out: {} },
  ];
  for (const c of cases) it(c.name, () => expect(parseTurnMetadata(c.input)).toEqual(c.out));
});
