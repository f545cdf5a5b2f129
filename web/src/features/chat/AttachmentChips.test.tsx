import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it } from "vitest";
import { AttachmentChips, attachmentMeta, readableSize, screenshotSource, type ChipAttachment } from "./AttachmentChips";

afterEach(cleanup);

const shot = (fields: Partial<ChipAttachment> = {}): ChipAttachment => ({
  id: "s1",
  kind: "screenshot",
  mime: "image/png",
  sizeBytes: 8_294_400,
  width: 1920,
  height: 1080,
  extractionStatus: "vision_pending",
  citationLabel: "attachment:screenshot-1",
  captureSource: "non-kavo-monitor",
  monitorLabel: "Monitor 1 · 1920×1080",
  ...fields,
});

describe("attachment chips", () => {
  it.each([
    [0, "1 KB"],
    [300, "1 KB"],
    [2_048, "2 KB"],
    [1_047_000, "1022 KB"],
    [1_048_576, "1.0 MB"],
    [8_294_400, "7.9 MB"],
    [52_428_800, "50 MB"],
  ])("%d bytes read as %s", (bytes, text) => {
    expect(readableSize(bytes)).toBe(text);
  });

  it("tells the status in words and leaves it out when compact", () => {
    expect(attachmentMeta(shot(), false)).toBe("1920x1080 / 7.9 MB / sent as image");
    expect(attachmentMeta(shot(), true)).toBe("1920x1080 / 7.9 MB");
    expect(attachmentMeta({ id: "f", kind: "file", mime: "text/plain", sizeBytes: 2_000, extractionStatus: "extracted" }, false)).toBe(
      "text/plain / 2 KB / text read",
    );
  });

  it.each([
    ["one monitor: the hub's own, the primary", shot({ captureWarning: "Captured your primary monitor (single-display)." }), "Primary monitor"],
    ["a second monitor without the hub", shot({ captureWarning: "Captured your secondary monitor — no game detected." }), "Monitor 1 · secondary"],
    ["the game's monitor", shot({ captureSource: "game-monitor", gameName: "Elden Ring" }), "Monitor 1 · Elden Ring"],
    ["a file", { id: "f", kind: "file" } as ChipAttachment, ""],
  ])("source caption: %s", (_name, a, text) => {
    expect(screenshotSource(a)).toBe(text);
  });

  it("shows the chip's lines", () => {
    const view = render(() => <AttachmentChips attachments={[shot({ captureWarning: "Captured your primary monitor (single-display)." })]} />);
    expect(view.getByTestId("attachment-meta").textContent).toBe("1920x1080 / 7.9 MB / sent as image");
    expect(view.container.querySelector(".kavo-attachment-chip__caption")?.textContent).toBe("Primary monitor");
  });
});
