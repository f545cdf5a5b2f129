// The fake backend's per-user stores: the client-state entries (`version` and
// `updated_at` per key, conflicts by version), the profile, wallet and
// subscription, older conversation turns for `session.history.request`, and
// answers a test can force (404, 410, 413, 500, ...). `createClientStateStore`
// works without a server, so unit tests can put it behind an injected fetch.

/** A store of client-state entries per user; `now` gives `updated_at`. */
export function createClientStateStore({ now = () => Date.now(), maxEntryBytes = 64 * 1024 } = {}) {
  const byUser = new Map();
  const forced = [];
  const log = [];

  const entries = (userId) => {
    let m = byUser.get(userId);
    if (!m) byUser.set(userId, (m = new Map()));
    return m;
  };
  const wire = (key, e) => ({ key, value: e.value, version: e.version, updated_at: e.updated_at });

  /** The next `times` requests of `method` ("GET" or "PUT") answer `status` with `body`. */
  function force(method, status, body = { error: "forced" }, times = 1) {
    for (let i = 0; i < times; i++) forced.push({ method, status, body });
  }

  function takeForced(method) {
    const at = forced.findIndex((f) => f.method === method);
    return at < 0 ? undefined : forced.splice(at, 1)[0];
  }

  /** Sets a user's entry as another machine would have pushed it. */
  function seed(userId, key, value, version = 1, updatedAt = now()) {
    entries(userId).set(key, { value: structuredClone(value), version, updated_at: updatedAt });
  }

  function get(userId) {
    log.push({ method: "GET", userId });
    const f = takeForced("GET");
    if (f) return { status: f.status, body: f.body };
    return { status: 200, body: { entries: [...entries(userId)].map(([k, e]) => wire(k, e)) } };
  }

  function put(userId, body) {
    log.push({ method: "PUT", userId, body: structuredClone(body ?? null) });
    const f = takeForced("PUT");
    if (f) return { status: f.status, body: f.body };
    if (!body || !Array.isArray(body.entries)) return { status: 400, body: { error: "entries_required" } };
    for (const entry of body.entries) {
      if (typeof entry?.key !== "string" || typeof entry.version !== "number") return { status: 422, body: { error: "bad_entry" } };
      if (JSON.stringify(entry.value ?? null).length > maxEntryBytes) return { status: 413, body: { key: entry.key } };
    }
    const store = entries(userId);
    const results = body.entries.map((entry) => {
      const current = store.get(entry.key);
      if (current && current.version !== entry.version) {
        return { key: entry.key, status: "rejected_conflict", server_entry: { value: current.value, version: current.version, updated_at: current.updated_at } };
      }
      const next = {
        value: structuredClone(entry.value ?? null),
        version: (current?.version ?? 0) + 1,
        updated_at: Math.max(now(), (current?.updated_at ?? 0) + 1),
      };
      store.set(entry.key, next);
      return { key: entry.key, status: "accepted", server_entry: { value: next.value, version: next.version, updated_at: next.updated_at } };
    });
    return { status: 200, body: { results } };
  }

  return {
    get,
    put,
    force,
    takeForced,
    seed,
    /** Every request so far: {method, userId, body?}. */
    log,
    entry: (userId, key) => {
      const e = byUser.get(userId)?.get(key);
      return e ? structuredClone(e) : undefined;
    },
    snapshot: () => Object.fromEntries([...byUser].map(([u, m]) => [u, Object.fromEntries([...m].map(([k, e]) => [k, e]))])),
  };
}

function profileOf(user, account) {
  return {
    id: user.id,
    email: user.email ?? null,
    display_name: account.display_name ?? user.full_name ?? null,
    avatar_url: user.image_url ?? null,
    plan_id: "free",
    subscription_status: null,
    country: account.country ?? null,
    language_preference: account.language_preference ?? null,
    marketing_consent: account.marketing_consent ?? null,
    created_at: "2026-01-01T00:00:00Z",
  };
}

const WALLET = {
  plan_balance: 0,
  pack_balance: 0,
  free_daily_balance: 50,
  plan_balance_resets_at: null,
  free_daily_resets_at: null,
  pack_expires_at: null,
  updated_at: null,
};

const PATCHABLE = {
  display_name: (v) => v === null || typeof v === "string",
  country: (v) => v === null || typeof v === "string",
  language_preference: (v) => v === null || typeof v === "string",
  marketing_consent: (v) => v === null || typeof v === "boolean",
};

/**
 * The routes of these stores for server.mjs: the client state, the account
 * endpoints and their __control helpers. `state` is the server's live state;
 * this adds `clientState`, `accounts` and `history` to it.
 */
export function clientStateRoutes({ state, userOf, send, readBody }) {
  state.clientState = createClientStateStore();
  // userId -> {display_name?, country?, language_preference?, marketing_consent?}
  state.accounts = new Map();
  // The older turns every session.history.request is answered with: {turns, has_more}.
  state.history = { turns: [], has_more: false };
  const account = (id) => {
    let a = state.accounts.get(id);
    if (!a) state.accounts.set(id, (a = {}));
    return a;
  };
  const signedIn = (handler) => async (req, res) => {
    const user = userOf(req);
    if (!user) return send(res, 401, { error: "unauthenticated" });
    return handler(req, res, user);
  };
  const answer = (res, { status, body }) => send(res, status, body);

  return {
    "GET /api/me/client-state": signedIn(async (_req, res, user) => answer(res, state.clientState.get(user.id))),
    "PUT /api/me/client-state": signedIn(async (req, res, user) => answer(res, state.clientState.put(user.id, await readBody(req)))),
    "GET /api/me": signedIn(async (_req, res, user) => {
      const f = state.clientState.takeForced("GET /api/me");
      if (f) return send(res, f.status, f.body);
      send(res, 200, { profile: profileOf(user, account(user.id)), wallet: WALLET });
    }),
    "PATCH /api/me": signedIn(async (req, res, user) => {
      const body = await readBody(req);
      if (typeof body !== "object" || body === null) return send(res, 400, { error: "body_required" });
      const fields = Object.keys(body);
      if (fields.length === 0 || fields.some((f) => !PATCHABLE[f] || !PATCHABLE[f](body[f]))) return send(res, 400, { error: "invalid_patch" });
      Object.assign(account(user.id), body);
      send(res, 200, { profile: profileOf(user, account(user.id)) });
    }),
    "GET /api/me/wallet": signedIn(async (_req, res) => send(res, 200, { wallet: WALLET })),
    "GET /api/me/subscription": signedIn(async (_req, res) => send(res, 200, { subscription: null })),
    "GET /__control/client-state": async (_req, res) =>
      send(res, 200, { entries: state.clientState.snapshot(), requests: state.clientState.log }),
    // {method, status, body?, times?}: the next requests of that method answer so
    // ("GET" or "PUT" of the client state, or "GET /api/me" for the profile).
    "POST /__control/client-state/force": async (req, res) => {
      const b = (await readBody(req)) ?? {};
      state.clientState.force(b.method, b.status, b.body, b.times ?? 1);
      send(res, 200, {});
    },
    // {id, email?, full_name?, ticket}: one more user, signed in with the ticket.
    "POST /__control/users": async (req, res) => {
      const b = (await readBody(req)) ?? {};
      if (typeof b.id !== "string" || typeof b.ticket !== "string") return send(res, 400, { error: "id_and_ticket_required" });
      state.users.set(b.id, {
        id: b.id,
        email: b.email ?? null,
        full_name: b.full_name ?? null,
        username: null,
        image_url: null,
        alpha: { status: 200, body: { has_access: true, reason: "accepted" } },
      });
      state.tickets.set(b.ticket, b.id);
      send(res, 200, {});
    },
    // {ticket, user_id}: a fresh one-time ticket for a known user.
    "POST /__control/tickets": async (req, res) => {
      const b = (await readBody(req)) ?? {};
      if (typeof b.ticket !== "string" || !state.users.has(b.user_id)) return send(res, 400, { error: "unknown_user" });
      state.tickets.set(b.ticket, b.user_id);
      send(res, 200, {});
    },
    // {turns, has_more}: the answer to every later session.history.request.
    "POST /__control/history": async (req, res) => {
      const b = (await readBody(req)) ?? {};
      state.history = { turns: Array.isArray(b.turns) ? b.turns : [], has_more: b.has_more === true };
      send(res, 200, {});
    },
  };
}

/** Answers the control frames these stores know; other frames are left alone. */
export function clientStateFrame(state, frame, sendText) {
  if (frame?.type !== "session.history.request" || !state.history) return;
  const before = typeof frame.before_turn_index === "number" ? frame.before_turn_index : Number.MAX_SAFE_INTEGER;
  const limit = typeof frame.limit === "number" ? frame.limit : 25;
  const older = state.history.turns.filter((t) => t.turn_index < before).slice(-limit);
  sendText({ type: "session.history", session_id: frame.session_id ?? "", turns: older, has_more: state.history.has_more });
}
