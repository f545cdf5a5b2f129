import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BrowserTabsView, statusChip, type BrowserTabsViewProps } from "./BrowserTabsView";
import { defaultBrowserPolicy } from "./policy";
import { makeBlankTab, makeSourceTab } from "./tabs";
import type { BrowserTab } from "./types";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function view(tabs: BrowserTab[], extra: Partial<BrowserTabsViewProps> = {}) {
  const calls: string[] = [];
  const props: BrowserTabsViewProps = {
    tabs,
    activeTab: tabs[0],
    setActiveTab: (id) => calls.push(`active ${id}`),
    reload: () => calls.push("reload"),
    openExternal: () => calls.push("external"),
    copyUrl: () => calls.push("copy"),
    navigate: (text) => calls.push(`navigate ${text}`),
    back: () => calls.push("back"),
    forward: () => calls.push("forward"),
    closeTab: (id) => calls.push(`close ${id}`),
    newTab: () => calls.push("new"),
    onBoundsChange: () => {},
    setMode: (m) => calls.push(`mode ${m}`),
    ...extra,
  };
  const r = render(() => <BrowserTabsView {...props} />);
  return { ...r, calls };
}

const panel = (c: HTMLElement) => c.querySelector("[data-browser-panel]")?.getAttribute("data-browser-panel") ?? "none";

describe("BrowserTabsView", () => {
  it.each<[string, BrowserTab, string, string]>([
    ["a new tab", makeBlankTab(), "new-tab", "New tab"],
    ["an internal address", { ...makeBlankTab(), status: "blocked", url: "kavo://settings" }, "internal", "Internal"],
    ["a blocked address without a public URL", makeSourceTab({ url: "ftp://x.org", name: "x" }), "blocked", "Blocked"],
    ["a blocked https page", makeSourceTab({ url: "https://a.example.org/", name: "A" }, { status: "blocked", fallbackReason: "private_host" }), "engine-failed", "Blocked"],
    ["a loading page", makeSourceTab({ url: "https://a.example.org/", name: "A" }, { status: "opening" }), "loading", "Loading"],
    ["a preview", makeSourceTab({ url: "https://a.example.org/", name: "A" }), "loaded", "Preview"],
    ["an embedded page", makeSourceTab({ url: "https://a.example.org/", name: "A" }, { status: "embedded" }), "none", "Loaded"],
  ])("%s shows its panel and chip", (_name, tab, expectedPanel, chip) => {
    const { container } = view([tab]);
    expect(panel(container)).toBe(expectedPanel);
    expect(container.querySelector("[data-browser-status]")?.textContent).toBe(chip);
    expect(statusChip(tab).text).toBe(chip);
  });

  it("a refused page names its reason in words", () => {
    const tab = makeSourceTab({ url: "https://a.example.org/", name: "A" }, { status: "blocked", fallbackReason: "private_host" });
    const { container } = view([tab]);
    expect(container.querySelector("[data-browser-reason]")?.textContent).toBe("Private or local address");
  });

  it("Enter navigates with the trimmed draft; Escape restores the tab's address", () => {
    const tab = makeSourceTab({ url: "https://a.example.org/p", name: "A" }, { status: "embedded" });
    const { calls } = view([tab]);
    const field = screen.getByRole("textbox", { name: "Address" }) as HTMLInputElement;
    expect(field.value).toBe("https://a.example.org/p");
    fireEvent.input(field, { target: { value: "  docs.example.com/x " } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(field.value).toBe("https://a.example.org/p");
    fireEvent.input(field, { target: { value: "  docs.example.com/x " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(calls).toEqual(["navigate docs.example.com/x"]);
  });

  it("back and forward need a page; tabs answer clicks and keys; close does not select", () => {
    const a = makeSourceTab({ url: "https://a.example.org/", name: "A", id: "a" }, { status: "embedded", openedBy: "agent" });
    const b = makeBlankTab({ id: "b" });
    const { calls, container } = view([a, b]);
    expect((screen.getByRole("button", { name: "Go back" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.keyDown(screen.getAllByRole("tab")[1]!, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Close A" }));
    fireEvent.click(screen.getByRole("button", { name: "Open a new tab" }));
    expect(calls).toEqual(["active b", "close a", "new"]);
    expect(container.querySelector("[data-tab-id='a'][data-agent]")).not.toBeNull();
    cleanup();
    view([b]);
    expect((screen.getByRole("button", { name: "Go back" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a tab's menu, by right-click or Shift+F10, duplicates a tab with a page and closes any tab", () => {
    const a = makeSourceTab({ url: "https://a.example.org/", name: "A", id: "a" }, { status: "embedded" });
    const blocked = makeSourceTab({ url: "https://b.example.org/", name: "B", id: "b" }, { status: "blocked", fallbackReason: "private_host" });
    const blank = makeBlankTab({ id: "c" });
    const { calls } = view([a, blocked, blank], { duplicateTab: (id) => calls.push(`duplicate ${id}`) });
    const tabs = screen.getAllByRole("tab");
    const item = (action: string) => document.querySelector<HTMLButtonElement>(`[role="menu"] [data-tab-action="${action}"]`);

    fireEvent.contextMenu(tabs[0]!, { clientX: 30, clientY: 20 });
    expect(screen.getByRole("menu", { name: "Tab actions" })).toBeTruthy();
    expect(item("duplicate")!.textContent).toBe("Duplicate tab");
    fireEvent.click(item("duplicate")!);
    expect(document.querySelector('[role="menu"]')).toBeNull();

    for (const [i, enabled] of [[1, false], [2, false]] as const) {
      fireEvent.keyDown(tabs[i]!, { key: "F10", shiftKey: true });
      expect(item("duplicate")!.disabled).toBe(!enabled);
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    }
    fireEvent.keyDown(tabs[2]!, { key: "ContextMenu" });
    fireEvent.click(item("close")!);
    expect(calls).toEqual(["duplicate a", "close c"]);
  });

  it("the fold-out marks the current mode and sets another", () => {
    const { calls } = view([makeBlankTab()], { policy: { ...defaultBrowserPolicy(), agentBrowserActions: "ask" } });
    const pressed = document.querySelector("[data-browser-mode][aria-pressed='true']");
    expect(pressed?.getAttribute("data-browser-mode")).toBe("ask");
    fireEvent.click(document.querySelector("[data-browser-mode='allow_readonly']")!);
    expect(calls).toEqual(["mode allow_readonly"]);
  });

  it("adding to sources: disabled for http, an error shows for 6 s, a saved page cannot be added again", async () => {
    vi.useFakeTimers();
    const http = makeSourceTab({ url: "http://a.example.org/", name: "A" }, { status: "embedded" });
    const add = vi.fn(async () => ({ ok: false as const, failure: "source_limit_reached", message: "Limit reached" }));
    view([http], { addSource: add });
    expect((screen.getByTestId("browser-add-source") as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    const https = makeSourceTab({ url: "https://a.example.org/", name: "A" }, { status: "embedded" });
    const [saved, setSaved] = createSignal(false);
    view([https], { addSource: add, isSourceSaved: () => saved() });
    const button = screen.getByTestId("browser-add-source");
    fireEvent.click(button);
    await vi.advanceTimersByTimeAsync(0);
    expect(add).toHaveBeenCalledWith({ url: "https://a.example.org/", title: "A", uninformative: ["a.example.org", "New tab"] });
    expect(button.getAttribute("data-state")).toBe("error");
    expect(button.getAttribute("title")).toBe("Limit reached");
    await vi.advanceTimersByTimeAsync(6000);
    expect(button.getAttribute("data-state")).toBe("idle");
    setSaved(true);
    expect(button.getAttribute("data-state")).toBe("saved");
    fireEvent.click(button);
    expect(add).toHaveBeenCalledTimes(1);
  });
});
