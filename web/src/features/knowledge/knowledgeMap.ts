// A small map of what the assistant knows about a game: one topic per source and
// per skill around the game's own topic, each with its claims and review state.
export type StaleRisk = "low" | "medium" | "high";
export type ReviewState = "accepted" | "needs_review" | "stale";

export interface KnowledgeTopic {
  slug: string;
  title: string;
  entityType: "game" | "source" | "skill";
  claimIds: string[];
  sourceIds: string[];
  backlinks: string[];
  staleRisk: StaleRisk;
  reviewState: ReviewState;
  updatedAt: string;
}

export interface KnowledgeClaim {
  id: string;
  text: string;
  sourceId: string | null;
  confidence: number;
  staleRisk: StaleRisk;
  reviewState: ReviewState;
}

export interface KnowledgeEdge {
  from: string;
  to: string;
  label: "uses source" | "enables skill";
}

export interface KnowledgeMap {
  gameId: string;
  gameName: string;
  topics: KnowledgeTopic[];
  claims: KnowledgeClaim[];
  edges: KnowledgeEdge[];
}

export interface KnowledgeMapSource {
  id: string;
  name: string;
  host?: string;
  trustScore?: unknown;
  staleRisk?: unknown;
  freshness?: unknown;
  health?: unknown;
}

export function topicSlug(text: string): string {
  const slug = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 72);
  return slug === "" ? "topic" : slug;
}

const RISK_ORDER: readonly StaleRisk[] = ["low", "medium", "high"];

function riskOf(source: KnowledgeMapSource): StaleRisk {
  if (source.staleRisk !== undefined && source.staleRisk !== null) {
    return RISK_ORDER.includes(source.staleRisk as StaleRisk) ? (source.staleRisk as StaleRisk) : "medium";
  }
  if (source.freshness === "current") return "low";
  if (source.freshness === "stale") return "high";
  return "medium";
}

export function buildKnowledgeMap(
  game: { id: string; name: string; skills?: readonly string[] },
  sources: readonly KnowledgeMapSource[],
  now: Date = new Date(),
): KnowledgeMap {
  const time = now.toISOString();
  const g = topicSlug(game.name);
  const claims: KnowledgeClaim[] = [];
  const edges: KnowledgeEdge[] = [];
  const sourceTopics: KnowledgeTopic[] = [];
  const skillTopics: KnowledgeTopic[] = [];
  const claim = (c: Omit<KnowledgeClaim, "id">): KnowledgeClaim => {
    const made = { id: `claim-${claims.length + 1}`, ...c };
    claims.push(made);
    return made;
  };

  for (const source of sources) {
    const risk = riskOf(source);
    const review: ReviewState =
      risk === "high" || source.health === "stale"
        ? "stale"
        : risk === "medium" || source.health === "degraded" || source.health === "login_required"
          ? "needs_review"
          : "accepted";
    const health = typeof source.health === "string" && source.health !== "" ? source.health : "unknown";
    const made = claim({
      text: `${source.name} (${source.host ?? ""}) is available as a ${health} source.`,
      sourceId: source.id,
      confidence: typeof source.trustScore === "number" ? source.trustScore : 0.5,
      staleRisk: risk,
      reviewState: review,
    });
    const slug = `${g}-${topicSlug(source.name)}`;
    edges.push({ from: g, to: slug, label: "uses source" });
    sourceTopics.push({
      slug,
      title: source.name,
      entityType: "source",
      claimIds: [made.id],
      sourceIds: [source.id],
      backlinks: [g],
      staleRisk: risk,
      reviewState: review,
      updatedAt: time,
    });
  }

  const skills = game.skills ?? [];
  for (const skill of skills) {
    const made = claim({
      text: `${skill} is enabled as a game-specific skill candidate.`,
      sourceId: null,
      confidence: 0.72,
      staleRisk: "low",
      reviewState: "accepted",
    });
    const slug = `${g}-${topicSlug(skill)}`;
    edges.push({ from: g, to: slug, label: "enables skill" });
    skillTopics.push({
      slug,
      title: skill,
      entityType: "skill",
      claimIds: [made.id],
      sourceIds: [],
      backlinks: [g],
      staleRisk: "low",
      reviewState: "accepted",
      updatedAt: time,
    });
  }

  const summaryRisk = sourceTopics.reduce<StaleRisk>(
    (max, t) => (RISK_ORDER.indexOf(t.staleRisk) > RISK_ORDER.indexOf(max) ? t.staleRisk : max),
    "low",
  );
  const summaryReview: ReviewState = sourceTopics.some((t) => t.reviewState !== "accepted") ? "needs_review" : "accepted";
  const summary = claim({
    text: `${game.name} has ${sources.length} source pack entries and ${skills.length} skill candidates.`,
    sourceId: null,
    confidence: 0.8,
    staleRisk: summaryRisk,
    reviewState: summaryReview,
  });
  const gameTopic: KnowledgeTopic = {
    slug: g,
    title: `${game.name} knowledge map`,
    entityType: "game",
    claimIds: [summary.id],
    sourceIds: sources.map((s) => s.id),
    backlinks: [],
    staleRisk: summaryRisk,
    reviewState: summaryReview,
    updatedAt: time,
  };
  return { gameId: game.id, gameName: game.name, topics: [gameTopic, ...sourceTopics, ...skillTopics], claims, edges };
}

export function knowledgeMapSummary(map: KnowledgeMap) {
  return {
    topics: map.topics.length,
    claims: map.claims.length,
    edges: map.edges.length,
    needsReview: map.topics.filter((t) => t.reviewState === "needs_review").length,
    staleClaims: map.claims.filter((c) => c.reviewState === "stale").length,
    highRiskTopics: map.topics.filter((t) => t.staleRisk === "high").length,
  };
}

export function topicClaims(map: KnowledgeMap, topic: KnowledgeTopic): KnowledgeClaim[] {
  const byId = new Map(map.claims.map((c) => [c.id, c]));
  return topic.claimIds.map((id) => byId.get(id)).filter((c): c is KnowledgeClaim => c !== undefined);
}
