// The fake backend's game catalogue: the public search, the metadata a client saves for a
// game, the catalogue's image host (one small picture per image id) and a log of it all.

/** The catalogue every backend answers from. */
export const CATALOG_GAMES = [
  {
    igdbId: 72,
    slug: "portal-2",
    name: "Portal 2",
    igdbUrl: "https://www.igdb.com/games/portal-2",
    cover: { imageId: "co1rs4" },
    artworks: [
      { imageId: "ar-logo", artworkType: { name: "Logo", slug: "logo" } },
      { imageId: "ar5lk", artworkType: { name: "Key art", slug: "key-art" } },
    ],
    screenshots: [{ imageId: "sc6x7" }],
    releaseYear: 2011,
    platforms: ["PC"],
    genres: ["Puzzle", "Platform"],
    summary: "Chambers, portals and a very polite AI.",
  },
  {
    igdbId: 1020,
    slug: "grand-theft-auto-v",
    name: "Grand Theft Auto V",
    cover: { imageId: "co2lbd" },
    releaseYear: 2013,
    platforms: ["PC"],
    genres: ["Shooter"],
  },
  {
    igdbId: 119133,
    slug: "elden-ring",
    name: "Elden Ring",
    cover: { imageId: "co4jni" },
    releaseYear: 2022,
    platforms: ["PC"],
    genres: ["Role-playing (RPG)"],
  },
];

// A 1×1 PNG.
const PICTURE = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);
const SIZES = ["t_cover_big", "t_cover_big_2x", "t_logo_med", "t_logo_med_2x", "t_screenshot_huge", "t_screenshot_huge_2x", "t_thumb"];

function imageIds() {
  const ids = [];
  for (const g of CATALOG_GAMES) {
    for (const img of [g.cover, g.logo, g.artwork, g.screenshot, ...(g.artworks ?? []), ...(g.screenshots ?? [])]) {
      if (img?.imageId) ids.push(img.imageId);
    }
  }
  return ids;
}

/**
 * The catalogue routes for the server's table of exact routes: the search, one metadata
 * route per catalogue slug, and the image host's pictures. `GET /__control/catalog` answers
 * the log {searches: [{q, limit}], metadata: [{slug, body, signedIn}], images: [path]};
 * `POST /__control/catalog/reset` empties it.
 */
export function catalogRoutes({ userOf, send, readBody }) {
  const log = { searches: [], metadata: [], images: [] };
  const routes = {
    "GET /api/public/games/search": async (req, res) => {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      const q = url.searchParams.get("q") ?? "";
      const limit = Number(url.searchParams.get("limit") ?? "10");
      log.searches.push({ q, limit });
      const wanted = q.trim().toLowerCase();
      const items = CATALOG_GAMES.filter((g) => wanted !== "" && (g.name.toLowerCase().includes(wanted) || g.slug.includes(wanted)))
        .slice(0, Number.isInteger(limit) && limit > 0 ? limit : 10)
        .map((g) => structuredClone(g));
      send(res, 200, { provider: "igdb", attribution: "Data from the fake catalogue", items });
    },
    "GET /__control/catalog": async (_req, res) => send(res, 200, log),
    "POST /__control/catalog/reset": async (_req, res) => {
      log.searches.length = 0;
      log.metadata.length = 0;
      log.images.length = 0;
      send(res, 200, {});
    },
  };
  for (const game of CATALOG_GAMES) {
    routes[`POST /api/public/games/${encodeURIComponent(game.slug)}/metadata`] = async (req, res) => {
      const body = await readBody(req);
      const signedIn = userOf(req) !== undefined;
      log.metadata.push({ slug: game.slug, body, signedIn });
      if (!signedIn) return send(res, 401, { error: "unauthenticated" });
      send(res, 200, { ok: true });
    };
  }
  for (const id of imageIds()) {
    for (const size of SIZES) {
      const path = `/igdb/image/upload/${size}/${encodeURIComponent(id)}.jpg`;
      routes[`GET ${path}`] = async (_req, res) => {
        log.images.push(path);
        res.writeHead(200, { "Content-Type": "image/png", "Content-Length": PICTURE.length, "Access-Control-Allow-Origin": "*" });
        res.end(PICTURE);
      };
    }
  }
  return routes;
}
