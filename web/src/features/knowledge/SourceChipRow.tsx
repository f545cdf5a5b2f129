// The row of source chips under an answer: the first three, and a toggle for the rest.
import { createSignal, For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { isOpenableSource, shortSourcePath, sourceDomain } from "./sourceRows";

export interface ChipSource {
  url: string;
  title?: string;
  [key: string]: unknown;
}

export const VISIBLE_CHIPS = 3;

export function SourceChip<T extends ChipSource>(props: { source: T; onOpen: (source: T) => void }): JSX.Element {
  const domain = () => sourceDomain(props.source.url) ?? props.source.url;
  const path = () => shortSourcePath(props.source.url);
  return (
    <button
      type="button"
      class="kavo-source-chip"
      title={props.source.url}
      aria-label={translate("hub.sources.chip.open.aria", { url: props.source.url })}
      onClick={() => props.onOpen(props.source)}
    >
      <span class="kavo-source-chip__domain">{domain()}</span>
      <Show when={path() !== ""}>
        <span class="kavo-source-chip__path">{path()}</span>
      </Show>
    </button>
  );
}

export function SourceChipRow<T extends ChipSource>(props: {
  sources: readonly T[];
  onOpen: (source: T) => void;
  style?: JSX.CSSProperties;
}): JSX.Element {
  const [expanded, setExpanded] = createSignal(false);
  const openable = () => props.sources.filter((s) => isOpenableSource(s));
  const hidden = () => Math.max(0, openable().length - VISIBLE_CHIPS);
  const shown = () => (expanded() ? openable() : openable().slice(0, VISIBLE_CHIPS));
  return (
    <Show when={openable().length > 0}>
      <div class="kavo-source-chips" data-testid="source-chip-row" style={props.style ?? { "margin-top": "11px" }}>
        <For each={shown()}>{(source) => <SourceChip source={source} onOpen={props.onOpen} />}</For>
        <Show when={hidden() > 0}>
          <button
            type="button"
            class="kavo-source-chips__toggle"
            aria-expanded={expanded()}
            aria-label={
              expanded()
                ? translate("hub.sources.less.aria")
                : translate("hub.sources.more.aria", { count: hidden() })
            }
            onClick={() => setExpanded((v) => !v)}
          >
            {expanded() ? `${translate("hub.sources.less")} ▴` : `${translate("hub.sources.more", { count: hidden() })} ▾`}
          </button>
        </Show>
      </div>
    </Show>
  );
}
