// The source cards the chat derives from an answer's metadata when no live source list exists.
import { translate } from "../../i18n/translate";
import type { SourceCard } from "../turn/sourceCards";
import { isObject, type TurnMetadata } from "../turn/turnMetadata";

const FIRST_COLOR = "#5aa9ff";
const OTHER_COLOR = "#8a7bff";
const TOPIC_COLOR = "#b6e36b";
const MAX_CITED = 4;
const MAX_TOPICS = 3;

const filled = (v: unknown): v is string => typeof v === "string" && v !== "";

function topicCards(metadata: TurnMetadata): SourceCard[] {
  const out: SourceCard[] = [];
  for (const page of metadata.knowledge_graph?.topic_pages ?? []) {
    if (out.length === MAX_TOPICS) break;
    if (!isObject(page) || !filled(page.slug)) continue;
    out.push({
      id: `topic:${page.slug}`,
      name: translate("hub.source.topic_name"),
      host: typeof page.title === "string" ? page.title : "",
      url: `kavo://topic/${page.slug}`,
      color: TOPIC_COLOR,
      type: "topic",
    });
  }
  return out;
}

export function answerSourceCards(metadata: TurnMetadata | null | undefined): SourceCard[] {
  if (!metadata) return [];
  const results = metadata.structured_answer?.sources;
  if (Array.isArray(results) && results.length > 0) {
    const cards = results.map((r, i): SourceCard => ({
      id: filled(r.resource_id) ? r.resource_id : `structured-${i}`,
      name: [r.source_type, r.title, metadata.retrieval_path].find(filled) ?? translate("hub.source.fallback_name"),
      host: [r.attribution, r.title, r.url].find(filled) ?? "retrieval",
      url: filled(r.url) ? r.url : filled(r.resource_id) ? `kavo://resource/${r.resource_id}` : "kavo://retrieval/source",
      color: i === 0 ? FIRST_COLOR : OTHER_COLOR,
    }));
    return [...cards, ...topicCards(metadata)];
  }
  const cards: SourceCard[] = [];
  if (filled(metadata.source_url) || filled(metadata.attribution)) {
    cards.push({
      id: "primary",
      name: [metadata.source_type, metadata.retrieval_path].find(filled) ?? translate("hub.source.fallback_name"),
      host: [metadata.attribution, metadata.source_url].find(filled) ?? "retrieval",
      url: filled(metadata.source_url) ? metadata.source_url : "kavo://retrieval/source",
      color: FIRST_COLOR,
    });
  }
  for (const id of (metadata.cited_resource_ids ?? []).slice(0, MAX_CITED)) {
    if (!filled(id)) continue;
    cards.push({ id, name: translate("hub.source.resource_name"), host: id, url: `kavo://resource/${id}`, color: OTHER_COLOR });
  }
  return [...cards, ...topicCards(metadata)];
}

/** The live sources under this view's answer: none without a game, the live list, nothing beside an answer text, else the derived cards. */
export function liveSourceCards(input: {
  hasGame: boolean;
  answerSources: readonly SourceCard[];
  answerText: string;
  metadata: TurnMetadata | null | undefined;
}): SourceCard[] {
  if (!input.hasGame) return [];
  if (input.answerSources.length > 0) return [...input.answerSources];
  if (input.answerText !== "") return [];
  return answerSourceCards(input.metadata);
}
