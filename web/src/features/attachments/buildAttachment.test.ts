import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell, rejection } from "../../native/fakeShell";
import { captureTargetFor } from "./attachment";
import {
  BROWSER_PREVIEW_SCREENSHOT_TEXT,
  buildFileAttachment,
  captureScreenshotAttachment,
  captureTurnScreenshot,
} from "./buildAttachment";

// A canvas that records what it was asked to encode.
function fakeCanvas(): void {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => ({ drawImage: () => {}, putImageData: () => {} }) as never,
  );
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(function (
    this: HTMLCanvasElement,
    type?: string,
    quality?: unknown,
  ) {
    return `data:${type};${this.width}x${this.height};q=${String(quality)}`;
  });
}

function fakeImageData(): void {
  vi.stubGlobal(
    "ImageData",
    class {
      constructor(
        readonly data: Uint8ClampedArray,
        readonly width: number,
        readonly height: number,
      ) {}
    },
  );
}

function fakeDecoder(width: number, height: number): void {
  vi.stubGlobal("createImageBitmap", async () => ({ width, height, close: () => {} }));
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("buildFileAttachment", () => {
  it("a text file: fixed fields, hash and extracted text", async () => {
    const content = "hello \r\nworld\n";
    const a = await buildFileAttachment(new File([content], "My notes.txt", { type: "text/plain" }));
    expect(a.id).toMatch(/^file-[0-9a-f-]{36}$/);
    expect(a).toEqual({
      id: a.id,
      kind: "file",
      name: "My notes.txt",
      mime: "text/plain",
      sizeBytes: content.length,
      citationLabel: `attachment:${a.id.slice(0, 12)}`,
      storageKey: `local://${a.id}/My%20notes.txt`,
      hash: createHash("sha256").update(content).digest("hex"),
      extractedText: "hello\nworld",
      textPreview: "hello\nworld",
      extractionStatus: "extracted",
      extractionKind: "text",
      extractionDetail: "Plain text extracted locally.",
    });
  });

  it("the preview is the first 3,500 characters of at most 12,000", async () => {
    const a = await buildFileAttachment(new File(["y".repeat(20_000)], "long.log", { type: "" }));
    expect(a.mime).toBe("application/octet-stream");
    expect(a.extractedText).toHaveLength(12_000);
    expect(a.textPreview).toHaveLength(3_500);
  });

  it("without a digest the hash is left out", async () => {
    vi.stubGlobal("crypto", { randomUUID: () => "00000000-0000-4000-8000-000000000000" });
    const a = await buildFileAttachment(new File(["abc"], "a.txt", { type: "text/plain" }));
    expect(a.hash).toBeUndefined();
    expect(a.extractionStatus).toBe("extracted");
  });

  it.each([
    ["a wide image", 3000, 1500, [280, 140], [1024, 512], [2560, 1280]],
    ["a small image is not scaled up", 200, 100, [200, 100], [200, 100], [200, 100]],
    ["a thin image keeps one pixel", 5000, 2, [280, 1], [1024, 1], [2560, 1]],
  ])("%s gets three JPEG previews", async (_n, w, h, small, vision, full) => {
    fakeCanvas();
    fakeDecoder(w, h);
    const a = await buildFileAttachment(new File([new Uint8Array(64)], "shot.png", { type: "image/png" }));
    expect(a.extractionStatus).toBe("vision_pending");
    expect(a.extractionKind).toBe("image");
    expect([a.width, a.height]).toEqual(small);
    expect(a.dataUrl).toBe(`data:image/jpeg;${small[0]}x${small[1]};q=0.82`);
    expect(a.visionDataUrl).toBe(`data:image/jpeg;${vision[0]}x${vision[1]};q=0.82`);
    expect(a.fullDataUrl).toBe(`data:image/jpeg;${full[0]}x${full[1]};q=0.82`);
  });

  it("an image that cannot be drawn carries the whole file as its data URL, without a size", async () => {
    const a = await buildFileAttachment(new File([new Uint8Array([1, 2, 3])], "p.webp", { type: "image/webp" }));
    expect(a.dataUrl).toBe("data:image/webp;base64,AQID");
    expect(a.visionDataUrl).toBe(a.dataUrl);
    expect(a.fullDataUrl).toBe(a.dataUrl);
    expect(a.width).toBeUndefined();
  });

  it("an image of 9,000,000 bytes gets no previews", async () => {
    fakeCanvas();
    fakeDecoder(100, 100);
    const a = await buildFileAttachment(new File([new Uint8Array(9_000_000)], "huge.jpg", { type: "image/jpeg" }));
    expect(a.extractionStatus).toBe("vision_pending");
    expect(a.dataUrl).toBeUndefined();
    expect(a.visionDataUrl).toBeUndefined();
    expect(a.fullDataUrl).toBeUndefined();
  });
});

describe("captureScreenshotAttachment", () => {
  let fake: FakeShell;
  const capturedAt = Date.UTC(2026, 11, 16, 8, 0, 0, 250);
  const snapshot = (over: Record<string, unknown> = {}) => {
    const width = 3000;
    const height = 2;
    return {
      ok: true,
      width,
      height,
      rgba_b64: Buffer.alloc(width * height * 4, 255).toString("base64"),
      byte_len: width * height * 4,
      captured_at: capturedAt,
      source: "game-monitor",
      monitor_label: "Monitor 2 · 3000×2",
      monitor_index: 1,
      warning: "Captured your active monitor — game window not found.",
      game_name: "Dota 2",
      ...over,
    };
  };
  const targets = () => fake.invokes.filter((i) => i.cmd === "capture_screen_snapshot").map((i) => i.args.target);

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  it("builds the record from the capture, with PNG and JPEG previews", async () => {
    fakeCanvas();
    fakeImageData();
    fake.handle("capture_screen_snapshot", () => snapshot());
    const a = await captureScreenshotAttachment(captureTargetFor({ kind: "auto" }, { pid: 77, game_name: "Dota 2" }));
    expect(targets()).toEqual([{ kind: "auto", game_pid: 77, game_name: "Dota 2" }]);
    const caption = "Screenshot from Monitor 2 · 3000×2 (Dota 2) at 3000×2.";
    expect(a.id).toMatch(/^screenshot-[0-9a-f-]{36}$/);
    expect(a).toEqual({
      id: a.id,
      kind: "screenshot",
      name: "screenshot-2026-12-16T08-00-00-250Z.png",
      mime: "image/png",
      sizeBytes: 24_000,
      citationLabel: `attachment:${a.id.slice(0, 12)}`,
      storageKey: `local://${a.id}/${capturedAt}.png`,
      textPreview: caption,
      extractionStatus: "vision_pending",
      extractionKind: "screenshot",
      extractionDetail: caption,
      width: 3000,
      height: 2,
      capturedAt,
      captureSource: "game-monitor",
      monitorLabel: "Monitor 2 · 3000×2",
      gameName: "Dota 2",
      captureWarning: "Captured your active monitor — game window not found.",
      dataUrl: "data:image/png;280x1;q=undefined",
      visionDataUrl: "data:image/png;1024x1;q=undefined",
      fullDataUrl: "data:image/jpeg;2560x2;q=0.85",
    });
  });

  it("a primary-monitor capture carries the last caption; its context ends with the capture time", async () => {
    // Pixels that do not fill the image give no previews.
    fakeCanvas();
    fakeImageData();
    fake.handle("capture_screen_snapshot", () =>
      snapshot({ source: "primary", warning: undefined, game_name: undefined, rgba_b64: "AAAA" }),
    );
    const shot = await captureTurnScreenshot();
    expect(targets()).toEqual([{ kind: "auto" }]);
    expect(shot.attachment.extractionDetail).toBe(
      "Screenshot captured locally at 3000×2. Raw pixels are kept on-device until the vision upload path is enabled.",
    );
    expect(shot.attachment.captureWarning).toBeUndefined();
    expect(shot.attachment.dataUrl).toBeUndefined();
    expect([shot.width, shot.height]).toEqual([3000, 2]);
    const context = shot.context("session-1", "press-4");
    expect(context.text.split("\n").at(-1)).toBe("Captured at: 2026-12-16T08:00:00.250Z");
    expect(context.metadata).toMatchObject({ session_id: "session-1", turn_id: "press-4", width: 3000, height: 2 });
  });

  it.each([
    ["the command's failure", () => {
      throw "no monitors found";
    }, "no monitors found"],
    ["a capture failure", () => {
      throw "capture failed: BitBlt failed";
    }, "capture failed: BitBlt failed"],
    ["an answer of the wrong shape", () => ({ ok: true, width: "wide" }), "unexpected answer from capture_screen_snapshot"],
    ["an answer that is not ok", () => snapshot({ ok: false }), "unexpected answer from capture_screen_snapshot"],
  ])("%s is thrown with its text", async (_n, answer, text) => {
    fake.handle("capture_screen_snapshot", answer);
    expect(await rejection(captureScreenshotAttachment())).toBe(text);
  });

  it("outside the desktop shell gives a placeholder", async () => {
    fake.uninstall();
    vi.spyOn(Date, "now").mockReturnValue(capturedAt);
    const a = await captureScreenshotAttachment();
    expect(a).toMatchObject({
      kind: "screenshot",
      name: "browser-preview-screenshot.png",
      mime: "image/png",
      sizeBytes: 0,
      width: 0,
      height: 0,
      capturedAt,
      extractionStatus: "vision_pending",
      extractionKind: "screenshot",
      extractionDetail: BROWSER_PREVIEW_SCREENSHOT_TEXT,
      textPreview: BROWSER_PREVIEW_SCREENSHOT_TEXT,
    });
    expect(fake.invokes).toEqual([]);
  });
});
