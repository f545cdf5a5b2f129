// The test build's browser handle: only with the test sign-in, and a view that reads without mounting.
import { afterEach, describe, expect, it } from "vitest";
import { setAgentBrowserMode } from "../../features/browser/browser.store";
import { installBrowserProbe } from "./browserProbe";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  localStorage.clear();
});

describe("the browser probe", () => {
  it("is absent from builds with the hosted sign-in", () => {
    expect(installBrowserProbe(window, "hosted")).toBeUndefined();
    expect(window.__KAVO_BROWSER_PROBE__).toBeUndefined();
  });

  it("reads the browser's state and mounts nothing", () => {
    const before = document.body.innerHTML;
    dispose = installBrowserProbe(window, "test");
    const probe = window.__KAVO_BROWSER_PROBE__!;
    expect(document.body.innerHTML).toBe(before);
    expect(probe.hostRect()).toBeNull();
    expect(probe.activeTab()).toMatchObject({ status: "idle" });
    setAgentBrowserMode("allow_readonly");
    expect(probe.mode()).toBe("allow_readonly");
    expect(probe.pendingAsk()).toBeNull();
    document.body.innerHTML = '<div data-browser-host=""></div>';
    expect(probe.hostRect()).toMatchObject({ width: 0, height: 0 });
    dispose!();
    dispose = undefined;
    expect(window.__KAVO_BROWSER_PROBE__).toBeUndefined();
  });
});
