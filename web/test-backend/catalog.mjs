// The fake backend's game catalogue: the public search, the metadata a client saves for a
// game, the catalogue's image host (one small picture per image id) and a log of it all.
import { deflateSync } from "node:zlib";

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

// A picture per image id that a card can be told by: a diagonal blend of two colours drawn
// from the id, as a small PNG (the page scales it).
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
export function pictureOf(id, width = 60, height = 80) {
  let h = 0;
  for (const ch of id) h = (h * 31 + ch.charCodeAt(0)) >>> 0;
  const hue = (n) => [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff].map((v) => 40 + (v % 160));
  const [a, b] = [hue(h), hue(Math.imul(h, 2654435761) >>> 0)];
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      for (let i = 0; i < 3; i++) row[1 + x * 3 + i] = Math.round(a[i] * (1 - t) + b[i] * t);
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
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
    const picture = pictureOf(id);
    for (const size of SIZES) {
      const path = `/igdb/image/upload/${size}/${encodeURIComponent(id)}.jpg`;
      routes[`GET ${path}`] = async (_req, res) => {
        log.images.push(path);
        res.writeHead(200, { "Content-Type": "image/png", "Content-Length": picture.length, "Access-Control-Allow-Origin": "*" });
        res.end(picture);
      };
    }
  }
  return routes;
}
