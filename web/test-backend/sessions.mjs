// The fake backend's copy of each user's session list, seeded with a few sessions so
// the hub has something to show: list, archive (PATCH) and delete, with answers a
// test can force (e.g. a delete answered 500).

const HOUR = 3_600_000;

/** The sessions every user starts with, as if made on another machine. */
export function seedSessions(now = Date.now()) {
  return [
    { session_id: "seed-session-1", game_id: null, game_name: null, agent_id: null, agent_name: null,
      archived: false, created_at: now - 26 * HOUR, updated_at: now - 2 * HOUR },
    { session_id: "seed-session-2", game_id: null, game_name: null, agent_id: null, agent_name: null,
      archived: false, created_at: now - 50 * HOUR, updated_at: now - 25 * HOUR },
    { session_id: "seed-session-3", game_id: null, game_name: null, agent_id: null, agent_name: null,
      archived: true, created_at: now - 200 * HOUR, updated_at: now - 190 * HOUR },
  ];
}

export function createSessionListStore({ now = () => Date.now() } = {}) {
  const byUser = new Map();
  const forced = [];
  const log = [];

  const listOf = (userId) => {
    let list = byUser.get(userId);
    if (!list) byUser.set(userId, (list = seedSessions(now())));
    return list;
  };
  const takeForced = (method) => {
    const at = forced.findIndex((f) => f.method === method);
    return at < 0 ? undefined : forced.splice(at, 1)[0];
  };
  // Logs the request with the status it was answered with.
  const logged = (entry, answer) => {
    log.push(entry);
    const result = answer();
    entry.status = result.status;
    return result;
  };

  return {
    log,
    /** The next `times` requests of `method` ("GET", "PATCH", "DELETE") answer `status`. */
    force(method, status, times = 1) {
      for (let i = 0; i < times; i++) forced.push({ method, status });
    },
    list(userId) {
      return logged({ method: "GET", userId }, () => {
        const f = takeForced("GET");
        if (f) return { status: f.status, body: { error: "forced" } };
        return { status: 200, body: { sessions: structuredClone(listOf(userId)) } };
      });
    },
    patch(userId, id, body) {
      return logged({ method: "PATCH", userId, id, body }, () => patchOne(userId, id, body));
    },
    remove(userId, id) {
      return logged({ method: "DELETE", userId, id }, () => removeOne(userId, id));
    },
  };

  function patchOne(userId, id, body) {
    const f = takeForced("PATCH");
    if (f) return { status: f.status, body: { error: "forced" } };
    if (body === null || typeof body !== "object" || typeof body.archived !== "boolean")
      return { status: 400, body: { error: "archived must be a boolean" } };
    const session = listOf(userId).find((s) => s.session_id === id);
    if (!session) return { status: 404, body: { error: "session_not_found" } };
    session.archived = body.archived;
    session.updated_at = now();
    return { status: 200, body: { session: structuredClone(session) } };
  }

  function removeOne(userId, id) {
    const f = takeForced("DELETE");
    if (f) return { status: f.status, body: { error: "forced" } };
    const list = listOf(userId);
    const at = list.findIndex((s) => s.session_id === id);
    if (at < 0) return { status: 404, body: { error: "session_not_found" } };
    list.splice(at, 1);
    return { status: 200, body: {} };
  }
}

const ITEM = /^\/api\/me\/sessions\/([^/]+)$/;

/** The routes over `store`: exact ones, and `match(method, path)` for one session's path. */
export function sessionRoutes({ store, userOf, send, readBody }) {
  const signedIn = (handler) => async (req, res, ...rest) => {
    const user = userOf(req);
    if (!user) return send(res, 401, { error: "unauthenticated" });
    return handler(req, res, user, ...rest);
  };
  const answer = (res, { status, body }) => send(res, status, body);
  const item = {
    PATCH: signedIn(async (req, res, user, id) => answer(res, store.patch(user.id, id, await readBody(req)))),
    DELETE: signedIn(async (_req, res, user, id) => answer(res, store.remove(user.id, id))),
  };
  return {
    routes: {
      "GET /api/me/sessions": signedIn(async (_req, res, user) => answer(res, store.list(user.id))),
      "GET /__control/sessions": async (_req, res) => send(res, 200, store.log),
      "POST /__control/sessions/force": async (req, res) => {
        const body = await readBody(req);
        store.force(String(body?.method), Number(body?.status), Number(body?.times ?? 1));
        send(res, 200, {});
      },
    },
    match(method, path) {
      const m = ITEM.exec(path);
      const handler = m && item[method];
      if (!handler) return undefined;
      let id;
      try {
        id = decodeURIComponent(m[1]);
      } catch {
        return undefined;
      }
      return (req, res) => handler(req, res, id);
    },
  };
}
