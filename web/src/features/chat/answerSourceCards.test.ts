import { describe, expect, it } from "vitest";
import type { TurnMetadata } from "../turn/turnMetadata";
import { answerSourceCards, liveSourceCards } from "./answerSourceCards";

const graph = (slugs: string[]) =>
  ({
    status: "stored",
    entity_count: 0,
    claim_count: 0,
    topic_page_count: slugs.length,
    topic_pages: [...slugs.map((slug) => ({ slug, title: `Page ${slug}` })), "not a page", { slug: "" }],
  }) as unknown as TurnMetadata["knowledge_graph"];

describe("answerSourceCards", () => {
  it("makes one card per structured result, then the first three topic pages", () => {
    const metadata: TurnMetadata = {
      retrieval_path: "rag",
      structured_answer: {
        overlay_text: "",
        spoken_text: "",
        hub_text: "",
        sources: [
          { resource_id: "r1", source_type: "wiki", attribution: "Wiki", url: "https://wiki.example/a" },
          { title: "Guide" },
          { resource_id: "r3" },
          {},
        ],
      },
      knowledge_graph: graph(["a", "b", "c", "d"]),
    };
    expect(answerSourceCards(metadata)).toEqual([
      { id: "r1", name: "wiki", host: "Wiki", url: "https://wiki.example/a", color: "#5aa9ff" },
      { id: "structured-1", name: "Guide", host: "Guide", url: "kavo://retrieval/source", color: "#8a7bff" },
      { id: "r3", name: "rag", host: "retrieval", url: "kavo://resource/r3", color: "#8a7bff" },
      { id: "structured-3", name: "rag", host: "retrieval", url: "kavo://retrieval/source", color: "#8a7bff" },
      { id: "topic:a", name: "Topic", host: "Page a", url: "kavo://topic/a", color: "#b6e36b", type: "topic" },
      { id: "topic:b", name: "Topic", host: "Page b", url: "kavo://topic/b", color: "#b6e36b", type: "topic" },
      { id: "topic:c", name: "Topic", host: "Page c", url: "kavo://topic/c", color: "#b6e36b", type: "topic" },
    ]);
  });

  it("falls back to the primary source and the first four cited resources", () => {
    const metadata: TurnMetadata = {
      attribution: "Maxroll",
      cited_resource_ids: ["a", "b", "c", "d", "e"],
    };
    const cards = answerSourceCards(metadata);
    expect(cards[0]).toEqual({ id: "primary", name: "Source", host: "Maxroll", url: "kavo://retrieval/source", color: "#5aa9ff" });
    expect(cards.slice(1).map((c) => [c.id, c.name, c.host, c.url])).toEqual([
      ["a", "Resource", "a", "kavo://resource/a"],
      ["b", "Resource", "b", "kavo://resource/b"],
      ["c", "Resource", "c", "kavo://resource/c"],
      ["d", "Resource", "d", "kavo://resource/d"],
    ]);
  });

  it("names the primary card by the source type, else the retrieval path, and links its url", () => {
    expect(answerSourceCards({ source_url: "https://x.example/p", retrieval_path: "cache" })[0]).toEqual({
      id: "primary",
      name: "cache",
      host: "https://x.example/p",
      url: "https://x.example/p",
      color: "#5aa9ff",
    });
    expect(answerSourceCards({ source_type: "official", retrieval_path: "rag" })).toEqual([]);
    expect(answerSourceCards(null)).toEqual([]);
  });
});

describe("liveSourceCards", () => {
  const live = [{ id: "l", name: "Live", host: "live", color: "#fff" }];
  const metadata: TurnMetadata = { attribution: "A" };
  const cases: Array<[string, Parameters<typeof liveSourceCards>[0], string[]]> = [
    ["none for a session without a game", { hasGame: false, answerSources: live, answerText: "", metadata }, []],
    ["the live list first", { hasGame: true, answerSources: live, answerText: "x", metadata }, ["l"]],
    ["none beside an answer text", { hasGame: true, answerSources: [], answerText: "x", metadata }, []],
    ["the metadata's cards otherwise", { hasGame: true, answerSources: [], answerText: "", metadata }, ["primary"]],
  ];
  for (const [name, input, ids] of cases) it(name, () => expect(liveSourceCards(input).map((c) => c.id)).toEqual(ids));
});
