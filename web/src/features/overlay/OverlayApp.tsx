import type { JSX } from "solid-js";

/** The overlay window's root: a transparent stage over the whole window. */
export function OverlayApp(): JSX.Element {
  return <div class="concept-overlay-stage" />;
}
