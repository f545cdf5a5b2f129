// The backend's agents, agent templates and voice catalogue. Ids come from the
// backend or from synced data, so each is percent-encoded into its path.
import { buildAuthHeaders, getApiBaseUrl, requestOrThrow, type FetchLike } from "../../backend/api";
import {
  readAgentPreset,
  readAgentRecord,
  readVoiceOption,
  type AgentCreateRequest,
  type AgentPatch,
  type AgentPreset,
  type AgentRecord,
  type VoiceOption,
} from "./agentModel";

export interface ApiOptions {
  fetchImpl?: FetchLike;
}

const item = (id: string) => `/api/me/agents/${encodeURIComponent(id)}`;

function agentsApiFetch<T>(path: string, parse: (json: unknown) => T | undefined, init: { method?: string; body?: unknown } & ApiOptions = {}): Promise<T> {
  return requestOrThrow("agents", path, { ...init, parse });
}

const listOf = <T>(json: unknown, member: string, read: (v: unknown) => T | undefined): T[] | undefined => {
  const list = (json as Record<string, unknown> | null)?.[member];
  if (!Array.isArray(list)) return undefined;
  return list.map(read).filter((x): x is T => x !== undefined);
};

const idOf = (json: unknown): string | undefined => {
  const id = (json as { id?: unknown } | null)?.id;
  return typeof id === "string" && id !== "" ? id : undefined;
};

export function listAgents(options: ApiOptions = {}): Promise<AgentRecord[]> {
  return agentsApiFetch("/api/me/agents", (json) => listOf(json, "agents", readAgentRecord), options);
}

/** Creates an agent; answers the new id. */
export function createAgent(request: AgentCreateRequest, options: ApiOptions = {}): Promise<string> {
  return agentsApiFetch("/api/me/agents", idOf, { ...options, method: "POST", body: request });
}

export async function updateAgent(id: string, patch: AgentPatch, options: ApiOptions = {}): Promise<void> {
  await agentsApiFetch(item(id), (json) => json ?? {}, { ...options, method: "PATCH", body: patch });
}

export async function deleteAgent(id: string, options: ApiOptions = {}): Promise<void> {
  await agentsApiFetch(item(id), (json) => json ?? {}, { ...options, method: "DELETE" });
}

/** Duplicates an agent; answers the copy's id. */
export function duplicateAgent(id: string, options: ApiOptions = {}): Promise<string> {
  return agentsApiFetch(`${item(id)}/duplicate`, idOf, { ...options, method: "POST" });
}

export function listAgentPresets(options: ApiOptions = {}): Promise<AgentPreset[]> {
  return agentsApiFetch("/api/agent-presets", (json) => listOf(json, "presets", readAgentPreset), options);
}

export async function listVoices(options: ApiOptions = {}): Promise<VoiceOption[]> {
  const fetchImpl = options.fetchImpl ?? globalThis.fetch;
  const headers = { Accept: "application/json", ...(await buildAuthHeaders()) };
  let response: Response;
  try {
    response = await fetchImpl(getApiBaseUrl() + "/api/voice-catalog", { method: "GET", headers });
  } catch {
    throw new Error("listVoices: network error");
  }
  if (!response.ok) throw new Error(`listVoices: server returned ${response.status} ${response.statusText}`);
  let json: unknown;
  try {
    json = await response.json();
  } catch {
    throw new Error("listVoices: failed to parse JSON response");
  }
  return listOf(json, "voices", readVoiceOption) ?? [];
}

/** The voice's sample as an object URL; the caller revokes it. */
export async function fetchVoiceSampleUrl(id: string, options: ApiOptions = {}): Promise<string> {
  const fetchImpl = options.fetchImpl ?? globalThis.fetch;
  const headers = { Accept: "audio/wav", ...(await buildAuthHeaders()) };
  let response: Response;
  try {
    response = await fetchImpl(`${getApiBaseUrl()}/api/voice-catalog/${encodeURIComponent(id)}/sample`, { method: "GET", headers });
  } catch {
    throw new Error("fetchVoiceSampleUrl: network error");
  }
  if (!response.ok) throw new Error(`fetchVoiceSampleUrl: server returned ${response.status}`);
  return URL.createObjectURL(await response.blob());
}

/** Plays `url` through a new audio element of the page; a refused start is ignored. */
export function playVoiceSample(url: string): HTMLAudioElement {
  const audio = new Audio(url);
  try {
    void Promise.resolve(audio.play()).catch(() => {});
  } catch {
    // Nothing plays; the caller still stops and revokes.
  }
  return audio;
}
