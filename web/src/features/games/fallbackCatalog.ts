// The built-in catalogue the search answers from when the backend cannot.

export interface FallbackCatalogItem {
  igdbId: number;
  slug: string;
  displayName: string;
  releaseYear: number;
  platforms: string[];
}

const item = (igdbId: number, slug: string, displayName: string, releaseYear: number): FallbackCatalogItem => ({
  igdbId,
  slug,
  displayName,
  releaseYear,
  platforms: ["PC"],
});

export const FALLBACK_GAME_CATALOG: readonly FallbackCatalogItem[] = [
  item(9404, "star-citizen", "Star Citizen", 2013),
  item(119133, "elden-ring", "Elden Ring", 2022),
  item(11133, "path-of-exile", "Path of Exile", 2013),
  item(232415, "path-of-exile-2", "Path of Exile 2", 2024),
  item(38483, "final-fantasy-xiv-online", "Final Fantasy XIV", 2013),
  item(9430, "diablo-iv", "Diablo IV", 2023),
  item(122, "world-of-warcraft", "World of Warcraft", 2004),
  item(119171, "baldurs-gate-3", "Baldur's Gate 3", 2023),
  item(1942, "the-witcher-3-wild-hunt", "The Witcher 3: Wild Hunt", 2015),
  item(1905, "fortnite", "Fortnite", 2017),
  item(1387, "counter-strike-2", "Counter-Strike 2", 2023),
  item(1877, "cyberpunk-2077", "Cyberpunk 2077", 2020),
];

export function searchFallbackCatalog(query: string, limit = 10): FallbackCatalogItem[] {
  const q = query.trim().toLowerCase();
  if (q.length < 2) return [];
  return FALLBACK_GAME_CATALOG.filter((i) => i.displayName.toLowerCase().includes(q) || i.slug.includes(q))
    .slice(0, limit)
    .map((i) => ({ ...i, platforms: [...i.platforms] }));
}
