import { deflateRawSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DOCX_MIME } from "./attachment";
import { extractDocxText, extractLocally, extractPdfText, inflateRaw, type ExtractionInput } from "./extraction";

const utf8 = new TextEncoder();

interface Entry {
  name: string;
  data: string | Uint8Array;
  /** 0 stored, 8 deflated, anything else as written. */
  method?: number;
  /** Writes 0 as the compressed size, as a writer with a data descriptor does. */
  descriptor?: boolean;
}

// A zip archive: local headers with their data, then the central directory.
function zip(entries: Entry[]): Uint8Array {
  const out: number[] = [];
  const central: number[] = [];
  const u16 = (to: number[], v: number) => to.push(v & 0xff, (v >>> 8) & 0xff);
  const u32 = (to: number[], v: number) => to.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
  for (const e of entries) {
    const raw = typeof e.data === "string" ? utf8.encode(e.data) : e.data;
    const method = e.method ?? 8;
    const body = method === 8 ? new Uint8Array(deflateRawSync(raw)) : raw;
    const name = utf8.encode(e.name);
    const at = out.length;
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, e.descriptor ? 8 : 0);
    u16(out, method);
    u32(out, 0); // time, date
    u32(out, 0); // crc, not checked by the reader
    u32(out, e.descriptor ? 0 : body.length);
    u32(out, e.descriptor ? 0 : raw.length);
    u16(out, name.length);
    u16(out, 4);
    out.push(...name, 0xca, 0xfe, 0, 0);
    for (const b of body) out.push(b);
    u32(central, 0x02014b50);
    u16(central, 20);
    u16(central, 20);
    u16(central, 0);
    u16(central, method);
    u32(central, 0);
    u32(central, 0);
    u32(central, body.length);
    u32(central, raw.length);
    u16(central, name.length);
    for (let i = 0; i < 12; i++) central.push(0);
    u32(central, at);
    central.push(...name);
  }
  const dirAt = out.length;
  out.push(...central);
  u32(out, 0x06054b50);
  u32(out, 0);
  u16(out, entries.length);
  u16(out, entries.length);
  u32(out, central.length);
  u32(out, dirAt);
  u16(out, 0);
  return new Uint8Array(out);
}

const para = (...runs: string[]) => `<w:p>${runs.map((r) => `<w:r><w:t xml:space="preserve">${r}</w:t></w:r>`).join("")}</w:p>`;
const doc = (body: string) =>
  `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="x"><w:body>${body}</w:body></w:document>`;

const input = (name: string, type: string, bytes: Uint8Array, size = bytes.length): ExtractionInput => ({
  name,
  type,
  size,
  text: async () => new TextDecoder().decode(bytes),
  bytes: async () => bytes,
});

afterEach(() => vi.unstubAllGlobals());

describe("DOCX text", () => {
  it("takes the document, note, header and footer parts, deflated or stored, in archive order", async () => {
    const archive = zip([
      { name: "[Content_Types].xml", data: "<Types><w:t>not a part</w:t></Types>" },
      { name: "word/document.xml", data: doc(para("Quest log:", "find the &lt;key&gt; &amp; open") + para("Next<w:tab/>line")) },
      { name: "word/media/image1.png", data: new Uint8Array([1, 2, 3, 4]), method: 0 },
      { name: "word/header1.xml", data: doc(para("Header one")), method: 0 },
      { name: "word/footer12.xml", data: doc(para("Footer &quot;12&quot; &apos;x&apos;")) },
      { name: "word/headerA.xml", data: doc(para("wrong header name")) },
      { name: "word/styles.xml", data: doc(para("styles are not text")) },
      { name: "word/footnotes.xml", data: doc(para("A note")) },
    ]);
    expect(await extractDocxText(archive)).toBe(
      'Quest log: find the <key> & open Next\tline\nHeader one\nFooter "12" \'x\'\nA note',
    );
  });

  it("an entry with a data descriptor stops the walk", async () => {
    const archive = zip([{ name: "word/document.xml", data: doc(para("Twenty characters and more here")), descriptor: true }]);
    expect(await extractLocally(input("a.docx", "", archive))).toEqual({
      status: "skipped",
      kind: "docx",
      detail: "No extractable DOCX document text found.",
      text: "",
    });
  });

  it.each([
    ["enough text", para("Twenty characters long"), "extracted", "DOCX text extracted from document XML.", "Twenty characters long"],
    ["too little text", para("Short text"), "skipped", "No extractable DOCX document text found.", ""],
  ])("%s", async (_n, body, status, detail, text) => {
    const archive = zip([{ name: "word/document.xml", data: doc(body) }]);
    expect(await extractLocally(input("x.bin", DOCX_MIME, archive))).toEqual({ status, kind: "docx", detail, text });
  });

  it("a method other than stored or deflated gives nothing", async () => {
    const archive = zip([{ name: "word/document.xml", data: doc(para("Twenty characters long")), method: 12 }]);
    expect(await extractDocxText(archive)).toBe("");
  });

  it.each([
    ["a damaged deflate stream", () => {}, (m: string) => m === "invalid block type"],
    [
      "no raw-deflate decompressor",
      () => vi.stubGlobal("DecompressionStream", undefined),
      (m: string) => m === "DecompressionStream unavailable",
    ],
  ])("%s fails the read with its message", async (_n, arrange, message) => {
    arrange();
    const good = zip([{ name: "word/document.xml", data: doc(para("Twenty characters long")) }]);
    // Break the deflate data just after the local header and name.
    const archive = good.slice();
    if (typeof DecompressionStream === "function") archive.fill(0xff, 30 + "word/document.xml".length + 4, 30 + "word/document.xml".length + 12);
    const r = await extractLocally(input("q.docx", "", archive));
    expect(r.status).toBe("failed");
    expect(r.kind).toBe("docx");
    expect(r.text).toBe("");
    expect(message(r.detail)).toBe(true);
  });

  it("inflates an entry only up to the cap", async () => {
    const big = new Uint8Array(5_000_000).fill(0x20);
    const stream = new Uint8Array(deflateRawSync(big));
    const out = await inflateRaw(stream, 1000);
    expect(out.length).toBe(1000);
    const small = await inflateRaw(new Uint8Array(deflateRawSync(utf8.encode("small"))), 1000);
    expect(new TextDecoder().decode(small)).toBe("small");
  });

  it("a part that inflates past the cap keeps the text before it", async () => {
    const bomb = `${doc(para("Text before the long padding"))}${" ".repeat(4_000_000)}${para("Text after the padding")}`;
    const archive = zip([{ name: "word/document.xml", data: bomb }]);
    expect(archive.length).toBeLessThan(20_000);
    const seen: number[] = [];
    const counting = async (data: Uint8Array, max: number) => {
      const out = await inflateRaw(data, max);
      seen.push(out.length);
      return out;
    };
    expect(await extractDocxText(archive, counting, 1_000_000)).toBe("Text before the long padding");
    expect(seen).toEqual([1_000_000]);
  });
});

describe("PDF text", () => {
  const pdf = (body: string) => {
    const text = `%PDF-1.4\n1 0 obj << /Length 99 >> stream\n${body}\nendstream endobj\n%%EOF`;
    return Uint8Array.from(text, (c) => c.charCodeAt(0));
  };

  it("keeps the literals with a letter or digit, unescaped and collapsed", () => {
    const bytes = pdf(
      [
        "BT /F1 12 Tf (Hello from a tiny PDF) Tj ET",
        "BT (Line\\ntwo \\(escaped\\) back\\\\slash) Tj ET",
        "(\\101\\102C octal) Tj (..) Tj (x) Tj (  spaced \t\t out  ) Tj",
        "(\\351\\351) Tj (caf\\351) Tj (R\\r\\tS) Tj",
      ].join("\n"),
    );
    expect(extractPdfText(bytes)).toBe(
      ["Hello from a tiny PDF", "Line", "two (escaped) back\\slash", "ABC octal", "spaced out", "café", "R", " S"].join("\n"),
    );
  });

  it("reads bytes as Latin-1, not as Windows-1252", () => {
    expect(extractPdfText(pdf("(A\x80B)"))).toBe("A\u0080B");
  });

  it.each([
    ["40 characters or more", "(This sentence is well over forty characters long.)", "partial"],
    ["shorter", "(Too short)", "skipped"],
  ])("%s", async (_n, body, status) => {
    const r = await extractLocally(input("scan.PDF", "", pdf(body)));
    expect(r.status).toBe(status);
    expect(r.kind).toBe("pdf");
    expect(r.detail).toBe(
      status === "partial"
        ? "Best-effort PDF text extraction; scanned/compressed pages may need OCR later."
        : "No extractable PDF text found; OCR/vision route required later.",
    );
    expect(r.text).toBe(status === "partial" ? "This sentence is well over forty characters long." : "");
  });

  it("stops gathering once the text passes 12,000 characters", () => {
    const body = Array.from({ length: 500 }, (_, i) => `(${String(i).padStart(3, "0")}${"w".repeat(96)})`).join(" Tj ");
    const text = extractPdfText(pdf(body));
    expect(text.length).toBe(12_000);
    expect(text.startsWith("000www")).toBe(true);
  });
});

describe("choice of extraction", () => {
  const none = new Uint8Array(0);
  it.each([
    ["a small text file", "notes.md", "", 10, "extracted", "text"],
    ["a text type with any name", "page", "text/html", 10, "extracted", "text"],
    ["a 1,500,000-byte text file", "big.txt", "text/plain", 1_500_000, "skipped", "unsupported"],
    ["a 13,000,000-byte PDF", "big.pdf", "application/pdf", 13_000_000, "skipped", "unsupported"],
    ["a 13,000,000-byte DOCX", "big.docx", DOCX_MIME, 13_000_000, "skipped", "unsupported"],
    ["an image", "pic.png", "image/png", 9_000_000, "vision_pending", "image"],
    ["anything else", "x.bin", "application/octet-stream", 5, "skipped", "unsupported"],
  ])("%s", async (_n, name, type, size, status, kind) => {
    const r = await extractLocally(input(name, type, none, size));
    expect([r.status, r.kind]).toEqual([status, kind]);
  });

  it("plain text is normalised", async () => {
    const r = await extractLocally(input("a.txt", "text/plain", utf8.encode("one \r\n\n\n\n\n\ntwo  ")));
    expect(r).toEqual({ status: "extracted", kind: "text", detail: "Plain text extracted locally.", text: "one\n\n\ntwo" });
  });
});
