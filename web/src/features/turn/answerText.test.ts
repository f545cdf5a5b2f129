// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  effectiveTextCoverage,
  formatMoney,
  guessLanguage,
  hubAnswerText,
  overlayAnswerText,
  shortenText,
  trimToCoverage,
  type Coverage,
} from "./answerText";
import { sourceCardsOf } from "./sourceCards";
import { parseTurnMetadata } from "./turnMetadata";

describe("trimToCoverage", () => {
  const sentenceAt150 = "a".repeat(149) + "." + " " + "b".repeat(349);
  const noSentence = "word ".repeat(100);
  const cases: Array<{ name: string; text: string; coverage: Coverage; out: string }> = [
    { name: "Brief cuts after the only sentence end within 200", text: sentenceAt150, coverage: "Brief", out: sentenceAt150.slice(0, 150) },
    { name: "Brief without a sentence end gives 200 and …", text: "x".repeat(500), coverage: "Brief", out: "x".repeat(200) + "…" },
    { name: "trailing white space goes before …", text: noSentence, coverage: "Brief", out: noSentence.slice(0, 200).trimEnd() + "…" },
    { name: "a sentence end right at the cut", text: "y".repeat(199) + "!" + "z".repeat(10), coverage: "Brief", out: "y".repeat(199) + "!" },
    { name: "a dot inside a word is no sentence end", text: "v1.2 " + "q".repeat(300), coverage: "Brief", out: ("v1.2 " + "q".repeat(300)).slice(0, 200) + "…" },
    { name: "the last of several sentence ends counts", text: "One. Two? " + "r".repeat(300), coverage: "Brief", out: "One. Two?" },
    { name: "within the limit stays whole", text: "Short. ", coverage: "Brief", out: "Short. " },
    { name: "Lead keeps 800", text: "s".repeat(801), coverage: "Lead", out: "s".repeat(800) + "…" },
    { name: "Full keeps all", text: "t".repeat(5000), coverage: "Full", out: "t".repeat(5000) },
    { name: "Off gives nothing", text: "anything", coverage: "Off", out: "" },
  ];
  for (const c of cases) it(c.name, () => expect(trimToCoverage(c.text, c.coverage)).toBe(c.out));
});

describe("effectiveTextCoverage", () => {
  const cases: Array<[unknown, unknown, Coverage]> = [
    ["sync", "Lead", "Lead"],
    ["sync", "Off", "Full"],
    ["sync", undefined, "Full"],
    ["sync", "Loud", "Full"],
    ["Brief", "Lead", "Brief"],
    ["Off", "Full", "Off"],
    ["junk", "Lead", "Full"],
    [undefined, "Lead", "Full"],
  ];
  for (const [p, c, out] of cases) it(`${String(p)} / ${String(c)}`, () => expect(effectiveTextCoverage(p, c)).toBe(out));
});

describe("small text helpers", () => {
  it("money: 6 decimals below 0.0001, else 5; not a number prints zero", () => {
    const cases: Array<[unknown, string]> = [
      [0.00005, "$0.000050"],
      [0.01234, "$0.01234"],
      [0.0001, "$0.00010"],
      [0, "$0.000000"],
      ["0.5", "$0.000000"],
      [NaN, "$0.000000"],
      [undefined, "$0.000000"],
    ];
    for (const [v, out] of cases) expect(formatMoney(v)).toBe(out);
  });

  it("shortens to 76 with three dots, trimming the cut", () => {
    expect(shortenText("x".repeat(76))).toBe("x".repeat(76));
    expect(shortenText("x".repeat(77))).toBe("x".repeat(73) + "...");
    expect(shortenText("ab   cdef", 8)).toBe("ab...");
  });

  it("guesses the language by its letters", () => {
    const cases: Array<[string, string]> = [
      ["", "unknown"],
      ["Привет, как дела?", "ru"],
      ["hello there", "en"],
      ["hi", "unknown"],
      ["Где найти гайд по Elden Ring", "ru"],
      ["Elden Ring гайд", "en"],
      ["12345 !!!", "unknown"],
    ];
    for (const [text, out] of cases) expect(guessLanguage(text)).toBe(out);
  });

  it("the hub and the overlay take their structured texts when not blank", () => {
    const m = parseTurnMetadata({ structured_answer: { overlay_text: "short", spoken_text: "", hub_text: "  " } })!;
    expect(hubAnswerText("plain", m)).toBe("plain");
    expect(overlayAnswerText("plain", m)).toBe("short");
    expect(hubAnswerText("plain", null)).toBe("plain");
  });
});

describe("sourceCardsOf", () => {
  it("a structured answer's sources, the first in the first colour", () => {
    const m = parseTurnMetadata({
      structured_answer: {
        overlay_text: "",
        spoken_text: "",
        hub_text: "",
        sources: [
          { resource_id: "r1", title: "Guide", url: "https://wiki.example:8443/p", source_type: "wiki", trust_score: 0.9 },
          { attribution: "forum" },
          { title: "Only a title", url: "not a url" },
        ],
      },
    });
    expect(sourceCardsOf(m)).toEqual([
      { id: "r1", name: "Guide", host: "wiki.example:8443", color: "#5aa9ff", url: "https://wiki.example:8443/p", type: "wiki", trustScore: 0.9 },
      { id: "structured-1", name: "Source", host: "forum", color: "#8a7bff" },
      { id: "structured-2", name: "Only a title", host: "Only a title", color: "#8a7bff", url: "not a url" },
    ]);
  });

  it("flat members make one source; nothing gives no cards", () => {
    const m = parseTurnMetadata({ attribution: "db", source_type: "patch notes", cited_resource_ids: ["abcdefghij", "z"] });
    expect(sourceCardsOf(m)).toEqual([{ id: "abcdefghij", name: "patch notes", host: "db", color: "#5aa9ff", type: "patch notes" }]);
    expect(sourceCardsOf(parseTurnMetadata({}))).toEqual([]);
    expect(sourceCardsOf(null)).toEqual([]);
  });

  it("without a source list, the graph's topic pages, at most three, without repeats", () => {
    const pages = [
      { slug: "a", title: "A", review_status: "reviewed" },
      { slug: "a", title: "again" },
      { title: "no slug" },
      { slug: "b", title: "B" },
      { slug: "c", title: "C" },
      { slug: "d", title: "D" },
    ];
    const m = parseTurnMetadata({
      knowledge_graph: { status: "derived", entity_count: 0, claim_count: 0, edge_count: 0, topic_page_count: 6, topic_pages: pages },
    });
    expect(sourceCardsOf(m).map((c) => [c.id, c.host, c.trustScore, c.url])).toEqual([
      ["topic:a", "A", 1, "kavo://topic/a"],
      ["topic:b", "B", 0.5, "kavo://topic/b"],
      ["topic:c", "C", 0.5, "kavo://topic/c"],
    ]);
  });
});
