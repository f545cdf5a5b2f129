export interface FakeAgent {
  id: string;
  name: string;
  [member: string]: unknown;
}
export interface AgentAnswer {
  status: number;
  body: unknown;
}
export type AgentLogEntry = { method: "GET" | "POST" | "PATCH" | "DELETE" | "DUPLICATE"; userId: string; id?: string; body?: unknown };
export interface AgentStore {
  log: AgentLogEntry[];
  force(method: AgentLogEntry["method"], status: number, times?: number): void;
  list(userId: string): AgentAnswer;
  create(userId: string, body: unknown): AgentAnswer;
  patch(userId: string, id: string, body: unknown): AgentAnswer;
  remove(userId: string, id: string): AgentAnswer;
  duplicate(userId: string, id: string): AgentAnswer;
  agents(userId: string): FakeAgent[];
}
export const AGENT_PRESETS: Array<Record<string, unknown>>;
export const VOICES: Array<{ id: string; provider: string; voiceId: string; displayName: string; description: string; sampleUrl: null }>;
export function sampleWav(seconds?: number, rate?: number): Uint8Array;
export function seedAgents(): FakeAgent[];
export function createAgentStore(): AgentStore;
export function agentRoutes(options: {
  userOf: (req: unknown) => { id: string } | undefined;
  send: (res: unknown, status: number, body: unknown) => void;
  readBody: (req: unknown) => Promise<unknown>;
  table: () => Record<string, unknown>;
  store?: AgentStore;
}): Record<string, (req: unknown, res: unknown) => Promise<void>>;
