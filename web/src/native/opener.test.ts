import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "./fakeShell";
import { openUrl } from "./opener";

describe("openUrl inside the shell", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  it("opens web and mail addresses in their normal form and refuses the rest", async () => {
    const cases: Array<{ url: string; opened?: string; error?: string }> = [
      { url: "https://kavomate.example/desktop-login?state=ab12", opened: "https://kavomate.example/desktop-login?state=ab12" },
      { url: "HTTP://Example.COM/a b", opened: "http://example.com/a%20b" },
      { url: "mailto:support@kavomate.example", opened: "mailto:support@kavomate.example" },
      { url: "file:///etc/passwd", error: "opening file addresses is not allowed" },
      { url: "javascript:alert(1)", error: "opening javascript addresses is not allowed" },
      { url: "kavomate://auth/callback", error: "opening kavomate addresses is not allowed" },
      { url: "/relative/page", error: "invalid URL: /relative/page" },
    ];
    for (const c of cases) {
      if (c.error) expect(await rejection(openUrl(c.url)), c.url).toBe(c.error);
      else await expect(openUrl(c.url), c.url).resolves.toBeUndefined();
    }
    expect(fake.opener.opened).toEqual(cases.flatMap((c) => (c.opened ? [c.opened] : [])));
    expect(fake.invokes[0]).toEqual({
      windowLabel: "main",
      cmd: "plugin:opener|open_url",
      args: { url: "https://kavomate.example/desktop-login?state=ab12" },
    });
  });

  it("is refused to the overlay window and fails with the shell's text", async () => {
    fake.install("popup");
    expect(await rejection(openUrl("https://a.example/"))).toBe("Command plugin:opener|open_url not allowed by ACL");
    fake.install("main");
    fake.handle("plugin:opener|open_url", () => {
      throw "spawn failed: No such file or directory (errno 2)";
    });
    expect(await rejection(openUrl("https://a.example/"))).toBe("spawn failed: No such file or directory (errno 2)");
    expect(fake.opener.opened).toEqual([]);
  });
});

describe("openUrl outside the shell", () => {
  it("rejects with the bridge's text", async () => {
    delete window.__KAVO_SHELL__;
    expect(await rejection(openUrl("https://a.example/"))).toBe("native shell unavailable: cannot invoke plugin:opener|open_url");
  });
});
