// The source cards shown beside an answer, from its metadata.
import { isObject, type AnswerSource, type TurnMetadata } from "./turnMetadata";

export interface SourceCard {
  id: string;
  name: string;
  host: string;
  color: string;
  url?: string;
  type?: string;
  trustScore?: number;
}

const FIRST_COLOR = "#5aa9ff";
const OTHER_COLOR = "#8a7bff";
const TOPIC_COLOR = "#b6e36b";

function hostOf(url: string | undefined): string | undefined {
  if (!url) return undefined;
  try {
    const host = new URL(url).host;
    return host === "" ? undefined : host;
  } catch {
    return undefined;
  }
}

const nonEmpty = (v: string | undefined): v is string => typeof v === "string" && v !== "";

/** The answer's sources: the structured answer's, else one made of the flat members, else none. */
export function sourceListOf(metadata: TurnMetadata | null | undefined): AnswerSource[] | undefined {
  if (!metadata) return undefined;
  if (metadata.structured_answer) return metadata.structured_answer.sources ?? [];
  const one: AnswerSource = {};
  if (nonEmpty(metadata.attribution)) one.attribution = metadata.attribution;
  if (nonEmpty(metadata.source_type)) one.source_type = metadata.source_type;
  if (nonEmpty(metadata.source_url)) one.url = metadata.source_url;
  if (typeof metadata.trust_score === "number") one.trust_score = metadata.trust_score;
  const cited = metadata.cited_resource_ids?.[0];
  if (nonEmpty(cited)) one.resource_id = cited;
  return Object.keys(one).length > 0 ? [one] : undefined;
}

function withOptional(card: SourceCard, url?: string, type?: string, trustScore?: number): SourceCard {
  if (url !== undefined) card.url = url;
  if (type !== undefined) card.type = type;
  if (trustScore !== undefined) card.trustScore = trustScore;
  return card;
}

export function sourceCardsOf(metadata: TurnMetadata | null | undefined): SourceCard[] {
  if (!metadata) return [];
  const list = sourceListOf(metadata);
  if (list) {
    return list.map((s, i) =>
      withOptional(
        {
          id: s.resource_id || `structured-${i}`,
          name: s.title || s.source_type || "Source",
          host: hostOf(s.url) ?? (s.attribution || s.title || "retrieval"),
          color: i === 0 ? FIRST_COLOR : OTHER_COLOR,
        },
        s.url,
        s.source_type,
        s.trust_score,
      ),
    );
  }
  const cards: SourceCard[] = [];
  const has = (id: string) => cards.some((c) => c.id === id);
  if (nonEmpty(metadata.source_url) || nonEmpty(metadata.attribution)) {
    cards.push(
      withOptional(
        {
          id: "primary",
          name: metadata.source_type || metadata.retrieval_path || "Source",
          host: hostOf(metadata.source_url) ?? (metadata.attribution || "retrieval"),
          color: FIRST_COLOR,
        },
        metadata.source_url,
        metadata.source_type,
        metadata.trust_score,
      ),
    );
  }
  let added = 0;
  for (const id of metadata.cited_resource_ids ?? []) {
    if (added === 5) break;
    if (id === "" || has(id)) continue;
    cards.push({ id, name: "Resource", host: id.slice(0, 8), url: `kavo://resource/${id}`, color: OTHER_COLOR });
    added++;
  }
  added = 0;
  for (const page of metadata.knowledge_graph?.topic_pages ?? []) {
    if (added === 3) break;
    if (!isObject(page) || typeof page.slug !== "string" || page.slug === "") continue;
    const id = `topic:${page.slug}`;
    if (has(id)) continue;
    cards.push({
      id,
      name: "Topic",
      host: typeof page.title === "string" ? page.title : "",
      url: `kavo://topic/${page.slug}`,
      color: TOPIC_COLOR,
      type: "topic",
      trustScore: page.review_status === "reviewed" ? 1 : 0.5,
    });
    added++;
  }
  return cards;
}
