// A catalogue result's small cover, or its initials when it has none or it fails to load.
import "./home.css";
import { createSignal, Show, type JSX } from "solid-js";
import { catalogImageUrl, type CatalogSearchItem } from "../games/catalog";
import { coverAlt, coverInitials } from "./searchResults";

const SIZE = "t_cover_small";

export function SearchResultCover(props: { item: CatalogSearchItem }): JSX.Element {
  const [failed, setFailed] = createSignal<string | null>(null);
  const imageId = () => props.item.cover?.imageId?.trim() || undefined;
  return (
    <span class="home-result-cover">
      <Show when={imageId() !== undefined && failed() !== imageId() ? imageId() : undefined} fallback={<span class="home-result-cover__initials">{coverInitials(props.item.name)}</span>}>
        {(id) => (
          <img
            src={catalogImageUrl(id(), SIZE)}
            srcset={`${catalogImageUrl(id(), SIZE, true)} 2x`}
            alt={coverAlt(props.item)}
            onError={() => setFailed(id())}
          />
        )}
      </Show>
    </span>
  );
}
