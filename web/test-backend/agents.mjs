// The fake backend's agents: each user's own agents (list, create, change, delete,
// duplicate), the agent templates, the voice catalogue with a short WAV sample per
// voice, a log of every agents request and answers a test can force.

/** The templates every user sees. */
export const AGENT_PRESETS = [
  { id: "preset-kavo", name: "Kavo", personaMode: "Tactical", responseMode: "Short", aliases: ["kavo"], voiceProvider: "", voiceId: "" },
  { id: "preset-echo", name: "Echo", personaMode: "Concise", responseMode: "Short", aliases: ["echo"], voiceProvider: "", voiceId: "" },
  {
    id: "preset-coach",
    name: "Raid Coach",
    personaMode: "Beginner",
    responseMode: "Guided",
    aliases: ["coach"],
    voiceProvider: "fake-tts",
    voiceId: "amber-v1",
    promptMd: "# Role\nYou coach the raid.",
    personalityMd: "Patient and upbeat.",
  },
];

export const VOICES = [
  { id: "amber", provider: "fake-tts", voiceId: "amber-v1", displayName: "Amber", description: "Warm and calm", sampleUrl: null },
  { id: "flint", provider: "fake-tts", voiceId: "flint-v1", displayName: "Flint", description: "", sampleUrl: null },
];

/** 0.25 s of a 440 Hz tone: 16-bit mono PCM at 16000 Hz in a WAV file. */
export function sampleWav(seconds = 0.25, rate = 16000) {
  const samples = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0, "ascii");
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8, "ascii");
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36, "ascii");
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return wav;
}

function baseAgent(fields) {
  return {
    description: null,
    aliases: [],
    voiceProvider: "",
    voiceId: "",
    personaMode: "Tactical",
    responseMode: "Short",
    overlayVisuals: {},
    characterVisual: null,
    gameId: null,
    gameTitle: null,
    promptMd: "",
    responseStyleMd: "",
    personaStyleMd: "",
    personalityMd: "",
    ...fields,
  };
}

/** The agents every user starts with. */
export function seedAgents() {
  return [
    baseAgent({ id: "agent-scout", name: "Scout", aliases: ["scout"] }),
    baseAgent({ id: "agent-raid", name: "Raid Lead", aliases: ["lead"], gameId: "elden-ring", gameTitle: "Elden Ring" }),
  ];
}

const EDITABLE = new Set([
  "name", "description", "aliases", "voiceProvider", "voiceId", "voiceSpeed", "personaMode", "responseMode",
  "overlayVisuals", "characterVisual", "gameId", "gameTitle", "promptMd", "responseStyleMd", "personaStyleMd", "personalityMd",
]);

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);

export function createAgentStore() {
  const byUser = new Map();
  const forced = [];
  const log = [];
  let next = 0;

  const listOf = (userId) => {
    let list = byUser.get(userId);
    if (!list) byUser.set(userId, (list = seedAgents()));
    return list;
  };
  const takeForced = (method) => {
    const at = forced.findIndex((f) => f.method === method);
    return at < 0 ? undefined : forced.splice(at, 1)[0];
  };
  const forcedAnswer = (method) => {
    const f = takeForced(method);
    return f && { status: f.status, body: { error: "forced" } };
  };
  const picked = (body) => Object.fromEntries(Object.entries(body).filter(([k]) => EDITABLE.has(k)));

  return {
    log,
    /** The next `times` agents requests of `method` answer `status`. */
    force(method, status, times = 1) {
      for (let i = 0; i < times; i++) forced.push({ method, status });
    },
    list(userId) {
      log.push({ method: "GET", userId });
      return forcedAnswer("GET") ?? { status: 200, body: { agents: structuredClone(listOf(userId)) } };
    },
    create(userId, body) {
      log.push({ method: "POST", userId, body });
      const f = forcedAnswer("POST");
      if (f) return f;
      if (!isObject(body) || typeof body.name !== "string" || body.name.trim() === "") return { status: 400, body: { error: "name required" } };
      const agent = baseAgent({ ...picked(body), id: `agent-${++next}` });
      listOf(userId).unshift(agent);
      return { status: 201, body: structuredClone(agent) };
    },
    patch(userId, id, body) {
      log.push({ method: "PATCH", userId, id, body });
      const f = forcedAnswer("PATCH");
      if (f) return f;
      if (!isObject(body)) return { status: 400, body: { error: "object required" } };
      const agent = listOf(userId).find((a) => a.id === id);
      if (!agent) return { status: 404, body: { error: "agent_not_found" } };
      Object.assign(agent, picked(body));
      return { status: 200, body: structuredClone(agent) };
    },
    remove(userId, id) {
      log.push({ method: "DELETE", userId, id });
      const f = forcedAnswer("DELETE");
      if (f) return f;
      const list = listOf(userId);
      const at = list.findIndex((a) => a.id === id);
      if (at < 0) return { status: 404, body: { error: "agent_not_found" } };
      list.splice(at, 1);
      return { status: 200, body: {} };
    },
    duplicate(userId, id) {
      log.push({ method: "DUPLICATE", userId, id });
      const f = forcedAnswer("DUPLICATE");
      if (f) return f;
      const list = listOf(userId);
      const agent = list.find((a) => a.id === id);
      if (!agent) return { status: 404, body: { error: "agent_not_found" } };
      const copy = { ...structuredClone(agent), id: `agent-${++next}`, name: `${agent.name} (copy)` };
      list.unshift(copy);
      return { status: 201, body: structuredClone(copy) };
    },
    agents: (userId) => structuredClone(listOf(userId)),
  };
}

const itemPaths = (id) => {
  const path = `/api/me/agents/${encodeURIComponent(id)}`;
  return { PATCH: `PATCH ${path}`, DELETE: `DELETE ${path}`, DUPLICATE: `POST ${path}/duplicate` };
};

/**
 * The agents routes for the server's table of exact routes. One agent's paths are
 * entered into `table()` (that same table) for each agent there is, once the table
 * exists; a path of no agent is the server's 404.
 */
export function agentRoutes({ userOf, send, readBody, table, store = createAgentStore() }) {
  const signedIn = (handler) => async (req, res, ...rest) => {
    const user = userOf(req);
    if (!user) return send(res, 401, { error: "unauthenticated" });
    return handler(req, res, user, ...rest);
  };
  const answer = (res, { status, body }) => send(res, status, body);
  const entered = new Set();
  const enter = (id) => {
    if (entered.has(id)) return;
    entered.add(id);
    const keys = itemPaths(id);
    const routes = table();
    routes[keys.PATCH] = signedIn(async (req, res, user) => answer(res, store.patch(user.id, id, await readBody(req))));
    routes[keys.DELETE] = signedIn(async (_req, res, user) => answer(res, store.remove(user.id, id)));
    routes[keys.DUPLICATE] = signedIn(async (_req, res, user) => {
      const got = store.duplicate(user.id, id);
      if (got.status < 300) enter(got.body.id);
      answer(res, got);
    });
  };
  queueMicrotask(() => seedAgents().forEach((a) => enter(a.id)));
  const wav = sampleWav();
  const routes = {
    "GET /api/me/agents": signedIn(async (_req, res, user) => answer(res, store.list(user.id))),
    "POST /api/me/agents": signedIn(async (req, res, user) => {
      const got = store.create(user.id, await readBody(req));
      if (got.status < 300) enter(got.body.id);
      answer(res, got);
    }),
    "GET /api/agent-presets": signedIn(async (_req, res) => send(res, 200, { presets: structuredClone(AGENT_PRESETS) })),
    "GET /api/voice-catalog": signedIn(async (_req, res) => send(res, 200, { voices: structuredClone(VOICES) })),
    "GET /__control/agents": async (_req, res) => send(res, 200, store.log),
    "POST /__control/agents/force": async (req, res) => {
      const body = await readBody(req);
      store.force(String(body?.method), Number(body?.status), Number(body?.times ?? 1));
      send(res, 200, {});
    },
  };
  for (const voice of VOICES) {
    routes[`GET /api/voice-catalog/${encodeURIComponent(voice.id)}/sample`] = signedIn(async (_req, res) => {
      res.writeHead(200, { "Access-Control-Allow-Origin": "*", "Content-Type": "audio/wav", "Content-Length": wav.length });
      res.end(wav);
    });
  }
  return routes;
}
