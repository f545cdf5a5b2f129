// The texts of a catalogue search result row and its small cover.
import { translate } from "../../i18n/translate";
import type { CatalogSearchItem } from "../games/catalog";

export function resultMeta(item: Pick<CatalogSearchItem, "releaseYear" | "platforms" | "slug">): string {
  const parts: string[] = [];
  if (item.releaseYear !== undefined) parts.push(String(item.releaseYear));
  const platforms = (item.platforms ?? []).join(", ");
  if (platforms !== "") parts.push(platforms);
  return parts.length > 0 ? parts.join(" · ") : item.slug;
}

/** The first letters of the first two words, upper-cased; "?" for an empty name. */
export function coverInitials(name: string): string {
  const letters = name
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join("");
  return letters === "" ? "?" : letters;
}

export function coverAlt(item: Pick<CatalogSearchItem, "name" | "cover">): string {
  const alt = (item.cover as { alt?: unknown } | undefined)?.alt;
  const trimmed = typeof alt === "string" ? alt.trim() : "";
  return trimmed !== "" ? trimmed : translate("game.cover_alt", { name: item.name });
}
