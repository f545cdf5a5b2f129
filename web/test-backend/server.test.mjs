// The fake backend as a hand-run meets it: a game's knowledge paths for any game, the
// billing stand-in pages, and sign-in sessions kept across a restart of the backend.
import { chmodSync, lstatSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { portIsFree } from "./start.mjs";
import { startFakeBackend } from "./server.mjs";

const started = [];
const dirs = [];
afterEach(async () => {
  for (const b of started.splice(0)) await b.close();
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

async function start(options = {}) {
  const backend = await startFakeBackend(options);
  started.push(backend);
  return backend;
}

async function signIn(backend) {
  backend.state.tickets.set("ticket-t", "user_test_1");
  const r = await fetch(`${backend.url}/test-auth/tickets`, { method: "POST", body: JSON.stringify({ ticket: "ticket-t" }) });
  return r.json();
}

const get = (backend, path, token) =>
  fetch(backend.url + path, { headers: token ? { Authorization: `Bearer ${token}` } : {} });

async function freePort() {
  const probe = await startFakeBackend();
  const { port } = probe;
  await probe.close();
  expect(await portIsFree(port)).toBe(true);
  return port;
}

describe("the fake backend", () => {
  it("answers a game's knowledge paths for a game it has no pages of", async () => {
    const backend = await start();
    const { token } = await signIn(backend);
    const game = encodeURIComponent("a game nobody listed");
    const cases = [
      ["GET", `/api/me/games/${game}/sources`, undefined, 200, { sources: [] }],
      ["GET", `/api/public/games/${game}/resources?include_status=curation&limit=50`, undefined, 200, { sources: [], count: 0, nextCursor: null }],
      ["POST", `/api/me/games/${game}/resources/reverify`, { url: "https://x.example/a" }, 404, { error: "not_found" }],
    ];
    for (const [method, path, body, status, answer] of cases) {
      const r = await fetch(backend.url + path, {
        method,
        headers: { Authorization: `Bearer ${token}` },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      expect([method, path, r.status, await r.json()]).toEqual([method, path, status, answer]);
    }
    const added = await fetch(`${backend.url}/api/me/games/${game}/sources`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify({ url: "https://guides.example/boss" }),
    });
    expect(added.status).toBe(201);
    const listed = await (await get(backend, `/api/me/games/${game}/sources`, token)).json();
    expect(listed.sources.map((s) => s.url)).toEqual(["https://guides.example/boss"]);
    expect((await get(backend, `/api/me/games/${game}/sources`)).status).toBe(401);
  });

  it("names its own stand-in pages for checkout and portal in a hand-run, and serves them and the billing history", async () => {
    const port = await freePort();
    const backend = await start({ port, localBillingPages: true });
    const { token } = await signIn(backend);
    const post = (path, body) =>
      fetch(backend.url + path, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
    const checkout = await (await post("/api/billing/checkout", { plan_id: "starter", billing_interval: "month" })).json();
    const portal = await (await post("/api/billing/portal", {})).json();
    expect(checkout.checkout_url).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${port}/stand-in/checkout/plan-starter-month\\?n=1$`));
    expect(portal.portal_url).toBe(`http://127.0.0.1:${port}/stand-in/portal`);
    for (const url of [checkout.checkout_url, portal.portal_url, `${backend.url}/billing`]) {
      const page = await fetch(url);
      expect([url, page.status, page.headers.get("content-type")]).toEqual([url, 200, "text/html; charset=utf-8"]);
      expect(await page.text()).toContain("stand-in page of the local test backend");
    }
    expect((await fetch(`${backend.url}/stand-in/checkout/..%2Fetc`)).status).toBe(404);
  });

  it("keeps its sign-in sessions across a restart in its sessions file until sign-out", async () => {
    const dir = mkdtempSync(join(tmpdir(), "kavo-sessions-"));
    dirs.push(dir);
    const sessionsFile = join(dir, "sessions.json");
    let backend = await start({ sessionsFile });
    const { session_id, token } = await signIn(backend);
    await backend.close();
    started.pop();

    backend = await start({ sessionsFile });
    const known = await get(backend, "/test-auth/session", token);
    expect([known.status, (await known.json()).session_id]).toEqual([200, session_id]);
    expect((await get(backend, "/test-auth/session", "not-a-token")).status).toBe(401);

    await fetch(`${backend.url}/test-auth/sign-out`, { method: "POST", body: JSON.stringify({ session_id }) });
    expect(JSON.parse(readFileSync(sessionsFile, "utf8"))).toEqual([]);
    await backend.close();
    started.pop();
    backend = await start({ sessionsFile });
    expect((await get(backend, "/test-auth/session", token)).status).toBe(401);
  });

  it.each([
    ["a world-readable leftover temp", (tmp) => {
      writeFileSync(tmp, "[]\n");
      chmodSync(tmp, 0o644);
    }],
    ["a link in the temp's place", (tmp, outside) => symlinkSync(outside, tmp)],
    ["a dangling link in the temp's place", (tmp, outside) => symlinkSync(`${outside}.new`, tmp)],
  ])("writes its sessions file private and never through %s", async (_name, plant) => {
    const dir = mkdtempSync(join(tmpdir(), "kavo-sessions-"));
    dirs.push(dir);
    const sessionsFile = join(dir, "sessions.json");
    const outside = join(dir, "outside.txt");
    writeFileSync(outside, "kept\n", { mode: 0o644 });
    plant(`${sessionsFile}.tmp`, outside);
    const backend = await start({ sessionsFile });
    const { session_id } = await signIn(backend);

    expect(readFileSync(outside, "utf8")).toBe("kept\n");
    expect(lstatSync(sessionsFile).isFile()).toBe(true);
    expect(statSync(sessionsFile).mode & 0o777).toBe(0o600);
    expect(JSON.parse(readFileSync(sessionsFile, "utf8")).map((s) => s.id)).toEqual([session_id]);
    expect(readdirSync(dir).sort()).toEqual(["outside.txt", "sessions.json"]);
  });
});

describe("the web login page of a hand-run", () => {
  it("is the app's dark card with its styles inline, and leads back with a fresh ticket", async () => {
    const backend = await start();
    const state = "ab".repeat(32);
    const r = await get(backend, `/desktop-login?state=${state}`);
    expect(r.status).toBe(200);
    const page = await r.text();
    // Styled, and by nothing it would have to load.
    expect(page).toMatch(/<style>[\s\S]*\.card[\s\S]*<\/style>/);
    expect(page).not.toMatch(/<link\b|https?:\/\//);
    const link = /id="back" href="(kavomate:\/\/auth\/callback\?ticket=(ticket-[0-9a-f]{32})&state=([0-9a-f]{64}))"/.exec(page);
    expect(link?.[3]).toBe(state);
    expect(backend.state.tickets.has(link[2])).toBe(true);
    expect(page).toContain("Return to Kavomate");
    expect((await get(backend, "/desktop-login?state=nope")).status).toBe(400);
  });
});

describe("the catalogue's image host", () => {
  it("answers each image with a picture of its own that can be seen", async () => {
    const backend = await start();
    const read = async (id) => Buffer.from(await (await get(backend, `/igdb/image/upload/t_cover_big/${id}.jpg`)).arrayBuffer());
    const [a, b] = [await read("co1rs4"), await read("co2lbd")];
    expect(a.subarray(1, 4).toString()).toBe("PNG");
    // 60 × 80 pixels, RGB.
    expect([a.readUInt32BE(16), a.readUInt32BE(20), a[25]]).toEqual([60, 80, 2]);
    expect(a.equals(b)).toBe(false);
  });
});
