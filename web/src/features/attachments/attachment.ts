// The attachment record of a file or screenshot, what files are accepted,
// the turn contexts built from attachments, and the capture labels.
import { translate } from "../../i18n/translate";
import type { CaptureTarget, MonitorEntry } from "../../native/commands/screen";

export { attachmentReadiness, attachmentTraceDetail, type AttachmentReadiness } from "../turn/attachmentRows";

export type ExtractionStatus = "extracted" | "partial" | "skipped" | "failed" | "vision_pending";
export type ExtractionKind = "text" | "pdf" | "docx" | "image" | "unsupported" | "screenshot";

export interface Attachment {
  id: string;
  kind: "file" | "screenshot";
  name: string;
  mime: string;
  sizeBytes: number;
  citationLabel: string;
  storageKey: string;
  hash?: string;
  textPreview?: string;
  extractedText?: string;
  extractionStatus: ExtractionStatus;
  extractionKind: ExtractionKind;
  extractionDetail: string;
  dataUrl?: string;
  width?: number;
  height?: number;
  visionDataUrl?: string;
  fullDataUrl?: string;
  capturedAt?: number;
  captureSource?: string;
  monitorLabel?: string;
  gameName?: string;
  captureWarning?: string;
  promotedResourceId?: string;
}

export type AttachmentContext = {
  kind: string;
  label: string;
  text: string;
  metadata: Record<string, unknown>;
};

export const ATTACHMENT_TEXT_MAX_CHARS = 12_000;
export const ATTACHMENT_PREVIEW_MAX_CHARS = 3_500;
export const PLAIN_TEXT_MAX_BYTES = 1_000_000;
export const DOCUMENT_MAX_BYTES = 12_000_000;
export const IMAGE_PREVIEW_MAX_BYTES = 8_000_000;

export const PDF_MIME = "application/pdf";
export const DOCX_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

function randomHex(digits: number): string {
  let out = "";
  for (let i = 0; i < digits; i++) out += Math.floor(Math.random() * 16).toString(16);
  return out;
}

export function newAttachmentId(prefix: "file" | "screenshot"): string {
  const uuid = typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : null;
  return uuid ? `${prefix}-${uuid}` : `${prefix}-${Date.now()}-${randomHex(12)}`;
}

export function citationLabelOf(id: string): string {
  return `attachment:${id.slice(0, 12)}`;
}

const REFUSED_TYPES = new Set([
  "application/json",
  "application/xml",
  "text/xml",
  "application/x-yaml",
  "text/yaml",
  "text/x-yaml",
  "application/yaml",
]);
const REFUSED_EXTENSIONS = new Set([".json", ".yaml", ".yml", ".xml"]);
const ACCEPTED_TYPES = new Set([
  "image/png",
  "image/jpeg",
  "image/webp",
  "text/plain",
  "text/markdown",
  "text/csv",
  "text/tab-separated-values",
  PDF_MIME,
  DOCX_MIME,
]);
const ACCEPTED_EXTENSIONS = new Set([
  ".png",
  ".jpg",
  ".jpeg",
  ".webp",
  ".txt",
  ".md",
  ".markdown",
  ".csv",
  ".tsv",
  ".log",
  ".pdf",
  ".docx",
]);

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : `.${name.slice(dot + 1).toLowerCase()}`;
}

export function isAcceptedAttachmentFile(name: string, type: string): boolean {
  const mime = type.toLowerCase().split(";")[0]!.trim();
  const ext = extensionOf(name);
  if (REFUSED_TYPES.has(mime) || REFUSED_EXTENSIONS.has(ext)) return false;
  if (ACCEPTED_TYPES.has(mime) || mime.startsWith("text/")) return true;
  if (ext === "") return false;
  return ACCEPTED_EXTENSIONS.has(ext);
}

/** The cleanup every extracted text gets. */
export function normalizeExtractedText(text: string): string {
  return text
    .replace(/\r/g, "")
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{4,}/g, "\n\n\n")
    .trim()
    .slice(0, ATTACHMENT_TEXT_MAX_CHARS);
}

function contextText(a: Attachment): string {
  const lines = [
    `Attachment ID: ${a.id}`,
    `Citation label: ${a.citationLabel || a.id}`,
    a.hash ? `SHA-256: ${a.hash}` : "",
    a.extractionStatus ? `Extraction: ${a.extractionStatus}${a.extractionKind ? `/${a.extractionKind}` : ""}` : "",
    a.extractionDetail ? `Extraction detail: ${a.extractionDetail}` : "",
    a.extractedText || a.textPreview || "",
    a.width && a.height ? `Resolution: ${a.width}x${a.height}` : "",
    a.capturedAt !== undefined ? `Captured at: ${new Date(a.capturedAt).toISOString()}` : "",
  ].filter((line) => line !== "");
  return lines.length > 0 ? lines.join("\n") : `${a.kind} attachment ${a.name}`;
}

/** The `contexts` of a `turn.context` frame. */
export function buildAttachmentContexts(
  attachments: readonly Attachment[],
  sessionId: string | null,
  turnId: string | null,
): AttachmentContext[] {
  return attachments.map((a) => ({
    kind: a.kind,
    label: a.name,
    text: contextText(a),
    metadata: {
      attachment_id: a.id,
      session_id: sessionId ?? null,
      turn_id: turnId ?? null,
      citation_label: a.citationLabel || null,
      mime: a.mime,
      size_bytes: a.sizeBytes,
      hash: a.hash ?? null,
      storage_key: a.storageKey || null,
      extraction_status: a.extractionStatus || null,
      extraction_kind: a.extractionKind || null,
      extraction_detail: a.extractionDetail || null,
      promoted_resource_id: null,
      image_data_url: a.visionDataUrl || a.dataUrl || null,
      width: a.width ?? null,
      height: a.height ?? null,
    },
  }));
}

/** The capture target the user chose in the composer. */
export type ChosenCaptureTarget = { kind: "auto" } | { kind: "monitor"; monitor_index: number; label?: string };

/** The members of a running game candidate a capture uses. */
export interface RunningCandidate {
  pid?: number | null;
  game_name?: string | null;
  process_name?: string | null;
}

const isPid = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 0xffffffff;

export function captureTargetFor(
  chosen: ChosenCaptureTarget | null | undefined,
  running: RunningCandidate | null | undefined,
): CaptureTarget {
  if (chosen?.kind === "monitor") return { kind: "monitor", monitor_index: chosen.monitor_index };
  const target: CaptureTarget = { kind: "auto" };
  // The native reader refuses a pid that is not an unsigned 32-bit number.
  if (isPid(running?.pid)) target.game_pid = running.pid;
  const name = running?.game_name || running?.process_name;
  if (name) target.game_name = name;
  return target;
}

export function monitorMenuLabel(m: MonitorEntry): string {
  let label = `Monitor ${m.index + 1} · ${m.width}×${m.height}`;
  if (m.is_primary) label += " · Primary";
  if (m.is_kavo) label += " · Kavo";
  return label;
}

/** The chip text of a screenshot's source; empty for an unknown source. */
export function captureSourceLabel(source?: string, monitorLabel?: string, gameName?: string): string {
  const monitor = (monitorLabel ?? "").split("·")[0]!.trim();
  switch (source) {
    case "game-monitor":
      if (gameName) return monitor ? translate("state.capture.source.game_monitor", { monitor, game: gameName }) : gameName;
      return monitor;
    case "foreground-monitor":
      return translate("state.capture.source.foreground");
    case "non-kavo-monitor":
      return monitor
        ? translate("state.capture.source.non_kavo", { monitor })
        : translate("state.capture.source.non_kavo_fallback");
    case "primary":
      return translate("state.capture.source.primary");
    case "picked":
      return monitor ? translate("state.capture.source.picked", { monitor }) : translate("state.capture.source.picked_fallback");
    default:
      return "";
  }
}

/** The detail and preview text of a screenshot. */
export function screenshotCaption(source: string, label: string, game: string | undefined, width: number, height: number): string {
  const size = `${width}×${height}`;
  if (source === "game-monitor" && label && game) return `Screenshot from ${label} (${game}) at ${size}.`;
  if (source === "game-monitor" && label) return `Screenshot from ${label} (game monitor) at ${size}.`;
  if (source === "foreground-monitor" && label) {
    return `Screenshot from active monitor (${label}) at ${size}. No game was detected.`;
  }
  if (source === "non-kavo-monitor" && label) {
    return `Screenshot from secondary monitor (${label}) at ${size}. No game was detected.`;
  }
  if (source === "picked" && label) return `Screenshot from selected monitor (${label}) at ${size}.`;
  return `Screenshot captured locally at ${size}. Raw pixels are kept on-device until the vision upload path is enabled.`;
}

export function screenshotName(capturedAt: number): string {
  return `screenshot-${new Date(capturedAt).toISOString().replace(/[:.]/g, "-")}.png`;
}
