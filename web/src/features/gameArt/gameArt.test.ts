// The art a game shows per mode and size, its logo, and its initials.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { catalogImageUrl } from "../games/catalog";
import { loadCustomVisuals, markCustomImageFailed, setCustomVisual } from "../games/customVisuals.store";
import { artSignature, gameInitials, gameLogo, resolveGameArt, type ArtGame, type ArtMode, type ImageSize, type Picture } from "./gameArt";

const img = (id: string, size: ImageSize): Picture => ({ src: catalogImageUrl(id, size), srcset: `${catalogImageUrl(id, size, true)} 2x` });
const contained = (p: Picture): Picture => ({ ...p, contain: true });
const logoArt = (fields: Record<string, unknown>) => ({ artworkType: { name: "Logo", slug: "logo" }, ...fields });
const game = (fields: Partial<ArtGame> = {}): ArtGame => ({ id: "g", ...fields });
const custom = { url: "kavo-custom", source: "custom", label: "Custom" };

let fake: FakeShell | null = null;
beforeEach(() => {
  localStorage.clear();
  loadCustomVisuals();
});
afterEach(() => {
  fake?.uninstall();
  fake = null;
});

describe("resolveGameArt", () => {
  const wideLogoOnly = [logoArt({ imageId: "wl", width: 600, height: 200 })];
  const cases: Array<[string, ArtGame, ImageSize, ArtMode, Picture | undefined]> = [
    // sidebar-icon
    ["sidebar: a narrow logo before the cover", game({ logoImageId: "lg", coverImageId: "cv" }), "t_cover_small", "sidebar-icon", img("lg", "t_logo_med")],
    ["sidebar: the thumb size is kept for the logo", game({ logoImageId: "lg" }), "t_thumb", "sidebar-icon", img("lg", "t_thumb")],
    ["sidebar: a wide logo gives way to the cover", game({ artworks: wideLogoOnly, coverImageId: "cv" }), "t_cover_small", "sidebar-icon", img("cv", "t_cover_small")],
    ["sidebar: a wide logo without a cover shows contained", game({ artworks: wideLogoOnly }), "t_cover_small", "sidebar-icon", contained(img("wl", "t_logo_med"))],
    ["sidebar: a logo at 2.3:1 is not wide", game({ artworks: [logoArt({ imageId: "nl", width: 230, height: 100 })], coverImageId: "cv" }), "t_cover_small", "sidebar-icon", img("nl", "t_logo_med")],
    [
      "sidebar: the icon override first, contained when wide",
      game({ logoImageId: "lg", visualOverrides: { icon: { imageId: "ov", width: 900, height: 300 } } }),
      "t_cover_small",
      "sidebar-icon",
      contained(img("ov", "t_cover_small")),
    ],
    ["sidebar: a cover override does not count", game({ logoImageId: "lg", visualOverrides: { cover: { imageId: "ov" } } }), "t_cover_small", "sidebar-icon", img("lg", "t_logo_med")],
    // icon
    ["icon: the logo even when wide, contained", game({ artworks: wideLogoOnly, coverImageId: "cv" }), "t_cover_big", "icon", contained(img("wl", "t_logo_med"))],
    ["icon: the cover without a logo", game({ coverImageId: "cv" }), "t_cover_big", "icon", img("cv", "t_cover_big")],
    ["icon: a url override", game({ logoImageId: "lg", visualOverrides: { icon: { url: " https://x/i.png " } } }), "t_cover_big", "icon", { src: "https://x/i.png" }],
    // background and wide
    [
      "background: the override first",
      game({ artworkImageId: "ar", visualOverrides: { background: { imageId: "bg", width: 1000, height: 100 } } }),
      "t_screenshot_huge",
      "background",
      img("bg", "t_screenshot_huge"),
    ],
    ["background: the chosen artwork", game({ artworkImageId: "ar", screenshotImageId: "sh", coverImageId: "cv" }), "t_screenshot_huge", "background", img("ar", "t_screenshot_huge")],
    [
      "background: else the first non-logo artwork with a picture",
      game({ artworks: [logoArt({ imageId: "lg" }), { imageId: "  " }, { imageId: "a2" }], screenshotImageId: "sh" }),
      "t_screenshot_big",
      "background",
      img("a2", "t_screenshot_big"),
    ],
    ["background: else the chosen screenshot", game({ screenshotUrl: "https://x/s.jpg", screenshots: [{ imageId: "s1" }] }), "t_screenshot_big", "background", { src: "https://x/s.jpg" }],
    ["background: else the first screenshot", game({ screenshots: [{ imageId: "s1" }, { imageId: "s2" }], coverImageId: "cv" }), "t_screenshot_big", "background", img("s1", "t_screenshot_big")],
    ["background: else the cover", game({ artworks: [logoArt({ imageId: "lg" })], coverImageId: "cv" }), "t_screenshot_big", "background", img("cv", "t_screenshot_big")],
    ["wide: as background", game({ artworkImageId: "ar", visualOverrides: { icon: { imageId: "ov" } } }), "t_screenshot_big", "wide", img("ar", "t_screenshot_big")],
    // cover
    ["cover: the override first", game({ coverImageId: "cv", visualOverrides: { cover: { imageId: "oc" } } }), "t_cover_big", "cover", img("oc", "t_cover_big")],
    ["cover: an image id before a url", game({ coverImageId: "cv", coverUrl: "https://x/c.jpg" }), "t_cover_small", "cover", img("cv", "t_cover_small")],
    ["cover: a blank id leaves the url", game({ coverImageId: "  ", coverUrl: "https://x/c.jpg" }), "t_cover_big", "cover", { src: "https://x/c.jpg" }],
    ["cover: else the logo at the logo size", game({ logoImageId: "lg" }), "t_cover_big", "cover", img("lg", "t_logo_med")],
    // nothing
    ["nothing to show", game({ artworks: [{}], screenshots: [{ url: " " }] }), "t_cover_big", "sidebar-icon", undefined],
    ["nothing to show in background", game(), "t_cover_big", "background", undefined],
  ];
  it.each(cases)("%s", (_name, g, size, mode, want) => {
    expect(resolveGameArt(g, size, mode)).toEqual(want);
  });

  it("defaults to the cover at t_cover_big", () => {
    expect(resolveGameArt(game({ coverImageId: "cv", logoImageId: "lg" }))).toEqual(img("cv", "t_cover_big"));
  });

  it("shows a custom override through the shell, and moves on when it is broken or outside the shell", () => {
    const g = game({ id: "portal", logoImageId: "lg", visualOverrides: { icon: custom } });
    setCustomVisual("portal", "icon", "/data/game-visuals/1-0-me.png");
    // Outside the shell the copy has no address.
    expect(resolveGameArt(g, "t_cover_small", "sidebar-icon")).toEqual(img("lg", "t_logo_med"));
    fake = new FakeShell();
    fake.install("main");
    const url = resolveGameArt(g, "t_cover_small", "icon")!.src;
    expect(url).toMatch(/1-0-me\.png$/);
    expect(resolveGameArt(g, "t_cover_small", "icon")).toEqual({ src: url });
    expect(markCustomImageFailed("portal", url)).toBe(true);
    expect(resolveGameArt(g, "t_cover_small", "icon")).toEqual(img("lg", "t_logo_med"));
  });

  it("a custom override without a stored picture moves on", () => {
    fake = new FakeShell();
    fake.install("main");
    expect(resolveGameArt(game({ coverImageId: "cv", visualOverrides: { cover: custom } }), "t_cover_big", "cover")).toEqual(img("cv", "t_cover_big"));
  });
});

describe("gameLogo", () => {
  const named = logoArt({ imageId: "b", width: 400, height: 100 });
  it.each([
    ["the logo artwork named by the logo id", game({ logoImageId: " b ", artworks: [logoArt({ imageId: "a" }), named] }), named],
    ["the logo artwork named by the logo url", game({ logoUrl: "https://x/l.png", artworks: [logoArt({ imageId: "a" }), logoArt({ url: "https://x/l.png" })] }), logoArt({ url: "https://x/l.png" })],
    ["the logo fields when no artwork matches", game({ logoImageId: "z", artworks: [named] }), { imageId: "z", url: undefined }],
    ["else the first logo artwork", game({ artworks: [{ imageId: "art" }, named] }), named],
    ["non-logo artworks are no logo", game({ artworks: [{ imageId: "art", artworkType: { name: "Key art", slug: "key-art" } }] }), undefined],
  ])("%s", (_name, g, want) => {
    expect(gameLogo(g)).toEqual(want);
  });
});

describe("gameInitials", () => {
  it.each([
    [{ short: "ELD", name: "Elden Ring" }, "ELD"],
    [{ short: " ", name: "elden ring nightreign" }, "ER"],
    [{ name: "  fortnite " }, "F"],
    [{ name: "élan  vital" }, "ÉV"],
    [{ name: "   " }, "?"],
    [{}, "?"],
  ])("%j → %s", (g, want) => {
    expect(gameInitials(g)).toBe(want);
  });
});

describe("artSignature", () => {
  it("changes with the art fields and the mode, not with other fields", () => {
    const g = game({ coverImageId: "cv" });
    const base = artSignature(g, "cover");
    expect(artSignature({ ...g, ...{ name: "Other" } } as ArtGame, "cover")).toBe(base);
    expect(artSignature(g, "icon")).not.toBe(base);
    expect(artSignature({ ...g, coverImageId: "cv2" }, "cover")).not.toBe(base);
    expect(artSignature({ ...g, visualOverrides: { background: { imageId: "x" } } }, "cover")).not.toBe(base);
    expect(artSignature({ ...g, screenshots: [{ imageId: "s1" }, { imageId: "s2" }] }, "cover")).toBe(
      artSignature({ ...g, screenshots: [{ imageId: "s1" }, { imageId: "s3" }] }, "cover"),
    );
  });
});
