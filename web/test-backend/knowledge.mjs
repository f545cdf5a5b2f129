// The fake backend's knowledge: each user's own sources per game (list, add, remove), the
// curated resources of a few games paged by cursor, re-check requests, and what the
// backend remembers (list, forget); with a log of every request and answers a test can force.

const HOUR = 3_600_000;
export const SOURCE_LIMIT = 20;

/** The games the fake knows; the first has enough curated pages for two pages of 50. */
export const KNOWLEDGE_GAMES = [
  { id: "elden-ring", name: "Elden Ring", resources: 60 },
  { id: "hollow-knight", name: "Hollow Knight", resources: 0 },
];

const TYPES = ["official", "wiki", "community", "tool", "forum"];
const STATUSES = ["active", "needs_verification", "stale"];

/** The curated pages of a game, in registry order. */
export function curatedResourcesOf(gameId, now = Date.now()) {
  const game = KNOWLEDGE_GAMES.find((g) => g.id === gameId);
  const out = [];
  for (let n = 1; n <= (game?.resources ?? 0); n++) {
    out.push({
      id: `res-${gameId}-${n}`,
      url: `https://${gameId}.wiki.example/page-${n}`,
      title: `${game.name} page ${n}`,
      sourceType: TYPES[(n - 1) % TYPES.length],
      trustScore: 0.5 + ((n % 5) / 10),
      status: STATUSES[(n - 1) % STATUSES.length],
      lastScrapedAt: new Date(now - n * 24 * HOUR).toISOString(),
    });
  }
  return out;
}

/** What the backend remembers for every user at the start. */
export function seedMemory(now = Date.now()) {
  return {
    notes: [
      { id: "note-1", note_text: "Runs a bleed build with twin katanas.", note_type: "build", confidence: 0.9,
        created_at: new Date(now - 36 * HOUR).toISOString(), game_id: "elden-ring" },
      { id: "note-2", note_text: "Stuck on the Radahn fight.", note_type: "progress", confidence: 0.55,
        created_at: new Date(now - 2 * HOUR).toISOString(), game_id: "elden-ring" },
    ],
    facts: [
      { id: "fact-1", fact_text: "Prefers short spoken answers.", fact_type: "preference", confidence: 0.7,
        created_at: new Date(now - 5 * 24 * HOUR).toISOString(), source_game_id: "elden-ring", source_game_title: "Elden Ring" },
    ],
  };
}

function urlKey(text) {
  try {
    const u = new URL(text);
    const path = u.pathname === "/" ? "" : u.pathname.replace(/\/$/, "");
    return u.host.replace(/^www\./, "") + path + u.search;
  } catch {
    return text.trim();
  }
}

export function createKnowledgeStore({ now = () => Date.now() } = {}) {
  const sources = new Map(); // `${userId}|${gameId}` -> [UserSource]
  const memory = new Map(); // userId -> {notes, facts}
  const reverified = new Set(); // `${gameId}|${url}`
  const forced = [];
  const log = [];
  let nextSource = 0;
  let cursorEpoch = 0;

  const listOf = (userId, gameId) => {
    const key = `${userId}|${gameId}`;
    let list = sources.get(key);
    if (!list) sources.set(key, (list = []));
    return list;
  };
  const memoryOf = (userId) => {
    let m = memory.get(userId);
    if (!m) memory.set(userId, (m = seedMemory(now())));
    return m;
  };
  const takeForced = (route, id) => {
    const at = forced.findIndex((f) => f.route === route && (f.id === undefined || f.id === id));
    return at < 0 ? undefined : forced.splice(at, 1)[0];
  };
  const refused = (f) => ({ status: f.status, body: f.body ?? { error: "forced" } });

  return {
    log,
    /** The next `times` requests of `route` (for one `id` when given) answer `status` with `body`. */
    force(route, status, { times = 1, id, body } = {}) {
      for (let i = 0; i < times; i++) forced.push({ route, status, id, body });
    },
    /** Makes every cursor handed out so far stale. */
    staleCursors() {
      cursorEpoch++;
    },
    sourcesOf: (userId, gameId) => structuredClone(listOf(userId, gameId)),
    memoryOf: (userId) => structuredClone(memoryOf(userId)),
    listSources(userId, gameId) {
      log.push({ method: "GET", route: "sources.list", userId, gameId });
      const f = takeForced("sources.list");
      if (f) return refused(f);
      return { status: 200, body: { sources: structuredClone(listOf(userId, gameId)) } };
    },
    addSource(userId, gameId, body) {
      log.push({ method: "POST", route: "sources.add", userId, gameId, body });
      const f = takeForced("sources.add");
      if (f) return refused(f);
      const url = typeof body?.url === "string" ? body.url.trim() : "";
      let parsed;
      try {
        parsed = new URL(url);
      } catch {
        return { status: 400, body: { error: "invalid_url", reason: "malformed" } };
      }
      if (parsed.protocol !== "https:") return { status: 400, body: { error: "invalid_url", reason: "scheme_not_https" } };
      const list = listOf(userId, gameId);
      const same = list.find((s) => urlKey(s.url) === urlKey(url));
      if (same) return { status: 200, body: { source: structuredClone(same), duplicate: true } };
      if (list.length >= SOURCE_LIMIT) return { status: 409, body: { error: "source_limit_reached", limit: SOURCE_LIMIT } };
      const source = { id: `src-${++nextSource}`, url, host: parsed.host };
      if (typeof body.title === "string" && body.title.trim() !== "") source.title = body.title.trim();
      if (body.origin === "used_page") source.origin = "used_page";
      list.unshift(source);
      return { status: 201, body: { source: structuredClone(source), duplicate: false } };
    },
    removeSource(userId, gameId, id) {
      log.push({ method: "DELETE", route: "sources.remove", userId, gameId, id });
      const f = takeForced("sources.remove", id);
      if (f) return refused(f);
      const list = listOf(userId, gameId);
      const at = list.findIndex((s) => s.id === id);
      if (at < 0) return { status: 404, body: { error: "not_found" } };
      list.splice(at, 1);
      return { status: 200, body: {} };
    },
    resources(gameId, query) {
      log.push({ method: "GET", route: "resources", gameId, query });
      const f = takeForced("resources");
      if (f) return refused(f);
      const all = curatedResourcesOf(gameId, now());
      let offset = 0;
      const cursor = query.get("cursor");
      if (cursor !== null) {
        const m = /^(\d+)\.(\d+)$/.exec(cursor);
        if (!m || Number(m[1]) !== cursorEpoch) return { status: 400, body: { error: "invalid_cursor" } };
        offset = Number(m[2]);
      }
      const limit = query.has("limit") ? Math.max(1, Number(query.get("limit")) || 1) : all.length;
      const page = all.slice(offset, offset + limit);
      const curation = query.get("include_status") === "curation";
      const items = page.map((r) => (curation ? r : { id: r.id, url: r.url, title: r.title, sourceType: r.sourceType, trustScore: r.trustScore }));
      const end = offset + page.length;
      return { status: 200, body: { sources: items, count: all.length, nextCursor: end < all.length ? `${cursorEpoch}.${end}` : null } };
    },
    reverify(userId, gameId, body) {
      log.push({ method: "POST", route: "reverify", userId, gameId, body });
      const f = takeForced("reverify");
      if (f) return refused(f);
      const url = typeof body?.url === "string" ? body.url : "";
      if (!curatedResourcesOf(gameId, now()).some((r) => r.url === url)) return { status: 404, body: { error: "not_found" } };
      const key = `${gameId}|${url}`;
      const already = reverified.has(key);
      reverified.add(key);
      return { status: 202, body: { queued: true, already } };
    },
    listMemory(userId, gameId) {
      log.push({ method: "GET", route: "memory.list", userId, gameId });
      const f = takeForced("memory.list");
      if (f) return refused(f);
      const m = memoryOf(userId);
      const notes = gameId ? m.notes.filter((n) => n.game_id === gameId) : m.notes;
      return { status: 200, body: structuredClone({ notes, facts: m.facts }) };
    },
    forgetMemory(userId, scope, id) {
      log.push({ method: "DELETE", route: "memory.remove", userId, scope, id });
      const f = takeForced("memory.remove", id);
      if (f) return refused(f);
      const m = memoryOf(userId);
      const list = scope === "l2" ? m.notes : scope === "l1" ? m.facts : [];
      const at = list.findIndex((e) => e.id === id);
      if (at < 0) return { status: 404, body: { error: "not_found" } };
      list.splice(at, 1);
      return { status: 200, body: {} };
    },
  };
}

/**
 * The knowledge routes for the server's table of exact routes, and in `matchers` one that
 * answers a game's paths for any game id. A path that names a source or a memory item is
 * entered into `table()` (that same table) once the item exists; a path of nothing known is
 * the server's 404. The store is `state.knowledge`.
 */
export function knowledgeRoutes({ userOf, send, readBody, table, state, store = createKnowledgeStore(), matchers = [] }) {
  if (state) state.knowledge = store;
  const signedIn = (handler) => async (req, res, ...rest) => {
    const user = userOf(req);
    if (!user) return send(res, 401, { error: "unauthenticated" });
    return handler(req, res, user, ...rest);
  };
  const answer = (res, { status, body }) => send(res, status, body);
  const entered = new Set();
  const enter = (key, handler) => {
    if (entered.has(key)) return;
    entered.add(key);
    table()[key] = handler;
  };
  const enterSource = (gameId, id) =>
    enter(`DELETE /api/me/games/${encodeURIComponent(gameId)}/sources/${encodeURIComponent(id)}`, signedIn(async (_req, res, user) =>
      answer(res, store.removeSource(user.id, gameId, id)),
    ));
  const enterMemory = (scope, id) =>
    enter(`DELETE /api/me/memory/${scope}/${encodeURIComponent(id)}`, signedIn(async (_req, res, user) =>
      answer(res, store.forgetMemory(user.id, scope, id)),
    ));
  queueMicrotask(() => {
    const seeded = seedMemory();
    seeded.notes.forEach((n) => enterMemory("l2", n.id));
    seeded.facts.forEach((f) => enterMemory("l1", f.id));
  });

  const routes = {
    "GET /api/me/memory": signedIn(async (req, res, user) => {
      const gameId = new URL(req.url ?? "/", "http://127.0.0.1").searchParams.get("game_id");
      answer(res, store.listMemory(user.id, gameId));
    }),
    "GET /__control/knowledge": async (_req, res) => send(res, 200, store.log),
    "POST /__control/knowledge/force": async (req, res) => {
      const body = await readBody(req);
      store.force(String(body?.route), Number(body?.status), {
        times: Number(body?.times ?? 1),
        id: typeof body?.id === "string" ? body.id : undefined,
        body: body?.body,
      });
      send(res, 200, {});
    },
    "POST /__control/knowledge/stale-cursors": async (_req, res) => {
      store.staleCursors();
      send(res, 200, {});
    },
  };
  // Any game's paths: the backend knows every game of the catalogue, not only those with pages here.
  const gamePaths = [
    ["GET", /^\/api\/me\/games\/([^/]+)\/sources$/, (gameId) => signedIn(async (_req, res, user) => answer(res, store.listSources(user.id, gameId)))],
    ["POST", /^\/api\/me\/games\/([^/]+)\/sources$/, (gameId) => signedIn(async (req, res, user) => {
      const got = store.addSource(user.id, gameId, await readBody(req));
      if (got.status < 300) enterSource(gameId, got.body.source.id);
      answer(res, got);
    })],
    ["POST", /^\/api\/me\/games\/([^/]+)\/resources\/reverify$/, (gameId) => signedIn(async (req, res, user) =>
      answer(res, store.reverify(user.id, gameId, await readBody(req))),
    )],
    ["GET", /^\/api\/public\/games\/([^/]+)\/resources$/, (gameId) => async (req, res) =>
      answer(res, store.resources(gameId, new URL(req.url ?? "/", "http://127.0.0.1").searchParams))],
  ];
  matchers.push((method, path) => {
    for (const [m, pattern, handler] of gamePaths) {
      const found = method === m ? pattern.exec(path) : null;
      if (!found) continue;
      let gameId;
      try {
        gameId = decodeURIComponent(found[1]);
      } catch {
        return undefined;
      }
      return handler(gameId);
    }
    return undefined;
  });
  return routes;
}
