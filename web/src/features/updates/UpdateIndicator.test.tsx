import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { UpdateIndicator } from "./UpdateIndicator";
import { checkForUpdate, resetUpdates, updateStatus } from "./updates.store";

let fake: FakeShell;
let release: () => void;
const OFFER = { rid: 1, version: "0.1.0", currentVersion: "0.0.8", body: "Faster answers", date: null };

const button = (c: HTMLElement) => c.querySelector<HTMLButtonElement>("button.kavo-update-indicator");

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeShell();
  fake.install("main");
  const held = new Promise<void>((resolve) => (release = resolve));
  fake.handle("plugin:updater|download_and_install", async () => {
    await fake.emitFromNative("updater://download-progress", { rid: 1, event: "Started", data: { contentLength: 10 } }, "main");
    await fake.emitFromNative("updater://download-progress", { rid: 1, event: "Progress", data: { chunkLength: 4 } }, "main");
    await held;
    return null;
  });
  resetUpdates();
});
afterEach(() => {
  cleanup();
  resetUpdates();
  fake.uninstall();
  vi.useRealTimers();
});

describe("UpdateIndicator", () => {
  it("is hidden while idle, checking or after an error", async () => {
    const { container } = render(() => <UpdateIndicator />);
    expect(button(container)).toBeNull();
    let answer!: (v: unknown) => void;
    fake.handle("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    const check = checkForUpdate();
    expect(updateStatus().phase).toBe("checking");
    expect(button(container)).toBeNull();
    answer(Promise.reject("offline"));
    await check;
    expect(updateStatus().phase).toBe("error");
    expect(button(container)).toBeNull();
  });

  it("offers the update with its notes, then shows the progress disabled and installs on click", async () => {
    fake.handle("plugin:updater|check", () => OFFER);
    await checkForUpdate();
    const { container } = render(() => <UpdateIndicator />);
    const b = button(container)!;
    expect(b.className).toBe("concept-nav-item kavo-update-indicator");
    expect(b.getAttribute("aria-live")).toBe("polite");
    expect(b.textContent).toBe("Update available v0.1.0");
    expect(b.getAttribute("aria-label")).toBe("Update available v0.1.0");
    expect(b.title).toBe("Faster answers");
    expect(b.disabled).toBe(false);
    const icon = b.querySelector("svg")!;
    expect(icon.getAttribute("data-icon")).toBe("refresh");
    expect(icon.getAttribute("width")).toBe("15");

    fireEvent.click(b);
    await vi.advanceTimersByTimeAsync(0);
    expect(button(container)!.textContent).toBe("Downloading update… 40%");
    expect(button(container)!.disabled).toBe(true);
    expect(button(container)!.hasAttribute("title")).toBe(false);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(button(container)!.textContent).toBe("Installing… restarting shortly");
    expect(fake.process.restarts).toBe(1);
  });

  it("uses the click hint as tooltip when there are no notes, and has no percentage while the size is unknown", async () => {
    fake.handle("plugin:updater|check", () => ({ ...OFFER, body: "" }));
    fake.handle("plugin:updater|download_and_install", () => new Promise(() => {}));
    await checkForUpdate();
    const { container } = render(() => <UpdateIndicator />);
    expect(button(container)!.title).toBe("Click to download and install");
    fireEvent.click(button(container)!);
    await vi.advanceTimersByTimeAsync(0);
    expect(button(container)!.textContent).toBe("Downloading update…");
  });
});
