export interface FakeSessionSummary {
  session_id: string;
  game_id: string | null;
  game_name: string | null;
  agent_id: string | null;
  agent_name: string | null;
  archived: boolean;
  created_at: number;
  updated_at: number;
}
export function seedSessions(now?: number): FakeSessionSummary[];
export interface SessionListStore {
  /** Every request with the status it was answered with. */
  log: { method: string; userId: string; id?: string; body?: unknown; status?: number }[];
  force(method: "GET" | "PATCH" | "DELETE", status: number, times?: number): void;
  list(userId: string): { status: number; body: unknown };
  patch(userId: string, id: string, body: unknown): { status: number; body: unknown };
  remove(userId: string, id: string): { status: number; body: unknown };
}
export function createSessionListStore(options?: { now?: () => number }): SessionListStore;
