export interface FakeUserSource {
  id: string;
  url: string;
  host?: string;
  title?: string;
  origin?: "used_page";
}
export interface FakeCuratedResource {
  id: string;
  url: string;
  title: string;
  sourceType: string;
  trustScore: number;
  status: string;
  lastScrapedAt: string;
}
export interface FakeMemory {
  notes: Array<{ id: string; note_text: string; note_type: string; confidence: number; created_at: string; game_id: string }>;
  facts: Array<{
    id: string;
    fact_text: string;
    fact_type: string;
    confidence: number;
    created_at: string;
    source_game_id: string;
    source_game_title: string;
  }>;
}
export type KnowledgeRoute =
  | "sources.list"
  | "sources.add"
  | "sources.remove"
  | "resources"
  | "reverify"
  | "memory.list"
  | "memory.remove";
export interface KnowledgeStore {
  log: Array<{ method: string; route: KnowledgeRoute; userId?: string; gameId?: string | null; id?: string; scope?: string; body?: unknown }>;
  force(route: KnowledgeRoute, status: number, options?: { times?: number; id?: string; body?: unknown }): void;
  staleCursors(): void;
  sourcesOf(userId: string, gameId: string): FakeUserSource[];
  memoryOf(userId: string): FakeMemory;
}
export const SOURCE_LIMIT: number;
export const KNOWLEDGE_GAMES: ReadonlyArray<{ id: string; name: string; resources: number }>;
export function curatedResourcesOf(gameId: string, now?: number): FakeCuratedResource[];
export function seedMemory(now?: number): FakeMemory;
export function createKnowledgeStore(options?: { now?: () => number }): KnowledgeStore;
