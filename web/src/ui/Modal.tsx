// The one modal dialog: Tab stays inside, Escape and a press on the backdrop close, focus goes back.
import "../styles/components.css";
import { onCleanup, onMount, splitProps, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { focusableIn } from "./menuKeys";

export interface ModalProps extends Omit<JSX.HTMLAttributes<HTMLDivElement>, "onKeyDown"> {
  onClose: () => void;
  /** The backdrop's class. */
  backdropClass?: string;
  /** What gets the focus at open; the first focusable element otherwise. */
  initialFocus?: string;
}

export function Modal(props: ModalProps): JSX.Element {
  const [own, rest] = splitProps(props, ["onClose", "backdropClass", "initialFocus", "children", "class"]);
  let panel!: HTMLDivElement;
  const before = document.activeElement as HTMLElement | null;

  onMount(() => {
    const target = (own.initialFocus ? panel.querySelector<HTMLElement>(own.initialFocus) : null) ?? focusableIn(panel)[0];
    (target ?? panel).focus();
  });

  onCleanup(() => {
    if (before && before.isConnected) before.focus();
  });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      own.onClose();
      return;
    }
    // WebKitGTK reports Shift+Tab (ISO_Left_Tab) as key "Unidentified"; its code or keyCode still names Tab.
    if (event.key !== "Tab" && event.code !== "Tab" && event.keyCode !== 9) return;
    const items = focusableIn(panel);
    if (items.length === 0) {
      event.preventDefault();
      panel.focus();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = document.activeElement;
    const inside = active instanceof Node && panel.contains(active);
    if (event.shiftKey && (active === first || !inside)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !inside)) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <Portal>
      <div
        class={["kavo-modal-backdrop", own.backdropClass].filter(Boolean).join(" ")}
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) own.onClose();
        }}
        on:keydown={onKeyDown}
      >
        <div role="dialog" aria-modal="true" tabIndex={-1} {...rest} ref={panel} class={own.class}>
          {own.children}
        </div>
      </div>
    </Portal>
  );
}
