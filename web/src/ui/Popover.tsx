// The one floating layer for menus and popovers: above the page, clamped into the window,
// arrow keys with wrap-around for menus, Escape and a press outside close, focus goes back.
import "../styles/components.css";
import { onCleanup, onMount, splitProps, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { clampIntoWindow, moveMenuFocus, MENU_ITEM_SELECTOR, windowViewport } from "./menuKeys";

export interface PopoverProps extends Omit<JSX.HTMLAttributes<HTMLDivElement>, "onKeyDown"> {
  /** The point the box is placed at before clamping. */
  anchor: { x: number; y: number };
  /** The box size used for clamping. */
  size: { width: number; height: number };
  margin: number;
  onClose: () => void;
  /** Menu keys (arrows, Home, End) among the items; Tab closes too. */
  menu?: boolean;
  /** What gets the focus at open: the first menu item by default, else this selector's first match. */
  initialFocus?: string;
  /** Gives the focus back to what held it before opening (default true). */
  restoreFocus?: boolean;
  ref?: (el: HTMLDivElement) => void;
}

export function Popover(props: PopoverProps): JSX.Element {
  const [own, rest] = splitProps(props, [
    "anchor",
    "size",
    "margin",
    "onClose",
    "menu",
    "initialFocus",
    "restoreFocus",
    "ref",
    "style",
    "children",
  ]);
  let box!: HTMLDivElement;
  const before = document.activeElement as HTMLElement | null;
  const place = () => clampIntoWindow(own.anchor.x, own.anchor.y, own.size, own.margin, windowViewport());

  const onPointerDown = (event: Event) => {
    if (box && event.target instanceof Node && box.contains(event.target)) return;
    own.onClose();
  };

  onMount(() => {
    own.ref?.(box);
    document.addEventListener("pointerdown", onPointerDown, true);
    const selector = own.initialFocus ?? (own.menu ? MENU_ITEM_SELECTOR : undefined);
    const target = selector ? box.querySelector<HTMLElement>(selector) : null;
    (target ?? box).focus();
  });

  onCleanup(() => {
    document.removeEventListener("pointerdown", onPointerDown, true);
    if (own.restoreFocus === false) return;
    const active = document.activeElement;
    const focusLeftInside = !active || active === document.body || (box && box.contains(active));
    if (focusLeftInside && before && before.isConnected) before.focus();
  });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" || (own.menu && event.key === "Tab")) {
      event.preventDefault();
      event.stopPropagation();
      own.onClose();
      return;
    }
    if (own.menu && moveMenuFocus(box, event.key)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  return (
    <Portal>
      <div
        {...rest}
        ref={box}
        tabIndex={-1}
        class={["kavo-popover", rest.class].filter(Boolean).join(" ")}
        style={{
          position: "fixed",
          "z-index": 1000,
          left: `${place().left}px`,
          top: `${place().top}px`,
          ...(typeof own.style === "object" ? own.style : {}),
        }}
        on:keydown={onKeyDown}
      >
        {own.children}
      </div>
    </Portal>
  );
}
