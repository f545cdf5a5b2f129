import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSessionRecord, type SessionRecord } from "../sessions/sessionRecord";
import { ErrorZone } from "./ErrorZone";
import { SessionContextMenu } from "./SessionContextMenu";
import { SessionRenamePopover } from "./SessionRenamePopover";
import { SessionRow } from "./SessionRow";
import { UniversalAgentSettingsPopover } from "./UniversalAgentSettingsPopover";

function session(patch: Partial<SessionRecord> = {}): SessionRecord {
  return { ...createSessionRecord({ gameId: "wow", gameName: "WoW" }, [], Date.UTC(2026, 2, 5, 12)), sessionId: "s1", renamedTitle: "Raid prep", ...patch };
}

const focusedText = () => document.activeElement?.textContent;

beforeEach(() => {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1000 });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 700 });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("SessionRow", () => {
  const labels: Array<[Partial<SessionRecord>, string, string[]]> = [
    [{}, "Raid prep", []],
    [{ pinned: true }, "Raid prep (pinned)", ["is-pinned"]],
    [{ unread: true }, "Raid prep (unread)", ["is-unread"]],
    [{ pinned: true, unread: true }, "Raid prep (pinned) (unread)", ["is-pinned", "is-unread"]],
  ];
  for (const [patch, label, classes] of labels) {
    it(`names itself "${label}"`, () => {
      const view = render(() => <SessionRow session={session(patch)} onSelect={() => {}} />);
      const row = view.getByRole("button");
      expect(row.getAttribute("aria-label")).toBe(label);
      for (const c of classes) expect(row.classList.contains(c)).toBe(true);
      expect(row.getAttribute("data-pinned")).toBe(patch.pinned ? "true" : null);
    });
  }

  it("selects on click, Enter and Space, and reports the context menu", () => {
    const selected: string[] = [];
    const menus: string[] = [];
    const view = render(() => (
      <SessionRow session={session()} active onSelect={(s) => selected.push(s.sessionId)} onContextMenu={(_, s) => menus.push(s.sessionId)} />
    ));
    const row = view.getByRole("button");
    expect(row.getAttribute("aria-current")).toBe("true");
    fireEvent.click(row);
    fireEvent.keyDown(row, { key: "Enter" });
    fireEvent.keyDown(row, { key: " " });
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    row.dispatchEvent(event);
    expect(selected).toEqual(["s1", "s1", "s1"]);
    expect(menus).toEqual(["s1"]);
    expect(event.defaultPrevented).toBe(true);
  });

  function renaming() {
    const saved: string[] = [];
    let cancels = 0;
    const view = render(() => (
      <SessionRow session={session()} renaming onSelect={() => saved.push("select")} onSaveRename={(_, t) => saved.push(t)} onCancelRename={() => cancels++} />
    ));
    const input = view.getByLabelText("Chat name") as HTMLInputElement;
    return { view, input, saved, cancels: () => cancels };
  }

  it("renaming: the input is focused and selected, the row is no button", () => {
    const { view, input } = renaming();
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe("Raid prep");
    expect(view.queryByRole("button")).toBeNull();
  });

  it("renaming: Enter saves the text", () => {
    const { input, saved } = renaming();
    input.value = "Boss notes";
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.blur(input);
    expect(saved).toEqual(["Boss notes"]);
  });

  it("renaming: Escape cancels and the blur after it does not save", () => {
    const { input, saved, cancels } = renaming();
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.blur(input);
    expect(saved).toEqual([]);
    expect(cancels()).toBe(1);
  });

  it("renaming: losing focus saves; clicks stay in the input", () => {
    const { input, saved } = renaming();
    fireEvent.click(input);
    input.value = "x";
    fireEvent.blur(input);
    expect(saved).toEqual(["x"]);
  });
});

type MenuCalls = Record<string, string[]>;

function MenuHarness(props: { session: SessionRecord; at: { x: number; y: number }; calls: MenuCalls }) {
  const [open, setOpen] = createSignal(true);
  const record = (name: string) => (s: SessionRecord) => (props.calls[name] ??= []).push(s.sessionId);
  return (
    <>
      <button data-testid="row">row</button>
      <button data-testid="outside">outside</button>
      <SessionContextMenu
        session={open() ? props.session : null}
        anchor={props.at}
        onClose={() => setOpen(false)}
        onPin={record("pin")}
        onRename={record("rename")}
        onToggleUnread={record("unread")}
        onArchive={record("archive")}
        onUnarchive={record("unarchive")}
        onCopyId={record("copy")}
        onDelete={record("delete")}
      />
    </>
  );
}

function openMenu(s: SessionRecord, at = { x: 100, y: 100 }) {
  const calls: MenuCalls = {};
  const view = render(() => <MenuHarness session={s} at={at} calls={calls} />);
  const menu = () => document.querySelector<HTMLElement>('[role="menu"]');
  const items = () => [...(menu()?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])].map((el) => el.textContent);
  return { view, calls, menu, items };
}

describe("SessionContextMenu", () => {
  const itemCases: Array<[string, Partial<SessionRecord>, string[]]> = [
    ["a session", {}, ["Pin chat", "Rename chat", "Mark as unread", "Archive chat", "Copy chat ID", "Delete chat"]],
    ["a pinned unread session", { pinned: true, unread: true }, ["Unpin chat", "Rename chat", "Mark as read", "Archive chat", "Copy chat ID", "Delete chat"]],
    ["an archived session", { archived: true }, ["Unarchive chat", "Copy chat ID", "Delete chat"]],
  ];
  for (const [name, patch, expected] of itemCases) {
    it(`items for ${name}`, () => {
      const { items, menu } = openMenu(session(patch));
      expect(items()).toEqual(expected);
      expect(menu()!.getAttribute("aria-label")).toBe("Session options");
    });
  }

  const placements: Array<[{ x: number; y: number }, string, string]> = [
    [{ x: 100, y: 50 }, "102px", "52px"],
    [{ x: 999, y: 699 }, "796px", "496px"],
    [{ x: -10, y: -10 }, "4px", "4px"],
  ];
  for (const [at, left, top] of placements) {
    it(`opened at ${at.x},${at.y} stands at ${left},${top}`, () => {
      const { menu } = openMenu(session(), at);
      expect([menu()!.style.left, menu()!.style.top]).toEqual([left, top]);
    });
  }

  it("focuses the first item; arrows wrap, Home and End reach the ends", () => {
    openMenu(session());
    expect(focusedText()).toBe("Pin chat");
    const steps: Array<[string, string]> = [
      ["ArrowUp", "Delete chat"],
      ["ArrowDown", "Pin chat"],
      ["End", "Delete chat"],
      ["Home", "Pin chat"],
      ["ArrowDown", "Rename chat"],
    ];
    for (const [key, label] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect([key, focusedText()]).toEqual([key, label]);
    }
  });

  it("an item runs its callback, then closes", () => {
    const { calls, menu, view } = openMenu(session());
    fireEvent.click(screen.getByText("Archive chat"));
    expect(calls).toEqual({ archive: ["s1"] });
    expect(menu()).toBeNull();
  });

  it("delete asks first; Cancel closes without deleting", () => {
    const { calls, menu, view } = openMenu(session());
    fireEvent.click(screen.getByText("Delete chat"));
    expect(menu()!.textContent).toContain("Delete chat?");
    expect(menu()!.textContent).toContain("permanently deleted");
    expect(calls).toEqual({});
    fireEvent.click(screen.getByText("Cancel"));
    expect(menu()).toBeNull();
    expect(calls).toEqual({});
  });

  it("delete confirmed calls delete with the session", () => {
    const { calls, menu, view } = openMenu(session());
    fireEvent.click(screen.getByText("Delete chat"));
    fireEvent.click(screen.getByText("Delete"));
    expect(calls).toEqual({ delete: ["s1"] });
    expect(menu()).toBeNull();
  });

  const closers: Array<[string, (view: ReturnType<typeof openMenu>["view"]) => void]> = [
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
    ["Tab", () => fireEvent.keyDown(document.activeElement!, { key: "Tab" })],
    ["a press outside", (view) => fireEvent.pointerDown(view.getByTestId("outside"))],
  ];
  for (const [name, close] of closers) {
    it(`${name} closes it`, () => {
      const { menu, view, calls } = openMenu(session());
      close(view);
      expect(menu()).toBeNull();
      expect(calls).toEqual({});
    });
  }
});

describe("SessionRenamePopover", () => {
  function openRename(at = { x: 100, y: 100 }) {
    const saved: string[] = [];
    let cancels = 0;
    const [shown, setShown] = createSignal(true);
    const view = render(() => (
      <>
        <button data-testid="outside">outside</button>
        <SessionRenamePopover
          session={shown() ? session() : null}
          anchor={at}
          onSave={(id, text) => {
            saved.push(`${id}:${text}`);
            setShown(false);
          }}
          onCancel={() => {
            cancels++;
            setShown(false);
          }}
        />
      </>
    ));
    const dialog = () => document.querySelector<HTMLElement>(".concept-rename-popover");
    return { view, saved, cancels: () => cancels, dialog };
  }

  it("opens with the title focused, clamped 8 px inside the window", () => {
    const { dialog } = openRename({ x: 990, y: 690 });
    const input = dialog()!.querySelector("input")!;
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe("Raid prep");
    expect([dialog()!.style.left, dialog()!.style.top]).toEqual(["752px", "576px"]);
  });

  it("Enter saves without reaching the page", () => {
    const page = vi.fn();
    document.addEventListener("keydown", page);
    const { dialog, saved } = openRename();
    const input = dialog()!.querySelector("input")!;
    input.value = "New name";
    fireEvent.keyDown(input, { key: "Enter" });
    document.removeEventListener("keydown", page);
    expect(saved).toEqual(["s1:New name"]);
    expect(page).not.toHaveBeenCalled();
  });

  const cancels: Array<[string, (view: ReturnType<typeof openRename>) => void]> = [
    ["Escape", (r) => fireEvent.keyDown(r.dialog()!.querySelector("input")!, { key: "Escape" })],
    ["a press outside", (r) => fireEvent.pointerDown(r.view.getByTestId("outside"))],
    ["Cancel", (r) => fireEvent.click(screen.getByText("Cancel"))],
  ];
  for (const [name, cancel] of cancels) {
    it(`${name} cancels`, () => {
      const r = openRename();
      cancel(r);
      expect(r.cancels()).toBe(1);
      expect(r.saved).toEqual([]);
      expect(r.dialog()).toBeNull();
    });
  }
});

describe("UniversalAgentSettingsPopover", () => {
  it("focuses its close button, traps Tab, and Escape closes", () => {
    const [open, setOpen] = createSignal(true);
    render(() => <UniversalAgentSettingsPopover open={open()} onClose={() => setOpen(false)} />);
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-label")).toBe("Kavo agent settings");
    expect(document.activeElement?.hasAttribute("data-kavo-settings-close")).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement?.hasAttribute("data-kavo-settings-close")).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("a press on the backdrop closes it", () => {
    const [open, setOpen] = createSignal(true);
    render(() => <UniversalAgentSettingsPopover open={open()} onClose={() => setOpen(false)} />);
    fireEvent.mouseDown(document.querySelector(".concept-kavo-settings-backdrop")!);
    expect(open()).toBe(false);
  });
});

describe("ErrorZone", () => {
  function Flaky(props: { fail: () => boolean }) {
    if (props.fail()) throw new Error("boom");
    return <p>content</p>;
  }

  it("keeps a failing section inside its panel and reloads it on the button", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const view = render(() => (
      <div>
        <ErrorZone zone="home">
          <Flaky fail={() => fail} />
        </ErrorZone>
      </div>
    ));
    const panel = view.getByRole("alert");
    expect(panel.getAttribute("data-error-zone")).toBe("home");
    expect(panel.textContent).toContain("This section failed to load");
    expect(errors.mock.calls[0]![0]).toBe("[kavo] zone render failed: home");
    fail = false;
    fireEvent.click(view.getByText("Reload section"));
    expect(view.getByText("content")).toBeTruthy();
    await Promise.resolve();
    const content = view.getByText("content");
    expect(document.activeElement).toBe(content);
    expect(content.getAttribute("tabindex")).toBe("-1");
    fireEvent.blur(content);
    expect(content.hasAttribute("tabindex")).toBe(false);
  });

  it("a changed reset key renders the content again", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const [key, setKey] = createSignal(1);
    const view = render(() => (
      <ErrorZone zone="profile" resetKey={key()}>
        <Show when={key() > 0}>
          <Flaky fail={() => fail} />
        </Show>
      </ErrorZone>
    ));
    expect(view.queryByRole("alert")).not.toBeNull();
    fail = false;
    setKey(2);
    expect(view.queryByRole("alert")).toBeNull();
    expect(view.getByText("content")).toBeTruthy();
  });
});

describe("VoiceLevelMeter", () => {
  afterEach(() => vi.useRealTimers());

  it("adds one bar per 33 ms tick while active and clears when inactive", async () => {
    vi.useFakeTimers();
    const { VoiceLevelMeter } = await import("./VoiceLevelMeter");
    const [active, setActive] = createSignal(true);
    const { container } = render(() => <VoiceLevelMeter active={active()} amplitude={0.5} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 320 36");
    vi.advanceTimersByTime(33 * 3);
    expect(svg.querySelectorAll("rect")).toHaveLength(3);
    setActive(false);
    expect(svg.querySelectorAll("rect")).toHaveLength(0);
    vi.advanceTimersByTime(330);
    expect(svg.querySelectorAll("rect")).toHaveLength(0);
  });
});
