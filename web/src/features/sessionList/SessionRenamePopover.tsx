import "../../styles/components.css";
import { onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button } from "../../ui/controls";
import { Popover } from "../../ui/Popover";
import { sessionDisplayTitle, type SessionRecord } from "../sessions/sessionRecord";
import { knownSessions } from "../sessions/sessions.store";

export const RENAME_POPOVER_SIZE = { width: 240, height: 116 };
export const RENAME_POPOVER_MARGIN = 8;

export interface SessionRenamePopoverProps {
  session: SessionRecord | null | undefined;
  anchor: { x: number; y: number } | null | undefined;
  onSave: (sessionId: string, text: string) => void;
  onCancel: () => void;
}

export function SessionRenamePopover(props: SessionRenamePopoverProps): JSX.Element {
  return (
    <Show when={props.session && props.anchor ? { session: props.session, anchor: props.anchor } : undefined} keyed>
      {(shown) => <OpenRename session={shown.session} anchor={shown.anchor} onSave={props.onSave} onCancel={props.onCancel} />}
    </Show>
  );
}

function OpenRename(props: {
  session: SessionRecord;
  anchor: { x: number; y: number };
  onSave: (sessionId: string, text: string) => void;
  onCancel: () => void;
}): JSX.Element {
  let input!: HTMLInputElement;
  const save = () => props.onSave(props.session.sessionId, input.value);
  onMount(() => {
    input.focus();
    input.select();
  });
  return (
    <Popover
      role="dialog"
      class="concept-rename-popover"
      aria-label={translate("hub.session.menu.rename")}
      anchor={props.anchor}
      size={RENAME_POPOVER_SIZE}
      margin={RENAME_POPOVER_MARGIN}
      onClose={props.onCancel}
      initialFocus="input"
      style={{ width: `${RENAME_POPOVER_SIZE.width}px` }}
    >
      <label class="concept-rename-popover__label">
        <span>{translate("hub.session.menu.rename")}</span>
        <input
          ref={input}
          class="concept-rename-popover__input"
          value={props.session.renamedTitle ?? sessionDisplayTitle(props.session, knownSessions())}
          placeholder={translate("hub.session.rename.placeholder")}
          aria-label={translate("hub.session.rename.placeholder")}
          on:keydown={(event: KeyboardEvent) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            event.stopPropagation();
            save();
          }}
        />
      </label>
      <div class="concept-rename-popover__actions">
        <Button variant="ghost" size="sm" onClick={() => props.onCancel()}>
          {translate("hub.session.delete.cancel")}
        </Button>
        <Button variant="primary" size="sm" onClick={save}>
          {translate("hub.session.rename.confirm")}
        </Button>
      </div>
    </Popover>
  );
}
