// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  buildAuthHeaders,
  getApiBaseUrl,
  getKavoToken,
  readKavoToken,
  requestOrThrow,
  requestResult,
  setKavoTokenSource,
  type FetchLike,
  type TokenSource,
} from "./api";

function answering(status: number, body: string, statusText = ""): FetchLike & { calls: Array<[string, RequestInit | undefined]> } {
  const calls: Array<[string, RequestInit | undefined]> = [];
  const f = (async (url: string, init?: RequestInit) => {
    calls.push([url, init]);
    return new Response(status === 204 ? null : body, { status, statusText });
  }) as FetchLike & { calls: typeof calls };
  f.calls = calls;
  return f;
}

const parseName = (json: unknown) =>
  typeof json === "object" && json !== null && typeof (json as { name?: unknown }).name === "string"
    ? (json as { name: string }).name
    : undefined;

afterEach(() => setKavoTokenSource(() => null));

describe("getApiBaseUrl", () => {
  const cases: Array<[string, string]> = [
    ["https://api.example/", "https://api.example"],
    ["  https://api.example//  ", "https://api.example"],
    ["http://127.0.0.1:5000", "http://127.0.0.1:5000"],
    ["", ""],
    ["   ", ""],
  ];
  for (const [setting, url] of cases) it(JSON.stringify(setting), () => expect(getApiBaseUrl(setting)).toBe(url));
});

describe("token and auth headers", () => {
  it("carry the bearer token", async () => {
    setKavoTokenSource(async () => "tok-1");
    expect(await getKavoToken()).toBe("tok-1");
    expect(await buildAuthHeaders()).toEqual({ Authorization: "Bearer tok-1" });
  });

  it("without a token, or when getting one fails, there is none and the headers throw", async () => {
    for (const source of [() => null, () => "", async () => undefined, () => Promise.reject(new Error("x")), () => {
      throw new Error("y");
    }]) {
      setKavoTokenSource(source);
      expect(await getKavoToken()).toBeNull();
      await expect(buildAuthHeaders()).rejects.toThrow("unauthenticated: no auth credential available");
    }
  });
});

describe("reading the token", () => {
  it.each<[string, TokenSource, string | null]>([
    ["a token", () => "tok", "tok"],
    ["none", () => null, null],
    ["an empty one", async () => "", null],
    ["a source that rejects", () => Promise.reject(new Error("offline")), "unavailable"],
    ["a source that throws", () => {
      throw new Error("offline");
    }, "unavailable"],
  ])("%s", async (_name, source, expected) => {
    setKavoTokenSource(source);
    expect(await readKavoToken()).toBe(expected);
    expect(await getKavoToken()).toBe(expected === "unavailable" ? null : expected);
  });
});

describe("result clients", () => {
  const cases: Array<{ name: string; status: number; body: string; validation?: boolean; out: unknown }> = [
    { name: "2xx with the right shape", status: 200, body: '{"name":"kavo"}', out: { ok: true, data: "kavo" } },
    { name: "2xx not JSON", status: 200, body: "<html>", out: { ok: false, kind: "network_error", status: 200 } },
    { name: "2xx of the wrong shape", status: 200, body: '{"name":1}', out: { ok: false, kind: "network_error", status: 200 } },
    { name: "2xx empty", status: 200, body: "", out: { ok: false, kind: "network_error", status: 200 } },
    { name: "401", status: 401, body: "{}", out: { ok: false, kind: "auth_expired", status: 401 } },
    { name: "404", status: 404, body: "nope", out: { ok: false, kind: "not_found", status: 404 } },
    { name: "400 of a client without validation", status: 400, body: "{}", out: { ok: false, kind: "unknown", status: 400 } },
    { name: "400 of a client with validation", status: 400, body: "{}", validation: true, out: { ok: false, kind: "validation_failed", status: 400 } },
    { name: "500", status: 500, body: "{}", out: { ok: false, kind: "unknown", status: 500 } },
    { name: "302", status: 302, body: "", out: { ok: false, kind: "unknown", status: 302 } },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      setKavoTokenSource(() => "t");
      const f = answering(c.status, c.body);
      const options = { parse: parseName, fetchImpl: f, ...(c.validation ? { validation: true } : {}) };
      expect(await requestResult("/api/me", options)).toEqual(c.out);
    });
  }

  it("a failed request is a network error; no token makes no request", async () => {
    setKavoTokenSource(() => "t");
    const down: FetchLike = async () => {
      throw new TypeError("fetch failed");
    };
    expect(await requestResult("/api/me", { parse: parseName, fetchImpl: down })).toEqual({ ok: false, kind: "network_error" });
    setKavoTokenSource(() => null);
    const f = answering(200, '{"name":"x"}');
    expect(await requestResult("/api/me", { parse: parseName, fetchImpl: f })).toEqual({ ok: false, kind: "unauthenticated" });
    expect(f.calls).toEqual([]);
  });

  it("sends the JSON body with the shared headers to the base URL and the path", async () => {
    setKavoTokenSource(() => "tok");
    const f = answering(200, '{"name":"n"}');
    await requestResult("/api/me/promo/redeem", { method: "POST", body: { code: "A" }, parse: parseName, fetchImpl: f });
    const [url, init] = f.calls[0]!;
    expect(url).toBe(getApiBaseUrl() + "/api/me/promo/redeem");
    expect(init!.method).toBe("POST");
    expect(init!.headers).toEqual({ Accept: "application/json", Authorization: "Bearer tok", "Content-Type": "application/json" });
    expect(init!.body).toBe('{"code":"A"}');
  });

  it("an anonymous client sends no Authorization, even when signed in", async () => {
    setKavoTokenSource(() => "tok");
    const f = answering(200, '{"name":"n"}');
    await requestResult("/api/public/games/search?q=x", { auth: false, parse: parseName, fetchImpl: f });
    expect(f.calls[0]![1]!.headers).toEqual({ Accept: "application/json" });
  });

  it("a client's own kinds come first and see the body", async () => {
    setKavoTokenSource(() => "t");
    const errorKind = vi.fn((status: number, body: unknown) =>
      status === 409 && (body as { error?: string })?.error === "already_redeemed" ? ("already_redeemed" as const) : undefined,
    );
    const f = answering(409, '{"error":"already_redeemed"}');
    expect(await requestResult("/x", { parse: parseName, fetchImpl: f, errorKind })).toEqual({
      ok: false,
      kind: "already_redeemed",
      status: 409,
    });
    expect(await requestResult("/x", { parse: parseName, fetchImpl: answering(401, "{}"), errorKind })).toMatchObject({
      kind: "auth_expired",
    });
  });
});

describe("throwing clients", () => {
  it("throw the client name and the status on a non-2xx answer", async () => {
    setKavoTokenSource(() => "t");
    await expect(
      requestOrThrow("sessions", "/api/me/sessions", { parse: parseName, fetchImpl: answering(503, "{}", "Service Unavailable") }),
    ).rejects.toThrow("sessions API error: 503 Service Unavailable");
    await expect(requestOrThrow("sessions", "/api/me/sessions", { parse: parseName, fetchImpl: answering(200, '{"name":"s"}') })).resolves.toBe("s");
  });

  it("throw the headers' error without a token, before any request", async () => {
    const f = answering(200, "{}");
    await expect(requestOrThrow("memory", "/api/me/memory", { parse: parseName, fetchImpl: f })).rejects.toThrow(
      "unauthenticated: no auth credential available",
    );
    expect(f.calls).toEqual([]);
  });
});
