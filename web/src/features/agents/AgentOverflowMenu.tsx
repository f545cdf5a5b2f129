// Duplicate and Delete of one user agent, under its overflow button.
import { createSignal, onCleanup, onMount, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Popover } from "../../ui/Popover";

export const OVERFLOW_MENU_SIZE = { width: 160, height: 80 };
const GAP = 6;
const EDGE = 8;

/** Below the anchor, right-aligned; above it when it would leave the window's bottom. */
export function placeOverflowMenu(
  anchor: { top: number; bottom: number; right: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let top = anchor.bottom + GAP;
  if (top + size.height > viewport.height - EDGE) top = Math.max(EDGE, anchor.top - size.height - GAP);
  const left = Math.max(EDGE, Math.min(anchor.right - size.width, viewport.width - size.width - EDGE));
  return { left, top };
}

export interface AgentOverflowMenuProps {
  anchor: HTMLElement;
  onDuplicate: () => void;
  onDelete: () => void;
  onClose: () => void;
  /** A press on the anchor itself closed the menu (its click must not open it again). */
  onAnchorPress?: () => void;
}

export function AgentOverflowMenu(props: AgentOverflowMenuProps): JSX.Element {
  const [size, setSize] = createSignal(OVERFLOW_MENU_SIZE);
  const [rect, setRect] = createSignal(props.anchor.getBoundingClientRect());
  const place = () => placeOverflowMenu(rect(), size(), { width: globalThis.innerWidth, height: globalThis.innerHeight });
  const replace = () => setRect(props.anchor.getBoundingClientRect());
  const onPointerDown = (event: Event) => {
    if (event.target instanceof Node && props.anchor.contains(event.target)) props.onAnchorPress?.();
  };
  onMount(() => {
    document.addEventListener("pointerdown", onPointerDown, true);
    globalThis.addEventListener("resize", replace);
    globalThis.addEventListener("scroll", replace, true);
  });
  onCleanup(() => {
    document.removeEventListener("pointerdown", onPointerDown, true);
    globalThis.removeEventListener("resize", replace);
    globalThis.removeEventListener("scroll", replace, true);
    props.anchor.focus();
  });
  const run = (action: () => void) => () => {
    props.onClose();
    action();
  };
  return (
    <Popover
      menu
      role="menu"
      restoreFocus={false}
      class="concept-card-menu concept-card-menu--portal agents-overflow-menu"
      aria-label={translate("agents.actions.overflow.aria")}
      // The placement is worked out here; the popover's own clamp keeps it.
      anchor={{ x: place().left, y: place().top }}
      size={size()}
      margin={0}
      onClose={props.onClose}
      ref={(el) => {
        queueMicrotask(() => {
          const r = el.getBoundingClientRect();
          if (r.width > 0 && r.height > 0) setSize({ width: r.width, height: r.height });
        });
      }}
    >
      <button type="button" role="menuitem" class="concept-context-menu__item" onClick={run(props.onDuplicate)}>
        {translate("agents.actions.duplicate")}
      </button>
      <button type="button" role="menuitem" class="concept-context-menu__item concept-context-menu__item--destructive is-destructive" onClick={run(props.onDelete)}>
        {translate("agents.actions.delete")}
      </button>
    </Popover>
  );
}
