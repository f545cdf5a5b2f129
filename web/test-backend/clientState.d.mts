export interface ClientStateEntry {
  value: unknown;
  version: number;
  updated_at: number;
}

export interface ClientStateAnswer {
  status: number;
  body: unknown;
}

export interface ClientStateStore {
  get(userId: string): ClientStateAnswer;
  put(userId: string, body: unknown): ClientStateAnswer;
  /** The next `times` requests of `method` answer `status` with `body`. */
  force(method: "GET" | "PUT", status: number, body?: unknown, times?: number): void;
  /** Sets a user's entry as another machine would have pushed it. */
  seed(userId: string, key: string, value: unknown, version?: number, updatedAt?: number): void;
  log: Array<{ method: "GET" | "PUT"; userId: string; body?: unknown }>;
  entry(userId: string, key: string): ClientStateEntry | undefined;
  snapshot(): Record<string, Record<string, ClientStateEntry>>;
}

export function createClientStateStore(options?: { now?: () => number; maxEntryBytes?: number }): ClientStateStore;

export interface HistoryItem {
  turn_index: number;
  role: string;
  content: string;
  turn_id?: string;
  ts?: number;
}

export interface ClientStateServerState {
  clientState: ClientStateStore;
  accounts: Map<string, Record<string, unknown>>;
  history: { turns: HistoryItem[]; has_more: boolean };
}
