import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// Store modules read local storage while they are evaluated: the owner wipe must come before all of them.
describe("the page entry", () => {
  it("evaluates the owner wipe first", () => {
    const source = readFileSync(resolve(__dirname, "main.tsx"), "utf8");
    const imports = [...source.matchAll(/^import\s+(?:[^"']*from\s+)?["']([^"']+)["']/gm)].map((m) => m[1]);
    expect(imports[0]).toBe("../features/sync/ownerWipe");
  });
});
