// Renames one of the user's games in a small dialog beside the menu it came from.
import "./home.css";
import { createSignal, onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button } from "../../ui/controls";
import { Popover } from "../../ui/Popover";
import { measuredSize, RENAME_DEFAULT_SIZE, RENAME_MARGIN, type BoxSize } from "./menuPlacement";

export interface RenameRequest {
  id: string;
  name: string;
  at: { x: number; y: number };
}

export interface RenameGamePopoverProps {
  renaming: RenameRequest | null | undefined;
  onSave: (gameId: string, name: string) => void;
  onCancel: () => void;
}

export function RenameGamePopover(props: RenameGamePopoverProps): JSX.Element {
  return (
    <Show when={props.renaming} keyed>
      {(request) => <OpenRename request={request} onSave={props.onSave} onCancel={props.onCancel} />}
    </Show>
  );
}

function OpenRename(props: { request: RenameRequest; onSave: (gameId: string, name: string) => void; onCancel: () => void }): JSX.Element {
  const [text, setText] = createSignal(props.request.name);
  const [size, setSize] = createSignal<BoxSize>(RENAME_DEFAULT_SIZE);
  let input!: HTMLInputElement;
  let box: HTMLDivElement | undefined;
  const blank = () => text().trim() === "";
  const save = () => {
    if (!blank()) props.onSave(props.request.id, text());
  };
  onMount(() => {
    input.focus();
    input.select();
    queueMicrotask(() => setSize(measuredSize(box, RENAME_DEFAULT_SIZE)));
  });
  return (
    <Popover
      role="dialog"
      class="concept-rename-popover home-rename-popover"
      aria-label={translate("hub.rename.dialog.aria")}
      anchor={props.request.at}
      size={size()}
      margin={RENAME_MARGIN}
      onClose={props.onCancel}
      initialFocus="input"
      ref={(el) => (box = el)}
    >
      <label class="concept-rename-popover__label">
        <span>{translate("hub.rename.label")}</span>
        <input
          ref={input}
          class="concept-rename-popover__input"
          value={text()}
          placeholder={translate("hub.rename.input.placeholder")}
          aria-label={translate("hub.rename.input.aria")}
          onInput={(e) => setText(e.currentTarget.value)}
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
          {translate("hub.rename.cancel")}
        </Button>
        <Button variant="primary" size="sm" disabled={blank()} onClick={save}>
          {translate("hub.rename.save")}
        </Button>
      </div>
    </Popover>
  );
}
