// The files a companion is imported from: which kinds are accepted, how large a
// file may be, and reading one into a data URL.
import type { VisualKind } from "../companion/visuals";

export type ImageKind = "png" | "webp" | "gif";
export type CharacterKind = "rive" | "lottie";

// An imported companion travels to the overlay window whole, as data URLs inside
// one cross-window event: each file is kept small enough for that.
export const COMPANION_FILE_MAX_BYTES = 2 * 1024 * 1024;
export const COMPANION_FILE_MAX_MB = COMPANION_FILE_MAX_BYTES / (1024 * 1024);

interface FileFacts {
  name: string;
  type: string;
  size: number;
}

function extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function imageKindOfFile(file: Pick<FileFacts, "name" | "type">): ImageKind | null {
  switch (file.type) {
    case "image/png":
      return "png";
    case "image/webp":
      return "webp";
    case "image/gif":
      return "gif";
  }
  const ext = extension(file.name);
  return ext === "png" || ext === "webp" || ext === "gif" ? ext : null;
}

export function characterKindOfFile(file: Pick<FileFacts, "name" | "type">): CharacterKind | null {
  const ext = extension(file.name);
  if (ext === "riv") return "rive";
  if (ext === "lottie" || ext === "json") return "lottie";
  if (file.type === "application/json" || file.type === "text/json") return "lottie";
  return null;
}

export type FileCheck<K> = { ok: true; kind: K } | { ok: false; error: "bad_file" | "too_large" };

export function checkCompanionFile<K>(file: FileFacts, kindOf: (f: FileFacts) => K | null): FileCheck<K> {
  const kind = kindOf(file);
  if (kind === null) return { ok: false, error: "bad_file" };
  if (file.size > COMPANION_FILE_MAX_BYTES) return { ok: false, error: "too_large" };
  return { ok: true, kind };
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("unreadable file")));
    reader.onerror = () => reject(reader.error ?? new Error("unreadable file"));
    reader.readAsDataURL(file);
  });
}

export async function readVisual(file: Blob, kind: VisualKind): Promise<{ kind: VisualKind; ref: string }> {
  return { kind, ref: await readFileAsDataUrl(file) };
}
