// The context menu of a source row in the workspace sidebar: one item, rename.
import type { JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { Popover } from "../../ui/Popover";

export const SOURCE_MENU_SIZE = { width: 160, height: 60 } as const;
export const SOURCE_MENU_MARGIN = 4;

export interface SourceRowMenuProps {
  at: { x: number; y: number };
  onRename: () => void;
  onClose: () => void;
}

export function SourceRowMenu(props: SourceRowMenuProps): JSX.Element {
  return (
    <Popover
      anchor={{ x: props.at.x + 2, y: props.at.y + 2 }}
      size={SOURCE_MENU_SIZE}
      margin={SOURCE_MENU_MARGIN}
      menu
      role="menu"
      aria-label={translate("hub.workspace.source.menu.aria")}
      class="kavo-ws-source-menu"
      data-testid="ws-source-menu"
      onClose={props.onClose}
    >
      <button
        type="button"
        role="menuitem"
        class="kavo-ws-source-menu__item"
        onClick={() => {
          props.onRename();
          props.onClose();
        }}
      >
        <Icons.edit size={14} aria-hidden="true" />
        {translate("hub.workspace.sources.menu.rename")}
      </button>
    </Popover>
  );
}
