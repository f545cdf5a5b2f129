// Turns a picked file or a native screenshot into one attachment record.
import { hasNativeShell } from "../../native/bridge";
import { captureScreenSnapshot, type CaptureTarget } from "../../native/commands/screen";
import {
  ATTACHMENT_PREVIEW_MAX_CHARS,
  buildAttachmentContexts,
  citationLabelOf,
  IMAGE_PREVIEW_MAX_BYTES,
  newAttachmentId,
  screenshotCaption,
  screenshotName,
  type Attachment,
  type AttachmentContext,
} from "./attachment";
import { extractLocally, inflateRaw, type Inflate } from "./extraction";
import { decodeBase64, fileDataUrl, imagePreviews, screenshotPreviews } from "./previews";

export const BROWSER_PREVIEW_SCREENSHOT_TEXT = "Screen capture works only inside the Kavo desktop app.";

async function sha256Hex(bytes: () => Promise<Uint8Array>): Promise<string | undefined> {
  try {
    const subtle = typeof crypto !== "undefined" ? crypto.subtle : undefined;
    if (!subtle || typeof subtle.digest !== "function") return undefined;
    const digest = new Uint8Array(await subtle.digest("SHA-256", (await bytes()) as Uint8Array<ArrayBuffer>));
    return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
  } catch {
    return undefined;
  }
}

export async function buildFileAttachment(file: File, inflate: Inflate = inflateRaw): Promise<Attachment> {
  const id = newAttachmentId("file");
  let bytes: Promise<Uint8Array> | undefined;
  const readBytes = () => (bytes ??= file.arrayBuffer().then((b) => new Uint8Array(b)));
  const [hash, extraction] = await Promise.all([
    sha256Hex(readBytes),
    extractLocally(
      { name: file.name, type: file.type, size: file.size, text: () => file.text(), bytes: readBytes },
      inflate,
    ),
  ]);
  const a: Attachment = {
    id,
    kind: "file",
    name: file.name,
    mime: file.type || "application/octet-stream",
    sizeBytes: file.size,
    citationLabel: citationLabelOf(id),
    storageKey: `local://${id}/${encodeURIComponent(file.name)}`,
    extractionStatus: extraction.status,
    extractionKind: extraction.kind,
    extractionDetail: extraction.detail,
  };
  if (hash) a.hash = hash;
  if (extraction.text !== "") {
    a.extractedText = extraction.text;
    a.textPreview = extraction.text.slice(0, ATTACHMENT_PREVIEW_MAX_CHARS);
  }
  if (file.type.startsWith("image/") && file.size <= IMAGE_PREVIEW_MAX_BYTES) {
    const previews = await imagePreviews(file);
    if (previews.small) {
      a.dataUrl = previews.small.url;
      a.width = previews.small.width;
      a.height = previews.small.height;
    } else {
      const whole = await fileDataUrl(file);
      if (whole) a.dataUrl = whole;
    }
    const vision = previews.vision?.url ?? a.dataUrl;
    if (vision) a.visionDataUrl = vision;
    const full = previews.full?.url ?? vision;
    if (full) a.fullDataUrl = full;
  }
  return a;
}

function placeholderScreenshot(id: string): Attachment {
  const now = Date.now();
  return {
    id,
    kind: "screenshot",
    name: "browser-preview-screenshot.png",
    mime: "image/png",
    sizeBytes: 0,
    citationLabel: citationLabelOf(id),
    storageKey: `local://${id}/${now}.png`,
    textPreview: BROWSER_PREVIEW_SCREENSHOT_TEXT,
    extractionStatus: "vision_pending",
    extractionKind: "screenshot",
    extractionDetail: BROWSER_PREVIEW_SCREENSHOT_TEXT,
    width: 0,
    height: 0,
    capturedAt: now,
  };
}

/** Captures a monitor through the native side; rejects with the command's error text. */
export async function captureScreenshotAttachment(target: CaptureTarget = { kind: "auto" }): Promise<Attachment> {
  const id = newAttachmentId("screenshot");
  if (!hasNativeShell()) return placeholderScreenshot(id);
  const shot = await captureScreenSnapshot(target);
  const caption = screenshotCaption(shot.source, shot.monitor_label, shot.game_name, shot.width, shot.height);
  const a: Attachment = {
    id,
    kind: "screenshot",
    name: screenshotName(shot.captured_at),
    mime: "image/png",
    sizeBytes: shot.byte_len,
    citationLabel: citationLabelOf(id),
    storageKey: `local://${id}/${shot.captured_at}.png`,
    textPreview: caption,
    extractionStatus: "vision_pending",
    extractionKind: "screenshot",
    extractionDetail: caption,
    width: shot.width,
    height: shot.height,
    capturedAt: shot.captured_at,
    captureSource: shot.source,
    monitorLabel: shot.monitor_label,
  };
  if (shot.game_name !== undefined) a.gameName = shot.game_name;
  if (shot.warning !== undefined) a.captureWarning = shot.warning;
  const rgba = decodeBase64(shot.rgba_b64);
  const previews = rgba ? screenshotPreviews(rgba, shot.width, shot.height) : null;
  if (previews?.small) a.dataUrl = previews.small.url;
  if (previews?.vision) a.visionDataUrl = previews.vision.url;
  if (previews?.full) a.fullDataUrl = previews.full.url;
  return a;
}

export interface TurnScreenshot {
  attachment: Attachment;
  width?: number;
  height?: number;
  context(sessionId: string, pressId: string | null): AttachmentContext;
}

/** A screenshot of the default target with its context entry, for a voice turn. */
export async function captureTurnScreenshot(): Promise<TurnScreenshot> {
  const attachment = await captureScreenshotAttachment();
  return {
    attachment,
    width: attachment.width,
    height: attachment.height,
    context: (sessionId, pressId) => buildAttachmentContexts([attachment], sessionId, pressId)[0]!,
  };
}
