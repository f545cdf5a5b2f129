import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../attachments/attachment";
import { mergeSessionTurns, resetSessionHistory } from "../history/sessionHistory.store";
import { createSessionRecord } from "../sessions/sessionRecord";
import {
  removeComposerDraft,
  setAnswerMetadata,
  setCurrentTurnId,
  setLastError,
  setResponseText,
  setSessionTurns,
  setTurnAttachments,
  setTurnSessionId,
  type SessionHistoryTurn,
} from "../turn/turn.store";
import { ChatView, type ChatServices } from "./ChatView";
import { ImageLightbox, closeLightbox } from "./ImageLightbox";

const session = { ...createSessionRecord({ gameId: null, gameName: "Universal", agentName: "Kavo" }), sessionId: "chat-s1" };

function file(name: string, type = "text/plain"): File {
  return new File(["hello"], name, { type });
}

function built(name: string, extra: Partial<Attachment> = {}): Attachment {
  return {
    id: `file-${name}`,
    kind: "file",
    name,
    mime: "text/plain",
    sizeBytes: 2048,
    citationLabel: `attachment:${name}`,
    storageKey: `local://${name}`,
    extractionStatus: "extracted",
    extractionKind: "text",
    extractionDetail: "",
    ...extra,
  };
}

function services(overrides: Partial<ChatServices> = {}) {
  const sent: Array<Record<string, unknown>> = [];
  const ws: Array<Record<string, unknown>> = [];
  const pages: string[] = [];
  const s: Partial<ChatServices> = {
    sendControl: async (frame) => {
      sent.push(frame);
    },
    sendWs: (frame) => void ws.push(frame),
    sendSessionStart: async () => {
      sent.push({ type: "session.start" });
    },
    buildFile: async (f) => built(f.name),
    newPressId: () => "hub-text-test",
    requestHistoryPage: async (id) => void pages.push(id),
    ...overrides,
  };
  return { s, sent, ws, pages };
}

function pick(input: HTMLInputElement, files: File[]): void {
  Object.defineProperty(input, "files", { configurable: true, value: files });
  fireEvent.change(input);
}

function turns(n: number): SessionHistoryTurn[] {
  return Array.from({ length: n }, (_, i) => ({
    turnId: `old-${i}`,
    sessionId: session.sessionId,
    question: `question ${i}`,
    answer: `answer ${i}`,
    sources: [],
    ts: 1_700_000_000_000 + i * 1000,
  }));
}

beforeEach(() => {
  localStorage.clear();
  resetSessionHistory();
  setSessionTurns([]);
  removeComposerDraft(session.sessionId);
  setTurnSessionId(null);
  setCurrentTurnId(null);
  setResponseText("");
  setAnswerMetadata(null);
  setTurnAttachments([]);
  setLastError(null);
});
afterEach(() => {
  closeLightbox();
  cleanup();
  vi.useRealTimers();
});

describe("ChatView sending", () => {
  it("sends a typed question with its attachment and shows it as the live turn", async () => {
    const { s, sent } = services();
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    pick(view.getByTestId("attach-input") as HTMLInputElement, [file("notes.txt")]);
    await waitFor(() => expect(view.getAllByTestId("attachment-meta")[0]!.textContent).toBe("text/plain / 2 KB / text read"));
    const input = view.getByTestId("chat-input") as HTMLTextAreaElement;
    fireEvent.input(input, { target: { value: "what now?" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(sent.map((f) => f.type)).toEqual(["session.start", "turn.context", "user.query.text"]));
    expect(sent[2]).toMatchObject({ text: "what now?", press_id: "hub-text-test" });
    expect(view.getByTestId("live-question").textContent).toBe("what now?");
    expect(input.value).toBe("");
  });

  it("keeps the draft and the attachments when the send fails", async () => {
    const { s } = services({
      sendControl: async () => {
        throw "ws error: no ws credentials set";
      },
    });
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    pick(view.getByTestId("attach-input") as HTMLInputElement, [file("notes.txt")]);
    await waitFor(() => expect(view.getAllByTestId("attachment-meta")).toHaveLength(1));
    const input = view.getByTestId("chat-input") as HTMLTextAreaElement;
    fireEvent.input(input, { target: { value: "do not lose me" } });
    fireEvent.click(view.getByTestId("chat-send"));
    await waitFor(() => expect(input.value).toBe("do not lose me"));
    expect(view.container.querySelectorAll(".kavo-chat__composer [data-attachment-id]")).toHaveLength(1);
  });
});

describe("ChatView attachments", () => {
  it("keeps eight of twelve picked files and the newest ten in all", async () => {
    const { s } = services();
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    const input = view.getByTestId("attach-input") as HTMLInputElement;
    const composerChips = () => [...view.container.querySelectorAll(".kavo-chat__composer [data-attachment-id]")].map((e) => e.getAttribute("data-attachment-id"));
    pick(input, Array.from({ length: 12 }, (_, i) => file(`a${i}.txt`)));
    await waitFor(() => expect(composerChips()).toHaveLength(8));
    expect(composerChips()[7]).toBe("file-a7.txt");
    pick(input, [file("b0.md", "text/markdown"), file("b1.md", "text/markdown"), file("b2.md", "text/markdown")]);
    await waitFor(() => expect(composerChips()).toHaveLength(10));
    expect(composerChips()[0]).toBe("file-a1.txt");
    expect(composerChips()[9]).toBe("file-b2.md");
  });

  it("shows the several-files message for two unsupported files for five seconds", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { s } = services();
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    pick(view.getByTestId("attach-input") as HTMLInputElement, [file("a.json", "application/json"), file("b.exe", "")]);
    const alert = () => view.container.querySelector(".kavo-chat__attach-error");
    expect(alert()?.textContent).toMatch(/^2 files skipped/);
    vi.advanceTimersByTime(5000);
    expect(alert()).toBeNull();
  });

  it("opens an image in the lightbox and gives the focus back to the thumbnail on Escape", async () => {
    const { s } = services({ buildFile: async (f) => built(f.name, { mime: "image/png", dataUrl: "data:image/png;base64,AA==" }) });
    const view = render(() => (
      <>
        <ChatView session={session} behaviorMode="Hotkey" services={s} />
        <ImageLightbox />
      </>
    ));
    pick(view.getByTestId("attach-input") as HTMLInputElement, [file("pic.png", "image/png")]);
    const thumb = await waitFor(() => view.getByLabelText("Open pic.png"));
    thumb.focus();
    fireEvent.click(thumb);
    const dialog = await waitFor(() => screen.getByTestId("image-lightbox"));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Close the preview");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByTestId("image-lightbox")).toBeNull();
    expect(document.activeElement).toBe(thumb);
  });
});

describe("ChatView screenshots", () => {
  const monitor = { index: 1, label: "DP-2", x: 1920, y: 0, width: 2560, height: 1440, is_primary: false, is_kavo: false };

  it("captures the monitor chosen in the menu and keeps the choice in the hub's preferences", async () => {
    const targets: unknown[] = [];
    const { s } = services({
      enumerateMonitors: async () => [monitor],
      captureScreenshot: async (target) => {
        targets.push(target);
        return built("shot.png", { kind: "screenshot", mime: "image/png", width: 2560, height: 1440, captureWarning: "Game window is minimised" });
      },
    });
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    fireEvent.click(view.getByLabelText("Choose the monitor to capture"));
    const items = await waitFor(() => {
      const list = view.getAllByRole("menuitemradio");
      expect(list).toHaveLength(2);
      return list;
    });
    expect(items.map((i) => [i.textContent, i.getAttribute("aria-checked")])).toEqual([
      ["Automatic (game monitor)", "true"],
      ["Monitor 2 · 2560×1440", "false"],
    ]);
    fireEvent.click(items[1]!);
    expect(view.queryAllByRole("menuitemradio")).toHaveLength(0);
    expect(JSON.parse(localStorage.getItem("kavo.hub_ui_prefs.v1")!).captureTarget).toEqual({
      kind: "monitor",
      monitor_index: 1,
      label: "Monitor 2 · 2560×1440",
    });
    fireEvent.click(view.getByTestId("capture-button"));
    await waitFor(() => expect(view.getByTestId("capture-message").textContent).toBe("Game window is minimised"));
    expect(targets).toEqual([{ kind: "monitor", monitor_index: 1 }]);
    expect(view.getByTestId("attachment-meta").textContent).toBe("2560x1440 / 2 KB / text read");
    fireEvent.click(view.getByTitle("Remove"));
    expect(view.queryByTestId("capture-message")).toBeNull();
  });

  it("leaves only the automatic choice when the monitor list fails", async () => {
    const { s } = services({
      enumerateMonitors: async () => {
        throw "no display";
      },
    });
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    fireEvent.click(view.getByLabelText("Choose the monitor to capture"));
    await waitFor(() => expect(view.getByTestId("capture-message").textContent).toBe("Couldn't list monitors: no display"));
    expect(view.getAllByRole("menuitemradio")).toHaveLength(1);
    fireEvent.keyDown(view.getByRole("menu"), { key: "Escape" });
    expect(view.queryByRole("menu")).toBeNull();
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Choose the monitor to capture");
  });
});

describe("ChatView live turn", () => {
  it("takes feedback once per turn id", () => {
    const { s, ws } = services();
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    setTurnSessionId(session.sessionId);
    setCurrentTurnId("t1");
    setAnswerMetadata({ cited_resource_ids: ["r1"] });
    setResponseText("Go left.");
    const buttons = () => [...view.getByTestId("feedback-row").querySelectorAll("button")];
    fireEvent.click(buttons()[0]!);
    fireEvent.click(buttons()[1]!);
    expect(ws).toEqual([{ type: "feedback", turn_id: "t1", sentiment: "good", cited_resource_ids: ["r1"] }]);
    expect(buttons().map((b) => [b.disabled, b.getAttribute("aria-pressed")])).toEqual([
      [true, "true"],
      [true, "false"],
    ]);
    setCurrentTurnId("t2");
    setResponseText("Go right.");
    expect(buttons().every((b) => !b.disabled)).toBe(true);
  });

  it("shows an earlier turn stopped before its answer as stopped, and a voice question without text as such", () => {
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" />);
    setSessionTurns([
      { turnId: "x", sessionId: session.sessionId, question: "hm", answer: "", sources: [], ts: 1, status: "stopped" },
      { turnId: "y", sessionId: session.sessionId, question: "", answer: "Yes.", sources: [], ts: 2 },
    ]);
    const [stopped, spoken] = view.getAllByTestId("history-turn");
    expect(stopped!.textContent).toContain("Stopped before the answer.");
    expect(spoken!.textContent).toContain("Voice question");
    expect(spoken!.textContent).toContain("Yes.");
  });
});

describe("ChatView paging", () => {
  it("shows 20, 45 and 60 of 60 turns while scrolling up, then asks the backend for more", async () => {
    mergeSessionTurns(turns(60));
    const { s, pages } = services();
    const view = render(() => <ChatView session={session} behaviorMode="Hotkey" services={s} />);
    const thread = view.getByTestId("chat-thread");
    Object.defineProperty(thread, "clientHeight", { configurable: true, value: 400 });
    Object.defineProperty(thread, "scrollHeight", { configurable: true, value: 5000 });
    const shown = () => view.getAllByTestId("history-turn").length;
    const scrollToTop = () => {
      thread.scrollTop = 0;
      fireEvent.scroll(thread);
    };
    expect(shown()).toBe(20);
    expect(view.getAllByTestId("history-turn")[0]!.getAttribute("data-turn-id")).toBe("old-40");
    scrollToTop();
    expect(shown()).toBe(45);
    expect(pages).toEqual([]);
    scrollToTop();
    expect(shown()).toBe(60);
    expect(pages).toEqual([]);
    scrollToTop();
    expect(pages).toEqual([session.sessionId]);
  });
});

describe("ChatView session updates", () => {
  it("keeps the settings panel, the earlier turns shown and the scroll through an update of the same session; a new session starts over", async () => {
    mergeSessionTurns(turns(60));
    const [current, setCurrent] = createSignal(session);
    const { s } = services();
    const view = render(() => <ChatView session={current()} behaviorMode="Hotkey" services={s} />);
    const thread = view.getByTestId("chat-thread");
    Object.defineProperty(thread, "clientHeight", { configurable: true, value: 400 });
    Object.defineProperty(thread, "scrollHeight", { configurable: true, value: 5000 });
    const shown = () => view.getAllByTestId("history-turn").length;
    const panel = () => view.getByLabelText("Player settings and diagnostics").getAttribute("aria-expanded");
    fireEvent.click(view.getByLabelText("Player settings and diagnostics"));
    thread.scrollTop = 0;
    fireEvent.scroll(thread);
    expect(shown()).toBe(45);
    thread.scrollTop = 1200;
    // A setting changed, a question sent: the record is replaced, its id stays.
    setCurrent({ ...session, agentName: "Other", updatedAt: session.updatedAt + 1 });
    setCurrent({ ...current(), title: "Renamed" });
    await Promise.resolve();
    expect(panel()).toBe("true");
    expect(shown()).toBe(45);
    expect(thread.scrollTop).toBe(1200);
    setCurrent({ ...session, sessionId: "chat-s2" });
    await Promise.resolve();
    expect(panel()).toBe("false");
  });
});
