// The answer's metadata as the backend sends it, kept member by member when valid.

export type RetrievalPath = "cache" | "memory" | "rag" | "tier2" | "fast_only";

export interface ResolvedGame {
  game_id: "star-citizen" | "ffxiv" | "elden-ring" | null;
  game_title: string | null;
  confidence: "high" | "medium" | "low" | "unknown";
  resolution_source:
    | "explicit_transcript"
    | "fuzzy_transcript"
    | "session_context"
    | "router"
    | "rag_source"
    | "manual"
    | null;
}

export interface KnowledgeGraph {
  status: "skipped" | "empty" | "derived" | "stored";
  entity_count: number;
  claim_count: number;
  edge_count: number;
  topic_page_count: number;
  entities: unknown[];
  claims: unknown[];
  edges: unknown[];
  topic_pages: unknown[];
  game_id?: string | null;
}

export interface CostTrace {
  currency: "USD";
  stt_cost_usd: number;
  llm_cost_usd: number;
  tts_cost_usd_estimate: number;
  total_cost_usd_estimate: number;
  stt_seconds: number;
  input_tokens: number;
  output_tokens: number;
  cached_input_tokens: number;
  tts_chars: number;
  model_id: string | null;
}

export interface BudgetTraceEntry {
  currency: "USD";
  scope: "turn" | "session" | "deep_research" | "tts";
  cap_name: "max_deep_research_per_session" | "max_estimated_turn_cost_usd" | "max_tts_chars_per_turn";
  action: "allowed" | "prevented" | "downgraded" | "exceeded";
  cap_value: number;
  reason: string;
  attempted_cost_usd?: number;
  prevented_cost_usd?: number;
  spent_cost_usd?: number;
  used_count?: number;
  max_count?: number;
}

export interface AnswerSource {
  resource_id?: string;
  title?: string;
  url?: string;
  source_type?: string;
  attribution?: string;
  trust_score?: number;
}

export interface AnswerRoute {
  mode?: "fast" | "rag" | "cache" | "memory" | "deep" | "clarification" | "fallback";
  model_slot?: string;
  model_id?: string;
  fallback_used?: boolean;
}

export interface AnswerWarning {
  kind: "stale_source" | "low_confidence" | "no_sources" | "cost_capped" | "partial_answer";
  message: string;
}

export interface StructuredAnswer {
  overlay_text: string;
  spoken_text: string;
  hub_text: string;
  sources?: AnswerSource[];
  cost_trace?: CostTrace;
  route?: AnswerRoute;
  warnings?: AnswerWarning[];
}

export interface TurnMetadata {
  attribution?: string;
  source_type?: string;
  source_url?: string;
  trust_score?: number;
  result_count?: number;
  cited_resource_ids?: string[];
  retrieval_path?: RetrievalPath;
  session_context?: Record<string, unknown>;
  source_freshness?: Record<string, unknown> | null;
  entity_resolution?: Record<string, unknown> | null;
  resolved_game?: ResolvedGame | null;
  knowledge_graph?: KnowledgeGraph;
  cost_trace?: CostTrace;
  budget_trace?: BudgetTraceEntry[];
  structured_answer?: StructuredAnswer;
}

type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (v: unknown): v is string => typeof v === "string";
const isNumber = (v: unknown): v is number => typeof v === "number";
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function oneOf<T extends string>(values: readonly T[], v: unknown): v is T {
  return typeof v === "string" && (values as readonly string[]).includes(v);
}

const RETRIEVAL_PATHS = ["cache", "memory", "rag", "tier2", "fast_only"] as const;
const GAME_IDS = ["star-citizen", "ffxiv", "elden-ring"] as const;
const CONFIDENCES = ["high", "medium", "low", "unknown"] as const;
const RESOLUTION_SOURCES = ["explicit_transcript", "fuzzy_transcript", "session_context", "router", "rag_source", "manual"] as const;
const GRAPH_STATUSES = ["skipped", "empty", "derived", "stored"] as const;
const SCOPES = ["turn", "session", "deep_research", "tts"] as const;
const CAP_NAMES = ["max_deep_research_per_session", "max_estimated_turn_cost_usd", "max_tts_chars_per_turn"] as const;
const ACTIONS = ["allowed", "prevented", "downgraded", "exceeded"] as const;
const ROUTE_MODES = ["fast", "rag", "cache", "memory", "deep", "clarification", "fallback"] as const;
const WARNING_KINDS = ["stale_source", "low_confidence", "no_sources", "cost_capped", "partial_answer"] as const;

function parseResolvedGame(v: Json): ResolvedGame | undefined {
  const gameId = v.game_id;
  if (!(gameId === null || oneOf(GAME_IDS, gameId))) return undefined;
  if (!oneOf(CONFIDENCES, v.confidence)) return undefined;
  const source = v.resolution_source;
  if (!(source === null || oneOf(RESOLUTION_SOURCES, source))) return undefined;
  return {
    game_id: gameId,
    game_title: isText(v.game_title) ? v.game_title : null,
    confidence: v.confidence,
    resolution_source: source,
  };
}

function parseKnowledgeGraph(v: Json): KnowledgeGraph | undefined {
  if (!oneOf(GRAPH_STATUSES, v.status)) return undefined;
  const counts = ["entity_count", "claim_count", "edge_count", "topic_page_count"] as const;
  if (!counts.every((k) => isNumber(v[k]))) return undefined;
  const list = (x: unknown) => (Array.isArray(x) ? x : []);
  const graph: KnowledgeGraph = {
    status: v.status,
    entity_count: v.entity_count as number,
    claim_count: v.claim_count as number,
    edge_count: v.edge_count as number,
    topic_page_count: v.topic_page_count as number,
    entities: list(v.entities),
    claims: list(v.claims),
    edges: list(v.edges),
    topic_pages: list(v.topic_pages),
  };
  if (v.game_id === null || isText(v.game_id)) graph.game_id = v.game_id;
  return graph;
}

const COST_NUMBERS = [
  "stt_cost_usd",
  "llm_cost_usd",
  "tts_cost_usd_estimate",
  "total_cost_usd_estimate",
  "stt_seconds",
  "input_tokens",
  "output_tokens",
  "cached_input_tokens",
  "tts_chars",
] as const;

export function parseCostTrace(v: unknown): CostTrace | undefined {
  if (!isObject(v) || v.currency !== "USD") return undefined;
  if (!COST_NUMBERS.every((k) => isFiniteNumber(v[k]))) return undefined;
  const out = { currency: "USD" } as CostTrace;
  for (const k of COST_NUMBERS) out[k] = v[k] as number;
  out.model_id = isText(v.model_id) ? v.model_id : null;
  return out;
}

function parseBudgetEntry(v: unknown): BudgetTraceEntry | undefined {
  if (!isObject(v) || v.currency !== "USD") return undefined;
  if (!oneOf(SCOPES, v.scope) || !oneOf(CAP_NAMES, v.cap_name) || !oneOf(ACTIONS, v.action)) return undefined;
  if (!isNumber(v.cap_value) || !isText(v.reason)) return undefined;
  const out: BudgetTraceEntry = {
    currency: "USD",
    scope: v.scope,
    cap_name: v.cap_name,
    action: v.action,
    cap_value: v.cap_value,
    reason: v.reason,
  };
  for (const k of ["attempted_cost_usd", "prevented_cost_usd", "spent_cost_usd", "used_count", "max_count"] as const) {
    if (isNumber(v[k])) out[k] = v[k];
  }
  return out;
}

function parseAnswerSource(v: unknown): AnswerSource | undefined {
  if (!isObject(v)) return undefined;
  const out: AnswerSource = {};
  for (const k of ["resource_id", "title", "url", "source_type", "attribution"] as const) {
    if (isText(v[k])) out[k] = v[k];
  }
  if (isFiniteNumber(v.trust_score)) out.trust_score = v.trust_score;
  return Object.keys(out).length > 0 ? out : undefined;
}

function parseRoute(v: unknown): AnswerRoute | undefined {
  if (!isObject(v)) return undefined;
  const out: AnswerRoute = {};
  if (oneOf(ROUTE_MODES, v.mode)) out.mode = v.mode;
  if (isText(v.model_slot)) out.model_slot = v.model_slot;
  if (isText(v.model_id)) out.model_id = v.model_id;
  if (typeof v.fallback_used === "boolean") out.fallback_used = v.fallback_used;
  return Object.keys(out).length > 0 ? out : undefined;
}

function parseWarning(v: unknown): AnswerWarning | undefined {
  if (!isObject(v) || !oneOf(WARNING_KINDS, v.kind) || !isText(v.message) || v.message === "") return undefined;
  return { kind: v.kind, message: v.message };
}

function validEntries<T>(v: unknown, parse: (x: unknown) => T | undefined): T[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const out = v.map(parse).filter((x): x is T => x !== undefined);
  return out.length > 0 ? out : undefined;
}

function parseStructuredAnswer(v: Json): StructuredAnswer | undefined {
  if (!isText(v.overlay_text) || !isText(v.spoken_text) || !isText(v.hub_text)) return undefined;
  const out: StructuredAnswer = { overlay_text: v.overlay_text, spoken_text: v.spoken_text, hub_text: v.hub_text };
  const sources = validEntries(v.sources, parseAnswerSource);
  if (sources) out.sources = sources;
  const cost = parseCostTrace(v.cost_trace);
  if (cost) out.cost_trace = cost;
  const route = parseRoute(v.route);
  if (route) out.route = route;
  const warnings = validEntries(v.warnings, parseWarning);
  if (warnings) out.warnings = warnings;
  return out;
}

/** The metadata of an answer; none for a value that is not an object. */
export function parseTurnMetadata(value: unknown): TurnMetadata | undefined {
  if (!isObject(value)) return undefined;
  const m: TurnMetadata = {};
  for (const k of ["attribution", "source_type", "source_url"] as const) if (isText(value[k])) m[k] = value[k];
  for (const k of ["trust_score", "result_count"] as const) if (isNumber(value[k])) m[k] = value[k];
  if (Array.isArray(value.cited_resource_ids)) m.cited_resource_ids = value.cited_resource_ids.filter(isText);
  if (oneOf(RETRIEVAL_PATHS, value.retrieval_path)) m.retrieval_path = value.retrieval_path;
  if (isObject(value.session_context)) m.session_context = value.session_context;
  for (const k of ["source_freshness", "entity_resolution"] as const) {
    const v = value[k];
    if (v === null || isObject(v)) m[k] = v;
  }
  if (value.resolved_game === null) m.resolved_game = null;
  else if (isObject(value.resolved_game)) {
    const game = parseResolvedGame(value.resolved_game);
    if (game) m.resolved_game = game;
  }
  if (isObject(value.knowledge_graph)) {
    const graph = parseKnowledgeGraph(value.knowledge_graph);
    if (graph) m.knowledge_graph = graph;
  }
  const cost = parseCostTrace(value.cost_trace);
  if (cost) m.cost_trace = cost;
  const budget = validEntries(value.budget_trace, parseBudgetEntry);
  if (budget) m.budget_trace = budget;
  if (isObject(value.structured_answer)) {
    const answer = parseStructuredAnswer(value.structured_answer);
    if (answer) m.structured_answer = answer;
  }
  return m;
}
