import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import type { SessionSeed } from "../sessions/sessionRecord";
import { startOrResumeSession } from "../sessions/sessions.store";
import { linkProtocol, resetProtocolState, sendControl } from "../voice/protocol";
import { currentDenialHint, currentPendingAsk, resetAgentAskState } from "./agentAsk.store";
import {
  agentBrowserUnknownSessionDrops,
  askRodeOnTurn,
  handleBrowserAskResolve,
  handleBrowserOpenRequest,
  pendingAskForFrames,
  resetAgentBrowser,
  resolveAgentAsk,
  sendBrowserOpenResult,
  startAgentBrowserHub,
} from "./agentBrowser";
import { browserPolicy, linkBrowser, resetBrowserStore, sessionTabs, setAgentBrowserMode } from "./browser.store";
import type { AgentBrowserMode } from "./types";

type Frame = Record<string, unknown>;

let fake: FakeShell;
let sent: Frame[];
let notices: Frame[];
let sessionId: string;
let stopHub: () => void;

const results = () => sent.filter((f) => f.type === "browser.open_result").map((f) => `${f.request_id}:${f.status}/${f.reason}`);

function request(extra: Frame = {}): Frame {
  return {
    type: "browser.open_request",
    protocol_version: 1,
    request_id: "r1",
    session_id: sessionId,
    url: "https://wiki.example.org/boss",
    title: "Boss guide",
    ts: Date.now(),
    expires_at: Date.now() + 30_000,
    ...extra,
  };
}

async function settle() {
  for (let i = 0; i < 40; i++) await Promise.resolve();
}

function mode(m: AgentBrowserMode) {
  setAgentBrowserMode(m);
}

beforeEach(async () => {
  // The session store's own start-up lines are not this suite's business.
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake = new FakeShell();
  fake.install("main");
  sent = [];
  notices = [];
  fake.handle("send_ws_control", (args) => {
    sent.push(JSON.parse(String(args.json)));
    return null;
  });
  resetProtocolState();
  resetAgentBrowser();
  resetAgentAskState();
  resetBrowserStore();
  sessionId = startOrResumeSession({ gameId: null, gameName: "Universal", source: "home" } as SessionSeed, { intent: "new" }).sessionId;
  linkProtocol({ activeSessionId: () => sessionId, pendingAskForFrames, askRodeOnTurn });
  // Another session is shown, so approved pages queue at once.
  linkBrowser({ workspaceShown: () => false, paneSuppressed: () => false });
  await fake.bridge("popup").listen("kavo://agent-browser", (e) => notices.push(e.payload as Frame));
  stopHub = startAgentBrowserHub();
  mode("ask");
});

afterEach(() => {
  stopHub();
  resetAgentBrowser();
  fake.uninstall();
  vi.restoreAllMocks();
});

describe("open requests", () => {
  it("an ask is answered ask_pending at once; Open then gives exactly one terminal result", async () => {
    await handleBrowserOpenRequest(request());
    expect(results()).toEqual(["r1:ask_pending/manual_approval_required"]);
    expect(sent[0]).toMatchObject({ protocol_version: 1, session_id: sessionId, domain: "wiki.example.org" });
    expect(currentPendingAsk(sessionId)?.host).toBe("wiki.example.org");
    await settle();
    expect(notices.some((n) => n.kind === "notice" && n.status === "ask_pending")).toBe(true);
    expect(notices.some((n) => n.kind === "pending")).toBe(true);

    await resolveAgentAsk({ requestId: "r1", sessionId, answer: "approve" });
    expect(results()).toEqual(["r1:ask_pending/manual_approval_required", "r1:queued/user_approved"]);
    expect(sessionTabs(sessionId).tabs.map((t) => t.id)).toContain("agent-r1");
    // A repeated request and a second answer give nothing new.
    await handleBrowserOpenRequest(request());
    await resolveAgentAsk({ requestId: "r1", sessionId, answer: "approve" });
    await handleBrowserAskResolve({ request_id: "r1", session_id: sessionId, protocol_version: 1, decision: "cancel" });
    expect(results()).toHaveLength(2);
  });

  it("the terminal registry suppresses a second terminal result for a request", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    expect(sendBrowserOpenResult({ requestId: "x", sessionId, status: "denied", reason: "r", domain: null })).toBe(true);
    expect(sendBrowserOpenResult({ requestId: "x", sessionId, status: "opened", reason: null, domain: null })).toBe(false);
    expect(info).toHaveBeenCalledWith("[browser.open_result] suppressed (terminal already sent) request_id=x status=opened");
  });

  it.each<[string, AgentBrowserMode, Frame, string]>([
    ["read-only opens (queued: the session is not shown)", "allow_readonly", {}, "r1:queued/agent_readonly_allowed"],
    ["disabled denies", "disabled", {}, "r1:denied/agent_browser_disabled"],
    ["a private address is denied", "allow_readonly", { url: "http://192.168.1.1/" }, "r1:denied/no_openable_http_url"],
    ["ts without expires_at is malformed", "ask", { expires_at: undefined }, "r1:unsupported/malformed_request"],
    ["another protocol version", "ask", { protocol_version: 2 }, "r1:unsupported/unsupported_protocol"],
  ])("%s", async (_name, m, extra, expected) => {
    mode(m);
    await handleBrowserOpenRequest(request(extra));
    expect(results()).toEqual([expected]);
  });

  it("a denial by the user's settings leaves a hintable denial card", async () => {
    mode("disabled");
    await handleBrowserOpenRequest(request());
    expect(currentDenialHint(sessionId)).toEqual({ requestId: "r1", host: "wiki.example.org", reason: "agent_browser_disabled", hintable: true });
  });

  it("without the hub's executor the answer is client_not_ready", async () => {
    stopHub();
    await handleBrowserOpenRequest(request());
    expect(results()).toEqual(["r1:error/client_not_ready"]);
  });

  it("a request for an unknown session is never answered; the 10th drop is logged with the total", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    for (let i = 0; i < 10; i++) await handleBrowserOpenRequest(request({ request_id: `u${i}`, session_id: "nobody" }));
    await handleBrowserOpenRequest(request({ request_id: "blank", session_id: " " }));
    expect(results()).toEqual([]);
    expect(agentBrowserUnknownSessionDrops()).toBe(11);
    const lines = info.mock.calls.map((c) => String(c[0])).filter((l) => l.includes("unknown session"));
    expect(lines).toEqual([
      "[browser.open_request] dropped: unknown session request_id=u0",
      "[browser.open_request] dropped: unknown session request_id=u1",
      "[browser.open_request] dropped: unknown session request_id=u2",
      "[browser.open_request] dropped: unknown session (total=10)",
    ]);
  });

  it("an ask superseded by a newer one is denied before the new one's ask_pending", async () => {
    await handleBrowserOpenRequest(request());
    await handleBrowserOpenRequest(request({ request_id: "r2", url: "https://other.example.org/" }));
    expect(results()).toEqual([
      "r1:ask_pending/manual_approval_required",
      "r1:denied/superseded",
      "r2:ask_pending/manual_approval_required",
    ]);
  });

  it("an approval for a session deleted meanwhile gives session_gone", async () => {
    await handleBrowserOpenRequest(request());
    const other = startOrResumeSession({ gameId: null, gameName: "Universal", source: "home" } as SessionSeed, { intent: "new" });
    const { deleteSession } = await import("../sessions/sessions.store");
    deleteSession(sessionId);
    expect(other.sessionId).not.toBe(sessionId);
    await resolveAgentAsk({ requestId: "r1", sessionId, answer: "approve" });
    expect(results().at(-1)).toBe("r1:denied/session_gone");
  });
});

describe("asks riding on turns", () => {
  it("the pending ask rides on the next turns; three unanswered give one denial", async () => {
    await handleBrowserOpenRequest(request());
    for (let i = 0; i < 4; i++) await sendControl({ type: "user.query.text", text: `q${i}` });
    const queries = sent.filter((f) => f.type === "user.query.text");
    expect(queries.slice(0, 3).map((f) => f.pending_browser_ask)).toEqual(Array(3).fill({ request_id: "r1", host: "wiki.example.org" }));
    expect(queries[3]!.pending_browser_ask).toBeUndefined();
    expect(results()).toEqual(["r1:ask_pending/manual_approval_required", "r1:denied/unanswered"]);
    expect(currentPendingAsk(sessionId)).toBeUndefined();
    // A later answer from the backend sends nothing new.
    await handleBrowserAskResolve({ request_id: "r1", session_id: sessionId, protocol_version: 1, decision: "approve" });
    expect(results()).toHaveLength(2);
  });

  it("the overlay counts through the hub", async () => {
    await handleBrowserOpenRequest(request());
    for (let i = 0; i < 3; i++) await fake.bridge("popup").emit("kavo://agent-browser", { kind: "ask_attached", sessionId, requestId: "r1", ts: 1 });
    await settle();
    expect(results().at(-1)).toBe("r1:denied/unanswered");
  });
});

describe("answers", () => {
  it("Always open automatically switches agent browsing to read-only allowed, for every host, without keeping the host", async () => {
    await handleBrowserOpenRequest(request());
    await resolveAgentAsk({ requestId: "r1", sessionId, answer: "approve", trustHost: "wiki.example.org" });
    expect(browserPolicy()).toMatchObject({ agentBrowserActions: "allow_readonly", allowedDomains: [] });
    expect(results().at(-1)).toBe("r1:queued/agent_readonly_allowed");
    await handleBrowserOpenRequest(request({ request_id: "r2", url: "https://elsewhere.example.org/" }));
    expect(results().at(-1)).toBe("r2:queued/agent_readonly_allowed");
  });

  it("Do not open denies without a denial card", async () => {
    await handleBrowserOpenRequest(request());
    await resolveAgentAsk({ requestId: "r1", sessionId, answer: "cancel" });
    expect(results().at(-1)).toBe("r1:denied/user_rejected");
    expect(currentDenialHint(sessionId)).toBeUndefined();
  });

  it.each<[string, Frame]>([
    ["a protocol mismatch", { protocol_version: 2, decision: "approve" }],
    ["an unknown decision", { protocol_version: 1, decision: "maybe" }],
    ["an unknown session", { protocol_version: 1, decision: "approve", session_id: "nobody" }],
  ])("ask_resolve ignores %s", async (_name, extra) => {
    await handleBrowserOpenRequest(request());
    await handleBrowserAskResolve({ request_id: "r1", session_id: sessionId, ...extra });
    expect(results()).toEqual(["r1:ask_pending/manual_approval_required"]);
  });
});
