import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button, Chip, EmptyState, SearchField, StatusTag, Toggle } from "./controls";
import { Icon, ICON_NAMES, Icons } from "./icons";
import { InlineRichText } from "./InlineRichText";
import { parseInlineRichTextAuto } from "./richText";
import { StateGlyph, stateGlyphColor } from "./StateGlyph";

afterEach(cleanup);

describe("icons", () => {
  it("every name draws a 16 px line drawing on the 24-unit grid by default", () => {
    expect(ICON_NAMES).toHaveLength(38);
    for (const name of ICON_NAMES) {
      const Draw = Icons[name];
      const { container } = render(() => <Draw />);
      const svg = container.querySelector("svg")!;
      expect([name, svg.getAttribute("width"), svg.getAttribute("viewBox"), svg.getAttribute("fill"), svg.getAttribute("stroke")]).toEqual([
        name,
        "16",
        "0 0 24 24",
        "none",
        "currentColor",
      ]);
      cleanup();
    }
  });

  it("takes size, view box, stroke width and passes aria-hidden", () => {
    const { container } = render(() => <Icon name="pin" size={10} vb="0 0 12 12" sw={2} aria-hidden="true" class="x" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("width")).toBe("10");
    expect(svg.getAttribute("viewBox")).toBe("0 0 12 12");
    expect(svg.getAttribute("stroke-width")).toBe("2");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("class")).toBe("x");
  });

  it("an unknown name draws nothing", () => {
    const { container } = render(() => <Icon name="nope" />);
    expect(container.querySelector("svg")).toBeNull();
  });
});

describe("StateGlyph", () => {
  const colours: Array<[string | undefined, string]> = [
    ["listening", "#5aa9ff"],
    ["error", "#ff6b7a"],
    ["offline", "#4a4a5a"],
    ["bogus", "#8a7bff"],
    ["toString", "#8a7bff"],
    [undefined, "#8a7bff"],
  ];
  for (const [state, colour] of colours) it(`${String(state)} → ${colour}`, () => expect(stateGlyphColor(state)).toBe(colour));

  it("names its gradient after state and size so glyphs can share a page", () => {
    const { container } = render(() => (
      <>
        <StateGlyph state="speaking" />
        <StateGlyph state="speaking" size={40} />
      </>
    ));
    const ids = [...container.querySelectorAll("radialGradient")].map((g) => g.id);
    expect(ids).toEqual(["kavo-g-speaking-22", "kavo-g-speaking-40"]);
  });
});

describe("controls", () => {
  it("Button: classes, icon, label, then key cap", () => {
    const click = vi.fn();
    const { container } = render(() => (
      <Button variant="ghost" size="sm" class="extra" hotkey="Ctrl+K" icon={<i data-i />} onClick={click} aria-label="go">
        Go
      </Button>
    ));
    const button = container.querySelector("button")!;
    expect(button.className).toBe("concept-button concept-button--ghost concept-button--sm extra");
    expect([...button.childNodes].map((n) => (n as Element).tagName ?? n.textContent)).toEqual(["I", "Go", "SPAN"]);
    expect(button.querySelector(".concept-hotkey")!.textContent).toBe("Ctrl+K");
    fireEvent.click(button);
    expect(click).toHaveBeenCalledOnce();
    expect(button.getAttribute("aria-label")).toBe("go");
  });

  it("defaults: primary md button, default chip, idle tag with its state as label, toggle off", () => {
    const { container } = render(() => (
      <>
        <Button>x</Button>
        <Chip>c</Chip>
        <StatusTag />
        <Toggle />
        <Toggle on />
      </>
    ));
    expect(container.querySelector("button")!.className).toBe("concept-button concept-button--primary concept-button--md");
    expect(container.querySelector(".concept-chip")!.className).toBe("concept-chip concept-chip--default");
    expect(container.querySelector(".concept-status")!.textContent).toBe("idle");
    expect(container.querySelector(".concept-status")!.classList.contains("concept-status--idle")).toBe(true);
    expect([...container.querySelectorAll(".concept-toggle")].map((t) => t.classList.contains("is-on"))).toEqual([false, true]);
  });

  it("SearchField: live input when interactive, read-only placeholder otherwise", () => {
    const typed: string[] = [];
    const { container } = render(() => (
      <>
        <SearchField w={200} interactive id="q" aria-label="Search" placeholder="Find" value="ab" hotkey="/" onInput={(e) => typed.push(e.currentTarget.value)} />
        <SearchField placeholder="Find games" />
      </>
    ));
    const [live, still] = [...container.querySelectorAll<HTMLInputElement>("input")];
    expect(live!.id).toBe("q");
    expect(live!.value).toBe("ab");
    expect((container.querySelector(".concept-search") as HTMLElement).style.width).toBe("200px");
    live!.value = "abc";
    fireEvent.input(live!);
    expect(typed).toEqual(["abc"]);
    expect(still!.readOnly).toBe(true);
    expect(still!.value).toBe("Find games");
  });

  it("EmptyState: labelled region, body only when not blank, actions only when given", () => {
    const primary = vi.fn();
    const { container } = render(() => (
      <>
        <EmptyState icon="games" title="No games" body="Add one." primary={{ label: "Add", onClick: primary, hotkey: "A" }} tone="warn" density="compact" testId="e1" />
        <EmptyState title="Nothing" body="   " />
      </>
    ));
    const [first, second] = [...container.querySelectorAll("section")];
    const heading = first!.querySelector("h3")!;
    expect(first!.getAttribute("aria-labelledby")).toBe(heading.id);
    expect(heading.id).toMatch(/^kavo-empty-\d+$/);
    expect(first!.className).toBe("kavo-empty-state kavo-empty-state--warn kavo-empty-state--compact");
    expect(first!.querySelector("svg")!.getAttribute("width")).toBe("28");
    fireEvent.click(first!.querySelector("button")!);
    expect(primary).toHaveBeenCalledOnce();
    expect(second!.querySelector("p")).toBeNull();
    expect(second!.querySelector("button")).toBeNull();
    expect(second!.querySelector("h3")!.id).not.toBe(heading.id);
  });
});

describe("InlineRichText", () => {
  function renderText(source: string, onLinkClick?: (href: string) => void) {
    return render(() => <InlineRichText source={source} parse={parseInlineRichTextAuto} onLinkClick={onLinkClick ? (href) => onLinkClick(href) : undefined} />);
  }

  it("renders the nodes, links opening in a new target without opener", () => {
    const { container } = renderText("**b** *i* `c` [x](https://a.io)");
    expect(container.innerHTML).toContain("<strong>b</strong>");
    expect(container.innerHTML).toContain("<em>i</em>");
    expect(container.innerHTML).toContain("<code>c</code>");
    const a = container.querySelector("a")!;
    expect([a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel"), a.getAttribute("title")]).toEqual([
      "https://a.io",
      "_blank",
      "noopener noreferrer",
      "https://a.io",
    ]);
  });

  it("nothing for an empty source", () => {
    expect(renderText("").container.innerHTML).toBe("");
  });

  const clicks: Array<[string, string, MouseEventInit, boolean]> = [
    ["a plain click on a web link is taken over", "https://a.io", {}, true],
    ["a ctrl click keeps the default", "https://a.io", { ctrlKey: true }, false],
    ["a middle click keeps the default", "https://a.io", { button: 1 }, false],
    ["a kavo link keeps the default", "[k](kavo://x)", {}, false],
  ];
  for (const [name, source, init, taken] of clicks) {
    it(name, () => {
      const seen: string[] = [];
      const { container } = renderText(source, (href) => seen.push(href));
      const event = new MouseEvent("click", { bubbles: true, cancelable: true, ...init });
      container.querySelector("a")!.dispatchEvent(event);
      expect(seen.length > 0).toBe(taken);
      expect(event.defaultPrevented).toBe(taken);
    });
  }
});
