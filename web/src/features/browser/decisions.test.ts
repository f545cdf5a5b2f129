import { describe, expect, it } from "vitest";
import { OpenRequestEngine, parseOpenRequest, type OpenDecision, type OpenRequest } from "./decisions";
import { defaultBrowserPolicy } from "./policy";
import type { AgentBrowserMode } from "./types";

const NOW = 1_700_000_000_000;
const policy = (mode: AgentBrowserMode, allowedDomains: string[] = []) => ({ ...defaultBrowserPolicy(), agentBrowserActions: mode, allowedDomains });

function frame(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    type: "browser.open_request",
    request_id: "r1",
    session_id: "s1",
    url: "https://wiki.example.org/boss",
    ts: NOW,
    expires_at: NOW + 30_000,
    protocol_version: 1,
    ...extra,
  };
}

function req(extra: Record<string, unknown> = {}): OpenRequest {
  const r = parseOpenRequest(frame(extra));
  if (!r) throw new Error("fixture does not parse");
  return r;
}

const summary = (d: OpenDecision) => (d.kind === "deny" || d.kind === "ignored" || d.kind === "unsupported" ? `${d.kind}/${d.reason}` : d.kind);

describe("parseOpenRequest", () => {
  it("cleans texts and caps the lifetime", () => {
    const r = req({ title: "  Boss \n\n guide  ", reason: "x".repeat(200), trigger: "user_request", expires_at: NOW + 300_000, turn_id: " t1 " });
    expect(r).toMatchObject({ title: "Boss guide", trigger: "user_request", expiresAt: NOW + 60_000, turnId: "t1", protocolVersion: 1 });
    expect(r.reason).toHaveLength(160);
    expect(req({ title: "   ", trigger: "other" })).toMatchObject({ title: null, trigger: "proactive" });
    expect(req({ protocol_version: "1" }).protocolVersion).toBe(-1);
  });

  it.each([
    ["another type", { type: "browser.ask_resolve" }],
    ["no request id", { request_id: " " }],
    ["no session", { session_id: undefined }],
    ["no url", { url: "" }],
    ["ts without expires_at", { expires_at: undefined }],
    ["a text ts", { ts: "now" }],
  ])("does not parse %s", (_name, extra) => expect(parseOpenRequest(frame(extra))).toBeUndefined());
});

describe("decideOpenRequest", () => {
  it.each<[string, Record<string, unknown>, AgentBrowserMode, string]>([
    ["allowed read-only", {}, "allow_readonly", "execute"],
    ["asking", {}, "ask", "ask"],
    ["disabled", {}, "disabled", "deny/agent_browser_disabled"],
    ["another protocol", { protocol_version: 2 }, "ask", "unsupported/unsupported_protocol"],
    ["a private address", { url: "http://192.168.0.10/" }, "allow_readonly", "deny/no_openable_http_url"],
    ["a non-canonical host", { url: "https://exa_mple.org/" }, "allow_readonly", "deny/host_mismatch"],
    ["stamped 2 minutes ahead", { ts: NOW + 120_000, expires_at: NOW + 130_000 }, "allow_readonly", "deny/request_expired"],
    ["already expired", { ts: NOW - 50_000, expires_at: NOW - 1 }, "allow_readonly", "deny/request_expired"],
  ])("%s", (_name, extra, mode, expected) => {
    expect(summary(new OpenRequestEngine().decideOpenRequest(req(extra), policy(mode), NOW))).toBe(expected);
  });

  it("keeps the guard's reason on an address refusal", () => {
    const d = new OpenRequestEngine().decideOpenRequest(req({ url: "http://192.168.0.10/" }), policy("ask"), NOW);
    expect(d).toMatchObject({ kind: "deny", domain: null, guardReason: "private_host" });
    if (d.kind === "deny") expect(d.audit.detail).toBe("private_host");
  });

  it("a request whose expires_at is 5 minutes out expires 60 s after ts", () => {
    const e = new OpenRequestEngine();
    const r = req({ expires_at: NOW + 300_000 });
    expect(summary(e.decideOpenRequest(r, policy("allow_readonly"), NOW + 60_001))).toBe("deny/request_expired");
    expect(summary(new OpenRequestEngine().decideOpenRequest(r, policy("allow_readonly"), NOW + 59_999))).toBe("execute");
  });

  it("the same id again is a duplicate with the first decision; from another session foreign", () => {
    const e = new OpenRequestEngine();
    const first = e.decideOpenRequest(req(), policy("allow_readonly"), NOW);
    const again = e.decideOpenRequest(req(), policy("allow_readonly"), NOW + 1);
    expect(again).toEqual({ kind: "ignored", reason: "duplicate_request", requestId: "r1", previous: first });
    expect(summary(e.decideOpenRequest(req({ session_id: "s2" }), policy("allow_readonly"), NOW + 2))).toBe("ignored/foreign_session");
  });

  it("the fourth request of a session within a minute is rate limited; early refusals do not count", () => {
    const e = new OpenRequestEngine();
    const p = policy("allow_readonly");
    expect(summary(e.decideOpenRequest(req({ request_id: "bad1", protocol_version: 9 }), p, NOW))).toBe("unsupported/unsupported_protocol");
    expect(summary(e.decideOpenRequest(req({ request_id: "bad2", url: "file:///x" }), p, NOW))).toBe("deny/no_openable_http_url");
    for (const id of ["a", "b", "c"]) expect(summary(e.decideOpenRequest(req({ request_id: id }), p, NOW))).toBe("execute");
    expect(summary(e.decideOpenRequest(req({ request_id: "d" }), p, NOW + 1000))).toBe("deny/rate_limited");
    expect(summary(e.decideOpenRequest(req({ request_id: "other", session_id: "s2" }), p, NOW + 1000))).toBe("execute");
    expect(summary(e.decideOpenRequest(req({ request_id: "e", ts: NOW + 60_000, expires_at: NOW + 90_000 }), p, NOW + 60_000))).toBe("execute");
  });

  it("a second ask of a session supersedes the first", () => {
    const e = new OpenRequestEngine();
    e.decideOpenRequest(req({ request_id: "a1" }), policy("ask"), NOW);
    const d = e.decideOpenRequest(req({ request_id: "a2", url: "https://other.example.org/" }), policy("ask"), NOW + 1);
    expect(d.kind).toBe("ask");
    if (d.kind !== "ask") return;
    expect(d.superseded).toMatchObject({ kind: "deny", reason: "superseded", domain: "wiki.example.org" });
    expect(d.superseded?.request.requestId).toBe("a1");
    expect(e.pendingAskFor("s1")?.request.requestId).toBe("a2");
    expect(d.audit.detail).toBe("manual_approval_required");
    expect(summary(e.answerOpenRequest("a1", "approve", policy("ask"), "s1", NOW + 2))).toBe("ignored/already_resolved");
  });

  it("a 33rd session asking pushes out the oldest pending ask", () => {
    const e = new OpenRequestEngine();
    for (let i = 0; i < 32; i++) e.decideOpenRequest(req({ request_id: `r${i}`, session_id: `s${i}` }), policy("ask"), NOW);
    const d = e.decideOpenRequest(req({ request_id: "r32", session_id: "s32" }), policy("ask"), NOW);
    expect(d.kind === "ask" && d.evicted.map((x) => `${x.request.sessionId}/${x.reason}`)).toEqual(["s0/pending_overflow"]);
    expect(e.pendingAskFor("s0")).toBeUndefined();
    expect(e.pendingSessions()).toHaveLength(32);
  });

  it("keeps at most 256 settled decisions, never the newest", () => {
    const e = new OpenRequestEngine();
    for (let i = 0; i < 300; i++) e.decideOpenRequest(req({ request_id: `x${i}`, session_id: `s${i}` }), policy("allow_readonly"), NOW);
    expect(e.previousDecision("x0")).toBeUndefined();
    expect(e.previousDecision("x299")).toBeDefined();
    expect(e.previousDecision("x44")).toBeDefined();
  });
});

describe("answerOpenRequest", () => {
  function asked() {
    const e = new OpenRequestEngine();
    e.decideOpenRequest(req(), policy("ask"), NOW);
    return e;
  }

  it.each<[string, string, AgentBrowserMode, string, string]>([
    ["approve", "approve", "ask", "s1", "execute"],
    ["cancel", "cancel", "ask", "s1", "deny/user_rejected"],
    ["an unknown answer", "maybe", "ask", "s1", "ignored/unknown_decision"],
    ["from another session", "approve", "ask", "s2", "ignored/foreign_session"],
    ["after agent browsing was switched off", "approve", "disabled", "s1", "deny/agent_browser_disabled"],
  ])("%s", (_name, answer, mode, session, expected) => {
    expect(summary(asked().answerOpenRequest("r1", answer, policy(mode), session, NOW + 5))).toBe(expected);
  });

  it("an approval is marked user_approved, a second one already_resolved", () => {
    const e = asked();
    const d = e.answerOpenRequest("r1", "approve", policy("ask"), "s1", NOW + 5);
    expect(d).toMatchObject({ kind: "execute", host: "wiki.example.org", url: "https://wiki.example.org/boss" });
    if (d.kind === "execute") expect(d.permission).toMatchObject({ status: "allowed", reason: "user_approved" });
    expect(e.pendingAskFor("s1")).toBeUndefined();
    expect(summary(e.answerOpenRequest("r1", "approve", policy("ask"), "s1", NOW + 6))).toBe("ignored/already_resolved");
    expect(summary(e.answerOpenRequest("nobody", "approve", policy("ask"), "s1", NOW + 6))).toBe("ignored/unknown_request");
  });

  it("a listed host is still approved by the user; expiry is not checked again", () => {
    const d = asked().answerOpenRequest("r1", "approve", policy("ask", ["wiki.example.org"]), "s1", NOW + 10 * 60_000);
    expect(d.kind === "execute" && d.permission.reason).toBe("user_approved");
  });

  it("with the feature off everything is ignored", () => {
    const e = new OpenRequestEngine(false);
    expect(summary(e.decideOpenRequest(req(), policy("ask"), NOW))).toBe("ignored/feature_disabled");
    expect(summary(e.answerOpenRequest("r1", "approve", policy("ask"), "s1", NOW))).toBe("ignored/feature_disabled");
  });
});
