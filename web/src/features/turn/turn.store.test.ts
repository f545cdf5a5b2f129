// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseTurnMetadata } from "./turnMetadata";
import {
  addAttachmentRows,
  answerSources,
  backendTraceEvent,
  boundSessionTurns,
  lifecycleRow,
  linkTurnSessions,
  logVoiceEvent,
  modelRouteRow,
  partialTranscript,
  questionText,
  recordAnswer,
  recordStoppedTurn,
  responseText,
  sessionTurns,
  setPartialTranscript,
  setQuestionText,
  setResponseText,
  setSessionTurns,
  stageRow,
  startTrace,
  traceRows,
  turnSessionId,
  voiceEventLog,
  type SessionHistoryTurn,
} from "./turn.store";

const rowsById = () => Object.fromEntries(traceRows().map((r) => [r.id, r]));

let persisted: string[];
let used: string[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  persisted = [];
  used = [];
  linkTurnSessions({
    activeSessionId: () => "s-active",
    persistSession: (id) => persisted.push(id),
    markSessionUsed: (id) => used.push(id),
  });
  recordStoppedTurn();
  setSessionTurns([]);
  persisted.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("trace", () => {
  it("starts with the question row and belongs to the active session", () => {
    startTrace("where is the boss");
    expect(traceRows()).toEqual([
      { id: "user.query", seq: 0, stage: "User query", status: "ok", detail: "where is the boss", ts: 1_000_000, relMs: 0, isMutable: false },
    ]);
    expect(turnSessionId()).toBe("s-active");
    startTrace("");
    expect(traceRows()[0]!.detail).toBe("voice turn accepted");
  });

  it("a started backend event is updated by its later event; one first seen as done never changes", () => {
    startTrace("q");
    vi.advanceTimersByTime(40);
    backendTraceEvent({ trace_id: "t1", status: "started", label: "Router" });
    backendTraceEvent({ trace_id: "t1", status: "ok", latency_ms: 12, cost_usd: 0.00005 });
    backendTraceEvent({ trace_id: "t2", status: "ok", stage: "Cache", metadata: { fallback_used: true } });
    backendTraceEvent({ trace_id: "t2", status: "error", detail: "late" });
    const rows = traceRows().filter((r) => r.id.startsWith("backend."));
    expect(rows.map((r) => [r.id, r.stage, r.status, r.detail, r.isMutable, r.seq, r.relMs])).toEqual([
      ["backend.t1", "Router", "ok", "ok / 12ms / $0.000050", true, 1, 40],
      ["backend.t2", "Cache", "warning", "ok", false, 2, 40],
    ]);
  });

  it("a stage row closes the one before it", () => {
    startTrace("q");
    stageRow("router");
    stageRow("rag");
    const r = rowsById();
    expect([r["status.router"]!.status, r["status.rag"]!.status]).toEqual(["ok", "running"]);
    expect([r["status.rag"]!.stage, r["status.rag"]!.detail]).toEqual(["RAG lookup", "querying knowledge sources"]);
  });

  it("lifecycle and model route rows", () => {
    startTrace("q");
    lifecycleRow("listening", "turn-1");
    lifecycleRow("answer");
    modelRouteRow({ model_id: "m-9", latency_ms: 310, cost_usd: 0.01234, fallback_used: true });
    modelRouteRow({});
    const rows = traceRows().slice(1);
    expect(rows.map((r) => [r.id, r.status, r.detail])).toEqual([
      ["lifecycle.listening.1", "running", "listening / turn-1"],
      ["lifecycle.answer.2", "ok", "answer"],
      ["model.route", "warning", "m-9 / 310ms / $0.01234 / fallback"],
      ["model.route", "ok", "unknown model / latency pending"],
    ]);
  });

  it("attachment rows: a summary, one per attachment and three per image", () => {
    startTrace("q");
    addAttachmentRows([
      { id: "screenshot-1", kind: "screenshot", mime: "image/png", sizeBytes: 4096, citationLabel: "attachment:screenshot-", extractionStatus: "vision_pending", extractionKind: "screenshot", width: 1280, height: 800, visionDataUrl: "data:x" },
      { id: "file-2", kind: "file", mime: "text/plain", sizeBytes: 10, extractionStatus: "extracted", extractionKind: "text", extractedText: "hello" },
    ]);
    expect(traceRows().slice(1).map((r) => [r.id, r.status, r.detail])).toEqual([
      ["attachments.summary", "ok", "2 attached / 1 with local context"],
      ["attachment.screenshot-1", "warning", "attachment:screenshot- / screenshot / needs_vision / 4KB"],
      ["attachment.file-2", "ok", "file-2 / text / ready / 5 chars / 1KB"],
      ["vision.input.screenshot-1", "ok", "attachment:screenshot- / 1280x800"],
      ["vision.preprocess.screenshot-1", "ok", "vision payload ready / 1280x800"],
      ["vision.route.screenshot-1", "warning", "skipped / no vision-capable route configured"],
    ]);
  });
});

describe("recording an answer", () => {
  const metadata = parseTurnMetadata({
    retrieval_path: "rag",
    result_count: 7,
    session_context: {
      retrieval_query: "boss location",
      agent_name: "Zozo",
      selected_skills: ["a", "b"],
      knowledge_enabled: true,
      knowledge_sources: [{ enabled: true, health: "stale" }, { enabled: true }, { enabled: false }],
    },
    cost_trace: {
      currency: "USD",
      stt_cost_usd: 0,
      llm_cost_usd: 0.002,
      tts_cost_usd_estimate: 0.00004,
      total_cost_usd_estimate: 0.01234,
      stt_seconds: 1,
      input_tokens: 120,
      output_tokens: 30,
      cached_input_tokens: 64,
      tts_chars: 80,
    },
    budget_trace: [
      { currency: "USD", scope: "turn", cap_name: "max_estimated_turn_cost_usd", action: "prevented", cap_value: 0.02, reason: "too dear", prevented_cost_usd: 0.05, used_count: 1, max_count: 2 },
      { currency: "USD", scope: "tts", cap_name: "max_tts_chars_per_turn", action: "allowed", cap_value: 800, reason: "fine", spent_cost_usd: 0.00001 },
    ],
    resolved_game: { game_id: "elden-ring", game_title: "Elden Ring", confidence: "low", resolution_source: null },
    source_freshness: { best_priority: 1, best_stale_risk: "low", requested_patch: "1.10", best_source_verified_at: "2026-02-03T10:00:00Z", warning_shown: true },
    knowledge_graph: { status: "empty", entity_count: 0, claim_count: 0, edge_count: 0, topic_page_count: 0 },
    entity_resolution: { resolved: ["a"], unresolved: ["b", "c"] },
    cited_resource_ids: ["res-1"],
  })!;

  it("adds the metadata rows, the answer and the summary, and keeps the rows with the turn", () => {
    startTrace("where is the boss");
    stageRow("generating");
    recordAnswer("It is in the castle.", metadata, "turn-7");
    const r = rowsById();
    expect(r["status.generating"]!.status).toBe("ok");
    expect(traceRows().slice(2).map((x) => [x.id, x.stage, x.status, x.detail])).toEqual([
      ["retrieval.query", "Retrieval query", "ok", "boss location"],
      ["session.config", "Session config", "warning", "Zozo / 2 skills / 2 sources / 1 stale"],
      ["retrieval.path", "Answer path", "ok", "rag / 7 candidates"],
      ["cost.trace", "Cost trace", "ok", "$0.01234 total / llm $0.00200 / tts $0.000040 / 120+30 tokens / cached 64"],
      ["budget.max_estimated_turn_cost_usd.0", "Budget cap", "warning", "prevented max_estimated_turn_cost_usd / prevented $0.05000 / used 1/2 / too dear"],
      ["budget.max_tts_chars_per_turn.1", "Budget cap", "ok", "allowed max_tts_chars_per_turn / spent $0.000010 / fine"],
      ["game.resolved", "Game context", "warning", "Elden Ring / none"],
      ["source.freshness", "Freshness", "warning", "priority 1, stale low, patch 1.10: unknown, checked 2026-02-03"],
      ["knowledge.graph", "Knowledge graph", "warning", "empty / 0 topics / 0 claims / 0 pages"],
      ["entity.resolution", "Entity resolution", "warning", "1 resolved / 2 unresolved"],
      ["answer.final", "Answer", "ok", "It is in the castle."],
      ["turn.summary", "Итого", "ok", "$0.01234 · ответ: из базы знаний (RAG)"],
    ]);
    const turn = sessionTurns()[0]!;
    expect(turn).toMatchObject({ turnId: "turn-7", sessionId: "s-active", question: "where is the boss", answer: "It is in the castle.", ts: 1_000_000 });
    expect(turn.traceRows).toEqual(traceRows());
    expect(answerSources().map((c) => c.id)).toEqual(["res-1"]);
    expect(persisted).toEqual(["s-active"]);
    expect(used).toEqual(["s-active"]);
  });

  it("a second final answer for the same turn replaces the first", () => {
    startTrace("q");
    recordAnswer("first", null, "turn-1");
    vi.advanceTimersByTime(5);
    recordAnswer("second", null, "turn-1");
    expect(sessionTurns().map((t) => [t.turnId, t.answer])).toEqual([["turn-1", "second"]]);
    expect(traceRows().filter((x) => x.id === "turn.summary").map((x) => x.detail)).toEqual(["$? · ответ: источник неизвестен"]);
  });

  it("a path outside the accepted ones keeps no path; an answer without a turn id is local", () => {
    startTrace("q");
    recordAnswer("a", parseTurnMetadata({ retrieval_path: "live_t4" }));
    expect(sessionTurns()[0]!.turnId).toBe("local-1000000");
    expect(rowsById()["turn.summary"]!.detail).toBe("$? · ответ: источник неизвестен");
    expect(rowsById()["retrieval.path"]).toBeUndefined();
  });

  it("the hub text of a structured answer is what the turn keeps", () => {
    startTrace("q");
    recordAnswer("plain", parseTurnMetadata({ structured_answer: { overlay_text: "o", spoken_text: "s", hub_text: "rich" } }), "t");
    expect(sessionTurns()[0]!.answer).toBe("rich");
    expect(rowsById()["answer.final"]!.detail).toBe("plain");
  });

  it("a new trace copies the rows into the turn before it", () => {
    startTrace("one");
    recordAnswer("a1", null, "t1");
    backendTraceEvent({ trace_id: "late", status: "ok", turn_id: "t1" });
    startTrace("two");
    expect(sessionTurns()[0]!.traceRows!.map((r) => r.id)).toContain("backend.late");
  });
});

describe("stopped turns", () => {
  it("without a question or partial transcript adds nothing but resets the turn", () => {
    startTrace("");
    setResponseText("half");
    setQuestionText("q?");
    recordStoppedTurn();
    expect(sessionTurns()).toEqual([]);
    expect([traceRows(), responseText(), questionText(), turnSessionId()]).toEqual([[], "", "", null]);
  });

  it("keeps the partial transcript as its question, never over an answered turn", () => {
    startTrace("");
    setPartialTranscript("how do I");
    recordStoppedTurn();
    expect(sessionTurns()).toEqual([
      { turnId: "stopped-1000000", sessionId: "s-active", question: "how do I", answer: "", sources: [], status: "stopped", ts: 1_000_000 },
    ]);
    expect(partialTranscript()).toBe("");

    startTrace("asked");
    recordAnswer("answered", null, "t-9");
    backendTraceEvent({ trace_id: "x", status: "ok", turn_id: "t-9" });
    recordStoppedTurn();
    expect(sessionTurns().find((t) => t.turnId === "t-9")).toMatchObject({ answer: "answered" });
    expect(sessionTurns().find((t) => t.turnId === "t-9")!.status).toBeUndefined();
  });
});

describe("bounds", () => {
  const turn = (sessionId: string, ts: number): SessionHistoryTurn => ({ turnId: `${sessionId}-${ts}`, sessionId, question: "", answer: "", sources: [], ts });

  it("201 turns of one session lose the oldest; other sessions stay", () => {
    const many = Array.from({ length: 201 }, (_, i) => turn("a", 1000 - i));
    const list = boundSessionTurns([...many, turn("b", 5), turn("b", 1)]);
    expect(list.filter((t) => t.sessionId === "a")).toHaveLength(200);
    expect(list.some((t) => t.turnId === "a-800")).toBe(false);
    expect(list.filter((t) => t.sessionId === "b").map((t) => t.ts)).toEqual([1, 5]);
    expect(list.map((t) => t.ts)).toEqual([...list.map((t) => t.ts)].sort((x, y) => x - y));
  });

  it("the voice event log keeps the last ten", () => {
    for (let i = 0; i < 12; i++) logVoiceEvent(`e${i}`);
    expect(voiceEventLog().map((e) => e.event)).toEqual(["e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10", "e11"]);
  });
});
