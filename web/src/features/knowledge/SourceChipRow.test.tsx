import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SourceChipRow } from "./SourceChipRow";

afterEach(cleanup);

const sources = [
  { url: "https://www.fextralife.example/Malenia" },
  { url: "mailto:someone@example.com" },
  { url: "https://maps.example/" },
  { url: "http://wiki.example/ab?x=1" },
  { url: "https://d.example/d" },
  { url: "https://e.example/e" },
];

describe("SourceChipRow", () => {
  it("shows three openable chips and folds the rest behind a toggle", () => {
    const onOpen = vi.fn();
    const view = render(() => <SourceChipRow sources={sources} onOpen={onOpen} />);
    const chips = () => [...view.container.querySelectorAll<HTMLButtonElement>(".kavo-source-chip")];
    const toggle = view.container.querySelector<HTMLButtonElement>(".kavo-source-chips__toggle")!;
    expect(chips().map((c) => c.textContent)).toEqual(["fextralife.example/Malenia", "maps.example", "wiki.example/ab?x=1"]);
    expect(chips()[0]!.getAttribute("aria-label")).toBe("Open source: https://www.fextralife.example/Malenia");
    expect([toggle.textContent, toggle.getAttribute("aria-expanded"), toggle.getAttribute("aria-label")]).toEqual([
      "+2 more ▾",
      "false",
      "Show 2 more sources",
    ]);
    fireEvent.click(toggle);
    expect(chips()).toHaveLength(5);
    expect([toggle.textContent, toggle.getAttribute("aria-expanded")]).toEqual(["Show less ▴", "true"]);
    fireEvent.click(chips()[4]!);
    expect(onOpen).toHaveBeenCalledWith(sources[5]);
    expect((view.container.firstElementChild as HTMLElement).style.marginTop).toBe("11px");
  });

  it("shows nothing without an openable source", () => {
    const view = render(() => <SourceChipRow sources={[{ url: "javascript:alert(1)" }, { url: "" }]} onOpen={() => {}} />);
    expect(view.container.innerHTML).toBe("");
  });
});
