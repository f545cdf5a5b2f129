// A fake of the backend for tests: the HTTP API on 127.0.0.1 with the test
// sign-in service's endpoints, the WebSocket credentials and a WebSocket that
// speaks the control frames of a voice turn. Tests start it in-process (startFakeBackend) or
// as a program: `node test-backend/server.mjs [--port N]` prints one line
// "fake-backend listening http://127.0.0.1:N" once it accepts connections
// (start.mjs starts it for a whole app, with answers that say what they heard).
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { closeSync, existsSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { pathToFileURL } from "node:url";
import { audioFacts, heardText } from "./heard.mjs";
import { answerTone, spokenAnswer } from "./speech.mjs";
import { clientStateFrame, clientStateRoutes } from "./clientState.mjs";
import { createSessionListStore, sessionRoutes } from "./sessions.mjs";
import { billingRoutes } from "./billing.mjs";
import { agentRoutes } from "./agents.mjs";
import { knowledgeRoutes } from "./knowledge.mjs";
import { catalogRoutes } from "./catalog.mjs";
import { pagesRoutes } from "./pages.mjs";
import { loginPage } from "./loginPage.mjs";
import { workspaceRoutes } from "./workspace.mjs";

export { answerTone };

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

function htmlText(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** The sessions kept in `file` ([{id, userId, token}]); none when it is missing or not of that form. */
export function readSessions(file) {
  if (!existsSync(file)) return [];
  try {
    const list = JSON.parse(readFileSync(file, "utf8"));
    if (!Array.isArray(list)) return [];
    return list.filter((s) => typeof s?.id === "string" && typeof s.userId === "string" && typeof s.token === "string");
  } catch {
    return [];
  }
}

function writeSessions(file, sessions) {
  const list = sessions.map(({ id, userId, token }) => ({ id, userId, token }));
  const tmp = `${file}.tmp`;
  // A leftover temp, or a link in its place, is removed rather than written through;
  // the new one is made afresh, private from the start.
  rmSync(tmp, { force: true });
  const fd = openSync(tmp, "wx", 0o600);
  try {
    writeFileSync(fd, `${JSON.stringify(list)}\n`);
  } finally {
    closeSync(fd);
  }
  renameSync(tmp, file);
}

function publicUser(u) {
  return { id: u.id, email: u.email, full_name: u.full_name, username: u.username, image_url: u.image_url };
}


// --- a minimal WebSocket server side (RFC 6455): text and binary messages -----

const WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

function wsFrame(opcode, payload) {
  const len = payload.length;
  const head = len < 126 ? Buffer.from([0x80 | opcode, len]) : len < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  if (len >= 126 && len < 65536) {
    head[0] = 0x80 | opcode;
    head[1] = 126;
    head.writeUInt16BE(len, 2);
  } else if (len >= 65536) {
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(len), 2);
  }
  return Buffer.concat([head, payload]);
}

/** Reads whole client frames (masked) from a socket; calls onMessage(opcode, payload). */
function wsReader(socket, onMessage) {
  let buf = Buffer.alloc(0);
  let parts = [];
  let partOpcode = 0;
  socket.on("data", (chunk) => {
    buf = Buffer.concat([buf, chunk]);
    for (;;) {
      if (buf.length < 2) return;
      const fin = (buf[0] & 0x80) !== 0;
      const opcode = buf[0] & 0x0f;
      const masked = (buf[1] & 0x80) !== 0;
      let len = buf[1] & 0x7f;
      let at = 2;
      if (len === 126) {
        if (buf.length < 4) return;
        len = buf.readUInt16BE(2);
        at = 4;
      } else if (len === 127) {
        if (buf.length < 10) return;
        len = Number(buf.readBigUInt64BE(2));
        at = 10;
      }
      const maskAt = at;
      if (masked) at += 4;
      if (buf.length < at + len) return;
      const payload = Buffer.from(buf.subarray(at, at + len));
      if (masked) for (let i = 0; i < len; i++) payload[i] ^= buf[maskAt + (i % 4)];
      buf = buf.subarray(at + len);
      if (opcode === 0x8) {
        socket.end(wsFrame(0x8, Buffer.alloc(0)));
        return;
      }
      if (opcode === 0x9) {
        socket.write(wsFrame(0xa, payload));
        continue;
      }
      if (opcode === 0xa) continue;
      if (opcode !== 0) partOpcode = opcode;
      parts.push(payload);
      if (!fin) continue;
      const whole = Buffer.concat(parts);
      parts = [];
      onMessage(partOpcode, whole);
    }
  });
}

function maskedFrame(opcode, payload) {
  const mask = randomBytes(4);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= mask[i % 4];
  const framed = wsFrame(opcode, body);
  // Set the mask bit and put the key after the length.
  const headLen = framed.length - body.length;
  framed[1] |= 0x80;
  return Buffer.concat([framed.subarray(0, headLen), mask, body]);
}

/**
 * A plain WebSocket client for tests (ws:// on 127.0.0.1 only), standing in
 * for the native side's client: messages arrive as text or bytes.
 */
export function openTestSocket(url, { onText = () => {}, onBinary = () => {} } = {}) {
  const u = new URL(url);
  const socket = connect(Number(u.port), u.hostname);
  const key = randomBytes(16).toString("base64");
  const opened = new Promise((resolve, reject) => {
    let head = Buffer.alloc(0);
    const onData = (chunk) => {
      head = Buffer.concat([head, chunk]);
      const end = head.indexOf("\r\n\r\n");
      if (end < 0) return;
      socket.off("data", onData);
      const status = head.subarray(0, end).toString("latin1");
      if (!status.startsWith("HTTP/1.1 101")) return reject(new Error(status.split("\r\n")[0]));
      const rest = head.subarray(end + 4);
      wsReader(socket, (opcode, payload) => (opcode === 0x1 ? onText(payload.toString("utf8")) : onBinary(payload)));
      if (rest.length > 0) socket.emit("data", rest);
      resolve();
    };
    socket.on("data", onData);
    socket.once("error", reject);
  });
  socket.write(
    `GET ${u.pathname}${u.search} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
  );
  return {
    opened,
    sendText: (text) => socket.write(maskedFrame(0x1, Buffer.from(text))),
    sendBinary: (bytes) => socket.write(maskedFrame(0x2, Buffer.from(bytes))),
    close: () => socket.destroy(),
  };
}

const AUDIO_FRAME_CHUNK = 2205;

/** Milliseconds of CLOCK_MONOTONIC, the clock other programs on the machine can compare with. */
const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;

function typedAudioFrame(type, bytes) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(type, 0);
  return Buffer.concat([head, bytes]);
}

// Answer audio goes out at the pace of speech after a lead, as a streaming backend sends it.
const AUDIO_LEAD_MS = 500;
const AUDIO_STEP_MS = 100;

/**
 * Starts the fake on 127.0.0.1 (`port` 0: a free one). `state` is live: tests
 * change users, tickets and answers between requests; `requests` logs each
 * request but the control ones as {method, path, authorization}. With
 * `describeHeard` the answer says what the turn's audio held (`answerText` null);
 * with `speak` it is spoken by espeak-ng when installed, else it is a short tone.
 * The turn's idle phase follows the last answer audio at once; the client holds it
 * back while that audio still plays. `log` hears one line per turn and per refused socket.
 * With `sessionsFile` the sign-in sessions are read from that file at start and written to it
 * on each change, so that a backend started again still knows them. With `localBillingPages`
 * the checkout and portal answers name this server's stand-in pages (`port` must be given).
 */
export async function startFakeBackend({
  port = 0,
  seed = defaultSeed(),
  describeHeard = false,
  speak = false,
  log = () => {},
  sessionsFile = null,
  localBillingPages = false,
  cancelAck = "named",
} = {}) {
  const state = {
    users: new Map(seed.users.map((u) => [u.id, structuredClone(u)])),
    tickets: new Map(Object.entries(seed.tickets)),
    sessions: new Map(),
    // Each user's session list (seeded on first use).
    sessionList: createSessionListStore(),
    // WebSocket sessions handed out by the credentials endpoint: id -> {userId, ticket}.
    wsSessions: new Map(),
    // What the WebSocket received: control frames (parsed; `controlAt` says when each came) and
    // audio frames by type, and the answer audio it sent; times in ms of the monotonic clock.
    controlFrames: [],
    controlAt: [],
    audioFrames: [],
    sentAudio: [],
    // Each committed turn: {press_id, heard: audioFacts of its type-1 audio, answer, answer_audio}.
    turns: [],
    // How `turn.cancelled` answers a cancel: "named" gives the cancelled turn's ids, "echo"
    // repeats the cancel's own members (a backend that keeps no turn state does so).
    cancelAck,
    answerText: describeHeard ? null : "The fake backend heard you.",
    // Set by /__control/ws/refuse: while true every socket is answered 503, as a backend
    // that is still starting behind its proxy does; `refusedSockets` counts them.
    refuseSockets: false,
    refusedSockets: 0,
  };
  const requests = [];
  const origin = `http://127.0.0.1:${port}`;
  if (sessionsFile) for (const s of readSessions(sessionsFile)) if (state.users.has(s.userId)) state.sessions.set(s.id, s);
  const sessionsChanged = () => {
    if (sessionsFile) writeSessions(sessionsFile, [...state.sessions.values()]);
  };

  const userOf = (req) => {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
    if (!m) return undefined;
    for (const s of state.sessions.values()) if (s.token === m[1]) return state.users.get(s.userId);
    return undefined;
  };

  const sessionList = sessionRoutes({ store: state.sessionList, userOf, send, readBody });
  // Routes of paths with ids in them, asked in turn when no exact route matches.
  const matchers = [(method, path) => sessionList.match(method, path)];
  const routes = {
    ...clientStateRoutes({ state, userOf, send, readBody }),
    ...sessionList.routes,
    ...agentRoutes({ userOf, send, readBody, table: () => routes }),
    ...knowledgeRoutes({ userOf, send, readBody, table: () => routes, state, matchers }),
    ...catalogRoutes({ userOf, send, readBody }),
    ...billingRoutes({ state, userOf, send, readBody, localPages: localBillingPages, origin: () => origin, matchers }),
    ...pagesRoutes({ send, readBody, sockets: () => upgraded }),
    ...workspaceRoutes({ state, send, sockets: () => upgraded }),
    "POST /test-auth/tickets": async (req, res) => {
      const body = await readBody(req);
      const ticket = typeof body?.ticket === "string" ? body.ticket : "";
      const userId = state.tickets.get(ticket);
      const user = userId && state.users.get(userId);
      if (!user) return send(res, 422, { status: "failed", error: "ticket_invalid" });
      state.tickets.delete(ticket);
      const session = { id: `sess_${randomUUID()}`, userId: user.id, token: randomBytes(24).toString("hex") };
      state.sessions.set(session.id, session);
      sessionsChanged();
      send(res, 200, { status: "complete", session_id: session.id, token: session.token, user: publicUser(user) });
    },
    // The session of the bearer token, as a provider that kept it asks at its next start.
    "GET /test-auth/session": async (req, res) => {
      const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
      const session = m ? [...state.sessions.values()].find((s) => s.token === m[1]) : undefined;
      const user = session && state.users.get(session.userId);
      if (!user) return send(res, 401, { error: "unauthenticated" });
      send(res, 200, { session_id: session.id, user: publicUser(user) });
    },
    "POST /test-auth/sign-out": async (req, res) => {
      const body = await readBody(req);
      if (typeof body?.session_id === "string" && state.sessions.delete(body.session_id)) sessionsChanged();
      send(res, 200, {});
    },
    "GET /api/me/alpha-status": async (req, res) => {
      const user = userOf(req);
      if (!user) return send(res, 401, { error: "unauthenticated" });
      send(res, user.alpha.status, user.alpha.body);
    },
    "POST /api/session/ws-token": async (req, res) => {
      const user = userOf(req);
      if (!user) return send(res, 401, { error: "unauthenticated" });
      const body = (await readBody(req)) ?? {};
      let id = typeof body.session_id === "string" ? body.session_id : null;
      if (id !== null) {
        const known = state.wsSessions.get(id);
        if (!known || known.userId !== user.id) return send(res, 400, { error: "unknown_session" });
      } else {
        id = `ws_${randomUUID()}`;
      }
      const ticket = randomBytes(16).toString("hex");
      state.wsSessions.set(id, { userId: user.id, ticket });
      send(res, 200, { ws_url: `/ws/control?ticket=${ticket}`, session_id: id, expires_in: 120 });
    },
    // The web login page of a hand-run: signs in the first seeded user and returns to the
    // app through its deep link with a fresh one-time ticket.
    "GET /desktop-login": async (req, res) => {
      const loginState = new URL(req.url ?? "/", "http://127.0.0.1").searchParams.get("state") ?? "";
      const user = [...state.users.values()][0];
      if (!/^[0-9a-f]{64}$/.test(loginState)) return send(res, 400, "bad login state");
      if (!user) return send(res, 404, "no user to sign in");
      const ticket = `ticket-${randomBytes(16).toString("hex")}`;
      state.tickets.set(ticket, user.id);
      const link = `kavomate://auth/callback?ticket=${ticket}&state=${loginState}`;
      const page = loginPage(htmlText(user.email ?? user.id), link);
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Length": Buffer.byteLength(page) });
      res.end(page);
    },
    // Ends every sign-in session, as the service does when they expire.
    "POST /__control/test-auth/forget": async (_req, res) => {
      const ended = state.sessions.size;
      state.sessions.clear();
      if (ended > 0) sessionsChanged();
      send(res, 200, { ended });
    },
    "GET /__control/requests": async (_req, res) => send(res, 200, requests),
    "GET /__control/ws": async (_req, res) =>
      send(res, 200, {
        controlFrames: state.controlFrames,
        controlAt: state.controlAt,
        audioFrames: state.audioFrames.map((f) => ({ type: f.type, bytes: f.bytes.length, at: f.at })),
        sentAudio: state.sentAudio,
        turns: state.turns,
        refusedSockets: state.refusedSockets,
      }),
    // {refuse: boolean}: whether the next sockets are refused.
    "POST /__control/ws/refuse": async (req, res) => {
      const b = (await readBody(req)) ?? {};
      state.refuseSockets = b.refuse === true;
      send(res, 200, {});
    },
  };

  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    if (req.method === "OPTIONS") {
      res.writeHead(204, CORS).end();
      return;
    }
    if (!path.startsWith("/__control/")) requests.push({ method: req.method, path, authorization: req.headers.authorization ?? null });
    let route = routes[`${req.method} ${path}`];
    for (const match of matchers) route ??= match(req.method, path);
    if (!route) return send(res, 404, { error: "not_found" });
    route(req, res).catch(() => send(res, 400, { error: "bad_request" }));
  });
  const upgraded = new Set();
  server.on("upgrade", (req, socket) => {
    upgraded.add(socket);
    socket.on("close", () => upgraded.delete(socket));
    if (state.refuseSockets) {
      state.refusedSockets += 1;
      socket.end("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n");
      return;
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const ticket = url.searchParams.get("ticket");
    const session = [...state.wsSessions.values()].find((s) => s.ticket === ticket);
    const key = req.headers["sec-websocket-key"];
    if (url.pathname !== "/ws/control" || !session || typeof key !== "string") {
      log(`refused a WebSocket at ${url.pathname}: ${session ? "not a WebSocket request" : "unknown ticket"}`);
      socket.end("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n");
      return;
    }
    requests.push({ method: "GET", path: url.pathname, authorization: null });
    const accept = createHash("sha1").update(key + WS_GUID).digest("base64");
    socket.write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    const sendText = (frame) => {
      if (!socket.destroyed) socket.write(wsFrame(0x1, Buffer.from(JSON.stringify(frame))));
    };
    const sendAudio = (pcm) => {
      if (socket.destroyed) return;
      state.sentAudio.push({ bytes: pcm.length, at: monotonicMs() });
      socket.write(wsFrame(0x2, typedAudioFrame(2, pcm)));
    };
    let pressId = null;
    let turnId = null;
    let turnAudio = [];
    const pending = new Set();
    socket.on("close", () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    });
    const later = (ms, fn) => {
      const t = setTimeout(() => {
        pending.delete(t);
        fn();
      }, ms);
      pending.add(t);
    };
    // The answer audio in chunks: the lead at once, the rest at the pace of playback; then `done`.
    const streamAudio = (pcm, sampleRate, done) => {
      const bytesPerMs = (sampleRate * 2) / 1000;
      const lead = Math.max(2, Math.round((AUDIO_LEAD_MS * bytesPerMs) / 2) * 2);
      const step = Math.max(2, Math.round((AUDIO_STEP_MS * bytesPerMs) / 2) * 2);
      for (let at = 0; at < Math.min(lead, pcm.length); at += AUDIO_FRAME_CHUNK) {
        sendAudio(pcm.subarray(at, Math.min(at + AUDIO_FRAME_CHUNK, lead)));
      }
      const next = (at) => {
        if (at >= pcm.length) return done();
        sendAudio(pcm.subarray(at, at + step));
        later(AUDIO_STEP_MS, () => next(at + step));
      };
      if (lead >= pcm.length) done();
      else later(AUDIO_STEP_MS, () => next(lead));
    };
    wsReader(socket, (opcode, payload) => {
      if (opcode === 0x2) {
        if (payload.length < 4) return;
        const type = payload.readUInt32BE(0);
        state.audioFrames.push({ type, bytes: payload.subarray(4), at: monotonicMs() });
        if (type === 1) turnAudio.push(payload.subarray(4));
        return;
      }
      if (opcode !== 0x1) return;
      let frame;
      try {
        frame = JSON.parse(payload.toString("utf8"));
      } catch {
        return;
      }
      state.controlFrames.push(frame);
      state.controlAt.push(monotonicMs());
      switch (frame?.type) {
        case "session.start":
          sendText({ type: "turn.phase", phase: "idle" });
          break;
        case "turn.start":
          pressId = typeof frame.press_id === "string" ? frame.press_id : null;
          turnAudio = [];
          sendText({ type: "turn.phase", phase: "listening", press_id: pressId });
          break;
        case "turn.commit": {
          const thisTurn = `turn_${randomUUID()}`;
          turnId = thisTurn;
          const turnPress = pressId;
          const heard = audioFacts(turnAudio);
          turnAudio = [];
          const answer = state.answerText ?? heardText(heard);
          const voice = spokenAnswer(answer, { speak });
          const answerAudio = { sample_rate: voice.sampleRate, bytes: voice.pcm.length };
          state.turns.push({ press_id: turnPress, heard, answer, answer_audio: answerAudio });
          log(`turn ${turnPress ?? "(no press id)"}: ${answer}`);
          sendText({ type: "turn.lifecycle", turn_id: thisTurn, phase: "generating" });
          sendText({ type: "turn.phase", phase: "processing", press_id: turnPress });
          sendText({ type: "user.query", text: "test question" });
          sendText({ type: "response_text", text: answer, turn_id: thisTurn, press_id: turnPress });
          sendText({ type: "tts.start", sample_rate: voice.sampleRate });
          streamAudio(voice.pcm, voice.sampleRate, () => {
            sendText({ type: "tts.done" });
            sendText({ type: "turn.lifecycle", turn_id: thisTurn, phase: "completed" });
            sendText({ type: "turn.phase", phase: "idle", press_id: turnPress });
          });
          break;
        }
        case "turn.cancel": {
          const named = typeof frame.press_id === "string" ? frame.press_id : null;
          if (state.cancelAck === "echo") {
            sendText({ type: "turn.cancelled", press_id: named });
            break;
          }
          // The answered turn stops where it is: no more of its audio or frames.
          for (const t of pending) clearTimeout(t);
          pending.clear();
          sendText({ type: "turn.cancelled", turn_id: turnId, press_id: named ?? pressId });
          break;
        }
        default:
          clientStateFrame(state, frame, sendText);
          break;
      }
    });
    socket.on("error", () => {});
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
    close: () =>
      new Promise((resolve) => {
        for (const s of upgraded) s.destroy();
        server.close(() => resolve());
        server.closeAllConnections();
      }),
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
