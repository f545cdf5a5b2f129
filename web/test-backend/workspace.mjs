// The fake backend's part for the workspace and chat: typed questions (`user.query.text`)
// are answered like a voice turn, and the WebSocket can be taken down and brought back
// (`POST /__control/ws-down`, `POST /__control/ws-up`): while down, open sockets are closed and
// new ones are refused, as a backend that went away.
import { randomUUID } from "node:crypto";

/** The answer text of a typed question. */
export function typedAnswer(text) {
  return `The fake backend read: ${text}`;
}

/** The frames that answer one typed question. */
export function typedAnswerFrames(frame, turnId = `turn_${randomUUID()}`) {
  const pressId = typeof frame.press_id === "string" ? frame.press_id : null;
  return [
    { type: "turn.lifecycle", turn_id: turnId, phase: "generating" },
    { type: "turn.phase", phase: "processing", press_id: pressId },
    {
      type: "response_text",
      text: typedAnswer(frame.text),
      turn_id: turnId,
      press_id: pressId,
      metadata: { cited_resource_ids: ["res-typed-1"] },
    },
    { type: "turn.lifecycle", turn_id: turnId, phase: "completed" },
    { type: "turn.phase", phase: "idle", press_id: pressId },
  ];
}

// One unmasked text frame of the server side.
function textFrame(text) {
  const payload = Buffer.from(text, "utf8");
  const n = payload.length;
  const head = n < 126 ? Buffer.from([0x81, n]) : n < 65536 ? Buffer.from([0x81, 126, n >> 8, n & 0xff]) : null;
  if (head) return Buffer.concat([head, payload]);
  const long = Buffer.alloc(10);
  long[0] = 0x81;
  long[1] = 127;
  long.writeBigUInt64BE(BigInt(n), 2);
  return Buffer.concat([long, payload]);
}

/**
 * Hears every control frame the WebSocket records (`state.controlFrames`) and answers typed
 * questions on the open sockets; `sockets` are the server's upgraded sockets.
 */
export function workspaceRoutes({ state, send, sockets }) {
  state.workspace = { down: false };
  const tickets = state.wsSessions;
  // The upgrade looks its ticket up among these values: none while the socket is down.
  state.wsSessions = new (class extends Map {
    values() {
      return state.workspace.down ? [].values() : super.values();
    }
  })(tickets);
  const frames = state.controlFrames;
  const record = frames.push.bind(frames);
  frames.push = (...items) => {
    const n = record(...items);
    for (const frame of items) {
      if (frame?.type !== "user.query.text" || typeof frame.text !== "string") continue;
      setImmediate(() => {
        for (const socket of sockets()) {
          if (socket.destroyed || socket.writableEnded) continue;
          for (const answer of typedAnswerFrames(frame)) socket.write(textFrame(JSON.stringify(answer)));
        }
      });
    }
    return n;
  };
  return {
    "POST /__control/ws-down": async (_req, res) => {
      state.workspace.down = true;
      for (const socket of sockets()) socket.destroy();
      send(res, 200, {});
    },
    "POST /__control/ws-up": async (_req, res) => {
      state.workspace.down = false;
      send(res, 200, {});
    },
  };
}
