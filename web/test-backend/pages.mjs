// Web pages for the browser pane and a control that pushes the agent's open requests over the
// control WebSocket. The pane of a test build loads a named host from this server (the build's
// pane host routes), so the pages answer whatever host they were asked under.
import { randomUUID } from "node:crypto";

function page(res, status, title, body, headers = {}) {
  const html = `<!doctype html><meta charset="utf-8"><title>${title}</title><body>${body}</body>`;
  res.writeHead(status, { "Content-Type": "text/html; charset=utf-8", "Content-Length": Buffer.byteLength(html), ...headers });
  res.end(html);
}

// One unmasked text frame of the server side.
function textFrame(text) {
  const payload = Buffer.from(text);
  const len = payload.length;
  let head;
  if (len < 126) head = Buffer.from([0x81, len]);
  else if (len < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x81;
    head[1] = 126;
    head.writeUInt16BE(len, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(len), 2);
  }
  return Buffer.concat([head, payload]);
}

/** The frame a test asks to push: a `browser.open_request` unless `type` says otherwise. */
export function openRequestFrame(fields = {}, now = Date.now()) {
  return {
    type: "browser.open_request",
    protocol_version: 1,
    request_id: `req_${randomUUID()}`,
    ts: now,
    expires_at: now + 30_000,
    ...fields,
  };
}

/**
 * Routes: GET /pages/article, /pages/redirect-private (302 to the same server under the name
 * localhost), /pages/private; POST /__control/browser/push {frame fields} sends one frame to
 * every open control socket and answers {sent, frame}.
 */
export function pagesRoutes({ send, readBody, sockets }) {
  return {
    "GET /pages/article": async (_req, res) =>
      page(res, 200, "Kavo test article", "<h1 id='article'>Boss guide</h1><p>Dodge left, then strike.</p>"),
    "GET /pages/private": async (_req, res) => page(res, 200, "Private page", "<h1 id='private'>Private</h1>"),
    "GET /pages/redirect-private": async (req, res) => {
      const port = /:(\d+)$/.exec(req.headers.host ?? "")?.[1] ?? "80";
      page(res, 302, "Moved", "", { Location: `http://localhost:${port}/pages/private` });
    },
    "POST /__control/browser/push": async (req, res) => {
      const body = (await readBody(req)) ?? {};
      const frame = body.type && body.type !== "browser.open_request" ? body : openRequestFrame(body);
      let sent = 0;
      for (const socket of sockets()) {
        if (socket.destroyed || !socket.writable) continue;
        socket.write(textFrame(JSON.stringify(frame)));
        sent++;
      }
      send(res, 200, { sent, frame });
    },
  };
}
