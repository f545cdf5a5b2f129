import { describe, expect, it } from "vitest";
import type { Attachment } from "../attachments/attachment";
import type { BehaviorMode } from "../sessions/sessionRecord";
import { appendPending, ATTACHMENT_ONLY_TEXT, hubTextPressId, sendTypedQuestion, type SendLinks } from "./sendQuestion";

function attachment(id: string, kind: Attachment["kind"] = "file"): Attachment {
  return {
    id,
    kind,
    name: `${id}.txt`,
    mime: "text/plain",
    sizeBytes: 10,
    citationLabel: `attachment:${id}`,
    storageKey: `local://${id}`,
    extractionStatus: "extracted",
    extractionKind: "text",
    extractionDetail: "",
    extractedText: "hello",
  };
}

/** The composer and the backend as the send sees them, with a log of what happened in order. */
function composer(options: { draft?: string; pending?: Attachment[]; phase?: string; mode?: BehaviorMode; fail?: string; captureFails?: boolean } = {}) {
  const drafts = new Map<string, string>(options.draft !== undefined ? [["s1", options.draft]] : []);
  let pending = options.pending ?? [];
  const log: string[] = [];
  const frames: Array<Record<string, unknown>> = [];
  const errors: string[] = [];
  let phase = options.phase ?? "idle";
  const links: SendLinks = {
    turnPhase: () => phase,
    cancelVoiceTurn: async () => {
      log.push("cancel");
      phase = "idle";
    },
    clearErrors: () => log.push("clear"),
    behaviorMode: () => options.mode ?? "Hotkey",
    runningCandidate: () => ({ pid: 4242, game_name: null, process_name: "game.exe" }),
    captureScreenshot: async (target) => {
      log.push(`capture ${JSON.stringify(target)}`);
      if (options.captureFails) throw "capture_failed";
      return attachment("shot", "screenshot");
    },
    getDraft: (key) => drafts.get(key) ?? "",
    setDraft: (key, text) => void drafts.set(key, text),
    removeDraft: (key) => void drafts.delete(key),
    pending: () => pending,
    setPending: (list) => {
      pending = list;
    },
    beginTurn: (sessionId, text) => log.push(`begin ${sessionId} ${text}`),
    setTurnAttachments: (list) => log.push(`attachments ${list.map((a) => a.id).join(",")}`),
    sendSessionStart: async () => {
      log.push("session.start");
    },
    sendControl: async (frame) => {
      log.push(String(frame.type));
      if (frame.type === options.fail) throw "ws error: not connected";
      frames.push(frame);
    },
    setLastError: (text) => errors.push(text),
    newPressId: () => "hub-text-1",
    now: () => 1000,
  };
  return { links, log, frames, errors, drafts, pending: () => pending };
}

describe("sendTypedQuestion", () => {
  it("sends the session, the attachments' context and the text in that order under one press id", async () => {
    const c = composer({ draft: "  where is the boss?  ", pending: [attachment("a1")] });
    expect(await sendTypedQuestion("s1", "s1", c.links)).toBe("sent");
    expect(c.log).toEqual(["clear", "begin s1 where is the boss?", "session.start", "attachments a1", "turn.context", "user.query.text"]);
    const [context, query] = c.frames;
    expect(context).toMatchObject({ type: "turn.context", press_id: "hub-text-1", ts: 1000 });
    expect((context!.contexts as Array<{ metadata: Record<string, unknown> }>)[0]!.metadata).toMatchObject({
      attachment_id: "a1",
      session_id: "s1",
      turn_id: "hub-text-1",
    });
    expect(query).toEqual({ type: "user.query.text", text: "where is the boss?", press_id: "hub-text-1", ts: 1000, client_start_ts: 1000 });
    expect(c.drafts.has("s1")).toBe(false);
    expect(c.pending()).toEqual([]);
  });

  it("sends only the text without attachments, and the stock text with only attachments", async () => {
    const plain = composer({ draft: "hi" });
    await sendTypedQuestion("s1", "s1", plain.links);
    expect(plain.frames.map((f) => f.type)).toEqual(["user.query.text"]);
    const onlyShot = composer({ draft: "", pending: [attachment("shot", "screenshot")] });
    await sendTypedQuestion("s1", "s1", onlyShot.links);
    expect(onlyShot.frames.map((f) => f.type)).toEqual(["turn.context", "user.query.text"]);
    expect(onlyShot.frames[1]!.text).toBe(ATTACHMENT_ONLY_TEXT);
  });

  it("sends nothing without text or attachments", async () => {
    const c = composer({ draft: "   " });
    expect(await sendTypedQuestion("s1", "s1", c.links)).toBe("nothing");
    expect(c.frames).toEqual([]);
    expect(c.drafts.get("s1")).toBe("   ");
  });

  it("cancels a running voice turn first", async () => {
    const c = composer({ draft: "next", phase: "speaking" });
    await sendTypedQuestion("s1", "s1", c.links);
    expect(c.log.slice(0, 2)).toEqual(["cancel", "clear"]);
  });

  it("captures a screenshot of the running game in Screenshot mode when none is attached", async () => {
    const c = composer({ draft: "what is this?", mode: "Screenshot" });
    await sendTypedQuestion("s1", "s1", c.links);
    expect(c.log).toContain('capture {"kind":"auto","game_pid":4242,"game_name":"game.exe"}');
    expect(c.frames.map((f) => f.type)).toEqual(["turn.context", "user.query.text"]);
    const withShot = composer({ draft: "x", mode: "Screenshot", pending: [attachment("mine", "screenshot")] });
    await sendTypedQuestion("s1", "s1", withShot.links);
    expect(withShot.log.some((l) => l.startsWith("capture"))).toBe(false);
  });

  it("goes on without the screenshot when the capture fails", async () => {
    const c = composer({ draft: "what is this?", mode: "Screenshot", captureFails: true });
    expect(await sendTypedQuestion("s1", "s1", c.links)).toBe("sent");
    expect(c.errors).toEqual(["capture_failed"]);
    expect(c.frames.map((f) => f.type)).toEqual(["user.query.text"]);
  });

  for (const failing of ["turn.context", "user.query.text"]) {
    it(`gives the draft and the attachments back when ${failing} fails`, async () => {
      const files = [attachment("a1"), attachment("a2")];
      const c = composer({ draft: "keep me", pending: files, fail: failing });
      expect(await sendTypedQuestion("s1", "s1", c.links)).toBe("failed");
      expect(c.errors).toEqual(["ws error: not connected"]);
      expect(c.drafts.get("s1")).toBe("keep me");
      expect(c.pending().map((a) => a.id)).toEqual(["a1", "a2"]);
    });
  }

  it("keeps what the user typed and attached while a failing send was under way", async () => {
    const c = composer({ draft: "first", pending: [attachment("a1")], fail: "user.query.text" });
    const send = c.links.sendControl;
    c.links.sendControl = async (frame) => {
      c.links.setDraft("s1", "second");
      c.links.setPending([attachment("b1")]);
      await send(frame);
    };
    await sendTypedQuestion("s1", "s1", c.links);
    expect(c.drafts.get("s1")).toBe("second");
    expect(c.pending().map((a) => a.id)).toEqual(["a1", "b1"]);
  });
});

describe("helpers", () => {
  it("names a typed question's press hub-text- and a UUID, also where the page has no randomUUID", () => {
    const uuid = /^hub-text-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(hubTextPressId()).toMatch(uuid);
    const own = Object.getOwnPropertyDescriptor(crypto, "randomUUID");
    Object.defineProperty(crypto, "randomUUID", { configurable: true, value: undefined });
    try {
      expect(hubTextPressId()).toMatch(uuid);
    } finally {
      if (own) Object.defineProperty(crypto, "randomUUID", own);
      else delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
  });

  it("keeps the newest ten pending attachments", () => {
    const ids = (n: number, p: string) => Array.from({ length: n }, (_, i) => attachment(`${p}${i}`));
    expect(appendPending(ids(8, "a"), ids(4, "b")).map((a) => a.id)).toEqual(["a2", "a3", "a4", "a5", "a6", "a7", "b0", "b1", "b2", "b3"]);
  });
});
