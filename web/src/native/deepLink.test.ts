import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getCurrent, onDeepLink, onOpenUrl } from "./deepLink";
import { FakeShell, rejection } from "./fakeShell";
import type { WindowLabel } from "./shellBridge";

const CALLBACK = "kavomate://auth/callback?ticket=t-1&state=s-1";

describe("deep links inside the shell", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  async function pageOf(label: WindowLabel) {
    fake.install(label);
    const links: string[] = [];
    const lists: string[][] = [];
    const stops = [await onDeepLink((u) => links.push(u)), await onOpenUrl((l) => lists.push(l))];
    fake.install("main");
    return { links, lists, stop: () => stops.forEach((s) => s()) };
  }

  it("answers the start links, null when there are none", async () => {
    await expect(getCurrent()).resolves.toBeNull();
    fake.deepLinks.startLinks = [CALLBACK, "kavomate://other"];
    await expect(getCurrent()).resolves.toEqual([CALLBACK, "kavomate://other"]);
    expect(fake.invokes.map((i) => [i.cmd, i.args])).toEqual([
      ["plugin:deep_link|get_current", {}],
      ["plugin:deep_link|get_current", {}],
    ]);
  });

  it("rejects a start-link answer of the wrong shape, and the overlay's call", async () => {
    for (const answer of [[CALLBACK, 3], CALLBACK, {}]) {
      fake.handle("plugin:deep_link|get_current", () => answer);
      expect(await rejection(getCurrent())).toBe(
        "unexpected answer of plugin:deep_link|get_current: expected a list of URLs or null",
      );
    }
    fake.install("popup");
    expect(await rejection(getCurrent())).toBe("Command plugin:deep_link|get_current not allowed by ACL");
  });

  it("delivers a new link to every window, as the list and as each link", async () => {
    const main = await pageOf("main");
    const popup = await pageOf("popup");
    await fake.deepLinks.deliver(CALLBACK, "kavomate://x/y");
    for (const page of [main, popup]) {
      expect(page.lists).toEqual([[CALLBACK, "kavomate://x/y"]]);
      expect(page.links).toEqual([CALLBACK, "kavomate://x/y"]);
    }
  });

  it("reads the component's list given as a JSON text and drops other payloads", async () => {
    const main = await pageOf("main");
    const payloads: unknown[] = [JSON.stringify([CALLBACK]), "not json", JSON.stringify({ url: CALLBACK }), 7, [1], null];
    for (const p of payloads) await fake.emitFromNative("deep-link://new-url", p);
    for (const p of [{ url: CALLBACK }, 7, null]) await fake.emitFromNative("kavo://deeplink", p);
    expect(main.lists).toEqual([[CALLBACK]]);
    expect(main.links).toEqual([]);
    main.stop();
    await fake.deepLinks.deliver(CALLBACK);
    expect(main.links).toEqual([]);
  });
});

describe("deep links outside the shell", () => {
  it("have no start links and deliver nothing", async () => {
    delete window.__KAVO_SHELL__;
    await expect(getCurrent()).resolves.toBeNull();
    (await onDeepLink(() => {}))();
    (await onOpenUrl(() => {}))();
  });
});
