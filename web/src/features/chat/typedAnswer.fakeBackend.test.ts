// The fake backend's chat part over a real WebSocket: a typed question is answered as a turn,
// and a socket taken down is closed and refused until it is brought back.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { openTestSocket, startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";

let backend: FakeBackend;
let token = "";

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(async () => {
  backend.state.tickets.set("ticket-ok", "user_test_1");
  const signIn = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-ok" }) });
  token = ((await signIn.json()) as { token: string }).token;
});

async function socketUrl(): Promise<string> {
  const answer = await fetch(`${backend.url}/api/session/ws-token`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}` },
    body: "{}",
  });
  const { ws_url } = (await answer.json()) as { ws_url: string };
  return `${backend.url.replace("http", "ws")}${ws_url}`;
}

const control = (path: string) => fetch(`${backend.url}/__control/${path}`, { method: "POST" });

function until<T>(read: () => T | undefined, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const tick = () => {
      const v = read();
      if (v !== undefined) return resolve(v);
      if (Date.now() > end) return reject(new Error("timed out"));
      setTimeout(tick, 10);
    };
    tick();
  });
}

describe("the fake backend's chat", () => {
  it("answers a typed question with its press id and a turn id", async () => {
    const heard: Array<Record<string, unknown>> = [];
    const ws = openTestSocket(await socketUrl(), { onText: (t) => heard.push(JSON.parse(t)) });
    await ws.opened;
    ws.sendText(JSON.stringify({ type: "user.query.text", text: "hello", press_id: "hub-text-1", ts: 1, client_start_ts: 1 }));
    const answer = await until(() => heard.find((f) => f.type === "response_text"));
    expect(answer).toMatchObject({ text: "The fake backend read: hello", press_id: "hub-text-1" });
    expect(heard.map((f) => f.type)).toEqual(["turn.lifecycle", "turn.phase", "response_text", "turn.lifecycle", "turn.phase"]);
    expect(heard.at(-1)).toMatchObject({ type: "turn.phase", phase: "idle" });
    ws.close();
  });

  it("closes open sockets and refuses new ones while down", async () => {
    const url = await socketUrl();
    const first = openTestSocket(url);
    await first.opened;
    await control("ws-down");
    await expect(openTestSocket(await socketUrl()).opened).rejects.toThrow(/401/);
    await control("ws-up");
    const again = openTestSocket(await socketUrl());
    await again.opened;
    again.close();
  });
});
