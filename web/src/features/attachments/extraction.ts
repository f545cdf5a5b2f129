// Local text extraction of picked files: plain text, PDF string literals and
// the text runs of a DOCX archive's document parts.
import {
  ATTACHMENT_TEXT_MAX_CHARS,
  DOCUMENT_MAX_BYTES,
  DOCX_MIME,
  normalizeExtractedText,
  PDF_MIME,
  PLAIN_TEXT_MAX_BYTES,
  type ExtractionKind,
  type ExtractionStatus,
} from "./attachment";

export interface Extraction {
  status: ExtractionStatus;
  kind: ExtractionKind;
  detail: string;
  /** The normalised text; empty when nothing was extracted. */
  text: string;
}

/** Decompressed bytes kept of one archive entry; the rest of the entry is not inflated. */
export const DOCX_ENTRY_MAX_INFLATED_BYTES = 16 * 1024 * 1024;

const PLAIN_TEXT_NAME = /\.(md|markdown|txt|csv|tsv|log)$/;

// --- PDF -------------------------------------------------------------------

function latin1(bytes: Uint8Array): string {
  let out = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    out += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return out;
}

const PDF_LITERAL = /\(((?:\\[\s\S]|[^\\()]){2,})\)/g;
const PDF_ESCAPE = /\\([nrt()\\]|[0-7]{1,3})/g;
const HAS_WORD_CHAR = /[A-Za-z0-9А-Яа-я]/;

function unescapePdf(literal: string): string {
  return literal.replace(PDF_ESCAPE, (_whole, e: string) => {
    switch (e) {
      case "n":
      case "r":
        return "\n";
      case "t":
        return "\t";
      case "(":
      case ")":
      case "\\":
        return e;
      default:
        return String.fromCharCode(parseInt(e, 8));
    }
  });
}

/** Best-effort text of a PDF: its parenthesised string literals that hold a letter or digit. */
export function extractPdfText(bytes: Uint8Array): string {
  const source = latin1(bytes);
  const pieces: string[] = [];
  let joined = 0;
  for (const m of source.matchAll(PDF_LITERAL)) {
    const piece = unescapePdf(m[1]!)
      .replace(/[^\S\n]+/g, " ")
      .trim();
    if (!HAS_WORD_CHAR.test(piece)) continue;
    joined += (pieces.length > 0 ? 1 : 0) + piece.length;
    pieces.push(piece);
    if (joined > ATTACHMENT_TEXT_MAX_CHARS) break;
  }
  return normalizeExtractedText(pieces.join("\n"));
}

// --- DOCX ------------------------------------------------------------------

export type Inflate = (data: Uint8Array, maxBytes: number) => Promise<Uint8Array>;

/**
 * Raw-deflate decompression that stops once `maxBytes` have come out: a small
 * entry may expand a thousandfold, so the output is never taken whole.
 */
export async function inflateRaw(data: Uint8Array, maxBytes: number): Promise<Uint8Array> {
  if (typeof DecompressionStream !== "function") throw new Error("DecompressionStream unavailable");
  const stream = new DecompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  writer.write(data as Uint8Array<ArrayBuffer>).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const room = maxBytes - total;
    if (value.length >= room) {
      chunks.push(value.subarray(0, room));
      total += room;
      await reader.cancel().catch(() => {});
      break;
    }
    chunks.push(value);
    total += value.length;
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

const LOCAL_HEADER = 0x04034b50;
const TEXT_PART = /^word\/(?:document|footnotes|endnotes|header\d+|footer\d+)\.xml$/;
const TEXT_RUN = /<w:t[^>]*>([\s\S]*?)<\/w:t>/g;

function decodeEntities(text: string): string {
  return text
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, "&");
}

function partText(xml: string): string {
  const marked = xml.replace(/<w:tab\b[^>]*\/>/g, "\t").replace(/<\/w:p>/g, "\n");
  const runs: string[] = [];
  for (const m of marked.matchAll(TEXT_RUN)) runs.push(decodeEntities(m[1]!.replace(/<[^>]*>/g, "")));
  return normalizeExtractedText(runs.join(" "));
}

/** The text of a DOCX archive's document, note, header and footer parts. */
export async function extractDocxText(
  bytes: Uint8Array,
  inflate: Inflate = inflateRaw,
  maxEntryBytes = DOCX_ENTRY_MAX_INFLATED_BYTES,
): Promise<string> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const utf8 = new TextDecoder("utf-8");
  const parts: string[] = [];
  let offset = 0;
  while (offset + 30 < bytes.length) {
    if (view.getUint32(offset, true) !== LOCAL_HEADER) {
      offset++;
      continue;
    }
    const method = view.getUint16(offset + 8, true);
    const compressedSize = view.getUint32(offset + 18, true);
    const nameLength = view.getUint16(offset + 26, true);
    const extraLength = view.getUint16(offset + 28, true);
    const start = offset + 30 + nameLength + extraLength;
    const end = start + compressedSize;
    if (compressedSize === 0 || end > bytes.length) break;
    const name = utf8.decode(bytes.subarray(offset + 30, offset + 30 + nameLength));
    if (TEXT_PART.test(name)) {
      const data = bytes.subarray(start, end);
      let xml: Uint8Array | null = null;
      if (method === 0) xml = data.subarray(0, maxEntryBytes);
      else if (method === 8) xml = await inflate(data, maxEntryBytes);
      if (xml) parts.push(partText(utf8.decode(xml)));
    }
    offset = end;
  }
  return normalizeExtractedText(parts.join("\n"));
}

// --- choice of extraction ------------------------------------------------------

export interface ExtractionInput {
  name: string;
  /** The file's type as given (may be empty). */
  type: string;
  size: number;
  text(): Promise<string>;
  bytes(): Promise<Uint8Array>;
}

function failureMessage(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : String(e);
}

export async function extractLocally(file: ExtractionInput, inflate: Inflate = inflateRaw): Promise<Extraction> {
  const name = file.name.toLowerCase();
  const type = file.type;
  if ((type.startsWith("text/") || PLAIN_TEXT_NAME.test(name)) && file.size <= PLAIN_TEXT_MAX_BYTES) {
    const text = normalizeExtractedText(await file.text());
    return { status: "extracted", kind: "text", detail: "Plain text extracted locally.", text };
  }
  if ((type === PDF_MIME || name.endsWith(".pdf")) && file.size <= DOCUMENT_MAX_BYTES) {
    const text = extractPdfText(await file.bytes());
    return text.length >= 40
      ? {
          status: "partial",
          kind: "pdf",
          detail: "Best-effort PDF text extraction; scanned/compressed pages may need OCR later.",
          text,
        }
      : { status: "skipped", kind: "pdf", detail: "No extractable PDF text found; OCR/vision route required later.", text: "" };
  }
  if ((type === DOCX_MIME || name.endsWith(".docx")) && file.size <= DOCUMENT_MAX_BYTES) {
    try {
      const text = await extractDocxText(await file.bytes(), inflate);
      return text.length >= 20
        ? { status: "extracted", kind: "docx", detail: "DOCX text extracted from document XML.", text }
        : { status: "skipped", kind: "docx", detail: "No extractable DOCX document text found.", text: "" };
    } catch (e) {
      return { status: "failed", kind: "docx", detail: failureMessage(e), text: "" };
    }
  }
  if (type.startsWith("image/")) {
    return {
      status: "vision_pending",
      kind: "image",
      detail: "Image attached; vision route/caption is required before semantic extraction.",
      text: "",
    };
  }
  return { status: "skipped", kind: "unsupported", detail: "Unsupported attachment type for local extraction.", text: "" };
}
