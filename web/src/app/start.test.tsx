import { screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPage, type StartedPage } from "./start";
import { FakeShell } from "../native/fakeShell";
import { resetAuth } from "../features/auth/auth.store";
import { resetHandshake } from "../features/auth/handshake";

function page(body: string, address: string) {
  window.history.replaceState(null, "", address);
  document.body.innerHTML = body;
}

describe("page start", () => {
  let started: StartedPage | undefined;

  beforeEach(() => {
    vi.useFakeTimers();
    const html = document.documentElement;
    html.removeAttribute("data-kavo-mode");
    html.removeAttribute("data-skin");
    html.lang = "";
    delete window.__KAVO_SHELL__;
    resetAuth();
    resetHandshake();
  });
  afterEach(() => {
    started?.dispose?.();
    started = undefined;
    document.body.innerHTML = "";
    vi.useRealTimers();
  });

  it("in a plain browser renders the hub: splash and loading line", () => {
    const errors = vi.spyOn(console, "error");
    page('<div id="root"></div>', "/index.html?mode=hub");
    started = startPage();
    expect(started.mode).toBe("hub");
    const html = document.documentElement;
    expect(html.hasAttribute("data-kavo-mode")).toBe(false);
    expect(html.getAttribute("data-skin")).toBe("old");
    expect(html.lang).toBe("en");
    expect(screen.getByRole("status").getAttribute("aria-label")).toBe("Kavo loading");
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it("inside the shell, start-up invokes no command; the sign-in screen then asks for the launch links only", async () => {
    const fake = new FakeShell();
    fake.install("main");
    try {
      page('<div id="root"></div>', "/index.html");
      started = startPage();
      expect(fake.invokes).toEqual([]);
      expect(screen.getByText("Loading…")).toBeTruthy();
      await vi.advanceTimersByTimeAsync(20000);
      expect(fake.invokes.map((i) => i.cmd)).toEqual(["plugin:deep_link|get_current"]);
      expect(screen.getByText("Auth setup error: clerk_not_configured")).toBeTruthy();
    } finally {
      fake.uninstall();
    }
  });

  it("in the overlay role marks the document and mounts only the overlay", () => {
    page('<div id="root"></div>', "/index.html?mode=overlay");
    started = startPage();
    expect(started.mode).toBe("overlay");
    const html = document.documentElement;
    expect(html.getAttribute("data-kavo-mode")).toBe("overlay");
    expect(html.getAttribute("data-skin")).toBe("old");
    expect(html.lang).toBe("en");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByText("Loading…")).toBeNull();
    const root = document.getElementById("root")!;
    expect(root.children).toHaveLength(1);
    expect(root.firstElementChild!.className).toBe("concept-overlay-stage");
    expect(root.firstElementChild!.querySelector(".concept-overlay-orb-button")).not.toBeNull();
  });

  it("without a root element mounts nothing", () => {
    page('<main id="other"></main>', "/index.html?mode=hub");
    started = startPage();
    expect(started.dispose).toBeUndefined();
    expect(document.body.innerHTML).toBe('<main id="other"></main>');
    expect(document.documentElement.getAttribute("data-skin")).toBe("old");
  });
});
