import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { overlayAssetMap, resetOverlayAssetMap, resolveImageUrl } from "./overlayAssets";
import { OVERLAY_STATES } from "./visuals";

let fake: FakeShell;

function catalogue(): unknown[] {
  return OVERLAY_STATES.flatMap((state) => [
    { id: `classic-orb:${state}`, kind: "css", label: `Classic Orb — ${state}`, state, path: null },
    { id: `cat:${state}`, kind: "gif", label: `Cat — ${state}`, state, path: `assets/overlay/cat/${state}.gif` },
  ]);
}

beforeEach(() => {
  resetOverlayAssetMap();
  fake = new FakeShell();
  fake.install("popup");
});

afterEach(() => fake.uninstall());

describe("overlayAssetMap", () => {
  it("serves the gifs from the resource folder and lists once", async () => {
    let calls = 0;
    fake.handle("overlay_assets_list", () => (calls++, catalogue()));
    const map = await overlayAssetMap();
    expect(map.size).toBe(14);
    const resource = fake.paths.resourceDir;
    expect(map.get("cat:idle")!.url).toBe(`kavo-file://localhost${resource}/assets/overlay/cat/idle.gif`);
    expect(map.get("classic-orb:idle")!.url).toBeNull();
    await overlayAssetMap();
    expect(calls).toBe(1);
  });

  it("a failed listing gives an empty map and is tried again", async () => {
    let calls = 0;
    fake.handle("overlay_assets_list", () => {
      calls++;
      if (calls === 1) throw "boom";
      return catalogue();
    });
    expect((await overlayAssetMap()).size).toBe(0);
    expect((await overlayAssetMap()).size).toBe(14);
  });

  it("an answer of the wrong shape counts as a failure", async () => {
    fake.handle("overlay_assets_list", () => [{ id: 1 }]);
    expect((await overlayAssetMap()).size).toBe(0);
  });

  it("a path that climbs out of the resource folder is not served", async () => {
    fake.handle("overlay_assets_list", () => [{ id: "x", kind: "png", label: "x", state: "idle", path: "../../etc/x.png" }]);
    expect((await overlayAssetMap()).get("x")!.url).toBeNull();
  });
});

describe("resolveImageUrl", () => {
  it("resolves direct references, web addresses and asset ids, and refuses other addresses", async () => {
    fake.handle("overlay_assets_list", () => catalogue());
    const map = await overlayAssetMap();
    const cases: Array<[string, string, string | undefined]> = [
      ["png", "data:image/png;base64,AA", "data:image/png;base64,AA"],
      ["webp", "/assets/a.webp", "/assets/a.webp"],
      ["gif", "cat:speaking", map.get("cat:speaking")!.url!],
      ["png", "cat:unknown", undefined],
      ["png", "classic-orb:idle", undefined],
      ["gif", "https://cdn.example/a.gif", "https://cdn.example/a.gif"],
      ["gif", "ftp://files.example/a.gif", undefined],
      ["rive", "/assets/a.riv", undefined],
      ["css", "classic-orb:idle", undefined],
    ];
    for (const [kind, ref, want] of cases)
      expect(resolveImageUrl(map, { kind: kind as "png", ref }), `${kind} ${ref}`).toBe(want);
  });
});
