import { describe, expect, it } from "vitest";
import { buildKnowledgeMap, knowledgeMapSummary, topicClaims, topicSlug } from "./knowledgeMap";

const NOW = new Date("2026-05-01T12:00:00Z");

describe("topicSlug", () => {
  it.each([
    ["Baldur's Gate 3: Enhanced", "baldur-s-gate-3-enhanced"],
    ["  Elden   Ring  ", "elden-ring"],
    ["★★★", "topic"],
    ["a".repeat(80), "a".repeat(72)],
  ])("%j → %j", (text, slug) => expect(topicSlug(text)).toBe(slug));
});

describe("buildKnowledgeMap", () => {
  const map = buildKnowledgeMap(
    { id: "er", name: "Elden Ring: Nightreign", skills: ["Boss Tips"] },
    [
      { id: "s1", name: "Fextralife", host: "fextralife.com", freshness: "stale" },
      { id: "s2", name: "Map Genie", host: "mapgenie.io", trustScore: 0.9, freshness: "current", health: "healthy" },
      { id: "s3", name: "Reddit", host: "reddit.com", staleRisk: "weird", health: "degraded" },
    ],
    NOW,
  );

  it("has the game topic first, then sources, then skills, with claims numbered in creation order", () => {
    expect(map.topics.map((t) => [t.slug, t.entityType, t.staleRisk, t.reviewState, t.claimIds])).toEqual([
      ["elden-ring-nightreign", "game", "high", "needs_review", ["claim-5"]],
      ["elden-ring-nightreign-fextralife", "source", "high", "stale", ["claim-1"]],
      ["elden-ring-nightreign-map-genie", "source", "low", "accepted", ["claim-2"]],
      ["elden-ring-nightreign-reddit", "source", "medium", "needs_review", ["claim-3"]],
      ["elden-ring-nightreign-boss-tips", "skill", "low", "accepted", ["claim-4"]],
    ]);
    expect(map.topics[0]!.sourceIds).toEqual(["s1", "s2", "s3"]);
    expect(map.topics[1]!.backlinks).toEqual(["elden-ring-nightreign"]);
    expect(map.topics.every((t) => t.updatedAt === NOW.toISOString())).toBe(true);
  });

  it("writes the claims and edges", () => {
    expect(map.claims.map((c) => [c.text, c.sourceId, c.confidence])).toEqual([
      ["Fextralife (fextralife.com) is available as a unknown source.", "s1", 0.5],
      ["Map Genie (mapgenie.io) is available as a healthy source.", "s2", 0.9],
      ["Reddit (reddit.com) is available as a degraded source.", "s3", 0.5],
      ["Boss Tips is enabled as a game-specific skill candidate.", null, 0.72],
      ["Elden Ring: Nightreign has 3 source pack entries and 1 skill candidates.", null, 0.8],
    ]);
    expect(map.edges.map((e) => e.label)).toEqual(["uses source", "uses source", "uses source", "enables skill"]);
    expect(topicClaims(map, map.topics[2]!).map((c) => c.id)).toEqual(["claim-2"]);
    expect(knowledgeMapSummary(map)).toEqual({ topics: 5, claims: 5, edges: 4, needsReview: 2, staleClaims: 1, highRiskTopics: 2 });
  });

  it("of a game alone is one accepted low-risk topic", () => {
    const alone = buildKnowledgeMap({ id: "x", name: "Hades" }, [], NOW);
    expect(alone.topics.map((t) => [t.slug, t.title, t.staleRisk, t.reviewState])).toEqual([["hades", "Hades knowledge map", "low", "accepted"]]);
    expect(alone.claims[0]!.text).toBe("Hades has 0 source pack entries and 0 skill candidates.");
  });
});
