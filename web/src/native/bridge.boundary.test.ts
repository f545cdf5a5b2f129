// @vitest-environment node
// Only src/native/ talks to the shell's commands: everything else goes through
// the typed wrappers in src/native/commands/.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

const webRoot = resolve(__dirname, "../..");
const srcRoot = join(webRoot, "src");
const nativeRoot = join(srcRoot, "native");
const bridgeModule = join(nativeRoot, "bridge");

const SOURCE = /\.(?:ts|tsx|js|jsx|mjs)$/;
const CALL = /\binvoke\s*(?:<[^()]*>\s*)?\(/g;
const NAMED = /\b(?:import|export)\s+(?:type\s+)?\{([^}]*)\}\s*from\s*["']([^"']+)["']/g;

function resolvesToBridge(file: string, specifier: string): boolean {
  let target: string;
  if (specifier.startsWith(".")) target = resolve(dirname(file), specifier);
  else if (specifier.startsWith("/")) target = join(webRoot, specifier);
  else return false;
  return target.replace(/\.(?:ts|tsx|js)$/, "") === bridgeModule;
}

function lineAt(text: string, index: number): number {
  return text.slice(0, index).split("\n").length;
}

/** Where a source file takes `invoke` from the bridge or calls it, as "line: what". */
function offences(file: string, text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(NAMED)) {
    if (!resolvesToBridge(file, m[2]!)) continue;
    const names = m[1]!.split(",").map((n) => n.trim().replace(/^type\s+/, "").split(/\s+as\s+/)[0]);
    if (names.includes("invoke")) out.push(`${lineAt(text, m.index)}: imports invoke from ${m[2]}`);
  }
  for (const m of text.matchAll(CALL)) out.push(`${lineAt(text, m.index)}: calls invoke`);
  return out;
}

function sourcesOutsideNative(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (path !== nativeRoot) out.push(...sourcesOutsideNative(path));
    } else if (SOURCE.test(entry.name)) {
      out.push(path);
    }
  }
  return out;
}

describe("invoke stays inside src/native/", () => {
  const feature = join(srcRoot, "features", "x", "x.ts");
  const cases: Array<{ source: string; found: number }> = [
    { source: 'import { invoke } from "../../native/bridge";', found: 1 },
    { source: 'import {\n  emit,\n  invoke as run,\n} from "../../native/bridge.ts";', found: 1 },
    { source: 'import type { invoke } from "/src/native/bridge";', found: 1 },
    { source: 'export { invoke } from "../../native/bridge";', found: 1 },
    { source: 'import * as bridge from "../../native/bridge";\nbridge.invoke("diag_log");', found: 1 },
    { source: 'window.__KAVO_SHELL__?.invoke("focus_main", {});', found: 1 },
    { source: 'void invoke<string>("stt_get_mode");', found: 1 },
    { source: 'import { emit, listen } from "../../native/bridge";', found: 0 },
    { source: 'import { invoke } from "./elsewhere";', found: 0 },
    { source: "// start-up invokes no command\nexpect(fake.invokes).toEqual([]);", found: 0 },
  ];
  for (const c of cases) {
    it(`finds ${c.found} in ${JSON.stringify(c.source)}`, () => {
      expect(offences(feature, c.source)).toHaveLength(c.found);
    });
  }

  it("no module outside src/native/ imports or calls invoke", () => {
    const files = sourcesOutsideNative(srcRoot);
    const names = files.map((f) => relative(srcRoot, f).split(sep).join("/"));
    // A wrong root would scan nothing and pass.
    expect(names).toContain("app/start.tsx");
    expect(names.some((n) => n.startsWith("native/"))).toBe(false);
    const found = files.flatMap((f) => offences(f, readFileSync(f, "utf8")).map((o) => `${relative(webRoot, f)}:${o}`));
    expect(found).toEqual([]);
  });
});
