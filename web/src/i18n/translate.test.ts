// @vitest-environment node
import { describe, expect, it } from "vitest";
import { fillPlaceholders, translate } from "./translate";

describe("translate", () => {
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
  ];
  for (const c of cases) {
    it(`${c.text} with ${JSON.stringify(c.values)}`, () => {
      expect(fillPlaceholders(c.text, c.values)).toBe(c.out);
    });
  }
});
