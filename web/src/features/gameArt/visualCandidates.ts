// The catalogue images the visuals picker offers for a role, in the role's order, and which
// of them the game shows now.
import { translate, type TranslationKey } from "../../i18n/translate";
import type { VisualOverride } from "../games/library";
import {
  artworkRef,
  coverRef,
  gameLogo,
  isLogoArtwork,
  pictureFrom,
  screenshotRef,
  type ArtGame,
  type ArtRole,
  type ImageRef,
  type ImageSize,
} from "./gameArt";

export type CandidateRole = "Logo" | "Artwork" | "Cover" | "Screenshot";
export const CATALOG_SOURCE_LABEL = "IGDB";

export interface VisualCandidate {
  key: string;
  imageId?: string;
  url?: string;
  src: string;
  srcset?: string;
  width?: number;
  height?: number;
  alphaChannel?: boolean;
  animated?: boolean;
  artworkType?: { name?: string; slug?: string };
  sourceLabel: string;
  roleLabel: CandidateRole;
  label: string;
  thumbSize: ImageSize;
  isLogo: boolean;
}

/** What choosing a candidate stores as the role's override. */
export interface CandidateChoice {
  imageId?: string;
  url?: string;
  width?: number;
  height?: number;
  alphaChannel?: boolean;
  animated?: boolean;
  source: string;
  label: string;
}

const trimmed = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

function candidate(ref: ImageRef | undefined, roleLabel: CandidateRole, label: string, thumbSize: ImageSize): VisualCandidate | undefined {
  const picture = pictureFrom(ref, thumbSize);
  if (!ref || !picture) return undefined;
  const imageId = trimmed(ref.imageId);
  const url = trimmed(ref.url);
  const c: VisualCandidate = {
    key: imageId !== "" ? `id:${imageId}` : `url:${url}`,
    src: picture.src,
    sourceLabel: CATALOG_SOURCE_LABEL,
    roleLabel,
    label,
    thumbSize,
    isLogo: roleLabel === "Logo",
  };
  if (imageId !== "") c.imageId = imageId;
  if (url !== "") c.url = url;
  if (picture.srcset !== undefined) c.srcset = picture.srcset;
  if (typeof ref.width === "number") c.width = ref.width;
  if (typeof ref.height === "number") c.height = ref.height;
  if (typeof ref.alphaChannel === "boolean") c.alphaChannel = ref.alphaChannel;
  if (typeof ref.animated === "boolean") c.animated = ref.animated;
  if (ref.artworkType) c.artworkType = { ...ref.artworkType };
  return c;
}

const GROUPS: Record<ArtRole, CandidateRole[][]> = {
  icon: [["Logo"], ["Cover"], ["Artwork", "Screenshot"]],
  cover: [["Cover"], ["Logo"], ["Artwork", "Screenshot"]],
  background: [["Artwork", "Screenshot"], ["Cover"], ["Logo"]],
};

export function listVisualCandidates(game: ArtGame, role: ArtRole): VisualCandidate[] {
  const found: Array<VisualCandidate | undefined> = [];
  (game.artworks ?? []).forEach((a, i) => {
    found.push(isLogoArtwork(a) ? candidate(a, "Logo", "Logo", "t_logo_med") : candidate(a, "Artwork", `Artwork ${i + 1}`, "t_screenshot_big"));
  });
  found.push(candidate(gameLogo(game), "Logo", "Logo", "t_logo_med"));
  found.push(candidate(coverRef(game), "Cover", "Cover", "t_cover_big"));
  found.push(candidate(artworkRef(game), "Artwork", "Artwork", "t_screenshot_big"));
  found.push(candidate(screenshotRef(game), "Screenshot", "Screenshot", "t_screenshot_big"));
  (game.screenshots ?? []).forEach((s, i) => found.push(candidate(s, "Screenshot", `Screenshot ${i + 1}`, "t_screenshot_big")));

  const seen = new Set<string>();
  const collected = found.filter((c): c is VisualCandidate => {
    if (!c || seen.has(c.key)) return false;
    seen.add(c.key);
    return true;
  });
  return GROUPS[role].flatMap((group) => collected.filter((c) => group.includes(c.roleLabel)));
}

const ROLE_KEYS: Record<CandidateRole, TranslationKey> = {
  Logo: "hub.visuals.candidate.role.logo",
  Artwork: "hub.visuals.candidate.role.artwork",
  Cover: "hub.visuals.candidate.role.cover",
  Screenshot: "hub.visuals.candidate.role.screenshot",
};

export function candidateLabel(c: Pick<VisualCandidate, "roleLabel" | "label">): string {
  const role = translate(ROLE_KEYS[c.roleLabel]);
  const rest = c.label.startsWith(c.roleLabel) ? c.label.slice(c.roleLabel.length).trim() : "";
  return rest !== "" ? translate("hub.visuals.candidate.label_indexed", { role, index: rest }) : role;
}

export function candidateTitle(c: VisualCandidate): string {
  return translate("hub.visuals.candidate.title", { label: candidateLabel(c), source: c.sourceLabel });
}

/** The tile the game shows now: the override's image, or the first one when there is no override. */
export function selectedCandidateKey(candidates: readonly VisualCandidate[], override: VisualOverride | undefined): string | undefined {
  if (!override) return candidates[0]?.key;
  const id = trimmed(override.imageId);
  if (id !== "") return candidates.find((c) => c.imageId === id)?.key;
  const url = trimmed(override.url);
  return url !== "" ? candidates.find((c) => c.url === url)?.key : undefined;
}

export function candidateChoice(c: VisualCandidate): CandidateChoice {
  const out: CandidateChoice = { source: c.sourceLabel, label: c.label };
  for (const k of ["imageId", "url", "width", "height", "alphaChannel", "animated"] as const) {
    if (c[k] !== undefined) (out as unknown as Record<string, unknown>)[k] = c[k];
  }
  return out;
}
