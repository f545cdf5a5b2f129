import { afterEach, describe, expect, it } from "vitest";
import { installBrowserProbe } from "./browserProbe";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
});

describe("the browser probe", () => {
  it("is absent from builds with the hosted sign-in", () => {
    expect(installBrowserProbe(window, "hosted")).toBeUndefined();
    expect(window.__KAVO_BROWSER_PROBE__).toBeUndefined();
  });

  it("mounts the browser column once and takes it away with its dispose", () => {
    dispose = installBrowserProbe(window, "test");
    const probe = window.__KAVO_BROWSER_PROBE__!;
    expect(probe.mount()).toBe(true);
    expect(probe.mount()).toBe(true);
    expect(document.querySelectorAll("[data-browser-address]")).toHaveLength(1);
    expect(probe.hostRect()).toMatchObject({ width: 0, height: 0 });
    expect(probe.activeTab()).toMatchObject({ status: "idle" });
    dispose!();
    dispose = undefined;
    expect(document.querySelector("[data-browser-probe]")).toBeNull();
    expect(window.__KAVO_BROWSER_PROBE__).toBeUndefined();
  });
});
