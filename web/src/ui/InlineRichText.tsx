import { For, Match, Show, Switch, type JSX } from "solid-js";
import { isWebHref, parseInlineRichText, type RichNode } from "./richText";

export interface InlineRichTextProps {
  source: string | null | undefined;
  parse?: (text: string) => RichNode[];
  onLinkClick?: (href: string, event: MouseEvent) => void;
}

function RichNodes(props: { nodes: RichNode[]; onLinkClick?: InlineRichTextProps["onLinkClick"] }): JSX.Element {
  return (
    <For each={props.nodes}>
      {(node) => (
        <Switch>
          <Match when={node.type === "text" && node}>{(n) => n().value}</Match>
          <Match when={node.type === "code" && node}>{(n) => <code>{n().value}</code>}</Match>
          <Match when={node.type === "strong" && node}>
            {(n) => (
              <strong>
                <RichNodes nodes={n().children} onLinkClick={props.onLinkClick} />
              </strong>
            )}
          </Match>
          <Match when={node.type === "emphasis" && node}>
            {(n) => (
              <em>
                <RichNodes nodes={n().children} onLinkClick={props.onLinkClick} />
              </em>
            )}
          </Match>
          <Match when={node.type === "link" && node}>
            {(n) => (
              <a
                href={n().href}
                title={n().href}
                target="_blank"
                rel="noopener noreferrer"
                style={{ "overflow-wrap": "anywhere" }}
                onClick={(event) => {
                  const take = props.onLinkClick;
                  if (!take || !isWebHref(n().href)) return;
                  if (event.defaultPrevented || event.button !== 0) return;
                  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
                  event.preventDefault();
                  event.stopPropagation();
                  take(n().href, event);
                }}
              >
                <RichNodes nodes={n().children} onLinkClick={props.onLinkClick} />
              </a>
            )}
          </Match>
        </Switch>
      )}
    </For>
  );
}

export function InlineRichText(props: InlineRichTextProps): JSX.Element {
  const nodes = () => {
    const source = props.source;
    if (typeof source !== "string" || source === "") return [];
    return (props.parse ?? ((text: string) => parseInlineRichText(text)))(source);
  };
  return (
    <Show when={nodes().length > 0}>
      <RichNodes nodes={nodes()} onLinkClick={props.onLinkClick} />
    </Show>
  );
}
