import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import {
  CUSTOM_VISUALS_KEY,
  customVisualUrl,
  getCustomVisual,
  loadCustomVisuals,
  markCustomImageFailed,
  markCustomImageLoaded,
  readCustomVisuals,
  removeCustomVisual,
  setCustomVisual,
} from "./customVisuals.store";

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  loadCustomVisuals();
});
afterEach(() => fake.uninstall());

describe("readCustomVisuals", () => {
  it("keeps named slots with a path, and games left with a slot", () => {
    expect(
      readCustomVisuals({
        games: {
          a: { cover: { path: "/v/a.png", addedAt: 5 }, icon: { path: "/v/i.png", addedAt: "x" }, banner: { path: "/v/b.png" } },
          b: { cover: { path: "  " } },
          c: "nope",
        },
      }),
    ).toEqual({ games: { a: { cover: { path: "/v/a.png", addedAt: 5 }, icon: { path: "/v/i.png", addedAt: 0 } } }, schema_version: 1 });
    expect(readCustomVisuals("{")).toEqual({ games: {}, schema_version: 1 });
  });
});

describe("custom visuals", () => {
  it("stores trimmed paths, ignores blank ones and drops a game without slots", () => {
    setCustomVisual("g", "cover", "  /v/c.png ");
    setCustomVisual("g", "icon", "   ");
    expect(JSON.parse(fake.storage.getItem(CUSTOM_VISUALS_KEY)!)).toMatchObject({ games: { g: { cover: { path: "/v/c.png" } } }, schema_version: 1 });
    removeCustomVisual("g", "cover");
    expect(JSON.parse(fake.storage.getItem(CUSTOM_VISUALS_KEY)!)).toEqual({ games: {}, schema_version: 1 });
  });

  it("a failed image hides its slots until it loads or a new path is set", () => {
    setCustomVisual("g", "cover", "/v/c.png");
    setCustomVisual("g", "icon", "/v/c.png");
    setCustomVisual("g", "background", "/v/bg.png");
    const url = customVisualUrl("g", "cover")!;
    expect(url).toBe("kavo-file://localhost/v/c.png");
    expect(markCustomImageFailed("g", "kavo-file://localhost/other.png")).toBe(false);
    expect(markCustomImageFailed("g", url)).toBe(true);
    expect([customVisualUrl("g", "cover"), customVisualUrl("g", "icon"), customVisualUrl("g", "background")]).toEqual([
      undefined,
      undefined,
      "kavo-file://localhost/v/bg.png",
    ]);
    markCustomImageLoaded("g", url);
    expect(customVisualUrl("g", "icon")).toBe(url);
    markCustomImageFailed("g", url);
    setCustomVisual("g", "cover", "/v/new.png");
    expect(customVisualUrl("g", "cover")).toBe("kavo-file://localhost/v/new.png");
    expect(customVisualUrl("g", "icon")).toBeUndefined();
  });

  it("outside the shell there is no address", () => {
    setCustomVisual("g", "cover", "/v/c.png");
    fake.uninstall();
    expect(getCustomVisual("g", "cover")?.path).toBe("/v/c.png");
    expect(customVisualUrl("g", "cover")).toBeUndefined();
  });
});
