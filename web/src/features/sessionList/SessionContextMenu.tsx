import "../../styles/components.css";
import { createSignal, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { Popover } from "../../ui/Popover";
import type { SessionRecord } from "../sessions/sessionRecord";

export const SESSION_MENU_SIZE = { width: 200, height: 200 };
export const SESSION_MENU_MARGIN = 4;

export interface SessionContextMenuProps {
  session: SessionRecord | null | undefined;
  anchor: { x: number; y: number } | null | undefined;
  onClose: () => void;
  onPin: (session: SessionRecord) => void;
  onRename: (session: SessionRecord) => void;
  onToggleUnread: (session: SessionRecord) => void;
  onArchive: (session: SessionRecord) => void;
  onUnarchive: (session: SessionRecord) => void;
  onCopyId: (session: SessionRecord) => void;
  onDelete: (session: SessionRecord) => void;
}

export function SessionContextMenu(props: SessionContextMenuProps): JSX.Element {
  return (
    <Show when={props.session && props.anchor ? { session: props.session, anchor: props.anchor } : undefined} keyed>
      {(shown) => <OpenMenu {...props} session={shown.session} anchor={shown.anchor} />}
    </Show>
  );
}

function OpenMenu(props: SessionContextMenuProps & { session: SessionRecord; anchor: { x: number; y: number } }): JSX.Element {
  const [confirming, setConfirming] = createSignal(false);
  const run = (action: (session: SessionRecord) => void) => () => {
    action(props.session);
    props.onClose();
  };
  const Item = (item: { label: string; icon?: JSX.Element; onClick: () => void; destructive?: boolean }) => (
    <button
      type="button"
      role="menuitem"
      class={`concept-context-menu__item${item.destructive ? " concept-context-menu__item--destructive" : ""}`}
      onClick={item.onClick}
    >
      {item.icon}
      <span>{item.label}</span>
    </button>
  );
  const archived = () => props.session.archived === true;
  const pinned = () => props.session.pinned === true;

  return (
    <Popover
      menu
      role="menu"
      class="concept-context-menu"
      aria-label={translate("hub.session.menu.aria")}
      anchor={{ x: props.anchor.x + 2, y: props.anchor.y + 2 }}
      size={SESSION_MENU_SIZE}
      margin={SESSION_MENU_MARGIN}
      onClose={props.onClose}
    >
      <Show
        when={!confirming()}
        fallback={
          <div class="concept-context-menu__confirm" role="group" aria-labelledby="kavo-session-delete-heading">
            <div id="kavo-session-delete-heading" class="concept-context-menu__confirm-heading">
              {translate("hub.session.delete.heading")}
            </div>
            <p class="concept-context-menu__confirm-warning">{translate("hub.session.delete.warning")}</p>
            <div class="concept-context-menu__confirm-actions">
              <Item label={translate("hub.session.delete.cancel")} onClick={() => {
                setConfirming(false);
                props.onClose();
              }} />
              <Item destructive label={translate("hub.session.delete.confirm")} onClick={run(props.onDelete)} />
            </div>
          </div>
        }
      >
        <Show
          when={!archived()}
          fallback={<Item label={translate("hub.session.menu.unarchive")} icon={<Icons.refresh size={14} aria-hidden="true" />} onClick={run(props.onUnarchive)} />}
        >
          <Item
            label={translate(pinned() ? "hub.session.menu.unpin" : "hub.session.menu.pin")}
            icon={<Icons.pin size={14} aria-hidden="true" stroke={pinned() ? "var(--k-accent, #8a7bff)" : undefined} />}
            onClick={run(props.onPin)}
          />
          <Item label={translate("hub.session.menu.rename")} icon={<Icons.edit size={14} aria-hidden="true" />} onClick={run(props.onRename)} />
          <Item
            label={translate(props.session.unread ? "hub.session.menu.mark_read" : "hub.session.menu.mark_unread")}
            icon={<Icons.dot size={14} aria-hidden="true" />}
            onClick={run(props.onToggleUnread)}
          />
          <Item label={translate("hub.session.menu.archive")} icon={<Icons.download size={14} aria-hidden="true" />} onClick={run(props.onArchive)} />
        </Show>
        <div class="concept-context-menu__separator" role="separator" />
        <Item label={translate("hub.session.menu.copy_id")} icon={<Icons.copy size={14} aria-hidden="true" />} onClick={run(props.onCopyId)} />
        <div class="concept-context-menu__separator" role="separator" />
        <Item
          destructive
          label={translate("hub.session.menu.delete")}
          icon={<Icons.close size={14} aria-hidden="true" />}
          onClick={() => {
            setConfirming(true);
            (document.querySelector(".concept-context-menu__confirm [role=menuitem]") as HTMLElement | null)?.focus();
          }}
        />
      </Show>
    </Popover>
  );
}
