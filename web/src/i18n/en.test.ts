// @vitest-environment node
// The English dictionary holds every key of the list beside it, and every key the code names,
// written out or built from a template, is one the dictionary defines.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { en } from "./en";

const srcDir = join(__dirname, "..");

// Top-level items of a list, split at commas outside braces.
function splitTop(list: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let current = "";
  for (const ch of list) {
    if (ch === "{") depth++;
    if (ch === "}") depth--;
    if (ch === "," && depth === 0) {
      out.push(current.trim());
      current = "";
    } else current += ch;
  }
  if (current.trim() !== "") out.push(current.trim());
  return out;
}

function expandItem(item: string): string[] {
  const open = item.indexOf("{");
  if (open < 0) return [item];
  const head = item.slice(0, open);
  const inner = item.slice(open + 1, item.lastIndexOf("}"));
  return splitTop(inner).flatMap((part) => expandItem(part).map((rest) => head + rest));
}

interface KeyList {
  keys: string[];
  /** Groups whose stated count differs from the keys they expand to. */
  miscounted: string[];
  total: number;
}

function readKeyList(text: string): KeyList {
  const keys: string[] = [];
  const miscounted: string[] = [];
  let total = 0;
  for (const line of text.split("\n")) {
    const area = line.match(/^`[^`]+\.` \((\d+) keys\):$/);
    if (area) {
      total += Number(area[1]);
      continue;
    }
    const group = line.match(/^- `([^`]+\.)` \((\d+)\): (.*)$/);
    if (group) {
      const [, prefix, count, body] = group as unknown as [string, string, string, string];
      const also = [...body.matchAll(/also `([^`]+)`/g)].map((m) => m[1]!);
      const items = splitTop(body.replace(/;\s*also.*$/, "")).flatMap(expandItem).map((rest) => prefix + rest);
      if (items.length + also.length !== Number(count)) miscounted.push(prefix);
      keys.push(...items, ...also);
      continue;
    }
    const single = line.match(/^- (`[^`]+`(?:, `[^`]+`)*)$/);
    if (single) keys.push(...[...single[1]!.matchAll(/`([^`]+)`/g)].map((m) => m[1]!));
  }
  return { keys, miscounted, total };
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && name !== "en.ts" ? [path] : [];
  });
}

const AREAS =
  "popup|status|errors|auth|hub|pipeline|game|deep_cta|feedback|onboarding|agents|hotkeys|chat|ux_hint|home|format|native|state";
// Strings of a key's shape that are something else: an event name and a reserved host name.
const NOT_KEYS = new Set(["game.resolved", "home.arpa"]);

describe("the English dictionary", () => {
  const defined = new Set(Object.keys(en));

  it("holds every listed key", () => {
    const list = readKeyList(readFileSync(join(__dirname, "en.keys.txt"), "utf8"));
    expect(list.miscounted).toEqual([]);
    expect(new Set(list.keys).size).toBe(list.total);
    expect(list.keys.filter((key) => !defined.has(key))).toEqual([]);
  });

  it("defines every key the code names", () => {
    const literal = new RegExp(`["'](?:${AREAS})\\.[A-Za-z0-9_.-]+["']`, "g");
    // A key built from a template: the argument of a lookup, or a template cast to a key.
    const template = new RegExp(`(\\b(?:t|translate)\\(\\s*)?\`((?:${AREAS})\\.[^\`]*\\$\\{[^\`]*)\`(\\s*as\\s+TranslationKey)?`, "g");
    const unknown: string[] = [];
    const unmatched: string[] = [];
    for (const file of sourceFiles(srcDir)) {
      const text = readFileSync(file, "utf8");
      for (const [quoted] of text.matchAll(literal)) {
        const key = quoted.slice(1, -1);
        if (!defined.has(key) && !NOT_KEYS.has(key)) unknown.push(`${file.slice(srcDir.length)}: ${key}`);
      }
      for (const [, lookup, shape, cast] of text.matchAll(template)) {
        if (lookup === undefined && cast === undefined) continue;
        const pattern = new RegExp(
          `^${shape!
            .split(/\$\{[^}]*\}/)
            .map((part) => part.replace(/[.*+?^$()|[\]\\]/g, "\\$&"))
            .join("[^.]+")}$`,
        );
        if (![...defined].some((key) => pattern.test(key))) unmatched.push(`${file.slice(srcDir.length)}: ${shape}`);
      }
    }
    expect(unknown).toEqual([]);
    expect(unmatched).toEqual([]);
  });

  it("reads the grouped notation of the list", () => {
    const list = readKeyList(
      ["`hub.` (5 keys):", "- `hub.x.` (4): a, b.{c, d.{e}}, f; also `hub.x`", "- `hub.y`"].join("\n"),
    );
    expect(list.keys).toEqual(["hub.x.a", "hub.x.b.c", "hub.x.b.d.e", "hub.x.f", "hub.x", "hub.y"]);
    expect(list.miscounted).toEqual(["hub.x."]);
  });
});
