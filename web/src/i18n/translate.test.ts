// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { en } from "./en";
import { fillPlaceholders, setUiLocaleState, translate } from "./translate";

describe("translate", () => {
  afterEach(() => setUiLocaleState("en"));

  it("looks up English texts", () => {
    expect(translate("hub.splash.aria")).toBe("Kavo loading");
    expect(translate("auth.bootstrap.loading")).toBe("Loading…");
  });

  it("shows a missing key as the key; such a key does not type-check", () => {
    // @ts-expect-error not a key of the dictionary
    expect(translate("hub.nope.missing")).toBe("hub.nope.missing");
    // @ts-expect-error inherited members are not keys
    expect(translate("toString")).toBe("toString");
  });

  it("fills the placeholders the call gives and leaves the others as written", () => {
    const cases: Array<{ key: keyof typeof en; values?: Record<string, unknown> | null; out: string }> = [
      { key: "errors.rate_limited", values: { retry_after: 12 }, out: "Slow down — try again in 12s." },
      { key: "errors.rate_limited", values: {}, out: "Slow down — try again in {retry_after}s." },
      { key: "errors.rate_limited", out: "Slow down — try again in {retry_after}s." },
      { key: "format.duration.hours_minutes", values: { hours: 2 }, out: "2h {minutes}m" },
      { key: "format.duration.minutes", values: { minutes: 0 }, out: "0m" },
      { key: "format.duration.hours", values: { hours: null }, out: "nullh" },
      { key: "auth.screen.setup_error", values: { detail: "clerk_not_configured" }, out: "Auth setup error: clerk_not_configured" },
      { key: "errors.attachment.unsupported_type", values: { name: "a.exe" }, out: en["errors.attachment.unsupported_type"].replace("{name}", "a.exe") },
    ];
    for (const c of cases) expect(translate(c.key, c.values)).toBe(c.out);
  });

  it("a key that is also the prefix of longer keys has its own text", () => {
    expect(translate("errors.rate_limited.no_eta")).toBe("Too many requests. Please wait a moment.");
    expect(translate("errors.connection.lost.short")).toBe("No connection");
  });

  it("another language without texts of its own, and the pseudo-language, read English", () => {
    for (const locale of ["ru", "ja", "en-XX"] as const) {
      setUiLocaleState(locale);
      expect(translate("auth.alpha.check_again")).toBe("Check again");
    }
  });
});

describe("fillPlaceholders", () => {
  const cases: Array<{ text: string; values?: Record<string, unknown> | null; out: string }> = [
    { text: "Hold {combo} longer", out: "Hold {combo} longer" },
    { text: "Hold {combo} longer", values: null, out: "Hold {combo} longer" },
    { text: "Hold {combo} longer", values: { combo: "Ctrl+K" }, out: "Hold Ctrl+K longer" },
    { text: "{count} of {count}", values: { count: 3 }, out: "3 of 3" },
    { text: "{a} and {b}", values: { a: null }, out: "null and {b}" },
    { text: "{toString}", values: {}, out: "{toString}" },
    { text: "{} {{x}}", values: { x: 1 }, out: "{} {1}" },
    { text: "in {retry_after}s", values: { retry_after: 12 }, out: "in 12s" },
    { text: "{a b} {a-b}", values: { "a b": 1, "a-b": 2 }, out: "1 2" },
    { text: "{x}", values: { x: "{y}", y: "no" }, out: "{y}" },
  ];
  for (const c of cases) {
    it(`${c.text} with ${JSON.stringify(c.values)}`, () => {
      expect(fillPlaceholders(c.text, c.values)).toBe(c.out);
    });
  }
});

// The compiler refuses an unknown key; this also catches one the build would not type-check.
describe("every key the page's code names exists", () => {
  const srcRoot = resolve(__dirname, "..");
  function sources(dir: string): string[] {
    return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      const path = join(dir, e.name);
      if (e.isDirectory()) return sources(path);
      return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
    });
  }
  const KEY = /\btranslate\(\s*["'`]([^"'`$]+)["'`]/g;
  const QUOTED = /["']((?:auth|hub|errors|status|format|native|popup|agents)\.[a-z0-9_.]+)["']/g;

  it("in translate calls and quoted keys", () => {
    const missing: string[] = [];
    let seen = 0;
    for (const file of sources(srcRoot)) {
      const text = readFileSync(file, "utf8");
      for (const m of [...text.matchAll(KEY), ...text.matchAll(QUOTED)]) {
        seen++;
        if (!Object.prototype.hasOwnProperty.call(en, m[1]!)) missing.push(`${relative(srcRoot, file)}: ${m[1]}`);
      }
    }
    expect(seen).toBeGreaterThan(0);
    expect(missing).toEqual([]);
  });
});
