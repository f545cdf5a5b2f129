export interface FakeCatalogGame {
  igdbId: number;
  slug: string;
  name: string;
  [field: string]: unknown;
}
export const CATALOG_GAMES: FakeCatalogGame[];
export interface CatalogLog {
  searches: { q: string; limit: number }[];
  metadata: { slug: string; body: unknown; signedIn: boolean }[];
  images: string[];
}
type Route = (req: unknown, res: unknown) => Promise<void>;
export function catalogRoutes(deps: {
  userOf: (req: unknown) => unknown;
  send: (res: unknown, status: number, body: unknown) => void;
  readBody: (req: unknown) => Promise<unknown>;
}): Record<string, Route>;
