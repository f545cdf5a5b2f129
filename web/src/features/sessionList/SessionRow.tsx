import "../../styles/components.css";
import { createEffect, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { sessionDisplayTitle, type SessionRecord } from "../sessions/sessionRecord";
import { knownSessions } from "../sessions/sessions.store";

export interface SessionRowProps {
  session: SessionRecord;
  active?: boolean;
  renaming?: boolean;
  onSelect: (session: SessionRecord) => void;
  onContextMenu?: (event: MouseEvent, session: SessionRecord) => void;
  onSaveRename?: (sessionId: string, text: string) => void;
  onCancelRename?: () => void;
}

export function sessionRowLabel(title: string, pinned: boolean, unread: boolean): string {
  let label = title;
  if (pinned) label = translate("hub.session.row.aria.pinned", { title: label });
  if (unread) label = translate("hub.session.row.aria.unread", { title: label });
  return label;
}

export function SessionRow(props: SessionRowProps): JSX.Element {
  const title = () => sessionDisplayTitle(props.session, knownSessions());
  const pinned = () => props.session.pinned === true;
  const unread = () => props.session.unread === true;
  let input: HTMLInputElement | undefined;
  let cancelled = false;

  createEffect(() => {
    if (props.renaming && input) {
      cancelled = false;
      input.focus();
      input.select();
    }
  });

  const classes = () =>
    [
      "concept-tree-session-row",
      props.active && "is-active",
      pinned() && "is-pinned",
      unread() && "is-unread",
      props.renaming && "is-renaming",
    ]
      .filter(Boolean)
      .join(" ");

  const onKeyDown = (event: KeyboardEvent) => {
    if (props.renaming) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      props.onSelect(props.session);
    }
  };

  return (
    <div
      class={classes()}
      role={props.renaming ? undefined : "button"}
      tabIndex={props.renaming ? undefined : 0}
      aria-label={sessionRowLabel(title(), pinned(), unread())}
      aria-current={props.active ? "true" : undefined}
      data-pinned={pinned() ? "true" : undefined}
      data-session-id={props.session.sessionId}
      onClick={() => {
        if (!props.renaming) props.onSelect(props.session);
      }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => {
        if (props.renaming) return;
        event.preventDefault();
        props.onContextMenu?.(event, props.session);
      }}
    >
      <Show when={pinned()}>
        <Icons.pin size={10} aria-hidden="true" class="concept-tree-session-row__pin" />
      </Show>
      <Show
        when={props.renaming}
        fallback={<span class="concept-tree-session-row__title">{title()}</span>}
      >
        <input
          ref={input}
          class="concept-tree-session-row__input"
          value={props.session.renamedTitle ?? title()}
          placeholder={translate("hub.session.rename.placeholder")}
          aria-label={translate("hub.session.rename.placeholder")}
          onClick={(event) => event.stopPropagation()}
          onContextMenu={(event) => event.stopPropagation()}
          on:keydown={(event: KeyboardEvent & { currentTarget: HTMLInputElement }) => {
            event.stopPropagation();
            if (event.key === "Enter") {
              event.preventDefault();
              cancelled = true;
              props.onSaveRename?.(props.session.sessionId, event.currentTarget.value);
            } else if (event.key === "Escape") {
              event.preventDefault();
              cancelled = true;
              props.onCancelRename?.();
            }
          }}
          onBlur={(event) => {
            if (cancelled) return;
            props.onSaveRename?.(props.session.sessionId, event.currentTarget.value);
          }}
        />
      </Show>
      <Show when={unread()}>
        <span class="concept-tree-session-row__unread" aria-hidden="true" />
      </Show>
    </div>
  );
}
