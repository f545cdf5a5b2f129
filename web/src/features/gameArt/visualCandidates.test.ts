// The picker's candidates: collection without duplicates, order per role, labels and the selected tile.
import { describe, expect, it } from "vitest";
import { catalogImageUrl } from "../games/catalog";
import type { ArtGame, ArtRole, ImageRef } from "./gameArt";
import { candidateChoice, candidateLabel, candidateTitle, listVisualCandidates, selectedCandidateKey } from "./visualCandidates";

const logo = { name: "Logo", slug: "logo" };
// Duplicates on purpose: the logo fields name the logo artwork, the chosen artwork and
// screenshot repeat list entries, and one artwork comes twice.
const artworks: ImageRef[] = [
  { imageId: "logo1", artworkType: logo, width: 600, height: 200 },
  { imageId: "a1", artworkType: { name: "Key art", slug: "key-art" } },
  { imageId: "a1" },
  { url: "https://img/a4.png" },
];
const game: ArtGame = {
  id: "elden-ring",
  artworks,
  logoImageId: "logo1",
  coverImageId: "cv",
  artworkImageId: "a1",
  screenshotImageId: "s1",
  screenshots: [{ imageId: "s1" }, { imageId: "s2" }, {}],
};

describe("listVisualCandidates", () => {
  it.each<[ArtRole, string[]]>([
    ["icon", ["id:logo1", "id:cv", "id:a1", "url:https://img/a4.png", "id:s1", "id:s2"]],
    ["cover", ["id:cv", "id:logo1", "id:a1", "url:https://img/a4.png", "id:s1", "id:s2"]],
    ["background", ["id:a1", "url:https://img/a4.png", "id:s1", "id:s2", "id:cv", "id:logo1"]],
  ])("orders the %s role's candidates by group, each in collection order", (role, keys) => {
    expect(listVisualCandidates(game, role).map((c) => c.key)).toEqual(keys);
  });

  it("labels, sizes and sources each candidate", () => {
    const byKey = new Map(listVisualCandidates(game, "icon").map((c) => [c.key, c]));
    expect(byKey.get("id:logo1")).toEqual({
      key: "id:logo1",
      imageId: "logo1",
      src: catalogImageUrl("logo1", "t_logo_med"),
      srcset: `${catalogImageUrl("logo1", "t_logo_med", true)} 2x`,
      width: 600,
      height: 200,
      artworkType: logo,
      sourceLabel: "IGDB",
      roleLabel: "Logo",
      label: "Logo",
      thumbSize: "t_logo_med",
      isLogo: true,
    });
    expect(byKey.get("id:a1")).toMatchObject({ roleLabel: "Artwork", label: "Artwork 2", thumbSize: "t_screenshot_big", isLogo: false });
    expect(byKey.get("url:https://img/a4.png")).toMatchObject({ label: "Artwork 4", src: "https://img/a4.png" });
    expect(byKey.get("url:https://img/a4.png")!.srcset).toBeUndefined();
    expect(byKey.get("id:cv")).toMatchObject({ roleLabel: "Cover", label: "Cover", thumbSize: "t_cover_big" });
    expect(byKey.get("id:s1")).toMatchObject({ roleLabel: "Screenshot", label: "Screenshot" });
    expect(byKey.get("id:s2")).toMatchObject({ roleLabel: "Screenshot", label: "Screenshot 2" });
  });

  it("yields one candidate for an image id listed twice, and none for a game without images", () => {
    const twice: ArtGame = { id: "g", artworks: [{ imageId: " x " }, { imageId: "x" }] };
    expect(listVisualCandidates(twice, "background").map((c) => [c.key, c.label])).toEqual([["id:x", "Artwork 1"]]);
    expect(listVisualCandidates({ id: "g", artworks: [{}], screenshots: [{ url: "  " }] }, "icon")).toEqual([]);
  });

  it("takes the logo fields as a candidate when no artwork is the logo", () => {
    expect(listVisualCandidates({ id: "g", logoUrl: "https://img/l.png", coverUrl: "https://img/c.jpg" }, "icon").map((c) => [c.key, c.roleLabel])).toEqual([
      ["url:https://img/l.png", "Logo"],
      ["url:https://img/c.jpg", "Cover"],
    ]);
  });
});

describe("candidate texts", () => {
  it.each([
    [{ roleLabel: "Logo", label: "Logo" }, "Logo"],
    [{ roleLabel: "Artwork", label: "Artwork 3" }, "Artwork 3"],
    [{ roleLabel: "Screenshot", label: "Screenshot " }, "Screenshot"],
    [{ roleLabel: "Cover", label: "Front" }, "Cover"],
  ] as const)("%j reads %s", (c, want) => {
    expect(candidateLabel(c)).toBe(want);
  });

  it("titles a tile with its label and source", () => {
    const shot = listVisualCandidates(game, "background").find((c) => c.key === "id:s2")!;
    expect(candidateTitle(shot)).toBe("Screenshot 2 · IGDB");
  });
});

describe("selectedCandidateKey", () => {
  const list = listVisualCandidates(game, "background");
  it.each([
    ["no override: the automatic first", undefined, "id:a1"],
    ["the override's image id", { imageId: " s2 ", source: "IGDB" }, "id:s2"],
    ["the override's url", { url: "https://img/a4.png" }, "url:https://img/a4.png"],
    ["an image id is compared before a url", { imageId: "cv", url: "https://img/a4.png" }, "id:cv"],
    ["a custom override shows no tile", { url: "kavo-custom", source: "custom", label: "Custom" }, undefined],
    ["an image the list lacks", { imageId: "gone" }, undefined],
  ])("%s", (_name, override, want) => {
    expect(selectedCandidateKey(list, override)).toBe(want);
  });

  it("is none for an empty list", () => {
    expect(selectedCandidateKey([], undefined)).toBeUndefined();
  });
});

describe("candidateChoice", () => {
  it("stores the image, its size and its labels", () => {
    const c = listVisualCandidates(game, "icon")[0]!;
    expect(candidateChoice(c)).toEqual({ imageId: "logo1", width: 600, height: 200, source: "IGDB", label: "Logo" });
    const url = listVisualCandidates(game, "icon").find((x) => x.key.startsWith("url:"))!;
    expect(candidateChoice(url)).toEqual({ url: "https://img/a4.png", source: "IGDB", label: "Artwork 4" });
  });
});
