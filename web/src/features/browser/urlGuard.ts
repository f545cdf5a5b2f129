// Whether a text is a web address the app may open: the strict guard for what the agent
// proposes and for answer links, the looser classification for typed addresses and source
// cards, and the quarantine of agent pages that wander off to a private address.
// Pure: no network, no native side.
import type { BrowserTab, PermissionRecord } from "./types";

export const MAX_URL_LENGTH = 2048;
export const BLANK_PAGE = "about:blank";

export type GuardReason =
  | "empty"
  | "too_long"
  | "scheme_not_http"
  | "malformed"
  | "userinfo_present"
  | "private_host"
  | "ip_literal";

export const GUARD_REASONS: readonly GuardReason[] = [
  "empty",
  "too_long",
  "scheme_not_http",
  "malformed",
  "userinfo_present",
  "private_host",
  "ip_literal",
];

export type GuardVerdict = { ok: true; url: string; host: string; port: string | null } | { ok: false; reason: GuardReason };

export type HostKind =
  | { kind: "ipv4"; value: number }
  | { kind: "ipv6"; groups: number[] }
  | { kind: "domain"; text: string };

const LOCAL_NAMES = ["localhost", "home.arpa", "localhost.localdomain"];
const LOCAL_SUFFIXES = [".localhost", ".local", ".internal", ".home.arpa", ".localdomain"];
const SCHEME_PREFIX = /^[a-z][a-z0-9+.-]*:/i;

function parseAbsolute(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

// --- host literals -------------------------------------------------------------

/** The value of a dotted IPv4 text in any of the forms URL parsers accept, or null. */
export function parseIpv4(text: string): number | null {
  const parts = text.split(".");
  if (parts.length > 4) return null;
  const values: number[] = [];
  for (const part of parts) {
    if (part === "") return null;
    let digits = part;
    let base = 10;
    if (/^0x/i.test(part)) {
      digits = part.slice(2);
      base = 16;
    } else if (part.length > 1 && part.startsWith("0")) {
      digits = part.slice(1);
      base = 8;
    }
    if (digits === "") {
      values.push(0);
      continue;
    }
    const pattern = base === 16 ? /^[0-9a-f]+$/i : base === 8 ? /^[0-7]+$/ : /^[0-9]+$/;
    if (!pattern.test(digits)) return null;
    values.push(parseInt(digits, base));
  }
  const last = values[values.length - 1]!;
  for (const v of values.slice(0, -1)) if (v > 255) return null;
  if (last >= 256 ** (5 - values.length)) return null;
  let value = last;
  values.slice(0, -1).forEach((v, i) => {
    value += v * 256 ** (3 - i);
  });
  return value;
}

function parseDottedQuad(text: string): number[] | null {
  const parts = text.split(".");
  if (parts.length !== 4) return null;
  const out: number[] = [];
  for (const p of parts) {
    if (!/^\d{1,3}$/.test(p) || (p.length > 1 && p.startsWith("0"))) return null;
    const n = Number(p);
    if (n > 255) return null;
    out.push(n);
  }
  return out;
}

function parseGroups(side: string, allowQuad: boolean): number[] | null {
  if (side === "") return [];
  const parts = side.split(":");
  const groups: number[] = [];
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i]!;
    if (allowQuad && i === parts.length - 1 && p.includes(".")) {
      const quad = parseDottedQuad(p);
      if (!quad) return null;
      groups.push(quad[0]! * 256 + quad[1]!, quad[2]! * 256 + quad[3]!);
      continue;
    }
    if (!/^[0-9a-f]{1,4}$/i.test(p)) return null;
    groups.push(parseInt(p, 16));
  }
  return groups;
}

/** The eight groups of an IPv6 text (without brackets), or null. */
export function parseIpv6(text: string): number[] | null {
  if (text === "" || text.includes("%")) return null;
  const halves = text.split("::");
  if (halves.length > 2) return null;
  if (halves.length === 1) {
    const groups = parseGroups(text, true);
    return groups && groups.length === 8 ? groups : null;
  }
  const head = parseGroups(halves[0]!, false);
  const tail = parseGroups(halves[1]!, true);
  if (!head || !tail || head.length + tail.length > 7) return null;
  return [...head, ...new Array<number>(8 - head.length - tail.length).fill(0), ...tail];
}

export function isPrivateIpv4(value: number): boolean {
  const a = Math.floor(value / 2 ** 24) % 256;
  const b = Math.floor(value / 2 ** 16) % 256;
  if (a === 0 || a === 10 || a === 127) return true;
  if (a === 100 && b >= 64 && b <= 127) return true;
  if (a === 169 && b === 254) return true;
  if (a === 172 && b >= 16 && b <= 31) return true;
  return a === 192 && b === 168;
}

export function isPrivateIpv6(groups: readonly number[]): boolean {
  if (groups.slice(0, 5).every((g) => g === 0) && (groups[5] === 0 || groups[5] === 0xffff)) {
    const embedded = groups[6]! * 65536 + groups[7]!;
    if (groups[5] === 0 && (embedded === 0 || embedded === 1)) return true;
    return isPrivateIpv4(embedded);
  }
  const first = groups[0]!;
  return (first & 0xfe00) === 0xfc00 || (first & 0xffc0) === 0xfe80;
}

export function isLocalDomain(name: string): boolean {
  if (LOCAL_NAMES.includes(name) || !name.includes(".")) return true;
  return LOCAL_SUFFIXES.some((s) => name.endsWith(s));
}

/** The kind of a URL's host name (lower-cased), or null when it is malformed. */
export function classifyHost(hostname: string): HostKind | null {
  const name = hostname.toLowerCase();
  if (name.startsWith("[") && name.endsWith("]")) {
    const groups = parseIpv6(name.slice(1, -1));
    return groups ? { kind: "ipv6", groups } : null;
  }
  const trimmed = name.replace(/\.+$/, "");
  if (trimmed === "") return null;
  const v4 = parseIpv4(trimmed);
  if (v4 !== null) return { kind: "ipv4", value: v4 };
  if (trimmed.split(".").some((label) => label === "")) return null;
  return { kind: "domain", text: trimmed };
}

// --- the strict guard ----------------------------------------------------------

export function checkOpenableUrl(value: unknown): GuardVerdict {
  const text = (typeof value === "string" ? value : "").trim();
  if (text === "") return { ok: false, reason: "empty" };
  if (text.length > MAX_URL_LENGTH) return { ok: false, reason: "too_long" };
  const url = parseAbsolute(text);
  if (!url) {
    const scheme = SCHEME_PREFIX.exec(text)?.[0].toLowerCase();
    return { ok: false, reason: scheme && scheme !== "http:" && scheme !== "https:" ? "scheme_not_http" : "malformed" };
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return { ok: false, reason: "scheme_not_http" };
  if (url.username !== "" || url.password !== "") return { ok: false, reason: "userinfo_present" };
  const host = classifyHost(url.hostname);
  if (!host) return { ok: false, reason: "malformed" };
  if (host.kind === "ipv4") return { ok: false, reason: isPrivateIpv4(host.value) ? "private_host" : "ip_literal" };
  if (host.kind === "ipv6") return { ok: false, reason: isPrivateIpv6(host.groups) ? "private_host" : "ip_literal" };
  if (isLocalDomain(host.text)) return { ok: false, reason: "private_host" };
  if (host.text !== url.hostname) {
    try {
      url.hostname = host.text;
    } catch {
      return { ok: false, reason: "malformed" };
    }
    if (url.hostname !== host.text) return { ok: false, reason: "malformed" };
  }
  const serialised = url.href;
  if (serialised.length > MAX_URL_LENGTH) return { ok: false, reason: "too_long" };
  return { ok: true, url: serialised, host: host.text, port: url.port === "" ? null : url.port };
}

export function answerLinkVerdict(text: string): { open: true; url: string; host: string } | { open: false; reason: GuardReason } {
  const v = checkOpenableUrl(text);
  return v.ok ? { open: true, url: v.url, host: v.host } : { open: false, reason: v.reason };
}

// --- the looser classification -------------------------------------------------

/** The normalised http(s) address of a text that starts with one, or undefined. */
export function toOpenableHttpUrl(text: unknown): string | undefined {
  if (typeof text !== "string") return undefined;
  const t = text.trim();
  if (!/^https?:\/\//i.test(t)) return undefined;
  const url = parseAbsolute(t);
  if (!url || (url.protocol !== "http:" && url.protocol !== "https:")) return undefined;
  return url.href;
}

export function splitHostPath(text: string, fallbackHost = "source"): { host: string; path: string } {
  const url = toOpenableHttpUrl(text);
  if (url) {
    const u = new URL(url);
    return { host: u.host, path: `${u.pathname}${u.search}${u.hash}` || "/" };
  }
  const t = typeof text === "string" ? text.trim() : "";
  return { host: fallbackHost, path: t === "" ? "/source" : t };
}

export function isInternalAddress(text: unknown): boolean {
  return typeof text === "string" && /^(kavo|file|chrome|about|edge|brave):/i.test(text.trim());
}

export const INTERNAL_REASON = "Internal Kavo or system resource";

export type AddressClass =
  | { kind: "empty" }
  | { kind: "internal"; raw: string; reason: string }
  | { kind: "http"; url: string }
  | { kind: "blocked"; raw: string; reason: "Malformed URL" | "Unsupported URL scheme" | "Not a valid URL" };

const BARE_DOMAIN = /^[a-z0-9-]+(\.[a-z0-9-]+)+([/?#].*)?$/i;

export function classifyAddress(text: string): AddressClass {
  const raw = typeof text === "string" ? text.trim() : "";
  if (raw === "") return { kind: "empty" };
  if (isInternalAddress(raw)) return { kind: "internal", raw, reason: INTERNAL_REASON };
  if (/^https?:\/\//i.test(raw)) {
    const url = toOpenableHttpUrl(raw);
    return url ? { kind: "http", url } : { kind: "blocked", raw, reason: "Malformed URL" };
  }
  if (SCHEME_PREFIX.test(raw)) return { kind: "blocked", raw, reason: "Unsupported URL scheme" };
  if (BARE_DOMAIN.test(raw)) {
    const url = toOpenableHttpUrl(`https://${raw}`);
    if (url) return { kind: "http", url };
  }
  return { kind: "blocked", raw, reason: "Not a valid URL" };
}

// --- quarantine of agent pages ---------------------------------------------------

const QUARANTINING: readonly GuardReason[] = ["private_host", "ip_literal", "scheme_not_http", "userinfo_present", "too_long"];

export type QuarantineVerdict = { quarantine: false } | { quarantine: true; reason: GuardReason };

function isBlankPage(url: string): boolean {
  return /^about:blank([?#].*)?$/i.test(url);
}

export function navigationQuarantine(tab: Pick<BrowserTab, "openedBy" | "status">, currentUrl: string | null | undefined): QuarantineVerdict {
  if (tab.openedBy !== "agent" || tab.status === "blocked") return { quarantine: false };
  const current = (currentUrl ?? "").trim();
  if (current === "" || isBlankPage(current)) return { quarantine: false };
  const verdict = checkOpenableUrl(current);
  if (verdict.ok) return { quarantine: false };
  if (verdict.reason === "too_long") {
    const url = parseAbsolute(current);
    if (!url) return { quarantine: true, reason: "too_long" };
    const origin = checkOpenableUrl(`${url.protocol}//${url.host}/`);
    if (origin.ok) return { quarantine: false };
    return { quarantine: true, reason: QUARANTINING.includes(origin.reason) ? origin.reason : "too_long" };
  }
  return QUARANTINING.includes(verdict.reason) ? { quarantine: true, reason: verdict.reason } : { quarantine: false };
}

export function quarantineTab(tab: BrowserTab, url: string, reason: string, now = Date.now()): BrowserTab {
  const { host, path } = splitHostPath(url, "");
  const next: BrowserTab = { ...tab, status: "blocked", tone: reason, fallbackReason: reason, host, path, updatedAt: now };
  delete next.url;
  return next;
}

export function quarantineAuditEntry(url: string, reason: string): PermissionRecord {
  const openable = toOpenableHttpUrl(url);
  const record: PermissionRecord = {
    action: "open_source",
    actor: "agent",
    status: "blocked",
    allowed: false,
    reason,
    domain: openable ? new URL(openable).hostname.toLowerCase() : null,
  };
  if (openable) record.url = openable;
  return record;
}
