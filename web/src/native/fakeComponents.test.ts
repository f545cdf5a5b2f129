// @vitest-environment node
// The fake shell's grants and the wrappers' operations, held against the native sources.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { FAKE_GRANTS } from "./fakeComponents";

const repoRoot = resolve(__dirname, "../../..");
const nativeRoot = __dirname;

function cppSource(path: string): string {
  return readFileSync(join(repoRoot, path), "utf8");
}

// The string literals of each `constexpr auto kName = std::to_array<std::string_view>({...});`.
function grantArrays(source: string): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const m of source.matchAll(/constexpr auto (k\w+) = std::to_array<std::string_view>\(\{([\s\S]*?)\}\);/g)) {
    out.set(m[1]!, [...m[2]!.matchAll(/"([^"]+)"/g)].map((s) => s[1]!));
  }
  return out;
}

// "component:operation" for every operation run_component_operation answers.
function nativeOperations(source: string): Set<string> {
  const out = new Set<string>();
  const sections = [...source.matchAll(/std::optional<Answer> (\w+)_operation\(/g)];
  sections.forEach((m, i) => {
    const body = source.slice(m.index, sections[i + 1]?.index ?? source.indexOf("bool run_component_operation"));
    for (const op of body.matchAll(/op [!=]= "(\w+)"/g)) out.add(`${m[1]}:${op[1]}`);
  });
  for (const m of source.matchAll(/component == "(\w+)" && op == "(\w+)"/g)) out.add(`${m[1]}:${m[2]}`);
  return out;
}

// "component:operation" for every operation the wrapper modules call.
function wrapperOperations(): Set<string> {
  const out = new Set<string>();
  const modules = readdirSync(nativeRoot).filter((f) => f.endsWith(".ts") && !f.endsWith(".test.ts") && !f.startsWith("fake"));
  for (const file of modules) {
    const text = readFileSync(join(nativeRoot, file), "utf8");
    for (const m of text.matchAll(/(?:callComponent|runComponent)\(\s*"(\w+)",\s*"(\w+)"/g))
      out.add(`${m[1]}:${m[2]}`);
    for (const m of text.matchAll(/pathOperation\(\s*"(\w+)"/g)) out.add(`path:${m[1]}`);
    if (file === "window.ts") for (const m of text.matchAll(/this\.(?:get|run)\(\s*"(\w+)"/g)) out.add(`window:${m[1]}`);
  }
  return out;
}

describe("the fake shell's components", () => {
  it("grant what the application grants, to the same windows", () => {
    const arrays = grantArrays(cppSource("src/features/app_config/grant_table.cpp"));
    expect([...arrays.keys()]).toEqual(["kBoth", "kMainOnly", "kPopupOnly"]);
    expect(FAKE_GRANTS.both).toEqual(arrays.get("kBoth"));
    expect(FAKE_GRANTS.mainOnly).toEqual(arrays.get("kMainOnly"));
    expect(FAKE_GRANTS.popupOnly).toEqual(arrays.get("kPopupOnly"));
  });

  it("the wrappers call only operations the shell answers and grants", () => {
    const native = nativeOperations(cppSource("src/platform/gtk/component_ops.cpp"));
    const called = wrapperOperations();
    // A scan that found nothing would pass.
    for (const op of ["window:outer_position", "window:start_dragging", "path:join", "vault:save", "opener:open_url"])
      expect(called).toContain(op);
    expect(native).toContain("deep_link:get_current");
    const granted = new Set([...FAKE_GRANTS.both, ...FAKE_GRANTS.mainOnly, ...FAKE_GRANTS.popupOnly]);
    expect([...called].filter((op) => !native.has(op))).toEqual([]);
    expect([...called].filter((op) => !granted.has(op))).toEqual([]);
  });
});
