// Which picture a game shows for a display mode and size: the user's override of the role,
// else the catalogue images in the mode's order of preference; none leaves the initials.
import { catalogImageUrl } from "../games/catalog";
import { customVisualUrl, isCustomOverride } from "../games/customVisuals.store";
import type { HubGame } from "../games/hubGames";
import type { VisualSlot } from "../games/library";

export type ArtRole = VisualSlot;
export const ART_ROLES: readonly ArtRole[] = ["icon", "cover", "background"];

export type ArtMode = "sidebar-icon" | "icon" | "wide" | "background" | "cover";
export type ImageSize = "t_thumb" | "t_logo_med" | "t_cover_small" | "t_cover_big" | "t_screenshot_big" | "t_screenshot_huge";

export interface ImageRef {
  imageId?: string;
  url?: string;
  width?: number;
  height?: number;
  alphaChannel?: boolean;
  animated?: boolean;
  artworkType?: { name?: string; slug?: string };
}

export interface Picture {
  src: string;
  srcset?: string;
  contain?: boolean;
}

/** The game fields art is chosen from. */
export type ArtGame = Pick<
  HubGame,
  | "id"
  | "coverUrl"
  | "coverImageId"
  | "logoUrl"
  | "logoImageId"
  | "artworkUrl"
  | "artworkImageId"
  | "artworks"
  | "screenshotUrl"
  | "screenshotImageId"
  | "screenshots"
  | "visualOverrides"
>;

const trimmed = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

export function pictureFrom(ref: ImageRef | undefined, size: ImageSize): Picture | undefined {
  if (!ref) return undefined;
  const id = trimmed(ref.imageId);
  if (id !== "") return { src: catalogImageUrl(id, size), srcset: `${catalogImageUrl(id, size, true)} 2x` };
  const url = trimmed(ref.url);
  return url !== "" ? { src: url } : undefined;
}

export function isLogoArtwork(ref: ImageRef): boolean {
  return `${ref.artworkType?.name ?? ""} ${ref.artworkType?.slug ?? ""}`.toLowerCase().includes("logo");
}

export function isWideImage(ref: ImageRef | undefined): boolean {
  const { width, height } = ref ?? {};
  return typeof width === "number" && typeof height === "number" && width > 0 && height > 0 && width / height >= 2.4;
}

const artworksOf = (game: ArtGame): ImageRef[] => (game.artworks ?? []) as ImageRef[];

/** The logo artwork that is the game's logo, else the logo fields, else the first logo artwork. */
export function gameLogo(game: ArtGame): ImageRef | undefined {
  const logos = artworksOf(game).filter(isLogoArtwork);
  const id = trimmed(game.logoImageId);
  const url = trimmed(game.logoUrl);
  const named = logos.find((a) => (id !== "" && trimmed(a.imageId) === id) || (url !== "" && trimmed(a.url) === url));
  if (named) return named;
  if (id !== "" || url !== "") return { imageId: game.logoImageId, url: game.logoUrl };
  return logos[0];
}

export const coverRef = (game: ArtGame): ImageRef => ({ imageId: game.coverImageId, url: game.coverUrl });
export const artworkRef = (game: ArtGame): ImageRef => ({ imageId: game.artworkImageId, url: game.artworkUrl });
export const screenshotRef = (game: ArtGame): ImageRef => ({ imageId: game.screenshotImageId, url: game.screenshotUrl });

const containWhenWide = (picture: Picture | undefined, ref: ImageRef | undefined): Picture | undefined =>
  picture && isWideImage(ref) ? { ...picture, contain: true } : picture;

/** The picture of the role's override; a custom one is the copied file (none when broken or outside the shell). */
function overridePicture(game: ArtGame, role: ArtRole, size: ImageSize, contain: boolean): Picture | undefined {
  const override = game.visualOverrides?.[role];
  if (!override) return undefined;
  if (isCustomOverride(override)) {
    const src = customVisualUrl(game.id, role);
    return src ? { src } : undefined;
  }
  const picture = pictureFrom(override, size);
  return contain ? containWhenWide(picture, override) : picture;
}

function artworkPicture(game: ArtGame, size: ImageSize): Picture | undefined {
  const own = pictureFrom(artworkRef(game), size);
  if (own) return own;
  for (const a of artworksOf(game)) {
    if (isLogoArtwork(a)) continue;
    const p = pictureFrom(a, size);
    if (p) return p;
  }
  return undefined;
}

function screenshotPicture(game: ArtGame, size: ImageSize): Picture | undefined {
  return pictureFrom(screenshotRef(game), size) ?? pictureFrom((game.screenshots ?? [])[0], size);
}

export function resolveGameArt(game: ArtGame, size: ImageSize = "t_cover_big", mode: ArtMode = "cover"): Picture | undefined {
  const cover = () => pictureFrom(coverRef(game), size);
  const iconSize: ImageSize = size === "t_thumb" ? "t_thumb" : "t_logo_med";
  switch (mode) {
    case "sidebar-icon": {
      const logo = gameLogo(game);
      return (
        overridePicture(game, "icon", size, true) ??
        (isWideImage(logo) ? undefined : pictureFrom(logo, iconSize)) ??
        cover() ??
        containWhenWide(pictureFrom(logo, iconSize), logo)
      );
    }
    case "icon": {
      const logo = gameLogo(game);
      return overridePicture(game, "icon", size, true) ?? containWhenWide(pictureFrom(logo, iconSize), logo) ?? cover();
    }
    case "wide":
    case "background":
      return overridePicture(game, "background", size, false) ?? artworkPicture(game, size) ?? screenshotPicture(game, size) ?? cover();
    case "cover":
      return overridePicture(game, "cover", size, false) ?? cover() ?? pictureFrom(gameLogo(game), "t_logo_med");
  }
}

/** Changes whenever a field the art is chosen from changes: a failed image shows again then. */
export function artSignature(game: ArtGame, mode: ArtMode): string {
  const o = game.visualOverrides;
  return JSON.stringify([
    game.coverImageId,
    game.coverUrl,
    game.logoImageId,
    game.logoUrl,
    game.artworkImageId,
    game.artworkUrl,
    game.artworks,
    game.screenshotImageId,
    game.screenshotUrl,
    game.screenshots?.[0],
    o?.icon,
    o?.cover,
    o?.background,
    mode,
  ]);
}

/** The game's short text, else the first letters of the first two words of its name; "?" for none. */
export function gameInitials(game: { name?: string; short?: string }): string {
  const short = trimmed(game.short);
  if (short !== "") return short;
  const letters = trimmed(game.name)
    .split(/\s+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => [...w][0] ?? "")
    .join("")
    .toUpperCase();
  return letters === "" ? "?" : letters;
}
