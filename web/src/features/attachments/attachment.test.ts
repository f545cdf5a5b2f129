import { describe, expect, it, vi } from "vitest";
import {
  buildAttachmentContexts,
  captureSourceLabel,
  captureTargetFor,
  citationLabelOf,
  isAcceptedAttachmentFile,
  monitorMenuLabel,
  newAttachmentId,
  normalizeExtractedText,
  screenshotCaption,
  screenshotName,
  type Attachment,
} from "./attachment";

describe("isAcceptedAttachmentFile", () => {
  it.each([
    ["report.JSON", "application/json", false],
    ["notes.xml", "", false],
    ["config.yml", "text/plain", false],
    ["data.txt", "text/yaml", false],
    ["feed.txt", "Application/XML; charset=utf-8", false],
    ["cat.gif", "image/gif", false],
    ["README", "", false],
    ["data.tsv", "", true],
    ["shot.PNG", "", true],
    ["photo.jpeg", "image/jpeg", true],
    ["photo.webp", "image/webp", true],
    ["guide.pdf", "application/pdf", true],
    ["guide.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true],
    ["page.html", "text/html", true],
    ["notes", "text/markdown; charset=UTF-8", true],
    ["run.log", "application/octet-stream", true],
    ["archive.zip", "application/zip", false],
    ["game.exe", "", false],
    ["old.doc", "application/msword", false],
  ])("%s (%s) → %s", (name, type, accepted) => {
    expect(isAcceptedAttachmentFile(name, type)).toBe(accepted);
  });
});

describe("normalizeExtractedText", () => {
  it.each([
    ["carriage returns go", "a\r\nb\rc", "a\nbc"],
    ["spaces and tabs before a newline go", "a  \t\nb \n", "a\nb"],
    ["seven blank lines keep exactly three newlines", `a${"\n".repeat(8)}b`, "a\n\n\nb"],
    ["three newlines stay", "a\n\n\nb", "a\n\n\nb"],
    ["trimmed", "  \n x \n ", "x"],
  ])("%s", (_name, input, output) => {
    expect(normalizeExtractedText(input)).toBe(output);
  });

  it("cuts at 12,000 characters", () => {
    expect(normalizeExtractedText("x".repeat(12_500))).toHaveLength(12_000);
  });
});

describe("identifiers", () => {
  it("use crypto.randomUUID, or the time and random hex without it", () => {
    expect(newAttachmentId("file")).toMatch(/^file-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    vi.stubGlobal("crypto", {});
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    try {
      expect(newAttachmentId("screenshot")).toMatch(/^screenshot-1700000000000-[0-9a-f]{12}$/);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
    expect(citationLabelOf("file-0123456789abcdef")).toBe("attachment:file-0123456");
  });
});

const base: Attachment = {
  id: "file-1",
  kind: "file",
  name: "notes.txt",
  mime: "text/plain",
  sizeBytes: 10,
  citationLabel: "attachment:file-1",
  storageKey: "local://file-1/notes.txt",
  extractionStatus: "extracted",
  extractionKind: "text",
  extractionDetail: "Plain text extracted locally.",
};

describe("buildAttachmentContexts", () => {
  it("a file: all lines in order and its metadata", () => {
    const [c] = buildAttachmentContexts([{ ...base, hash: "ab12", extractedText: "hello", textPreview: "hel" }], "s-1", "p-1");
    expect(c).toEqual({
      kind: "file",
      label: "notes.txt",
      text: [
        "Attachment ID: file-1",
        "Citation label: attachment:file-1",
        "SHA-256: ab12",
        "Extraction: extracted/text",
        "Extraction detail: Plain text extracted locally.",
        "hello",
      ].join("\n"),
      metadata: {
        attachment_id: "file-1",
        session_id: "s-1",
        turn_id: "p-1",
        citation_label: "attachment:file-1",
        mime: "text/plain",
        size_bytes: 10,
        hash: "ab12",
        storage_key: "local://file-1/notes.txt",
        extraction_status: "extracted",
        extraction_kind: "text",
        extraction_detail: "Plain text extracted locally.",
        promoted_resource_id: null,
        image_data_url: null,
        width: null,
        height: null,
      },
    });
  });

  it("a screenshot ends with its resolution and capture time and carries the vision image", () => {
    const shot: Attachment = {
      ...base,
      id: "screenshot-9",
      kind: "screenshot",
      name: "screenshot-x.png",
      mime: "image/png",
      extractionStatus: "vision_pending",
      extractionKind: "screenshot",
      extractionDetail: "caption",
      textPreview: "caption",
      width: 1920,
      height: 1080,
      capturedAt: Date.UTC(2026, 0, 2, 3, 4, 5, 6),
      dataUrl: "data:small",
      visionDataUrl: "data:vision",
    };
    const [c] = buildAttachmentContexts([shot], null, null);
    expect(c!.text.split("\n").slice(-3)).toEqual(["caption", "Resolution: 1920x1080", "Captured at: 2026-01-02T03:04:05.006Z"]);
    expect(c!.metadata).toMatchObject({ session_id: null, turn_id: null, image_data_url: "data:vision", width: 1920, height: 1080 });
  });

  it("without extraction fields still has the ID and citation lines; a zero size gives no resolution", () => {
    const bare = { ...base, extractionStatus: "", extractionKind: "", extractionDetail: "", citationLabel: "", width: 0, height: 5 };
    const [c] = buildAttachmentContexts([bare as unknown as Attachment], "s", "t");
    expect(c!.text).toBe("Attachment ID: file-1\nCitation label: file-1");
    expect(c!.metadata).toMatchObject({ citation_label: null, extraction_status: null, extraction_kind: null, extraction_detail: null });
  });
});

describe("captureTargetFor", () => {
  it.each([
    ["a picked monitor", { kind: "monitor", monitor_index: 2, label: "Monitor 3" }, { pid: 5, game_name: "G" }, { kind: "monitor", monitor_index: 2 }],
    ["auto with a game", { kind: "auto" }, { pid: 4242, game_name: "Elden Ring", process_name: "eldenring.exe" }, { kind: "auto", game_pid: 4242, game_name: "Elden Ring" }],
    ["the process name without a game name", { kind: "auto" }, { pid: 7, game_name: "", process_name: "game.exe" }, { kind: "auto", game_pid: 7, game_name: "game.exe" }],
    ["no candidate", null, null, { kind: "auto" }],
    ["a candidate without a pid", undefined, { pid: null, game_name: "Dota 2" }, { kind: "auto", game_name: "Dota 2" }],
    ["a pid the native reader would refuse", { kind: "auto" }, { pid: -1 }, { kind: "auto" }],
    ["a fractional pid", { kind: "auto" }, { pid: 1.5 }, { kind: "auto" }],
  ] as const)("%s", (_n, chosen, running, target) => {
    expect(captureTargetFor(chosen, running)).toEqual(target);
  });
});

describe("labels", () => {
  const monitor = { index: 1, label: "Monitor 2", x: 0, y: 0, width: 2560, height: 1440, is_primary: false, is_kavo: false };
  it.each([
    [monitor, "Monitor 2 · 2560×1440"],
    [{ ...monitor, index: 0, is_primary: true }, "Monitor 1 · 2560×1440 · Primary"],
    [{ ...monitor, is_primary: true, is_kavo: true }, "Monitor 2 · 2560×1440 · Primary · Kavo"],
  ])("monitor menu %#", (m, label) => {
    expect(monitorMenuLabel(m)).toBe(label);
  });

  it.each([
    ["game-monitor", "Monitor 2 · 2560×1440", "Dota 2", "Monitor 2 · Dota 2"],
    ["game-monitor", "", "Dota 2", "Dota 2"],
    ["game-monitor", "Monitor 2 · 2560×1440", undefined, "Monitor 2"],
    ["foreground-monitor", "Monitor 1 · 1920×1080", undefined, "Active monitor"],
    ["non-kavo-monitor", "Monitor 2 · 1920×1080", undefined, "Monitor 2 · secondary"],
    ["non-kavo-monitor", undefined, undefined, "Secondary monitor"],
    ["primary", "Monitor 1 · 1920×1080", undefined, "Primary monitor"],
    ["picked", "Monitor 3 · 1280×720", undefined, "Monitor 3"],
    ["picked", " ", undefined, "Selected monitor"],
    ["elsewhere", "Monitor 1", "G", ""],
  ])("source %s / %s / %s → %s", (source, label, game, text) => {
    expect(captureSourceLabel(source, label, game)).toBe(text);
  });

  it.each([
    ["game-monitor", "Monitor 2 · 2560×1440", "Dota 2", "Screenshot from Monitor 2 · 2560×1440 (Dota 2) at 2560×1440."],
    ["game-monitor", "Monitor 2 · 2560×1440", undefined, "Screenshot from Monitor 2 · 2560×1440 (game monitor) at 2560×1440."],
    ["foreground-monitor", "M1", undefined, "Screenshot from active monitor (M1) at 2560×1440. No game was detected."],
    ["non-kavo-monitor", "M2", undefined, "Screenshot from secondary monitor (M2) at 2560×1440. No game was detected."],
    ["picked", "M3", undefined, "Screenshot from selected monitor (M3) at 2560×1440."],
    [
      "primary",
      "M1",
      undefined,
      "Screenshot captured locally at 2560×1440. Raw pixels are kept on-device until the vision upload path is enabled.",
    ],
    [
      "foreground-monitor",
      "",
      undefined,
      "Screenshot captured locally at 2560×1440. Raw pixels are kept on-device until the vision upload path is enabled.",
    ],
  ])("caption of %s / %s / %s", (source, label, game, caption) => {
    expect(screenshotCaption(source, label, game, 2560, 1440)).toBe(caption);
  });

  it("a screenshot's name is its capture time with ':' and '.' replaced", () => {
    expect(screenshotName(Date.UTC(2026, 11, 16, 7, 45, 3, 120))).toBe("screenshot-2026-12-16T07-45-03-120Z.png");
  });
});
