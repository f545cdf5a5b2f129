// @vitest-environment node
// The sheet's contract: every skin rule is scoped by its skin, both skins style the
// same overlay and orb pieces, and each skin has its own copy of every keyframe set.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const css = readFileSync(join(__dirname, "app.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

// Selectors of style rules, with the at-rule they sit in (media or none).
function styleRules(text: string): string[] {
  const out: string[] = [];
  const walk = (body: string) => {
    let i = 0;
    while (i < body.length) {
      const open = body.indexOf("{", i);
      if (open < 0) break;
      const head = body.slice(i, open).trim();
      let depth = 1;
      let j = open + 1;
      for (; j < body.length && depth > 0; j++) {
        if (body[j] === "{") depth++;
        else if (body[j] === "}") depth--;
      }
      const inner = body.slice(open + 1, j - 1);
      const clean = head.replace(/^@import[^;]*;\s*/gm, "").trim();
      if (clean.startsWith("@media")) walk(inner);
      else if (!clean.startsWith("@keyframes") && !clean.startsWith("@font-face")) out.push(clean);
      i = j;
    }
  };
  walk(text);
  return out;
}

const OUTSIDE_SKINS = /^\.kavo-(splash|auth)-/;

describe("app.css", () => {
  const rules = styleRules(css);

  it("scopes every rule by a skin, except the splash and the sign-in screen", () => {
    const loose = rules.flatMap((r) => r.split(",").map((s) => s.trim())).filter(
      (sel) => !sel.startsWith("[data-skin=old]") && !sel.startsWith("[data-skin=kavo]") && !OUTSIDE_SKINS.test(sel),
    );
    expect(loose).toEqual([]);
  });

  it("styles the same selectors in both skins", () => {
    const of = (skin: string) =>
      new Set(
        rules
          .flatMap((r) => r.split(",").map((s) => s.trim()))
          .filter((s) => s.startsWith(`[data-skin=${skin}]`))
          .map((s) => s.slice(`[data-skin=${skin}]`.length)),
      );
    const old = of("old");
    const kavo = of("kavo");
    for (const needed of [" .concept-overlay-stage", " .concept-orb", " .kavo-overlay-compact", " .ko-pulse-all", " .ko-cine-b1"])
      expect(old.has(needed) && kavo.has(needed), needed).toBe(true);
    expect([...old].filter((s) => !kavo.has(s))).toEqual([]);
  });

  it("gives each skin its own keyframes: plain names for old, kavo- names for kavo", () => {
    const names = [...css.matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]!);
    const plain = names.filter((n) => !n.startsWith("kavo-"));
    for (const n of plain.filter((n) => n.startsWith("ko-"))) expect(names, n).toContain(`kavo-${n}`);
    expect(css).toMatch(/\[data-skin=kavo\] \.ko-pulse-all \{[^}]*animation: kavo-ko-pulse /);
    expect(css).toMatch(/\[data-skin=old\] \.ko-pulse-all \{[^}]*animation: ko-pulse /);
  });

  it("keeps the overlay page transparent in both skins", () => {
    for (const skin of ["old", "kavo"]) {
      const rule = new RegExp(`\\[data-skin=${skin}\\]\\.kavo-overlay-html body,[^{]*\\{[^}]*background: transparent !important`);
      expect(css, skin).toMatch(rule);
    }
  });

  it("loads its fonts from the bundled packages only", () => {
    expect(css).not.toMatch(/url\(\s*["']?https?:/);
    expect([...css.matchAll(/@import "([^"]+)"/g)].map((m) => m[1]!.split("/")[0] + "/" + m[1]!.split("/")[1])).toEqual(
      Array(8)
        .fill(0)
        .map((_, i) => (i < 4 ? "@fontsource/inter" : "@fontsource/geist-mono")),
    );
  });
});
