import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it } from "vitest";
import { catalogImageUrl } from "../games/catalog";
import { SearchResultCover } from "./SearchResultCover";

afterEach(cleanup);

describe("SearchResultCover", () => {
  it("shows the small cover with a 2x source, and the initials once it fails to load", () => {
    const view = render(() => <SearchResultCover item={{ igdbId: 72, slug: "portal-2", name: "Portal 2", cover: { imageId: "co1rs4" } }} />);
    const img = view.container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe(catalogImageUrl("co1rs4", "t_cover_small"));
    expect(img.getAttribute("srcset")).toBe(`${catalogImageUrl("co1rs4", "t_cover_small", true)} 2x`);
    expect(img.getAttribute("alt")).toBe("Portal 2 cover");
    fireEvent.error(img);
    expect(view.container.querySelector("img")).toBeNull();
    expect(view.container.textContent).toBe("P2");
  });

  it("shows the initials when the item has no cover image id", () => {
    const view = render(() => <SearchResultCover item={{ igdbId: 1, slug: "doom", name: "doom eternal", cover: { url: "https://x/y.jpg" } }} />);
    expect(view.container.querySelector("img")).toBeNull();
    expect(view.container.textContent).toBe("DE");
  });
});
