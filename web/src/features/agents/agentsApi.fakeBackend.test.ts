// The agents clients against the loopback fake backend: what it serves is what the
// clients read, ids travel percent-encoded, and failures carry the clients' texts.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import type { AgentCreateRequest } from "./agentModel";
import { createAgent, deleteAgent, duplicateAgent, fetchVoiceSampleUrl, listAgentPresets, listAgents, listVoices, updateAgent } from "./agentsApi";

let backend: FakeBackend;
let token = "";
let urls: string[] = [];

const fetchImpl = (url: string, init?: RequestInit) => {
  urls.push(url);
  return fetch(backend.url + url.slice(getApiBaseUrl().length), init);
};
const opts = { fetchImpl };

beforeAll(async () => {
  backend = await startFakeBackend();
  backend.state.tickets.set("ticket-agents", "user_test_1");
  const signIn = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-agents" }) });
  token = ((await signIn.json()) as { token: string }).token;
});
afterAll(() => backend.close());
beforeEach(() => {
  urls = [];
  setKavoTokenSource(() => token);
});

const request: AgentCreateRequest = {
  name: "Healer",
  description: null,
  aliases: ["heals"],
  voiceProvider: "fake-tts",
  voiceId: "amber-v1",
  personaMode: "Beginner",
  responseMode: "Guided",
  overlayVisuals: {},
  gameId: null,
  gameTitle: null,
  promptMd: "",
  responseStyleMd: "",
  personaStyleMd: "",
  personalityMd: "",
};

const control = async (path: string, body?: unknown) =>
  fetch(backend.url + path, { method: body === undefined ? "GET" : "POST", body: body === undefined ? undefined : JSON.stringify(body) });

describe("agents clients", () => {
  it("create, change, duplicate and delete reach the list the backend serves", async () => {
    const id = await createAgent(request, opts);
    await updateAgent(id, { name: "Medic" }, opts);
    const copy = await duplicateAgent(id, opts);
    let list = await listAgents(opts);
    expect(list.slice(0, 2).map((a) => [a.id, a.name])).toEqual([
      [copy, "Medic (copy)"],
      [id, "Medic"],
    ]);
    expect(list.find((a) => a.id === id)).toMatchObject({ aliases: ["heals"], voiceId: "amber-v1", personaMode: "Beginner", gameId: null });
    await deleteAgent(copy, opts);
    list = await listAgents(opts);
    expect(list.some((a) => a.id === copy)).toBe(false);
  });

  it("puts ids into paths percent-encoded", async () => {
    await expect(updateAgent("../sessions/x?y=1#z", { name: "n" }, opts)).rejects.toThrow("agents API error: 404");
    await expect(duplicateAgent("a/b", opts)).rejects.toThrow("agents API error: 404");
    await expect(fetchVoiceSampleUrl("amber/../../x", opts)).rejects.toThrow("fetchVoiceSampleUrl: server returned 404");
    expect(urls.map((u) => u.slice(getApiBaseUrl().length))).toEqual([
      "/api/me/agents/..%2Fsessions%2Fx%3Fy%3D1%23z",
      "/api/me/agents/a%2Fb/duplicate",
      "/api/voice-catalog/amber%2F..%2F..%2Fx/sample",
    ]);
  });

  it("reads templates and voices, and a voice's sample as a WAV object URL", async () => {
    expect((await listAgentPresets(opts)).map((p) => p.name)).toEqual(["Kavo", "Echo", "Raid Coach"]);
    const voices = await listVoices(opts);
    expect(voices[0]).toEqual({ id: "amber", provider: "fake-tts", voiceId: "amber-v1", displayName: "Amber", description: "Warm and calm", sampleUrl: null });
    const url = await fetchVoiceSampleUrl("amber", opts);
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    URL.revokeObjectURL(url);
    expect(new TextDecoder().decode(bytes.slice(0, 4))).toBe("RIFF");
  });

  it.each([
    ["list", "GET", () => listAgents(opts), "agents API error: 500 Internal Server Error"],
    ["change", "PATCH", () => updateAgent("agent-scout", { name: "x" }, opts), "agents API error: 503 Service Unavailable"],
  ])("a forced failure of %s throws the status line", async (_n, method, call, text) => {
    await control("/__control/agents/force", { method, status: Number(text.split(" ")[3]) });
    await expect(call()).rejects.toThrow(text);
  });

  it("the voice catalogue's own failure texts", async () => {
    await expect(listVoices({ fetchImpl: () => Promise.reject(new TypeError("offline")) })).rejects.toThrow("listVoices: network error");
    await expect(listVoices({ fetchImpl: async () => new Response("nope", { status: 502, statusText: "Bad Gateway" }) })).rejects.toThrow(
      "listVoices: server returned 502 Bad Gateway",
    );
    await expect(listVoices({ fetchImpl: async () => new Response("{", { status: 200 }) })).rejects.toThrow("listVoices: failed to parse JSON response");
  });
});
