// Rows, keys and texts shared by every list of knowledge sources: curated rows,
// the user's own sources after de-duplication, answer chips and the add messages.
import { translate, type TranslationKey } from "../../i18n/translate";
import { browserPermissionReasonKey } from "../browser/reasonTexts";

export const USER_SOURCE_PREFIX = "user:";
export const DEFAULT_ACCENT = "#8a7bff";
export const USER_SOURCE_ACCENT = "#8a7bff";
export const SOURCE_NAME_LIMIT = 64;

const ACCENTS: Readonly<Record<string, string>> = {
  official: "#b6e36b",
  wiki: "#5aa9ff",
  tool: "#8a7bff",
  community: "#f0a04b",
  forum: "#f0a04b",
};

export interface CuratedResource {
  id: string;
  url: string;
  title: string;
  sourceType?: string;
  trustScore?: number;
  status?: string;
  lastScrapedAt?: string;
}

export interface SourceRow {
  id: string;
  name: string;
  host: string;
  url: string;
  sourceType: string;
  trustScore: number;
  accent: string;
  priorityValue: number;
  status: string;
  lastScrapedAt: string | null;
}

export interface UserSourceRow {
  id: string;
  ids: string[];
  url: string;
  host: string;
  name: string;
  origin: "used_page" | "manual";
  accent: string;
}

const isText = (v: unknown): v is string => typeof v === "string";
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function userSourceId(id: string): string {
  return USER_SOURCE_PREFIX + id;
}

export function accentForType(type: unknown): string {
  return isText(type) && Object.prototype.hasOwnProperty.call(ACCENTS, type) ? ACCENTS[type]! : DEFAULT_ACCENT;
}

const stripScheme = (text: string) => text.replace(/^https?:\/\//i, "");

export function toSourceRows(resources: readonly CuratedResource[], start = 0): SourceRow[] {
  return resources.map((r, i) => ({
    id: r.id,
    name: r.title,
    host: stripScheme(r.url),
    url: r.url,
    sourceType: isText(r.sourceType) && r.sourceType !== "" ? r.sourceType : "community",
    trustScore: typeof r.trustScore === "number" && Number.isFinite(r.trustScore) ? r.trustScore : 0.5,
    accent: accentForType(r.sourceType),
    priorityValue: start + i + 1,
    status: isText(r.status) ? r.status : "",
    lastScrapedAt: isText(r.lastScrapedAt) ? r.lastScrapedAt : null,
  }));
}

export function orderSourcesByFavorites<T extends { id: string; priorityValue: number }>(
  rows: readonly T[],
  favorites: readonly string[],
): T[] {
  const byPriority = (a: T, b: T) => a.priorityValue - b.priorityValue;
  const fav = new Set(favorites);
  return [...rows.filter((r) => fav.has(r.id)).sort(byPriority), ...rows.filter((r) => !fav.has(r.id)).sort(byPriority)];
}

export function splitTopSources<T>(rows: readonly T[], n: number): { top: T[]; rest: T[] } {
  return { top: rows.slice(0, n), rest: rows.slice(n) };
}

export function sourceListState(gameId: string | null | undefined, rowCount: number): "hidden" | "list" | "empty" {
  if (!gameId) return "hidden";
  return rowCount > 0 ? "list" : "empty";
}

function parseUrl(text: string): URL | undefined {
  try {
    return new URL(text);
  } catch {
    return undefined;
  }
}

export function sourceHostLabel(host: unknown): string {
  if (!isText(host) || host.trim() === "") return "";
  const text = host.trim();
  const url = parseUrl(text.startsWith("http") ? text : `https://${text}`);
  if (!url) return host;
  const bare = url.host.replace(/^www\./i, "");
  return url.pathname.length > 1 ? bare + url.pathname : bare;
}

export interface SourceUrlParts {
  host: string;
  path: string;
  query: string;
}

export function parseSourceUrl(text: unknown): SourceUrlParts | undefined {
  if (!isText(text) || text.trim() === "") return undefined;
  const trimmed = text.trim();
  const url = parseUrl(/^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `https://${trimmed}`);
  if (!url || url.host === "") return undefined;
  return { host: url.host, path: url.pathname, query: url.search };
}

export function sourceUrlKey(parts: SourceUrlParts): string {
  const host = parts.host.replace(/^www\./i, "").toLowerCase();
  const path = parts.path === "/" ? "" : parts.path.replace(/\/$/, "");
  return host + path + parts.query;
}

/** The comparison key of a source URL; the trimmed text when it does not parse. */
export function normalizeSourceUrl(text: unknown): string {
  if (!isText(text)) return "";
  const parts = parseSourceUrl(text);
  return parts ? sourceUrlKey(parts) : text.trim();
}

export function truncateSourceName(text: string, limit = SOURCE_NAME_LIMIT): string {
  const chars = Array.from(text);
  return chars.length > limit ? chars.slice(0, limit - 1).join("") + "…" : text;
}

export function sourceDisplayTitle(item: { title?: unknown; host?: unknown }): string | undefined {
  const title = isText(item.title) ? item.title.trim() : "";
  if (title === "") return undefined;
  const host = isText(item.host) ? item.host.trim() : "";
  return title.toLowerCase() === host.toLowerCase() ? undefined : title;
}

/** The user's sources as rows: one per normalised URL, in order of first appearance. */
export function dedupeUserSources(items: readonly unknown[]): UserSourceRow[] {
  const rows: UserSourceRow[] = [];
  const byKey = new Map<string, UserSourceRow>();
  for (const item of items) {
    if (!isObject(item)) continue;
    const id = isText(item.id) ? item.id : String(item.id ?? "");
    const url = isText(item.url) ? item.url : "";
    const parts = parseSourceUrl(url);
    let key = parts ? sourceUrlKey(parts) : url.trim();
    if (key === "") key = `id:${id}`;
    const seen = byKey.get(key);
    if (seen) {
      if (!seen.ids.includes(id)) seen.ids.push(id);
      continue;
    }
    const host = parts ? sourceUrlKey(parts) : isText(item.host) ? item.host : "";
    const title = sourceDisplayTitle(item);
    const name = truncateSourceName(title ?? (host !== "" ? host : id));
    const row: UserSourceRow = {
      id,
      ids: [id],
      url,
      host,
      name,
      origin: item.origin === "used_page" ? "used_page" : "manual",
      accent: USER_SOURCE_ACCENT,
    };
    byKey.set(key, row);
    rows.push(row);
  }
  return rows;
}

export function sourceUrlSet(items: readonly unknown[]): Set<string> {
  const set = new Set<string>();
  for (const item of items) {
    if (!isObject(item)) continue;
    const key = normalizeSourceUrl(item.url);
    if (key !== "") set.add(key);
  }
  return set;
}

export function isSourceSaved(set: ReadonlySet<string>, url: unknown): boolean {
  const key = normalizeSourceUrl(url);
  return key !== "" && set.has(key);
}

export function isHttpsUrl(text: unknown): boolean {
  if (!isText(text) || text.trim() === "") return false;
  return parseUrl(text.trim())?.protocol === "https:";
}

const comparisonForm = (text: string) =>
  text
    .trim()
    .toLowerCase()
    .replace(/^https?:\/\//, "")
    .replace(/\/+$/, "");

/** The title worth saving with a page: none when it only repeats the address or a type. */
export function sourceTitleForSave(title: unknown, url: unknown, uninformative: readonly unknown[] = []): string | undefined {
  const trimmed = isText(title) ? title.trim() : "";
  if (trimmed === "") return undefined;
  const form = comparisonForm(trimmed);
  const key = normalizeSourceUrl(url);
  const against = [key, key.split("/")[0] ?? "", isText(url) ? url : ""];
  for (const text of uninformative) if (isText(text) && text.trim() !== "") against.push(text);
  return against.some((t) => t !== "" && comparisonForm(t) === form) ? undefined : trimmed;
}

// --- add-source messages --------------------------------------------------

export function sourceAddReasonText(reason: unknown): string {
  if (reason === "scheme_not_https") return translate("hub.profile.knowledge.add.reason.scheme_not_https");
  if (isText(reason) && reason !== "") {
    const key = browserPermissionReasonKey(reason);
    const known = key ? translate(key) : "";
    if (known !== "") return known;
  }
  return translate("hub.profile.knowledge.add.reason.unknown");
}

export type SourceAddFailure = "invalid_url" | "source_limit_reached" | "rate_limited" | "unauthorized" | "game_not_found" | "failed";

export function sourceAddErrorKey(failure: unknown): TranslationKey {
  switch (failure) {
    case "invalid_url":
      return "hub.profile.knowledge.add.error.invalid_url";
    case "source_limit_reached":
      return "hub.profile.knowledge.add.error.limit";
    case "rate_limited":
      return "hub.profile.knowledge.add.error.rate_limited";
    case "unauthorized":
      return "hub.profile.knowledge.add.error.signed_out";
    case "game_not_found":
      return "hub.profile.knowledge.add.error.game_unknown";
    default:
      return "hub.profile.knowledge.add.error.failed";
  }
}

export function sourceAddErrorText(failure: unknown, reason?: unknown, limit?: unknown): string {
  const key = sourceAddErrorKey(failure);
  if (key === "hub.profile.knowledge.add.error.invalid_url") return translate(key, { reason: sourceAddReasonText(reason) });
  if (key === "hub.profile.knowledge.add.error.limit") {
    return translate(key, { limit: typeof limit === "number" && Number.isFinite(limit) ? limit : 0 });
  }
  return translate(key);
}

// --- answer source chips ----------------------------------------------------

export function isOpenableSource(source: { url?: unknown } | null | undefined): boolean {
  const url = source && isText(source.url) && source.url !== "" ? parseUrl(source.url) : undefined;
  return url?.protocol === "http:" || url?.protocol === "https:";
}

export function sourceDomain(url: unknown): string | undefined {
  const parsed = isText(url) ? parseUrl(url) : undefined;
  return parsed ? parsed.hostname.replace(/^www\./i, "") : undefined;
}

export function shortSourcePath(url: unknown, limit = 28): string {
  const parsed = isText(url) ? parseUrl(url) : undefined;
  if (!parsed) return "";
  let text = parsed.pathname;
  if (parsed.search !== "" && text.length < 10) text += parsed.search;
  if (Array.from(text).length <= 1) return "";
  const chars = Array.from(text);
  return chars.length > limit ? chars.slice(0, limit).join("") + "…" : text;
}
