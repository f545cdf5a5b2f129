import "../../styles/components.css";
import { createEffect, ErrorBoundary, on, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button } from "../../ui/controls";

export interface ErrorZoneProps {
  zone: string;
  /** A change renders the content again. */
  resetKey?: unknown;
  fallbackStyle?: JSX.CSSProperties;
  children: JSX.Element;
}

/** Focuses what now stands where the panel stood, with a tab index of -1 that goes when it loses focus. */
function focusAt(parent: Element | null, index: number): void {
  const target = parent?.children[index];
  if (!(target instanceof HTMLElement)) return;
  if (!target.hasAttribute("tabindex")) {
    target.setAttribute("tabindex", "-1");
    target.addEventListener("blur", () => target.removeAttribute("tabindex"), { once: true });
  }
  target.focus();
}

export function ErrorZone(props: ErrorZoneProps): JSX.Element {
  let resetZone: (() => void) | undefined;
  createEffect(
    on(
      () => props.resetKey,
      () => {
        const reset = resetZone;
        resetZone = undefined;
        reset?.();
      },
      { defer: true },
    ),
  );

  return (
    <ErrorBoundary
      fallback={(error, reset) => {
        console.error(`[kavo] zone render failed: ${props.zone}`, error);
        resetZone = reset;
        let panel!: HTMLDivElement;
        return (
          <div ref={panel} role="alert" class="kavo-error-zone" data-error-zone={props.zone} style={props.fallbackStyle}>
            <strong class="kavo-error-zone__title">{translate("hub.zone_error.title")}</strong>
            <p class="kavo-error-zone__body">{translate("hub.zone_error.body")}</p>
            <Button
              variant="secondary"
              size="sm"
              onClick={() => {
                const parent = panel.parentElement;
                const index = parent ? Array.prototype.indexOf.call(parent.children, panel) : -1;
                resetZone = undefined;
                reset();
                queueMicrotask(() => focusAt(parent, index));
              }}
            >
              {translate("hub.zone_error.retry")}
            </Button>
          </div>
        );
      }}
    >
      {props.children}
    </ErrorBoundary>
  );
}
