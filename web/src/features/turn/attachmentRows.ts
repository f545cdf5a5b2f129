// The trace rows of a turn's attachments.

/** The members of an attachment the trace reads. */
export interface TraceAttachment {
  id: string;
  kind: string;
  mime?: string;
  sizeBytes?: number;
  citationLabel?: string;
  extractionStatus?: string;
  extractionKind?: string;
  extractedText?: string;
  textPreview?: string;
  width?: number;
  height?: number;
  dataUrl?: string;
  visionDataUrl?: string;
}

export type AttachmentReadiness = "ready" | "partial" | "needs_vision" | "failed" | "skipped";

export function attachmentReadiness(a: TraceAttachment): AttachmentReadiness {
  switch (a.extractionStatus) {
    case "extracted":
      return "ready";
    case "partial":
      return "partial";
    case "vision_pending":
      return "needs_vision";
    case "failed":
      return "failed";
    default:
      return "skipped";
  }
}

export function attachmentTraceDetail(a: TraceAttachment): string {
  let detail = [a.citationLabel || a.id, a.extractionKind || a.kind, attachmentReadiness(a)].join(" / ");
  const text = a.extractedText || a.textPreview || "";
  if (text !== "") detail += ` / ${text.length} chars`;
  return `${detail} / ${Math.max(1, Math.round((a.sizeBytes ?? 0) / 1024))}KB`;
}

export function isImageAttachment(a: TraceAttachment): boolean {
  return (
    a.kind === "screenshot" ||
    a.extractionKind === "image" ||
    a.extractionKind === "screenshot" ||
    (typeof a.mime === "string" && a.mime.startsWith("image/"))
  );
}

export interface AttachmentRow {
  id: string;
  stage: string;
  status: "ok" | "warning" | "error";
  detail: string;
  attachmentId?: string;
}

const MAX_ROWS = 6;

/** The summary row, one row per attachment and three per image, for the first six of each. */
export function attachmentRows(attachments: readonly TraceAttachment[]): AttachmentRow[] {
  if (attachments.length === 0) return [];
  const usable = (a: TraceAttachment) => {
    const r = attachmentReadiness(a);
    return r === "ready" || r === "partial";
  };
  const rows: AttachmentRow[] = [
    {
      id: "attachments.summary",
      stage: "Attachment context",
      status: attachments.some(usable) ? "ok" : "warning",
      detail: `${attachments.length} attached / ${attachments.filter(usable).length} with local context`,
    },
  ];
  for (const a of attachments.slice(0, MAX_ROWS)) {
    const r = attachmentReadiness(a);
    rows.push({
      id: `attachment.${a.id}`,
      stage: a.kind === "screenshot" ? "Screenshot attachment" : "File attachment",
      status: r === "failed" ? "error" : usable(a) ? "ok" : "warning",
      detail: attachmentTraceDetail(a),
    });
  }
  for (const a of attachments.filter(isImageAttachment).slice(0, MAX_ROWS)) {
    const resolution = a.width && a.height ? `${a.width}x${a.height}` : "resolution pending";
    const payload = Boolean(a.visionDataUrl || a.dataUrl);
    rows.push(
      {
        id: `vision.input.${a.id}`,
        stage: a.kind === "screenshot" ? "Screenshot captured" : "Image attached",
        status: "ok",
        detail: `${a.citationLabel || a.id} / ${resolution}`,
        attachmentId: a.id,
      },
      {
        id: `vision.preprocess.${a.id}`,
        stage: "Image preprocess",
        status: payload ? "ok" : "warning",
        detail: payload ? `vision payload ready / ${resolution}` : "no image payload available",
        attachmentId: a.id,
      },
      {
        id: `vision.route.${a.id}`,
        stage: "Vision route",
        status: "warning",
        detail: "skipped / no vision-capable route configured",
        attachmentId: a.id,
      },
    );
  }
  return rows;
}
