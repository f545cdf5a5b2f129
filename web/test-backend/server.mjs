// A fake of the backend for tests: the HTTP API on 127.0.0.1 with the test
// sign-in service's endpoints. Tests start it in-process (startFakeBackend) or
// as a program: `node test-backend/server.mjs [--port N]` prints one line
// "fake-backend listening http://127.0.0.1:N" once it accepts connections.
import { randomBytes, randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { pathToFileURL } from "node:url";

/** The seed every fresh backend starts from. */
export function defaultSeed() {
  return {
    users: [
      {
        id: "user_test_1",
        email: "player@kavomate.test",
        full_name: "Test Player",
        username: "player",
        image_url: null,
        alpha: { status: 200, body: { has_access: true, reason: "accepted" } },
      },
    ],
    // One-time tickets of the web login, each for a user.
    tickets: { "ticket-ok": "user_test_1" },
  };
}

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
  "Access-Control-Max-Age": "600",
};

function send(res, status, body) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, {
    ...CORS,
    "Content-Type": typeof body === "string" ? "text/plain" : "application/json",
    "Content-Length": Buffer.byteLength(text),
  });
  res.end(text);
}

async function readBody(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > 1_000_000) throw new Error("body too large");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  if (text === "") return undefined;
  return JSON.parse(text);
}

function publicUser(u) {
  return { id: u.id, email: u.email, full_name: u.full_name, username: u.username, image_url: u.image_url };
}

/**
 * Starts the fake on 127.0.0.1 (`port` 0: a free one). `state` is live: tests
 * change users, tickets and answers between requests; `requests` logs each
 * request but the control ones as {method, path, authorization}.
 */
export async function startFakeBackend({ port = 0, seed = defaultSeed() } = {}) {
  const state = {
    users: new Map(seed.users.map((u) => [u.id, structuredClone(u)])),
    tickets: new Map(Object.entries(seed.tickets)),
    sessions: new Map(),
  };
  const requests = [];

  const userOf = (req) => {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
    if (!m) return undefined;
    for (const s of state.sessions.values()) if (s.token === m[1]) return state.users.get(s.userId);
    return undefined;
  };

  const routes = {
    "POST /test-auth/tickets": async (req, res) => {
      const body = await readBody(req);
      const ticket = typeof body?.ticket === "string" ? body.ticket : "";
      const userId = state.tickets.get(ticket);
      const user = userId && state.users.get(userId);
      if (!user) return send(res, 422, { status: "failed", error: "ticket_invalid" });
      state.tickets.delete(ticket);
      const session = { id: `sess_${randomUUID()}`, userId: user.id, token: randomBytes(24).toString("hex") };
      state.sessions.set(session.id, session);
      send(res, 200, { status: "complete", session_id: session.id, token: session.token, user: publicUser(user) });
    },
    "POST /test-auth/sign-out": async (req, res) => {
      const body = await readBody(req);
      if (typeof body?.session_id === "string") state.sessions.delete(body.session_id);
      send(res, 200, {});
    },
    "GET /api/me/alpha-status": async (req, res) => {
      const user = userOf(req);
      if (!user) return send(res, 401, { error: "unauthenticated" });
      send(res, user.alpha.status, user.alpha.body);
    },
    "GET /__control/requests": async (_req, res) => send(res, 200, requests),
  };

  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    if (req.method === "OPTIONS") {
      res.writeHead(204, CORS).end();
      return;
    }
    if (!path.startsWith("/__control/")) requests.push({ method: req.method, path, authorization: req.headers.authorization ?? null });
    const route = routes[`${req.method} ${path}`];
    if (!route) return send(res, 404, { error: "not_found" });
    route(req, res).catch(() => send(res, 400, { error: "bad_request" }));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const actual = server.address().port;
  return {
    url: `http://127.0.0.1:${actual}`,
    port: actual,
    state,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const at = process.argv.indexOf("--port");
  const port = at >= 0 ? Number(process.argv[at + 1]) : 0;
  const backend = await startFakeBackend({ port });
  process.stdout.write(`fake-backend listening ${backend.url}\n`);
  const stop = () => backend.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
