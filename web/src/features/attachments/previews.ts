// Scaled image previews drawn on a canvas, as data URLs.

export const SMALL_PREVIEW_WIDTH = 280;
export const VISION_PREVIEW_WIDTH = 1024;
export const FULL_PREVIEW_WIDTH = 2560;

export interface Preview {
  url: string;
  width: number;
  height: number;
}

/** Scaled to at most `maxWidth` wide, never up; each side at least 1 pixel. */
export function scaledSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  const scale = Math.min(1, maxWidth / width);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function drawScaled(
  source: CanvasImageSource,
  width: number,
  height: number,
  maxWidth: number,
  type: string,
  quality?: number,
): Preview | null {
  try {
    const size = scaledSize(width, height, maxWidth);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.drawImage(source, 0, 0, size.width, size.height);
    const url = canvas.toDataURL(type, quality);
    return url.startsWith(`data:${type}`) ? { url, ...size } : null;
  } catch {
    return null;
  }
}

export interface ImagePreviews {
  small: Preview | null;
  vision: Preview | null;
  full: Preview | null;
}

const NO_PREVIEWS: ImagePreviews = { small: null, vision: null, full: null };

/** JPEG previews of a picked image at 280, 1,024 and 2,560 pixels wide. */
export async function imagePreviews(file: Blob): Promise<ImagePreviews> {
  if (typeof createImageBitmap !== "function") return NO_PREVIEWS;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    return NO_PREVIEWS;
  }
  try {
    const { width, height } = bitmap;
    if (width <= 0 || height <= 0) return NO_PREVIEWS;
    return {
      small: drawScaled(bitmap, width, height, SMALL_PREVIEW_WIDTH, "image/jpeg", 0.82),
      vision: drawScaled(bitmap, width, height, VISION_PREVIEW_WIDTH, "image/jpeg", 0.82),
      full: drawScaled(bitmap, width, height, FULL_PREVIEW_WIDTH, "image/jpeg", 0.82),
    };
  } finally {
    bitmap.close?.();
  }
}

/** The whole file as a data URL; null when it cannot be read. */
export function fileDataUrl(file: Blob): Promise<string | null> {
  return new Promise((resolve) => {
    try {
      const reader = new FileReader();
      reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : null);
      reader.onerror = () => resolve(null);
      reader.readAsDataURL(file);
    } catch {
      resolve(null);
    }
  });
}

export function decodeBase64(text: string): Uint8ClampedArray<ArrayBuffer> | null {
  try {
    const binary = atob(text);
    const out = new Uint8ClampedArray(binary.length);
    for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

/** Previews of captured RGBA pixels: PNG at 280 and 1,024 pixels wide, JPEG at full size up to 2,560. */
export function screenshotPreviews(rgba: Uint8ClampedArray<ArrayBuffer>, width: number, height: number): ImagePreviews {
  if (width <= 0 || height <= 0 || rgba.length !== width * height * 4 || typeof ImageData !== "function") return NO_PREVIEWS;
  let full: HTMLCanvasElement;
  try {
    full = document.createElement("canvas");
    full.width = width;
    full.height = height;
    const ctx = full.getContext("2d");
    if (!ctx) return NO_PREVIEWS;
    ctx.putImageData(new ImageData(rgba, width, height), 0, 0);
  } catch {
    return NO_PREVIEWS;
  }
  return {
    small: drawScaled(full, width, height, SMALL_PREVIEW_WIDTH, "image/png"),
    vision: drawScaled(full, width, height, VISION_PREVIEW_WIDTH, "image/png"),
    full: drawScaled(full, width, height, Math.min(width, FULL_PREVIEW_WIDTH), "image/jpeg", 0.85),
  };
}
