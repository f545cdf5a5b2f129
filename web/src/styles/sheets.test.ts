// @vitest-environment node
// The sheets' contract: every rule is scoped by a skin (the splash and the sign-in screen
// aside), both skins style the same overlay and orb pieces, and each skin has its own copy of
// every keyframe set.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const srcDir = join(__dirname, "..");
const strip = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, "");
const read = (name: string) => strip(readFileSync(join(__dirname, name), "utf8"));

function sheets(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sheets(path);
    return name.endsWith(".css") ? [path] : [];
  });
}

// A selector list split at its own commas (not those inside :is(...) and the like).
function splitList(head: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let k = 0; k < head.length; k++) {
    if (head[k] === "(") depth++;
    else if (head[k] === ")") depth--;
    else if (head[k] === "," && depth === 0) {
      parts.push(head.slice(start, k));
      start = k + 1;
    }
  }
  parts.push(head.slice(start));
  return parts.map((part) => part.trim());
}

// A rule that both skins share is scoped to the two at once; it counts as a rule of each.
const BOTH_SKINS = ":is([data-skin=old], [data-skin=kavo])";
const bothSkins = (sel: string) =>
  sel.startsWith(BOTH_SKINS) ? ["old", "kavo"].map((skin) => `[data-skin=${skin}]${sel.slice(BOTH_SKINS.length)}`) : [sel];

// The selectors of the top-level style rules (inside media blocks too); nested rules sit
// inside one of them and share its scope.
function topSelectors(text: string): string[] {
  const out: string[] = [];
  const walk = (body: string) => {
    let i = 0;
    while (i < body.length) {
      const open = body.indexOf("{", i);
      if (open < 0) break;
      const head = body.slice(i, open).replace(/@(import|layer)[^;{]*;/g, "").trim();
      let depth = 1;
      let j = open + 1;
      for (; j < body.length && depth > 0; j++) {
        if (body[j] === "{") depth++;
        else if (body[j] === "}") depth--;
      }
      if (head.startsWith("@media") || head.startsWith("@supports") || head.startsWith("@layer")) walk(body.slice(open + 1, j - 1));
      else if (!head.startsWith("@keyframes") && !head.startsWith("@font-face"))
        out.push(...splitList(head).flatMap(bothSkins));
      i = j;
    }
  };
  walk(text);
  return out;
}

const SKINNED = /^\[data-skin=(old|kavo)\]/;
const OUTSIDE_SKINS = /^\.kavo-(splash|auth)-/;

describe("the style sheets", () => {
  it("scope every rule by a skin, except the splash and the sign-in screen", () => {
    const loose = sheets(srcDir).flatMap((file) =>
      topSelectors(strip(readFileSync(file, "utf8")))
        .filter((sel) => !SKINNED.test(sel) && !(file.endsWith("outside.css") && OUTSIDE_SKINS.test(sel)))
        .map((sel) => `${file.slice(srcDir.length)}: ${sel}`),
    );
    expect(loose).toEqual([]);
  });
});

describe("the cascade layers", () => {
  it("put the element base first, the screens' sheets above it, and leave the skins' own rules unlayered", () => {
    expect(read("app.css").trim().startsWith("@layer base, screens;")).toBe(true);
    expect(read("base.css").trim().startsWith("@layer base {")).toBe(true);
    const screens = sheets(srcDir).filter((f) => !f.includes("/styles/") || f.endsWith("components.css"));
    for (const file of screens) expect(strip(readFileSync(file, "utf8")).trim(), file).toMatch(/^@layer screens \{/);
    for (const name of ["skins-first.css", "skin-old.css", "skin-kavo.css", "skins-last.css", "outside.css"])
      expect(read(name), name).not.toMatch(/@layer/);
  });
});

const css = ["app.css", "skins-first.css", "skin-old.css", "skin-kavo.css", "skins-last.css", "base.css", "outside.css"]
  .map(read)
  .join("\n");
const rules = topSelectors(css);

describe("the skins", () => {
  it("styles the same selectors in both skins", () => {
    const of = (skin: string) =>
      new Set(
        rules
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
    const packages = [...css.matchAll(/@import "(@[^"]+)"/g)].map((m) => m[1]!.split("/").slice(0, 2).join("/"));
    expect(packages).toEqual(
      Array(8)
        .fill(0)
        .map((_, i) => (i < 4 ? "@fontsource/inter" : "@fontsource/geist-mono")),
    );
  });
});
