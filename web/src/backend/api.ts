// What every client of the backend's HTTP API shares: the base URL, the bearer
// token, and the two ways a client reports failure.
import { BACKEND_BASE_URL } from "../config/buildSettings";

/** The backend base URL, trimmed, without trailing "/"; "" when the setting is empty. */
export function getApiBaseUrl(setting: string = BACKEND_BASE_URL): string {
  return setting.trim().replace(/\/+$/, "");
}

export type TokenSource = () => Promise<string | null | undefined> | string | null | undefined;

let tokenSource: TokenSource = () => null;

/** The sign-in module hands its token getter here. */
export function setKavoTokenSource(source: TokenSource): void {
  tokenSource = source;
}

/** The backend bearer token; null when signed out or when getting it fails. */
export async function getKavoToken(): Promise<string | null> {
  try {
    const token = await tokenSource();
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return null;
  }
}

/**
 * The bearer token as `getKavoToken` reads it, telling a token that could not be had
 * (the sign-in service unreachable, say) from none: "unavailable".
 */
export async function readKavoToken(): Promise<string | null | "unavailable"> {
  try {
    const token = await tokenSource();
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return "unavailable";
  }
}

export const NO_AUTH_CREDENTIAL = "unauthenticated: no auth credential available";

/** The `Authorization` header; throws without a token. */
export async function buildAuthHeaders(): Promise<Record<string, string>> {
  const token = await getKavoToken();
  if (!token) throw new Error(NO_AUTH_CREDENTIAL);
  return { Authorization: `Bearer ${token}` };
}

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export type ApiErrorKind = "unauthenticated" | "network_error" | "auth_expired" | "not_found" | "validation_failed" | "unknown";

export type ApiResult<T, K extends string = ApiErrorKind> =
  | { ok: true; data: T }
  | { ok: false; kind: K | ApiErrorKind; status?: number };

export interface RequestOptions<T, K extends string = never> {
  method?: string;
  /** Sent as JSON. */
  body?: unknown;
  /** Sends the bearer token (default true); without one the request is not made. */
  auth?: boolean;
  /** The data of a 2xx JSON body, or undefined when its shape is wrong. */
  parse: (json: unknown) => T | undefined;
  /** Maps a 400 to "validation_failed" (default false). */
  validation?: boolean;
  /** A client's own error kind for a non-2xx answer, before the shared ones. */
  errorKind?: (status: number, body: unknown) => K | undefined;
  fetchImpl?: FetchLike;
  signal?: AbortSignal;
}

async function readJson(response: Response): Promise<{ ok: true; value: unknown } | { ok: false }> {
  try {
    const text = await response.text();
    if (response.status === 204 && text === "") return { ok: true, value: null };
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function requestInit(options: { method?: string; body?: unknown; signal?: AbortSignal }, auth: Record<string, string>): RequestInit {
  const headers: Record<string, string> = { Accept: "application/json", ...auth };
  const init: RequestInit = { method: options.method ?? "GET", headers };
  if (options.body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(options.body);
  }
  if (options.signal) init.signal = options.signal;
  return init;
}

/** A result client: never throws; answers the data or an error kind. */
export async function requestResult<T, K extends string = never>(
  path: string,
  options: RequestOptions<T, K>,
): Promise<ApiResult<T, K>> {
  let auth: Record<string, string> = {};
  if (options.auth !== false) {
    const token = await getKavoToken();
    if (!token) return { ok: false, kind: "unauthenticated" };
    auth = { Authorization: `Bearer ${token}` };
  }
  const fetchImpl = options.fetchImpl ?? globalThis.fetch;
  let response: Response;
  try {
    response = await fetchImpl(getApiBaseUrl() + path, requestInit(options, auth));
  } catch {
    return { ok: false, kind: "network_error" };
  }
  const status = response.status;
  if (status < 200 || status > 299) {
    const own = options.errorKind ? options.errorKind(status, await readJson(response).then((j) => (j.ok ? j.value : undefined))) : undefined;
    if (own !== undefined) return { ok: false, kind: own, status };
    if (status === 401) return { ok: false, kind: "auth_expired", status };
    if (status === 404) return { ok: false, kind: "not_found", status };
    if (status === 400 && options.validation) return { ok: false, kind: "validation_failed", status };
    return { ok: false, kind: "unknown", status };
  }
  const json = await readJson(response);
  if (!json.ok) return { ok: false, kind: "network_error", status };
  let data: T | undefined;
  try {
    data = options.parse(json.value);
  } catch {
    data = undefined;
  }
  if (data === undefined) return { ok: false, kind: "network_error", status };
  return { ok: true, data };
}

/** A throwing client: headers from `buildAuthHeaders`; a non-2xx answer throws "{client} API error: {status} {statusText}". */
export async function requestOrThrow<T>(
  client: string,
  path: string,
  options: Omit<RequestOptions<T>, "validation" | "errorKind">,
): Promise<T> {
  const auth = options.auth === false ? {} : await buildAuthHeaders();
  const fetchImpl = options.fetchImpl ?? globalThis.fetch;
  const response = await fetchImpl(getApiBaseUrl() + path, requestInit(options, auth));
  if (response.status < 200 || response.status > 299) {
    throw new Error(`${client} API error: ${response.status} ${response.statusText}`);
  }
  const json = await readJson(response);
  const data = json.ok ? options.parse(json.value) : undefined;
  if (data === undefined) throw new Error(`${client} API error: ${response.status} unreadable answer`);
  return data;
}
