// The bundled overlay visuals of the native catalogue, served through the shell's
// scoped file addresses, and the URL an image descriptor is drawn from.
import { overlayAssetsList, type OverlayAssetEntry } from "../../native/commands/overlay";
import { convertFileSrc, resolveDirectory } from "../../native/path";
import { isAllowedImageUrl, isAllowedVisualUrl, isDirectRef, type VisualDescriptor } from "./visuals";

export interface OverlayAsset extends OverlayAssetEntry {
  /** The file address the page may load; null when the asset has no file or it cannot be served. */
  url: string | null;
}

export type OverlayAssetMap = ReadonlyMap<string, OverlayAsset>;

let pending: Promise<OverlayAssetMap> | undefined;

function joinPath(dir: string, relative: string): string | null {
  // The catalogue names files below the resource folder; nothing may climb out of it.
  const parts = relative.split("/");
  if (relative.startsWith("/") || parts.some((p) => p === "" || p === "." || p === "..") || relative.includes("\\"))
    return null;
  return `${dir.replace(/\/+$/, "")}/${relative}`;
}

async function build(): Promise<OverlayAssetMap> {
  const entries = await overlayAssetsList();
  let resourceDir: string | null = null;
  if (entries.some((e) => e.path !== null && (e.kind === "png" || e.kind === "gif"))) {
    resourceDir = await resolveDirectory("resource").catch(() => null);
  }
  const map = new Map<string, OverlayAsset>();
  for (const entry of entries) {
    let url: string | null = null;
    if ((entry.kind === "png" || entry.kind === "gif") && entry.path !== null && resourceDir) {
      const file = joinPath(resourceDir, entry.path);
      url = file ? convertFileSrc(file) : null;
    }
    map.set(entry.id, { ...entry, url });
  }
  return map;
}

/** The catalogue by id, listed once per page; a failed listing gives an empty map and is tried again next time. */
export function overlayAssetMap(): Promise<OverlayAssetMap> {
  if (!pending) {
    const attempt = build().catch(() => {
      if (pending === attempt) pending = undefined;
      return new Map<string, OverlayAsset>() as OverlayAssetMap;
    });
    pending = attempt;
  }
  return pending;
}

/** Forgets the cached catalogue (tests). */
export function resetOverlayAssetMap(): void {
  pending = undefined;
}

/** The URL of an image descriptor; undefined for other kinds, unknown ids and refused addresses. */
export function resolveImageUrl(map: OverlayAssetMap, descriptor: VisualDescriptor): string | undefined {
  if (descriptor.kind !== "png" && descriptor.kind !== "gif" && descriptor.kind !== "webp") return undefined;
  const ref = descriptor.ref;
  if (typeof ref !== "string" || ref === "") return undefined;
  if (isDirectRef(ref)) return isAllowedImageUrl(ref) ? ref : undefined;
  const url = map.get(ref)?.url;
  return url && isAllowedVisualUrl(url) ? url : undefined;
}
