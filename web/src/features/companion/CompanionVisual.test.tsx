import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { CompanionVisual } from "./CompanionVisual";
import { resetOverlayAssetMap } from "./overlayAssets";
import type { VisualDescriptor } from "./visuals";

let fake: FakeShell;

beforeEach(() => {
  resetOverlayAssetMap();
  fake = new FakeShell();
  fake.install("popup");
  fake.handle("overlay_assets_list", () => [
    { id: "cat:idle", kind: "gif", label: "Cat — idle", state: "idle", path: "assets/overlay/cat/idle.gif" },
  ]);
});

afterEach(() => {
  cleanup();
  fake.uninstall();
});

const fallback = () => <span class="fallback-orb" />;

describe("CompanionVisual", () => {
  const cases: Array<{ name: string; d: VisualDescriptor; img: string | null }> = [
    { name: "a bundled gif by id", d: { kind: "gif", ref: "cat:idle" }, img: "kavo-file://localhost/opt/kavomate/assets/overlay/cat/idle.gif" },
    { name: "a data URL", d: { kind: "png", ref: "data:image/png;base64,AA" }, img: "data:image/png;base64,AA" },
    { name: "an unknown asset id", d: { kind: "png", ref: "dog:idle" }, img: null },
    { name: "an image at a web address", d: { kind: "webp", ref: "https://cdn.example/a.webp" }, img: "https://cdn.example/a.webp" },
    { name: "the classic orb", d: { kind: "css", ref: "classic-orb:idle" }, img: null },
    { name: "a character from a foreign address", d: { kind: "rive", ref: "https://cdn.example/a.riv" }, img: null },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const { container } = render(() => <CompanionVisual descriptor={c.d} fallback={fallback()} />);
      await vi.waitFor(() => {
        const img = container.querySelector("img");
        if (c.img === null) {
          expect(img).toBeNull();
          expect(container.querySelector(".fallback-orb")).not.toBeNull();
        } else {
          expect(img?.getAttribute("src")).toBe(c.img);
          expect(img?.getAttribute("alt")).toBe("");
          expect(container.querySelector(".fallback-orb")).toBeNull();
        }
      });
    });
  }

  it("a failed image shows the fallback until the descriptor changes", async () => {
    const [d, setD] = createSignal<VisualDescriptor>({ kind: "png", ref: "data:image/png;base64,AA" });
    const { container } = render(() => <CompanionVisual descriptor={d()} fallback={fallback()} />);
    await vi.waitFor(() => expect(container.querySelector("img")).not.toBeNull());
    fireEvent.error(container.querySelector("img")!);
    await vi.waitFor(() => expect(container.querySelector(".fallback-orb")).not.toBeNull());
    setD({ kind: "png", ref: "data:image/png;base64,BB" });
    await vi.waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,BB"));
  });
});
