import { describe, expect, it } from "vitest";
import { coverAlt, coverInitials, resultMeta } from "./searchResults";

describe("resultMeta", () => {
  const cases: Array<[Parameters<typeof resultMeta>[0], string]> = [
    [{ slug: "portal-2", releaseYear: 2011, platforms: ["PC", "Xbox 360"] }, "2011 · PC, Xbox 360"],
    [{ slug: "portal-2", releaseYear: 2011 }, "2011"],
    [{ slug: "portal-2", platforms: ["PC"] }, "PC"],
    [{ slug: "portal-2", platforms: [] }, "portal-2"],
  ];
  for (const [item, want] of cases) it(`reads ${want}`, () => expect(resultMeta(item)).toBe(want));
});

describe("the cover's initials and alt text", () => {
  const initials: Array<[string, string]> = [
    ["grand theft auto", "GT"],
    ["Portal", "P"],
    ["  elden   ring ", "ER"],
    ["", "?"],
  ];
  for (const [name, want] of initials) it(`"${name}" → ${want}`, () => expect(coverInitials(name)).toBe(want));

  it("uses the cover's own alt text when it has one", () => {
    expect(coverAlt({ name: "Portal 2", cover: { imageId: "x", alt: "  The cover  " } as never })).toBe("The cover");
    expect(coverAlt({ name: "Portal 2", cover: { imageId: "x" } })).toBe("Portal 2 cover");
  });
});
