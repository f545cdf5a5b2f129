import { describe, expect, it } from "vitest";
import type { TurnMetadata } from "../turn/turnMetadata";
import {
  autoCollapseDelayMs,
  clampOverlaySize,
  gameLabel,
  hintStart,
  nextNotice,
  noticeExpires,
  overlayAnswerText,
  overlayLiveState,
  questionLine,
  readNotice,
  type AgentBrowserNotice,
  type CollapseInputs,
} from "./overlayState";

describe("overlayLiveState", () => {
  const cases: Array<[string, string, string | null, string]> = [
    // turnPhase, wsStatus, lastError → live state
    ["idle", "connected", "boom", "error"],
    ["listening", "connected", "boom", "error"],
    ["idle", "disconnected", "boom", "offline"],
    ["listening", "disconnected", "boom", "listening"],
    ["listening", "connected", null, "listening"],
    ["speaking", "connecting", null, "speaking"],
    ["starting", "connected", null, "thinking"],
    ["stopping", "connected", null, "thinking"],
    ["transcribing_local", "connected", null, "thinking"],
    ["sending_query", "connected", null, "thinking"],
    ["routing", "connected", null, "thinking"],
    ["processing", "disconnected", null, "thinking"],
    ["idle", "disconnected", null, "offline"],
    ["error", "connected", null, "idle"],
    ["idle", "connected", "", "idle"],
    ["bogus", "connected", null, "idle"],
  ];
  for (const [turnPhase, wsStatus, lastError, want] of cases) {
    it(`${turnPhase} / ${wsStatus} / ${String(lastError)} → ${want}`, () => {
      expect(overlayLiveState({ turnPhase, wsStatus, lastError })).toBe(want);
    });
  }
});

describe("overlayAnswerText", () => {
  const sentence = "This is one sentence. ";
  const long = sentence.repeat(50); // 1100 characters
  const noEnd = "x".repeat(1000);
  const meta = (overlay: string, hub: string): TurnMetadata =>
    ({ structured_answer: { overlay_text: overlay, spoken_text: "", hub_text: hub } }) as TurnMetadata;
  const cases: Array<{ name: string; text: string; meta?: TurnMetadata; volume: string; coverage?: string; want: string }> = [
    { name: "full takes the hub text", text: "plain", meta: meta("short", "hub long"), volume: "Full", want: "hub long" },
    { name: "full without metadata", text: "plain", volume: "Full", want: "plain" },
    { name: "brief takes the overlay text", text: "plain", meta: meta("short", "hub"), volume: "Brief", want: "short" },
    { name: "off is empty", text: "plain", volume: "Off", want: "" },
    { name: "sync follows the session", text: "plain", meta: meta("short", "hub"), volume: "sync", coverage: "Lead", want: "short" },
    { name: "sync with session Off shows all", text: "plain", meta: meta("short", "hub"), volume: "sync", coverage: "Off", want: "hub" },
    { name: "unknown volume shows all", text: "plain", volume: "Loud", want: "plain" },
    {
      name: "lead cuts at the last sentence end within 800",
      text: long,
      volume: "Lead",
      want: sentence.repeat(36).trimEnd(),
    },
    { name: "lead without a sentence end ends in an ellipsis", text: noEnd, volume: "Lead", want: "x".repeat(800) + "…" },
    { name: "brief cut that ends on a full stop keeps it", text: "a".repeat(199) + ".bbb", volume: "Brief", want: "a".repeat(199) + "." },
    { name: "a full stop inside a word is no end", text: "v1.2 " + "w".repeat(300), volume: "Brief", want: ("v1.2 " + "w".repeat(195)) + "…" },
    { name: "within the limit stays whole", text: "Short one. Two", volume: "Brief", want: "Short one. Two" },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(overlayAnswerText(c.text, c.meta, c.volume, c.coverage ?? "Full")).toBe(c.want);
    });
  }
});

describe("autoCollapseDelayMs", () => {
  const base: CollapseInputs = {
    demo: false,
    expanded: true,
    visible: true,
    autoCollapseSeconds: 12,
    turnPhase: "idle",
    liveState: "idle",
  };
  const cases: Array<[string, Partial<CollapseInputs>, number | null]> = [
    ["idle after a turn", {}, 12_000],
    ["five seconds", { autoCollapseSeconds: 5 }, 5000],
    ["never with 0", { autoCollapseSeconds: 0 }, null],
    ["collapsed already", { expanded: false }, null],
    ["hidden", { visible: false }, null],
    ["demo", { demo: true }, null],
    ["while speaking", { turnPhase: "speaking", liveState: "speaking" }, null],
    ["while listening", { turnPhase: "listening", liveState: "listening" }, null],
    ["error shown", { liveState: "error" }, 12_000],
    ["offline", { liveState: "offline" }, 12_000],
  ];
  for (const [name, patch, want] of cases) {
    it(name, () => expect(autoCollapseDelayMs({ ...base, ...patch })).toBe(want));
  }
});

describe("small helpers", () => {
  it("clampOverlaySize", () => {
    const cases: Array<[unknown, number]> = [
      [56, 56],
      [10, 24],
      [400, 320],
      [33.6, 34],
      [Number.NaN, 56],
      [Infinity, 56],
      ["80", 56],
    ];
    for (const [size, want] of cases) expect(clampOverlaySize(size), String(size)).toBe(want);
  });

  it("question line and game label", () => {
    expect(questionLine("asked", "partial")).toBe("asked");
    expect(questionLine("", "partial")).toBe("partial");
    expect(gameLabel({ gameId: "g", gameName: "  Elden Ring " })).toBe("Elden Ring");
    expect(gameLabel({ gameId: null, gameName: "Universal" })).toBeNull();
    expect(gameLabel({ gameId: "g", gameName: "   " })).toBeNull();
  });

  it("hint start: a session begun after the page, else the page", () => {
    expect(hintStart(5000, 1000)).toBe(5000);
    expect(hintStart(500, 1000)).toBe(1000);
    expect(hintStart(undefined, 1000)).toBe(1000);
  });
});

describe("agent-browser notices", () => {
  const n = (status: string, requestId = "r1", sessionId = "s1"): AgentBrowserNotice => ({
    status,
    host: "example.com",
    requestId,
    sessionId,
    ts: 1,
  });
  const cases: Array<{ name: string; current: AgentBrowserNotice | null; incoming: AgentBrowserNotice; want: string | null }> = [
    { name: "queued never shows", current: null, incoming: n("queued"), want: null },
    { name: "denied shows", current: null, incoming: n("denied"), want: "denied" },
    { name: "ask replaces another", current: n("denied", "r0"), incoming: n("ask_pending"), want: "ask_pending" },
    { name: "opened clears the same request", current: n("ask_pending"), incoming: n("opened"), want: null },
    { name: "opened of another request leaves it", current: n("ask_pending"), incoming: n("opened", "r2"), want: "ask_pending" },
    { name: "another session is ignored", current: null, incoming: n("denied", "r1", "s2"), want: null },
    { name: "a blank session matches", current: null, incoming: n("error", "r1", ""), want: "error" },
  ];
  for (const c of cases) {
    it(c.name, () => expect(nextNotice(c.current, c.incoming, "s1")?.status ?? null).toBe(c.want));
  }

  it("only a pending ask stays; payloads of the wrong kind are dropped", () => {
    expect(noticeExpires(n("ask_pending"))).toBe(false);
    expect(noticeExpires(n("denied"))).toBe(true);
    expect(readNotice({ kind: "ask", status: "denied" })).toBeNull();
    expect(readNotice("notice")).toBeNull();
    expect(readNotice({ kind: "notice", status: "denied", host: 3 })).toMatchObject({ host: "", requestId: "" });
  });
});
